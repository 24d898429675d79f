#pragma once

#include "platform/ui/Wnd.h"

#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BrowserPage;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineView;

namespace ui {
class Dialog;
}

// The preview pane: a bordered child window on a page that hosts a web view
// and shows one page, given by an address or a local file path (MIME-HTML
// archives included). It tells its parent page what happens in it through
// WM_NOTIFY messages carrying a Notification, lets the parent cancel a
// navigation, drops right clicks (no context menu) and turns every key
// pressed inside it into Tab.
//
// Besides the events of a load (its start, progress, the document taken,
// its end), the pane tells when a document it is loading first shows: on a
// long page the engine lays out and draws the first part within a moment,
// and goes on reading and laying out the rest for many seconds.
//
// The view is kept off the network and silent, and runs no scripts: the
// pages it shows are built from untrusted documents (BrowserProfile).
//
// Navigate may be called from a job's thread: the request is carried to the
// UI thread, which starts the load; everything else runs on the UI thread.
class SimpleBrowser : public ui::Wnd {
public:
    // What the parent receives; lParam of WM_NOTIFY points to it for the
    // length of the synchronous send. Fields a code does not name stay empty.
    struct Notification {
        ui::NMHDR hdr;                     // the pane, its control id, the code
        std::string url;                   // codes 0, 1, 5
        std::string frame;                 // code 0: the target frame ("" for the pane's own)
        std::uint8_t* post_data = nullptr; // code 0: never known here, so always null
        std::uint32_t post_data_size = 0;
        std::string headers;               // always empty
        std::int32_t progress = 0;         // code 3
        std::int32_t progress_max = 0;     // code 3
        std::string text;                  // codes 6, 7
    };

    enum NotificationCode : unsigned {
        NOTIFY_BEFORE_NAVIGATE2 = 0,
        NOTIFY_DOCUMENT_COMPLETE = 1,
        NOTIFY_DOWNLOAD_BEGIN = 2,
        NOTIFY_PROGRESS_CHANGE = 3,
        NOTIFY_DOWNLOAD_COMPLETE = 4,
        NOTIFY_NAVIGATE_COMPLETE2 = 5,
        NOTIFY_STATUS_TEXT_CHANGE = 6,
        NOTIFY_TITLE_CHANGE = 7,
        NOTIFY_DOCUMENT_SHOWN = 8,
    };

    // The control id of the view inside the pane.
    static constexpr int kBrowserControlId = 0xE900;
    // How long Create and Clear wait for the first document at most.
    static constexpr int kFirstDocumentWaitMs = 10000;
    // How long a navigation waits for the load before it to end; after that
    // the load before is stopped and the waiting one starts from its end.
    static constexpr int kLoadQueueLimitMs = 5000;

    // The document the pane shows, as far as the host needs to know it.
    struct Document {
        std::string url;
        std::string title;
    };

    SimpleBrowser();
    ~SimpleBrowser() override;

    // Makes the pane at rect (pixels, in the parent's client area) with
    // control id ID_WEB_PREVIEW, loads "about:blank" and waits for that
    // first document (bounded). False when the pane cannot be made.
    bool Create(const ui::Rect& rect, ui::Dialog* parent);
    // Starts loading url (an address, or a path on this machine) and returns;
    // does nothing without a pane. Any thread. While a load is still on its
    // way, url is loaded as soon as that one has ended (a later Navigate
    // replaces a url still waiting), so that every load is reported whole;
    // one that has not ended within kLoadQueueLimitMs is stopped for it.
    void Navigate(const std::string& url);
    // Empties the pane: an empty HTML document in place of the one shown, or
    // "about:blank" (and the wait of Create) when none has loaded yet.
    void Clear();
    // Destroys the pane now, its view and the engine's page with it: a load
    // still on its way ends with them, and nothing of it reaches the parent.
    // The object then behaves as one whose window is gone.
    void DestroyWindow();
    // The current document; none before the first one has loaded or
    // without a pane.
    std::optional<Document> GetDocument();

    // The pane's client area changed to cx x cy: the view follows it.
    void OnSize(unsigned type, int cx, int cy);
    // Right clicks are dropped; key presses and releases become Tab.
    bool PreTranslateMessage(ui::Msg* msg) override;

    // Tests shorten the wait of a navigation for the load before it (0
    // restores kLoadQueueLimitMs). UI thread.
    void SetLoadQueueLimitForTesting(int ms) { m_loadQueueLimitMs = ms > 0 ? ms : kLoadQueueLimitMs; }

    // The view (UI thread; null without a pane), for the page's own use.
    QWebEngineView* GetView() const { return m_pBrowser.data(); }
    // The address a path or address given to Navigate stands for.
    static QUrl ToUrl(const std::string& url);

protected:
    // The pane's window is gone: forget the view.
    virtual void PostNcDestroy();

    // The notifications; a derived class may handle an event itself. Each
    // sends its record to the parent, if there is one. OnBeforeNavigate2
    // returns true to cancel the navigation (the parent answered non-zero).
    virtual bool OnBeforeNavigate2(std::string url, std::string frame, void* post_data,
                                   std::uint32_t post_data_size, std::string headers);
    virtual void OnDocumentComplete(std::string url);
    virtual void OnDownloadBegin();
    virtual void OnProgressChange(long progress, long progress_max);
    virtual void OnDownloadComplete();
    virtual void OnNavigateComplete2(std::string url);
    virtual void OnStatusTextChange(std::string text);
    virtual void OnTitleChange(std::string text);
    // The document at url, which the pane has taken, shows: its first part
    // is laid out while the rest still loads, or at the latest its load has
    // ended. Once for each document the pane comes to show, before its
    // OnDocumentComplete.
    virtual void OnDocumentShown(std::string url);

private:
    // The view's events, turned into the notifications above.
    bool BeforeNavigate2(BrowserPage* source, const QUrl& url, bool isMainFrame);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void ProgressChange(int percent);
    void NavigateComplete2(const QUrl& url);
    void StatusTextChange(const QString& text);
    void TitleChange(const QString& text);
    void ContentsSizeChange();

    // f, called only while this object lives.
    template <class F>
    auto Guarded(F f)
    {
        return [life = std::weak_ptr<char>(m_life), f](auto&&... args) {
            if (!life.expired())
                f(std::forward<decltype(args)>(args)...);
        };
    }

    ui::LResult SendNotification(Notification& notification);
    // A notification that carries no more than its code, an address and a text.
    void SendNotification(NotificationCode code, std::string url = {}, std::string text = {});
    // Deletes the pane's window, and the view with it, now.
    void DeleteHost();
    void WaitForFirstDocument();
    // Loads target now, or once the load on its way has ended.
    void RequestLoad(const QUrl& target);
    void StartWaitingLoad();
    // The load before a waiting navigation has not ended in time.
    void OnLoadQueueLimit();
    static std::string ToText(const QUrl& url);

    ui::Wnd m_wndBrowser;
    QPointer<QWebEngineView> m_pBrowser;
    // The page whose events count; events of any other source are ignored.
    QPointer<BrowserPage> m_pBrowserDispatch;

    bool m_bHasDocument = false;
    bool m_bNavigateCompleteSent = false;
    bool m_bDocumentShownSent = false;
    // A load has started (here or in the view) and has not ended yet.
    bool m_bLoading = false;
    // The navigation waiting for that load to end; empty when none waits.
    QUrl m_waitingUrl;
    QPointer<QTimer> m_waitingLimit;
    int m_loadQueueLimitMs = kLoadQueueLimitMs;
    // The load that kept a navigation waiting too long was told to stop.
    bool m_bStoppingStuckLoad = false;
    // A navigation the parent cancelled: the engine still reports its start
    // and its end, which the parent does not hear of.
    QUrl m_cancelledUrl;
    bool m_bSwallowing = false;
    std::shared_ptr<char> m_life;
};

#include "wizard/SimpleBrowser.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/FileNames.h"
#include "res/ResourceIds.h"
#include "wizard/BrowserPage.h"
#include "wizard/BrowserProfile.h"

#include <QEventLoop>
#include <QFrame>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <functional>
#include <utility>

namespace {

// The pane's own window: a thin border around a client area that holds the
// view. It reports the client area's size as it changes.
class BrowserHost : public QFrame {
public:
    explicit BrowserHost(QWidget* parent) : QFrame(parent), m_client(new QWidget(this))
    {
        setObjectName(QStringLiteral("BrowserPane"));
        setStyleSheet(QStringLiteral("#BrowserPane { border: 1px solid #0c0c0c; background: #ffffff; }"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }

    QWidget* Client() const { return m_client; }
    std::function<void(int, int)> onSize;

protected:
    // A press on the pane's border is the pane's, not the page's (which
    // would start dragging the window).
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        QRect area = contentsRect();
        m_client->setGeometry(area);
        if (onSize)
            onSize(area.width(), area.height());
    }

private:
    QWidget* m_client;
};

bool IsFinished(const QWebEngineLoadingInfo& info)
{
    return info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
}

} // namespace

SimpleBrowser::SimpleBrowser() : m_life(std::make_shared<char>(0)) {}

SimpleBrowser::~SimpleBrowser()
{
    // The pane goes with its page; emptying it first would only make the
    // view load a document nobody sees, so it is destroyed as it is.
    if (!ui::UiThread::IsUiThread())
        return;
    // Nothing the view does while it goes reaches this object any more.
    m_life.reset();
    DeleteHost();
}

void SimpleBrowser::DeleteHost()
{
    QPointer<QWidget> host = m_widget;
    m_wndBrowser.Detach();
    Detach();
    m_pBrowserDispatch = nullptr;
    m_pBrowser = nullptr;
    delete host.data();
}

void SimpleBrowser::DestroyWindow()
{
    Ui([&] {
        if (!m_widget)
            return;
        // Its events stop here (the connections made for it see their token
        // gone): the view's last ones are of no use to anybody.
        m_life = std::make_shared<char>(0);
        DeleteHost();
        PostNcDestroy();
    });
}

QUrl SimpleBrowser::ToUrl(const std::string& url)
{
    QString text = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
    if (text.isEmpty())
        return {};
    // A path goes into the address as its bytes: a file name that is not
    // UTF-8 still names its file.
    if (text.startsWith(QLatin1Char('/')))
        return ui::LocalFileUrl(url);
    QUrl address(text);
    if (address.isValid() && !address.scheme().isEmpty())
        return address;
    return ui::LocalFileUrl(url);
}

std::string SimpleBrowser::ToText(const QUrl& url)
{
    return url.toString().toStdString();
}

bool SimpleBrowser::Create(const ui::Rect& rect, ui::Dialog* parent)
{
    return ui::OnUiThread([&] {
        m_pBrowser = nullptr;
        QWidget* parentArea = parent ? parent->GetClientWidget() : nullptr;
        if (!parentArea || m_widget)
            return false;

        auto* host = new BrowserHost(parentArea);
        host->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        Attach(host, ID_WEB_PREVIEW, parent);
        QObject::connect(host, &QObject::destroyed, host, Guarded([this](QObject*) { PostNcDestroy(); }));

        auto* view = new QWebEngineView(host->Client());
        // No context menu, whatever reaches the view.
        view->setContextMenuPolicy(Qt::PreventContextMenu);
        view->setFocusPolicy(Qt::StrongFocus);
        auto* page = new BrowserPage(BrowserProfile::Get(), view);
        view->setPage(page);
        QRect area = host->Client()->rect();
        view->setGeometry(0, 0, area.width(), area.height());
        m_wndBrowser.Attach(view, kBrowserControlId, parent);
        m_pBrowser = view;
        m_pBrowserDispatch = page;

        std::weak_ptr<char> life = m_life;
        page->SetNavigationFilter([this, page, life](const QUrl& url, bool isMainFrame) {
            return !life.expired() && BeforeNavigate2(page, url, isMainFrame);
        });
        QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                         Guarded([this](const QWebEngineLoadingInfo& info) { LoadingChanged(info); }));
        QObject::connect(page, &QWebEnginePage::loadProgress, page,
                         Guarded([this](int percent) { ProgressChange(percent); }));
        QObject::connect(page, &QWebEnginePage::urlChanged, page,
                         Guarded([this](const QUrl& url) { NavigateComplete2(url); }));
        QObject::connect(page, &QWebEnginePage::linkHovered, page,
                         Guarded([this](const QString& text) { StatusTextChange(text); }));
        QObject::connect(page, &QWebEnginePage::titleChanged, page,
                         Guarded([this](const QString& text) { TitleChange(text); }));
        QObject::connect(page, &QWebEnginePage::contentsSizeChanged, page,
                         Guarded([this](const QSizeF&) { ContentsSizeChange(); }));
        host->onSize = Guarded([this](int cx, int cy) { OnSize(0, cx, cy); });
        m_waitingLimit = new QTimer(page);
        m_waitingLimit->setSingleShot(true);
        QObject::connect(m_waitingLimit.data(), &QTimer::timeout, page,
                         [go = Guarded([this] { OnLoadQueueLimit(); })] { go(); });
        view->show();
        host->show();

        Navigate("about:blank");
        WaitForFirstDocument();
        return true;
    });
}

void SimpleBrowser::Navigate(const std::string& url)
{
    QUrl target = ToUrl(url);
    if (target.isEmpty())
        return;
    Ui([&] { RequestLoad(target); });
}

void SimpleBrowser::RequestLoad(const QUrl& target)
{
    // The engine loses track of a load that starts while another is still on
    // its way: it reports the end of the first (under the first one's
    // address) and nothing at all of the second, which it shows all the
    // same. So a load starts only once the one before has ended, and the
    // parent hears of every document the pane comes to show.
    if (!m_pBrowserDispatch)
        return;
    if (m_bLoading) {
        m_waitingUrl = target;
        if (m_waitingLimit && !m_waitingLimit->isActive())
            m_waitingLimit->start(m_loadQueueLimitMs);
        return;
    }
    m_waitingUrl.clear();
    if (m_waitingLimit)
        m_waitingLimit->stop();
    m_bStoppingStuckLoad = false;
    m_bLoading = true;
    m_pBrowserDispatch->load(target);
}

void SimpleBrowser::StartWaitingLoad()
{
    if (m_waitingUrl.isEmpty() || m_bLoading)
        return;
    RequestLoad(std::exchange(m_waitingUrl, QUrl()));
}

void SimpleBrowser::OnLoadQueueLimit()
{
    if (!m_pBrowserDispatch)
        return;
    if (!m_bLoading) {
        StartWaitingLoad();
        return;
    }
    if (!m_bStoppingStuckLoad) {
        // Starting the waiting load now would overlap the two, which the
        // engine does not report whole. The stuck one is stopped instead;
        // its end (LoadingChanged) starts the waiting one.
        m_bStoppingStuckLoad = true;
        m_pBrowserDispatch->triggerAction(QWebEnginePage::Stop);
        m_waitingLimit->start(m_loadQueueLimitMs);
        return;
    }
    // Even told to stop, the engine reported no end: it has no load of its
    // own on the way, so the waiting one goes ahead rather than wait forever.
    m_bStoppingStuckLoad = false;
    m_bLoading = false;
    StartWaitingLoad();
}

void SimpleBrowser::Clear()
{
    Ui([&] {
        if (!m_pBrowserDispatch)
            return;
        if (GetDocument()) {
            // Emptied: a navigation still waiting is not wanted any more, and
            // the load before it is no longer in anybody's way.
            m_waitingUrl.clear();
            if (m_waitingLimit)
                m_waitingLimit->stop();
            m_bStoppingStuckLoad = false;
            m_bLoading = true;
            m_pBrowserDispatch->setHtml(QString());
            return;
        }
        Navigate("about:blank");
        WaitForFirstDocument();
    });
}

std::optional<SimpleBrowser::Document> SimpleBrowser::GetDocument()
{
    return Ui([&]() -> std::optional<Document> {
        if (!m_pBrowserDispatch || !m_bHasDocument)
            return std::nullopt;
        return Document{ToText(m_pBrowserDispatch->url()), m_pBrowserDispatch->title().toStdString()};
    });
}

void SimpleBrowser::WaitForFirstDocument()
{
    // The engine's events, timers and a job's calls are served meanwhile,
    // but no input: a click must not run a page's command (a second Next)
    // while the page that is being made waits here. The wait is bounded: a
    // view that never loads anything does not hold the page up.
    if (m_bHasDocument || !m_pBrowserDispatch)
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_pBrowserDispatch.data(), &QWebEnginePage::loadingChanged, &loop,
                     [&loop](const QWebEngineLoadingInfo& info) {
                         if (IsFinished(info))
                             loop.quit();
                     });
    QObject::connect(m_pBrowserDispatch.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    limit.start(kFirstDocumentWaitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void SimpleBrowser::OnSize(unsigned, int cx, int cy)
{
    if (m_pBrowser)
        m_wndBrowser.MoveWindow(ui::Rect{0, 0, cx, cy}, true);
}

bool SimpleBrowser::PreTranslateMessage(ui::Msg* msg)
{
    switch (msg->message) {
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONUP:
    case ui::WM_RBUTTONDBLCLK:
        return true;
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
        msg->wParam = ui::VK_TAB;
        break;
    default:
        break;
    }
    return ui::Wnd::PreTranslateMessage(msg);
}

void SimpleBrowser::PostNcDestroy()
{
    m_pBrowser = nullptr;
    m_pBrowserDispatch = nullptr;
    m_bHasDocument = false;
    m_bSwallowing = false;
    m_cancelledUrl.clear();
    m_bLoading = false;
    m_bStoppingStuckLoad = false;
    m_waitingUrl.clear();
    m_wndBrowser.Detach();
}

// Events of the view.

bool SimpleBrowser::BeforeNavigate2(BrowserPage* source, const QUrl& url, bool isMainFrame)
{
    // A frame inside the document navigates on its own: not the pane's business.
    if (source != m_pBrowserDispatch || !isMainFrame)
        return false;
    m_cancelledUrl.clear();
    m_bSwallowing = false;
    bool cancel = OnBeforeNavigate2(ToText(url), std::string(), nullptr, 0, std::string());
    if (cancel)
        m_cancelledUrl = url;
    return cancel;
}

void SimpleBrowser::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    bool cancelled = !m_cancelledUrl.isEmpty() && info.url() == m_cancelledUrl;
    if (!IsFinished(info)) {
        m_bLoading = true;
        if (cancelled) {
            m_bSwallowing = true;
            return;
        }
        m_bSwallowing = false;
        m_bNavigateCompleteSent = false;
        m_bDocumentShownSent = false;
        OnDownloadBegin();
        return;
    }
    // The load has ended (also one stopped for a navigation that waited too
    // long): a navigation waiting for it goes ahead, once the engine has
    // finished reporting this one.
    m_bLoading = false;
    m_bStoppingStuckLoad = false;
    if (m_waitingLimit)
        m_waitingLimit->stop();
    if (!m_waitingUrl.isEmpty())
        QMetaObject::invokeMethod(m_pBrowserDispatch.data(), Guarded([this] { StartWaitingLoad(); }),
                                  Qt::QueuedConnection);
    if (cancelled) {
        m_bSwallowing = false;
        m_cancelledUrl.clear();
        return;
    }
    // A page that could not be loaded shows the engine's error page, which
    // counts as the document now shown.
    bool shown = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
                 || (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.isErrorPage());
    std::string url = ToText(info.url());
    if (shown) {
        m_bHasDocument = true;
        if (!m_bNavigateCompleteSent) {
            m_bNavigateCompleteSent = true;
            OnNavigateComplete2(url);
        }
        if (!m_bDocumentShownSent) {
            m_bDocumentShownSent = true;
            OnDocumentShown(url);
        }
    }
    OnDownloadComplete();
    if (shown)
        OnDocumentComplete(url);
}

void SimpleBrowser::ProgressChange(int percent)
{
    if (!m_bSwallowing)
        OnProgressChange(percent, 100);
}

void SimpleBrowser::NavigateComplete2(const QUrl& url)
{
    if (m_bSwallowing)
        return;
    m_bNavigateCompleteSent = true;
    OnNavigateComplete2(ToText(url));
}

void SimpleBrowser::ContentsSizeChange()
{
    // The document the pane has taken (its address is the pane's now) has
    // been laid out, or another part of it: the first time, it shows. A
    // change before the pane took it belongs to the document it replaces.
    if (!m_bLoading || m_bSwallowing || !m_bNavigateCompleteSent || m_bDocumentShownSent || !m_pBrowserDispatch)
        return;
    m_bDocumentShownSent = true;
    OnDocumentShown(ToText(m_pBrowserDispatch->url()));
}

void SimpleBrowser::StatusTextChange(const QString& text)
{
    OnStatusTextChange(text.toStdString());
}

void SimpleBrowser::TitleChange(const QString& text)
{
    OnTitleChange(text.toStdString());
}

// Notifications to the parent.

ui::LResult SimpleBrowser::SendNotification(Notification& notification)
{
    ui::Dialog* parent = GetParentDialog();
    notification.hdr.hwndFrom = this;
    notification.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
    return parent->SendMessage(ui::WM_NOTIFY, static_cast<ui::WParam>(notification.hdr.idFrom),
                               reinterpret_cast<ui::LParam>(&notification));
}

void SimpleBrowser::SendNotification(NotificationCode code, std::string url, std::string text)
{
    if (!GetParentDialog())
        return;
    Notification n;
    n.hdr.code = code;
    n.url = std::move(url);
    n.text = std::move(text);
    SendNotification(n);
}

bool SimpleBrowser::OnBeforeNavigate2(std::string url, std::string frame, void* post_data,
                                      std::uint32_t post_data_size, std::string headers)
{
    if (!GetParentDialog())
        return false;
    Notification n;
    n.hdr.code = NOTIFY_BEFORE_NAVIGATE2;
    n.url = std::move(url);
    n.frame = std::move(frame);
    n.post_data = static_cast<std::uint8_t*>(post_data);
    n.post_data_size = post_data ? post_data_size : 0;
    n.headers = std::move(headers);
    return SendNotification(n) != 0;
}

void SimpleBrowser::OnDocumentComplete(std::string url)
{
    SendNotification(NOTIFY_DOCUMENT_COMPLETE, std::move(url));
}

void SimpleBrowser::OnDownloadBegin()
{
    SendNotification(NOTIFY_DOWNLOAD_BEGIN);
}

void SimpleBrowser::OnProgressChange(long progress, long progress_max)
{
    if (!GetParentDialog())
        return;
    Notification n;
    n.hdr.code = NOTIFY_PROGRESS_CHANGE;
    n.progress = static_cast<std::int32_t>(progress);
    n.progress_max = static_cast<std::int32_t>(progress_max);
    SendNotification(n);
}

void SimpleBrowser::OnDownloadComplete()
{
    SendNotification(NOTIFY_DOWNLOAD_COMPLETE);
}

void SimpleBrowser::OnNavigateComplete2(std::string url)
{
    SendNotification(NOTIFY_NAVIGATE_COMPLETE2, std::move(url));
}

void SimpleBrowser::OnStatusTextChange(std::string text)
{
    SendNotification(NOTIFY_STATUS_TEXT_CHANGE, std::string(), std::move(text));
}

void SimpleBrowser::OnDocumentShown(std::string url)
{
    SendNotification(NOTIFY_DOCUMENT_SHOWN, std::move(url));
}

void SimpleBrowser::OnTitleChange(std::string text)
{
    SendNotification(NOTIFY_TITLE_CHANGE, std::string(), std::move(text));
}

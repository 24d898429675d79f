#pragma once

#include <QWebEnginePage>

#include <functional>

// The web page object of a preview pane, in the pane's silent form: no
// dialog of any kind ever comes from a page (script boxes, file choosers,
// log-ins, certificates, permissions, new windows), and each navigation is
// first put to the pane, which may cancel it.
class BrowserPage : public QWebEnginePage {
public:
    // Asked before every navigation; true cancels it.
    using NavigationFilter = std::function<bool(const QUrl& url, bool isMainFrame)>;

    BrowserPage(QWebEngineProfile* profile, QObject* parent);

    void SetNavigationFilter(NavigationFilter filter) { m_filter = std::move(filter); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    NavigationFilter m_filter;
};

#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Keeps the preview pane off the network: every request whose address is not
// on this machine or inside the document itself is blocked before it is
// made. The pages the pane shows are built from untrusted documents, and a
// remote address in one of them must never be fetched (it would tell a third
// party that, when and where the document was opened).
class OfflineRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // file: (pages and pictures on disk), data:, about: (the blank page),
    // cid: (parts of a MIME-HTML archive) and qrc: (the program's own).
    static bool IsLocalScheme(const QString& scheme);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

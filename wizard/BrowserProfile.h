#pragma once

class QWebEngineProfile;

// The one browser profile of the process, shared by every preview pane:
// off the record (nothing is stored on disk, no cache, no cookies kept), off
// the network (OfflineRequestInterceptor) and in the safe form for untrusted
// pages: no scripts, no plugins, no access from local pages to remote ones,
// no downloads, no hand-over of unknown address schemes to other programs.
// Pages that declare no character set are read as UTF-8.
class BrowserProfile {
public:
    // Made on first use; UI thread only. Lives until the application object
    // of Qt goes, after every pane (each page deletes the pages it holds).
    static QWebEngineProfile* Get();
};

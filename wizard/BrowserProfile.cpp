/*
 * Builds the one QWebEngineProfile on the first call and returns the same pointer on every later
 * call. The application object is its parent, so Qt deletes it along with the application. The
 * profile keeps no cache or persistent cookies, and it sends each request through
 * OfflineRequestInterceptor. It cancels any download as soon as it is requested, then turns off
 * each listed web attribute in one loop. Images and error pages are left on.
 */
#include "wizard/BrowserProfile.h"

#include "wizard/OfflineRequestInterceptor.h"

#include <QCoreApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

QWebEngineProfile* BrowserProfile::Get()
{
    // Nothing guards this pointer against two threads, so it depends on every call coming from one
    // thread.
    static QWebEngineProfile* profile = nullptr;
    if (profile)
        return profile;

    // No storage name: an off-the-record profile, nothing written to disk.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    // The profile is the interceptor's parent, so the interceptor lives exactly as long as the
    // profile.
    profile->setUrlRequestInterceptor(new OfflineRequestInterceptor(profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });

    QWebEngineSettings* settings = profile->settings();
    using S = QWebEngineSettings;
    const S::WebAttribute off[] = {
        S::JavascriptEnabled,         S::JavascriptCanOpenWindows,     S::JavascriptCanAccessClipboard,
        S::JavascriptCanPaste,        S::PluginsEnabled,               S::PdfViewerEnabled,
        S::LocalContentCanAccessRemoteUrls, S::LocalStorageEnabled,    S::HyperlinkAuditingEnabled,
        S::DnsPrefetchEnabled,        S::AutoLoadIconsForPage,         S::TouchIconsEnabled,
        S::FullScreenSupportEnabled,  S::ScreenCaptureEnabled,         S::WebGLEnabled,
        S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
        S::AllowWindowActivationFromJavaScript,
        // A navigation started by a job must not take the keyboard away
        // from the page's buttons.
        S::FocusOnNavigationEnabled,
    };
    // Turning off another attribute takes only one more entry in the array above.
    for (S::WebAttribute attribute : off)
        settings->setAttribute(attribute, false);
    // Images are loaded, so the pictures of a preview appear in the pane.
    settings->setAttribute(S::AutoLoadImages, true);
    // With error pages on, a failed load shows an error page in the pane.
    settings->setAttribute(S::ErrorPageEnabled, true);
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
    settings->setDefaultTextEncoding(QStringLiteral("UTF-8"));
    return profile;
}

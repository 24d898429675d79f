#include "wizard/OfflineRequestInterceptor.h"

#include <QUrl>

bool OfflineRequestInterceptor::IsLocalScheme(const QString& scheme)
{
    static const char* const kLocal[] = {"file", "data", "about", "cid", "qrc"};
    for (const char* local : kLocal)
        if (scheme.compare(QLatin1String(local), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void OfflineRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // Parts of an open MIME-HTML archive are answered from the archive and
    // never come here, whatever their address looks like.
    if (!IsLocalScheme(info.requestUrl().scheme()))
        info.block(true);
}

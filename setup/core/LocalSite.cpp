/*
 * Checks whether the local web site answers with the expected page by fetching it and following
 * redirects by hand under one overall deadline. pageTitle pulls out each page's title along the
 * way.
 */
#include "LocalSite.h"
#include "HostSettings.h"
#include "HttpGet.h"

#include "Clock.h"

#include <QRegularExpression>
#include <QUrl>

namespace kv::remote {

QString pageTitle(const QByteArray &html) {
    // The lazy match takes only the first title; a title spanning lines still matches, and its
    // inner whitespace is collapsed.
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = title.match(QString::fromUtf8(html));
    return m.hasMatch() ? m.captured(1).simplified() : QString();
}

SiteLook lookAtLocalSite(const QString &startUrl, int timeoutMs) {
    SiteLook look;
    QString url = startUrl;
    if (url.isEmpty())
        url = QStringLiteral("http://127.0.0.1:%1/").arg(readHostSettings().port);
    const QString first = url;
    // One deadline covers all hops, so each request gets only the time still left.
    const qint64 end = kv::Clock::nowMs() + timeoutMs;
    QString all;
    // Hops 0 to 5 allow six requests, which means at most five redirects are followed.
    for (int hop = 0; hop <= SiteLookMaxRedirects; ++hop) {
        const qint64 left = end - kv::Clock::nowMs();
        if (left <= 0) {
            // Seconds are whole numbers, so 5000 ms reads "5 seconds".
            look.error = QStringLiteral("The local site did not answer within %1 seconds").arg(timeoutMs / 1000);
            return look;
        }
        HttpGetOptions o;
        o.connectMs = int(left);
        o.totalMs = int(left);
        const HttpAnswer a = httpGet(url, o);
        if (!a.reached) {
            look.error = a.timedOut ? QStringLiteral("The local site did not answer within %1 seconds").arg(timeoutMs / 1000)
                                    : QStringLiteral("The local site %1 does not answer (%2)").arg(url, a.error);
            return look;
        }
        const QString t = pageTitle(a.body);
        look.titles << t;
        all += t + u'\n';
        if (all.contains(QLatin1String("Kes-Trova"))) {
            look.ours = true;
            // The start address is kept, not the final one reached after redirects.
            look.openUrl = first;
            return look;
        }
        if (a.status < 300 || a.status >= 400 || a.location.isEmpty()) {
            look.error = QStringLiteral("The page at %1 is not Kes-Trova's").arg(url);
            return look;
        }
        url = QUrl(url).resolved(QUrl(a.location)).toString();
    }
    look.error = QStringLiteral("More than %1 redirects").arg(SiteLookMaxRedirects);
    return look;
}

} // namespace kv::remote

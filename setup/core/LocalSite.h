#pragma once
// The launcher's look at the local web site: GET http://127.0.0.1:<WebPort>/
// following at most 5 redirects by hand, taking the <title> of every page on
// the way; the site counts as ours when any title holds "Kes-Trova" (exact
// case). The whole look takes at most timeoutMs.
#include <QString>
#include <QStringList>

namespace kv::remote {

struct SiteLook {
    bool ours = false;     // a title held "Kes-Trova"
    QString openUrl;       // the address to open in the browser when ours
    QStringList titles;    // titles seen, in order (trimmed)
    QString error;         // no answer, time-out, too many redirects
};

constexpr int SiteLookTimeoutMs = 5000;
constexpr int SiteLookMaxRedirects = 5;

// startUrl empty: "http://127.0.0.1:" + the WebPort setting + "/".
SiteLook lookAtLocalSite(const QString &startUrl = QString(), int timeoutMs = SiteLookTimeoutMs);

// The <title> text of an HTML page, trimmed; empty when none.
QString pageTitle(const QByteArray &html);

} // namespace kv::remote

#include "ShellOpen.h"

#include <QDesktopServices>

namespace kv::platform {

namespace {
TShellOpener g_opener;
} // namespace

QUrl WebPageUrl(const QString &address) {
    QString text = address.trimmed();
    if (text.isEmpty()) return {};
    // "www.bank.com" or "bank.com/login": no scheme (a "name:" before any "/" is one).
    const qsizetype colon = text.indexOf(u':'), slash = text.indexOf(u'/');
    if (colon < 0 || (slash >= 0 && slash < colon) || text.mid(0, colon).contains(u'.'))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return {};
    return url;
}

bool ShellOpen(const QUrl &url) {
    if (g_opener) return g_opener(url);
    return QDesktopServices::openUrl(url);
}

bool ShellOpen(const QString &path) { return ShellOpen(QUrl::fromLocalFile(path)); }

TShellOpener SetShellOpener(TShellOpener opener) {
    TShellOpener prev = std::move(g_opener);
    g_opener = std::move(opener);
    return prev;
}

} // namespace kv::platform

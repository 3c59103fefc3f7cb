/*
 * Turns typed addresses into http or https URLs and routes every open through one replaceable
 * opener. WebPageUrl does the checking, and OpenWebPage opens only what it accepts. ShellOpen
 * hands the URL to the opener set by SetShellOpener or, when that is empty, to QDesktopServices.
 */
#include "ShellOpen.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace kv::platform {

namespace {
TShellOpener g_opener;
} // namespace

QUrl WebPageUrl(const QString &address, bool schemeOptional) {
    QString text = address.trimmed();
    if (text.isEmpty()) return {};
    // A scheme is letters, digits, "+", "-" or "." before ":" ("file:",
    // "javascript:"); "bank.com:8080/x" is a host and port, not a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression hostPort(QStringLiteral("^[^:/]+:\\d+(/|$)"));
    const bool named = scheme.match(text).hasMatch() && !hostPort.match(text).hasMatch();
    if (!named) {
        if (!schemeOptional) return {};
        text.prepend(QStringLiteral("https://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString s = url.scheme().toLower();
    if (!url.isValid() || (s != u"http" && s != u"https") || url.host().isEmpty()) return {};
    return url;
}

bool OpenWebPage(const QString &address) {
    const QUrl url = WebPageUrl(address);
    return !url.isEmpty() && ShellOpen(url);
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

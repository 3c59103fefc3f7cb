#include "desktop/platform/WebAddress.h"

#include "desktop/platform/Shell.h"

#include <QRegularExpression>

namespace kv::desktop {

std::optional<QUrl> WebAddressUrl(const QString &address) {
    QString text = address.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // A scheme is letters, digits, "+", "-" or "." before "://" or ":" (as in
    // "file:", "javascript:"); a text without one is a host and path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QRegularExpressionMatch m = scheme.match(text);
    const bool hostPort = m.hasMatch() && QRegularExpression(QStringLiteral("^[^:/]+:\\d+(/|$)")).match(text).hasMatch();
    if (!m.hasMatch() || hostPort) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString s = url.scheme().toLower();
    if (s != u"http" && s != u"https") return std::nullopt;
    return url;
}

bool OpenWebAddress(const QString &address) {
    const std::optional<QUrl> url = WebAddressUrl(address);
    return url && ShellOpen(*url);
}

} // namespace kv::desktop

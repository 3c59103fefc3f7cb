/*
 * Checks that a text is an http or https address with a host, and opens it through ShellOpen.
 */
#include "desktop/platform/Shell.h"

namespace kv::desktop {

bool IsWebAddress(const QString &address) {
    // StrictMode rejects loosely formed text instead of correcting it, so such an address counts
    // as invalid.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

bool OpenWebAddress(const QString &address) {
    if (!IsWebAddress(address)) return false;
    // The same trimmed text is parsed again, so the URL opened is the one that was checked.
    return ShellOpen(QUrl(address.trimmed(), QUrl::StrictMode));
}

} // namespace kv::desktop

/*
 * Opens a local file through a replaceable opener kept in a function-local static; ShellOpen uses
 * it when set, else QDesktopServices.
 */
#include "desktop/ShellOpen.h"
#include <QDesktopServices>

namespace kv::desktop {

namespace {
TShellOpener &opener() {
    static TShellOpener o;
    return o;
}
} // namespace

bool ShellOpen(const QString &path) {
    const QUrl url = QUrl::fromLocalFile(path);
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

// The previous opener is returned so that a test can restore it.
TShellOpener SetShellOpener(TShellOpener o) {
    TShellOpener old = opener();
    opener() = std::move(o);
    return old;
}

} // namespace kv::desktop

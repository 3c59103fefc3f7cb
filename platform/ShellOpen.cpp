#include "ShellOpen.h"

#include <QDesktopServices>

namespace kv::platform {

namespace {
TShellOpener g_opener;
} // namespace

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

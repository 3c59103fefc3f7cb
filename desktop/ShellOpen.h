#pragma once
// Opening a file with its program, as the desktop's shell does; tests put
// their own opener in its place.
#include <QString>
#include <QUrl>
#include <functional>

namespace kv::desktop {

using TShellOpener = std::function<bool(const QUrl &)>;

// Opens the file with the program the desktop associates with it
// (QDesktopServices unless another opener was set). True when started.
bool ShellOpen(const QString &path);
// Sets the opener ShellOpen uses (an empty one restores QDesktopServices);
// returns the one used until now.
TShellOpener SetShellOpener(TShellOpener opener);

} // namespace kv::desktop

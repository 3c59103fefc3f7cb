#pragma once
// The desktop's opener of documents and pages: kv::platform::ShellOpen.
#include "ShellOpen.h"

namespace kv::desktop {

using kv::platform::SetShellOpener;
using kv::platform::ShellOpen;
using kv::platform::TShellOpener;

// True for an http(s) address with a host (surrounding blanks ignored).
bool IsWebAddress(const QString &address);
// Opens address in the browser when it is a web address; false otherwise
// (nothing else, a file or a script address, is ever opened from here).
bool OpenWebAddress(const QString &address);

} // namespace kv::desktop

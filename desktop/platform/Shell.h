#pragma once
// The desktop's opener of documents and pages: kv::platform::ShellOpen.
#include "ShellOpen.h"

namespace kv::desktop {

using kv::platform::SetShellOpener;
using kv::platform::ShellOpen;
using kv::platform::TShellOpener;

} // namespace kv::desktop

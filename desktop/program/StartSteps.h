#pragma once
// The main window's road to its first usable page as the program takes it:
// the file manager chooses and opens the data file, the logon window logs the
// user on.
#include "desktop/shell/Main.h"

namespace kv::desktop {

TStartSteps DesktopStartSteps();

} // namespace kv::desktop

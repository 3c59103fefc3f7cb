#pragma once
// Plain dialogs for the main window's file choice and logon: a list of the
// data files of the global database and a user-name and password box checked
// against the data file's USERS table. The program uses them until the file
// manager and the logon window take their place.
#include "desktop/Main.h"

namespace kv::desktop {

TStartSteps PlainStartSteps();

// The USERS row (not deleted) whose USERNAME equals the typed name without
// regard to letter case and surrounding blanks, when the typed password
// matches its stored one.
bool CheckUserPassword(const QString &databasePath, const QString &userName, const QString &password);

} // namespace kv::desktop

#pragma once
// The desktop's own settings, read through platform/Settings (the environment
// variable KESTROVA_<NAME> first, then the settings file); README, Settings.
#include <QString>

namespace kv::desktop {

// The administrator's initial password: setting "AdminInitialPassword"
// (default "vopty"). The first administrator of a data file logs on with it;
// it is stored as its logon hash like every password.
QString AdminInitialPassword();

} // namespace kv::desktop

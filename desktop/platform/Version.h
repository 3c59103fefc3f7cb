#pragma once
// The desktop program's name and version, as its windows and files show them.
#include <QString>

namespace kv::desktop {

QString ProgramName();    // "Kestrova"
QString ProgramVersion(); // the product version stamped into data files

} // namespace kv::desktop

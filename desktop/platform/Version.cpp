/*
 * Gives the program's name as fixed text and its version from the KV_PRODUCT_VERSION macro.
 */
#include "desktop/platform/Version.h"

namespace kv::desktop {

QString ProgramName() { return QStringLiteral("Kestrova"); }
QString ProgramVersion() { return QStringLiteral(KV_PRODUCT_VERSION); }

} // namespace kv::desktop

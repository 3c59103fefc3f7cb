/*
 * Reads one desktop setting through the platform settings reader, with a built-in default.
 */
#include "desktop/platform/DeskSettings.h"
#include "Settings.h"

namespace kv::desktop {

QString AdminInitialPassword() {
    return kv::platform::setting(QStringLiteral("AdminInitialPassword"), QStringLiteral("vopty"));
}

} // namespace kv::desktop

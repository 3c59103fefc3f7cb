/*
 * Reads and writes string settings in the shared settings file, catching any std::exception: a
 * write then changes nothing and a read returns def.
 */
#include "desktop/platform/UHSecurity.h"
#include "IniFile.h"

#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/SharedIni.h"

namespace kv::desktop {

void UHSetRegString(const QString &section, const QString &key, const QString &value) {
    try {
        // A new TSharedIni is opened for each call and the value is written quoted.
        TSharedIni(SettingsStorePath()).WriteString(section, key, kv::platform::IniFile::Quoted(value));
    } catch (const std::exception &) {
        // The setting stays as it was.
    }
}

QString UHGetRegString(const QString &section, const QString &key, const QString &def) {
    try {
        return TSharedIni(SettingsStorePath()).ReadString(section, key, def);
    } catch (const std::exception &) {
        return def;
    }
}

} // namespace kv::desktop

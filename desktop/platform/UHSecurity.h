#pragma once
// The settings store (an INI file addressed like a registry). Failures never
// escape: a failed write leaves the value as it was, a failed read gives def.
#include <QString>

namespace kv::desktop {

void UHSetRegString(const QString &section, const QString &key, const QString &value);
QString UHGetRegString(const QString &section, const QString &key, const QString &def);

} // namespace kv::desktop

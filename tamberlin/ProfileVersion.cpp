// Interim form: a data file opens only when its stamp is this build's version.
#include "ProfileVersion.h"
#include "DataFolder.h"
#include "IniFile.h"
#include <stdexcept>

// "2.7" gives 2 * 500 + 7 = 1007, and blank text gives 0. "3" or "x.1" throws invalid_argument.
// Parts after the second are ignored, so "1.2.3" gives 1002.
int VersionNumber(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    const QStringList parts = t.split(u'.');
    bool ok1 = false, ok2 = false;
    int a = parts.value(0).toInt(&ok1), b = parts.value(1).toInt(&ok2);
    if (parts.size() < 2 || !ok1 || !ok2) throw std::invalid_argument("not a version: " + t.toStdString());
    return a * 500 + b;
}

// Reads Version from the section "Address Book Version" of Kestrova.ini in the folder, with "0.0"
// when it is missing. The comparison is of text, so only an exact match opens.
bool CheckProfileVersion(const QString &folder) {
    kv::platform::IniFile ini(folder + QStringLiteral("/Kestrova.ini"));
    return ini.ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), QStringLiteral("0.0")) ==
           kv::db::productVersion();
}

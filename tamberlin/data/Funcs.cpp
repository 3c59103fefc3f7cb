/*
 * Builds the program's paths and simple identifiers on the platform layer. A known folder is
 * trimmed and joined with a tail that may use "\", and the existing parts of the result are
 * matched whatever their letter case. Unique IDs, settings and the computer name are passed
 * through with little change.
 */
#include "data/Funcs.h"
#include "KnownFolders.h"
#include "Paths.h"
#include "Settings.h"
#include "UniqueId.h"
#include <QFileInfo>
#include <QSysInfo>

namespace {
QString joinKnown(const QString &folder, const QString &tail) {
    return kv::platform::resolveCaseInsensitive(folder.trimmed() + kv::platform::nativePath(tail));
}
} // namespace

QString GetAppPath(const QString &sub) {
    return joinKnown(kv::platform::commonAppDataFolder(), QStringLiteral("/Kestrova/") + sub);
}

QString GetAddrBooksPath() {
    QString p = joinKnown(kv::platform::commonDocumentsFolder(), QStringLiteral("/Kestrova/Addrbooks"));
    return p + u'/';
}

QString AddBackSlash(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty() || t.endsWith(u'/') || t.endsWith(u'\\')) return t;
    return t + u'/';
}

QString DataFileDatabase(const QString &path) {
    QString p = kv::platform::nativePath(path).trimmed();
    // Only the last "/" part is compared, so "/x/data.fdb" is kept and "/x" becomes "/x/DATA.FDB".
    if (p.section(u'/', -1).compare(QLatin1String("DATA.FDB"), Qt::CaseInsensitive) != 0)
        p = AddBackSlash(p) + QStringLiteral("DATA.FDB");
    return kv::platform::resolveCaseInsensitive(p);
}

QString MakeUniqueID() { return kv::newUniqueId(); }

QString GetRegistryValue(const QString &Name) { return kv::platform::setting(QStringLiteral("WebControl") + Name); }

QString GetTheComputerName() {
    const QString name = QSysInfo::machineHostName();
    // A host name longer than 15 characters yields an empty name, never a cut one.
    return name.size() > 15 ? QString() : name;
}

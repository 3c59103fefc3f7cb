/*
 * Decides whether a data file's folder must be upgraded, and runs that upgrade.
 * CheckProfileVersion first clears what an interrupted replacement left behind. It then compares
 * the folder's Kestrova.ini stamp with ModuleFileVersion and hands an older, local folder that has
 * a DATA.FDB to UpgradeProfileFolder. That function takes the DataFileLock, reads the stamp again
 * and calls upgradeLocked. upgradeLocked describes the replacement to ReplaceDataFile: the
 * template's files are copied into the staging folder, RunTableUpgrade carries the old tables
 * over, and the stamp is rewritten only in the finishing step. Every comparison here parses
 * versions with parseVersion.
 */
#include "data/ProfileVersion.h"
#include "data/DataFileReplace.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "IniFile.h"
#include "Paths.h"
#include "data/UDMUpgrade.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <optional>
#include <stdexcept>

namespace {

const QString StampSection = QStringLiteral("Address Book Version");
const QString StampKey = QStringLiteral("Version");

// Missing numbers are filled with 0: "3.2" gives {3,2,0,0} and blank gives all zeros, while "3",
// "3.2.1.0.5" and "3.2a" give no value. Each trimmed part holds 1 to 9 ASCII digits, so it can
// never overflow qint64.
std::optional<std::array<qint64, 4>> parseVersion(const QString &text) {
    std::array<qint64, 4> v{0, 0, 0, 0};
    const QString t = text.trimmed();
    if (t.isEmpty()) return v;
    const QStringList parts = t.split(u'.');
    if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
    for (int i = 0; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        if (p.isEmpty() || p.size() > 9) return std::nullopt;
        for (QChar c : p)
            if (c < u'0' || c > u'9') return std::nullopt;
        v[i] = p.toLongLong();
    }
    return v;
}

// ---- the data file ------------------------------------------------------------------

QString folderOf(const QString &folder) {
    QString f = kv::platform::nativePath(folder.trimmed());
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    return f;
}

QString stampOf(const QString &iniPath) {
    const QFileInfo fi(iniPath);
    // A stamp file that exists but cannot be read raises an error, so it is not taken for a
    // missing stamp and upgraded as "0.0".
    if (fi.exists() && !fi.isReadable())
        throw std::runtime_error(QStringLiteral("The version stamp %1 cannot be read").arg(iniPath).toStdString());
    return kv::platform::IniFile(iniPath).ReadString(StampSection, StampKey, QStringLiteral("0.0"));
}

QString unreadableStampMessage(const QString &folder, const QString &stamp) {
    return QStringLiteral("The data file %1 has the version stamp \"%2\", which cannot be read; "
                          "the data file was left as it is.")
        .arg(QDir::toNativeSeparators(folder), stamp.left(60));
}

// The upgrade itself; the caller holds the lock. Raises with the message for
// the caller, the folder being as it was.
void upgradeLocked(const DataFileLock &lock) {
    const QString folder = lock.folder();
    const QString dbPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/DATA.FDB"));
    const QString iniPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini"));
    const QString native = QDir::toNativeSeparators(folder);
    // Checked before any work is done, because without the old DATA.FDB there are no tables to
    // carry over.
    if (!QFileInfo(dbPath).isFile())
        throw std::runtime_error(QStringLiteral("The data file %1 has no DATA.FDB").arg(native).toStdString());

    const QString templateFolder = GetAppPath(QStringLiteral("Data"));
    try {
        kv::db::ensureTemplateFolder(templateFolder);
    } catch (const std::exception &) {
        // Another process may have built it at the same moment.
    }
    // Whatever happened in ensureTemplateFolder, only this check decides whether the template can
    // be used.
    if (!QFileInfo(templateFolder + QStringLiteral("/DATA.FDB")).isFile())
        throw std::runtime_error(QStringLiteral("The template data file %1 is missing; %2 was not upgraded")
                                     .arg(QDir::toNativeSeparators(templateFolder), native)
                                     .toStdString());
    QStringList templateFiles;
    LoadFilesIntoList(templateFolder, templateFiles);

    DataFileReplacement how;
    // The data file's own Kestrova.ini stays; only its stamp is rewritten.
    how.alsoSaved = {QFileInfo(iniPath).fileName()};
    how.build = [&](const QString &staging, const QString &) {
        for (const QString &t : templateFiles) {
            QString n = QFileInfo(t).fileName();
            // Work files ending in ".building" and the template's own Kestrova.ini are skipped;
            // the data file's Kestrova.ini is kept through alsoSaved instead.
            if (n.endsWith(QStringLiteral(".building")) || n.compare(QStringLiteral("Kestrova.ini"), Qt::CaseInsensitive) == 0)
                continue;
            // The staged copy is named DATA.FDB exactly, whatever case the template uses.
            if (n.compare(QStringLiteral("DATA.FDB"), Qt::CaseInsensitive) == 0) n = QStringLiteral("DATA.FDB");
            if (!QFile::copy(t, staging + u'/' + n))
                throw std::runtime_error("Cannot copy the template's " + n.toStdString() + " into " + staging.toStdString());
        }
        // Carries the old tables from the folder into the staged DATA.FDB; blank step names are
        // not passed to the observer.
        RunTableUpgrade(folder, staging, [](const QString &step) {
            if (!step.isEmpty()) ObserveReplaceStep(step);
        });
    };
    // The stamp is written only in this finishing step, so a build that fails leaves the old stamp
    // and a later call tries again.
    how.finish = [&] {
        kv::platform::IniFile(iniPath).WriteString(StampSection, StampKey, ModuleFileVersion());
        ObserveReplaceStep(QStringLiteral("stamped"));
    };
    ReplaceDataFile(lock, how);
}

} // namespace

int VersionNumber(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    const QStringList parts = t.split(u'.');
    bool ok1 = false, ok2 = false;
    int a = parts.value(0).toInt(&ok1), b = parts.value(1).toInt(&ok2);
    if (parts.size() < 2 || !ok1 || !ok2) throw std::invalid_argument("not a version: " + t.toStdString());
    // Example: "3.2" gives 3 x 500 + 2 = 1502; parts after the second are ignored, so "3.2.9" also
    // gives 1502.
    return a * 500 + b;
}

int CompareVersions(const QString &a, const QString &b) {
    const auto va = parseVersion(a), vb = parseVersion(b);
    if (!va) throw std::invalid_argument("not a version: " + a.left(60).toStdString());
    if (!vb) throw std::invalid_argument("not a version: " + b.left(60).toStdString());
    // The numbers are compared one by one from the left, so "3.10" is newer than "3.9" (10 > 9),
    // unlike in a text comparison.
    for (int i = 0; i < 4; ++i)
        if ((*va)[i] != (*vb)[i]) return (*va)[i] < (*vb)[i] ? -1 : 1;
    return 0;
}

QString ModuleFileVersion() {
    // The module's file and its version stay what they are while it runs.
    static const QString version = [] {
        QString product, file;
        GetProductVersion(ServerModuleFileName(), product, file);
        return file.isEmpty() ? kv::db::productVersion() : file;
    }();
    return version;
}

bool CheckProfileVersion(const QString &folderText) {
    const QString folder = folderOf(folderText);
    // What an interrupted replacement left goes first (a few status checks
    // when there is nothing).
    try {
        // Runs only for an existing folder; a failure here does not stop the version check.
        if (QFileInfo(folder).isDir()) ClearReplaceLeftovers(folder);
    } catch (const std::exception &) {
        // Tried again at the next call.
    }
    const QString moduleVersion = ModuleFileVersion();
    const QString iniPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini"));
    const QString stored = stampOf(iniPath);
    if (stored == moduleVersion) return true;
    if (!parseVersion(stored)) throw std::runtime_error(unreadableStampMessage(folder, stored).toStdString());
    const int cmp = CompareVersions(stored, moduleVersion);
    if (cmp > 0) return false; // written by a newer build: never upgraded down
    if (cmp == 0) return true;
    const QString t = folderText.trimmed();
    // Tested on the text as given, before folderOf changes it, so a network prefix is seen; such
    // folders are never upgraded from here.
    if (t.startsWith(QStringLiteral("\\\\")) || t.startsWith(QStringLiteral("//"))) return false;
    if (!QFileInfo(kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/DATA.FDB"))).isFile()) return false;
    QString error;
    if (!UpgradeProfileFolder(folder, &error)) throw std::runtime_error(error.toStdString());
    return true;
}

bool UpgradeProfileFolder(const QString &folderText, QString *error, bool *inUse) {
    const QString given = folderOf(folderText);
    // canonicalFilePath is empty for a path that does not exist, so the next check reports the
    // path as given; it also resolves links, so the lock is taken on the real folder.
    const QString folder = QFileInfo(given).canonicalFilePath();
    auto fail = [&](const QString &message) {
        if (error) *error = message;
        return false;
    };
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return fail(QStringLiteral("The data file folder %1 does not exist").arg(QDir::toNativeSeparators(given)));
    try {
        // The lock is held until this block is left, by return or by exception, and covers both
        // the stamp read and the whole upgrade.
        DataFileLock lock(folder);
        ObserveReplaceStep(QStringLiteral("locked"));

        // Read again under the lock: an upgrade that ran meanwhile leaves nothing to do.
        const QString iniPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini"));
        const QString stored = stampOf(iniPath);
        if (!parseVersion(stored)) return fail(unreadableStampMessage(folder, stored));
        const int cmp = CompareVersions(stored, ModuleFileVersion());
        // A caller that waited for the lock lands here once the first caller has stamped the
        // folder.
        if (cmp == 0) return true;
        if (cmp > 0)
            return fail(QStringLiteral("The data file %1 was written by a newer version (%2); it was not changed.")
                            .arg(QDir::toNativeSeparators(folder), stored));
        upgradeLocked(lock);
        return true;
    } catch (const EDataFileInUse &e) {
        if (inUse) *inUse = true;
        return fail(QString::fromLocal8Bit(e.what()));
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

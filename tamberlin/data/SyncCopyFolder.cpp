/*
 * Decides whether a folder under the profiles root is a sync copy by reading a marker ini file
 * that names a data file and a user, and writes such markers. Lookups by name go through
 * markerOfName. There, folderUnderRoot resolves the folder and readMarker answers when a marker
 * exists. Otherwise markOlderCopy may mark a folder stamped older than MarkedSince when copyByName
 * recognises its "<data file> - <user>" name and QSITE does not list it. The clash functions
 * return empty text when a name may be used and a refusal otherwise.
 */
#include "data/SyncCopyFolder.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "IniFile.h"
#include "Paths.h"
#include "data/Funcs.h"
#include "data/ProfileVersion.h"
#include "data/UserLogon.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace {

const QString MarkerSection = QStringLiteral("Sync Copy");
// The first version whose sync copies carry the marker.
const QString MarkedSince = QStringLiteral("3.2.8");

// Case-insensitive resolution lets a marker file written in another letter case still be found.
QString markerOf(const QString &folder) {
    return kv::platform::resolveCaseInsensitive(folder + u'/' + SyncCopyMarkerName());
}

struct TMarker {
    QString dataFile, userName;
};

std::optional<TMarker> readMarker(const QString &folder) {
    const QString path = markerOf(folder);
    const QFileInfo fi(path);
    // A symbolic link is not taken as a marker. Missing keys read as empty, yet the folder still
    // counts as marked, though IsSyncCopyOf then finds no match.
    if (!fi.isFile() || fi.isSymLink()) return std::nullopt;
    kv::platform::IniFile ini(path);
    TMarker m{ini.ReadString(MarkerSection, QStringLiteral("DataFile"), QString()),
              ini.ReadString(MarkerSection, QStringLiteral("User"), QString())};
    return m;
}

QString folderUnderRoot(const QString &name) {
    // Empty text means no usable folder. Blank names, names with a colon and names isSafeName
    // refuses all get it, and every caller stops there.
    if (name.trimmed().isEmpty() || name.contains(u':') || !kv::platform::isSafeName(name)) return QString();
    return kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + name);
}

// Whether the list of data files names name (letter case aside).
bool listedAsDataFile(const QString &name) {
    // Opens the main database on each call. A missing file means not listed, while connection and
    // query errors reach the caller.
    const QString main = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
    if (!QFileInfo(main).isFile()) return false;
    kv::db::Connection db;
    SetParams(db, main);
    db.connect();
    const bool listed =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM QSITE WHERE UPPER(TRIM(NAME)) = UPPER(TRIM(CAST(? AS VARCHAR(255))))"),
                  {name})
            .toInt() > 0;
    db.disconnect();
    return listed;
}

// The data file and user a folder named "<data file> - <user>" stands for,
// when <data file> is a folder of the root and <user> a live user of it.
std::optional<TMarker> copyByName(const QString &name) {
    const QString separator = QStringLiteral(" - ");
    // Every " - " is tried from the left, as either name may contain it: "A - B - C" is tried as A
    // with user "B - C", then as "A - B" with user C. A separator at position 0 ends the loop.
    for (qsizetype at = name.indexOf(separator); at > 0; at = name.indexOf(separator, at + 1)) {
        const QString dataFile = name.left(at);
        const QString user = name.mid(at + separator.size());
        if (dataFile.trimmed().isEmpty() || !UserNameRefusal(user).isEmpty()) continue;
        const QString folder = folderUnderRoot(dataFile);
        // The data file's folder must exist and carry no marker, so a copy never stands for the
        // data file of another copy.
        if (folder.isEmpty() || !QFileInfo(folder).isDir() || readMarker(folder)) continue;
        try {
            // The first split whose user is found wins.
            if (FindLogonUserByName(dataFile, user)) return TMarker{dataFile, user};
        } catch (const std::exception &) {
            // A folder whose database does not open has no users.
        }
    }
    return std::nullopt;
}

// Marks a folder the sync made before copies were marked; true when the
// folder is (now) such a copy.
bool markOlderCopy(const QString &name, const QString &folder) {
    // A folder without the stamp reads as version 0.0.
    const QString stamp = kv::platform::IniFile(kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini")))
                              .ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), QStringLiteral("0.0"));
    try {
        // A folder stamped at or after MarkedSince would have been marked when made, so it is no
        // copy; a stamp that cannot be compared counts the same.
        if (CompareVersions(stamp, MarkedSince) >= 0) return false;
    } catch (const std::exception &) {
        return false;
    }
    const auto owner = copyByName(name);
    if (!owner) return false;
    try {
        // A name that QSITE lists is a data file of its own.
        if (listedAsDataFile(name)) return false;
    } catch (const std::exception &) {
        return false; // undecided: taken for no copy, and asked again next time
    }
    // This throws when the marker cannot be written, and the exception propagates out of the name
    // lookups that reach here.
    MarkSyncCopyFolder(folder, owner->dataFile, owner->userName);
    return true;
}

std::optional<TMarker> markerOfName(const QString &name) {
    const QString folder = folderUnderRoot(name);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    if (auto m = readMarker(folder)) return m;
    // The marker is read back so the returned names come from the file just written.
    if (markOlderCopy(name, folder)) return readMarker(folder);
    return std::nullopt;
}

} // namespace

QString SyncCopyFolderName(const QString &dataFile, const QString &userName) {
    return dataFile + QStringLiteral(" - ") + userName;
}

QString SyncCopyMarkerName() { return QStringLiteral("SyncCopy.ini"); }

bool IsSyncCopyPath(const QString &folder) {
    QString f = kv::platform::nativePath(folder.trimmed());
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    // Trailing slashes go first, then a final DATA.FDB in any letter case, so
    // "/root/Books/data.fdb/" and "/root/Books" test the same folder.
    if (f.section(u'/', -1).compare(QLatin1String("DATA.FDB"), Qt::CaseInsensitive) == 0) f = f.section(u'/', 0, -2);
    return readMarker(kv::platform::resolveCaseInsensitive(f)).has_value();
}

bool IsSyncCopyFolder(const QString &name) { return markerOfName(name).has_value(); }

bool IsSyncCopyOf(const QString &name, const QString &dataFile, const QString &userName) {
    const auto m = markerOfName(name);
    // Both names compare without regard to letter case.
    return m && m->dataFile.compare(dataFile, Qt::CaseInsensitive) == 0 && m->userName.compare(userName, Qt::CaseInsensitive) == 0;
}

void MarkSyncCopyFolder(const QString &folder, const QString &dataFile, const QString &userName) {
    const QString path = folder + u'/' + SyncCopyMarkerName();
    {
        kv::platform::IniFile ini(path);
        ini.WriteString(MarkerSection, QStringLiteral("DataFile"), dataFile);
        ini.WriteString(MarkerSection, QStringLiteral("User"), userName);
    }
    // The read-back compares exactly and goes through readMarker, so a marker that reads back
    // differently, or is a symbolic link, makes this throw.
    const auto m = readMarker(folder);
    if (!m || m->dataFile != dataFile || m->userName != userName)
        throw std::runtime_error("the sync copy's marker cannot be written");
}

QString SyncCopyNotOpenedText(const QString &folder) {
    return QStringLiteral("The folder %1 holds a synchronised copy that the sync keeps for one user: it is no data "
                          "file of its own and is opened by the sync alone.")
        .arg(QDir::toNativeSeparators(folder));
}

QString SyncCopyUserClash(const QString &dataFile, const QString &userName) {
    const QString name = SyncCopyFolderName(dataFile, userName);
    const QString folder = folderUnderRoot(name);
    // There is no refusal when the name gives no usable folder, the folder is absent, or it is
    // this user's copy; IsSyncCopyOf may write the marker of an older copy here.
    if (folder.isEmpty() || !QFileInfo::exists(folder) || IsSyncCopyOf(name, dataFile, userName)) return QString();
    return QStringLiteral("The folder \"%1\" holds another data file, and a user named \"%2\" would have his "
                          "synchronised copy there: choose another user name")
        .arg(name, userName);
}

QString SyncCopyNameClash(const QString &name) {
    // Only names that split into an unmarked folder of the root and a live user of it are refused.
    const auto owner = copyByName(name.trimmed());
    if (!owner) return QString();
    return QStringLiteral("\"%1\" is where the user \"%2\" of the data file \"%3\" has his synchronised copy: "
                          "choose another name")
        .arg(name.trimmed(), owner->userName, owner->dataFile);
}

QString DataFileNameOfDatabase(const QString &databasePath) {
    const QFileInfo db(kv::platform::nativePath(databasePath));
    // canonicalFilePath is empty for a path that does not exist, which ends in empty text. The
    // folder's parent must equal the canonical root, so root/Books/DATA.FDB gives Books and
    // root/Books/Sub/DATA.FDB gives empty.
    const QString folder = QFileInfo(db.path()).canonicalFilePath();
    const QString root = QFileInfo(GetAddrBooksPath()).canonicalFilePath();
    if (folder.isEmpty() || root.isEmpty() || QFileInfo(folder).path() != root) return QString();
    return QFileInfo(folder).fileName();
}

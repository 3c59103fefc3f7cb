// Durable replacement of a data file's database (see DataFileReplace.h).
#include "data/DataFileReplace.h"
#include "Clock.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "FileReplace.h"
#include "FileStamp.h"
#include "Paths.h"
#include "data/Funcs.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kv::platform::fsyncPath;

const QString BackupDir = QStringLiteral("xox");
const QString StagingDir = QStringLiteral("xoxx");
const QString LockFileName = QStringLiteral(".upgrade.lock");
// In the backup folder from right before the new database is renamed into
// place: from then on its DATA.FDB may be the only copy of the old data.
const QString Marker = QStringLiteral(".replacing");
const QString Database = QStringLiteral("DATA.FDB");
// The kinds of work folders (DataFileWorkFolder).
const QStringList WorkKinds{QStringLiteral("download"), QStringLiteral("sync")};

// ---- observer -------------------------------------------------------------------

std::mutex g_observerMutex;
ReplaceObserver g_observer;

// ---- locks ------------------------------------------------------------------------

std::mutex &folderMutex(const QString &canonicalFolder) {
    // One mutex per canonical folder, made on first request and never freed. The guard covers only
    // the map lookup, and the unique_ptr keeps each mutex at a fixed address, so the reference
    // returned stays valid as the map grows.
    static std::mutex guard;
    static std::map<QString, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard lock(guard);
    auto &m = mutexes[canonicalFolder];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
}

// An exclusive flock on a lock file that is removed again on release. A waiter
// that wakes up on a file its predecessor removed tries again on the new one.
class FolderLock {
public:
    explicit FolderLock(const QString &path) : path_(QFile::encodeName(path)) {
        for (;;) {
            fd_ = ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0)
                throw std::runtime_error("Cannot create the lock file " + path.toStdString() + ": " + std::strerror(errno));
            // The flock is retried when a signal interrupts it; any other error closes the
            // descriptor and raises.
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    const int e = errno;
                    ::close(fd_);
                    fd_ = -1;
                    throw std::runtime_error("Cannot lock " + path.toStdString() + ": " + std::strerror(e));
                }
            }
            // The holder before us unlinks the lock file before it closes it, so a waiter can wake
            // up holding a lock on a file no longer at the path. Comparing the device and inode of
            // the held descriptor with those of the name detects this, and the loop then opens the
            // new file and waits again.
            struct stat held {}, named {};
            if (::fstat(fd_, &held) == 0 && ::stat(path_.constData(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Unlinking while the lock is still held means a new opener creates a fresh file rather than
    // locking this one, and any waiter already on this inode sees the mismatch above.
    ~FolderLock() {
        if (fd_ >= 0) {
            ::unlink(path_.constData());
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    QByteArray path_;
    int fd_ = -1;
};

// ---- files --------------------------------------------------------------------------

void copyDurably(const QString &src, const QString &dst) {
    // QFile::copy does not overwrite an existing target, hence the removal first. The size
    // comparison after the fsync catches a short copy.
    QFile::remove(dst);
    if (!QFile::copy(src, dst) || !fsyncPath(dst) || QFileInfo(src).size() != QFileInfo(dst).size())
        throw std::runtime_error(QStringLiteral("Cannot copy %1 to %2").arg(src, dst).toStdString());
}

void renameOver(const QString &from, const QString &to) {
    // errno is read right after the failed rename, before anything else can change it.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw std::runtime_error(QStringLiteral("Cannot move %1 to %2: %3")
                                     .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
}

// A name for an old database kept beside the data file, not yet taken.
QString keptName(const QString &folder) {
    // The stem is DATA.FDB plus the current time to the millisecond. If that name is taken, "-2",
    // "-3" and so on are tried before ".bak".
    const QString stem = Database + u'.' + kv::Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    QString name = stem + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(folder + u'/' + name); ++n) name = stem + QStringLiteral("-%1.bak").arg(n);
    return name;
}

// ---- the database ---------------------------------------------------------------------

// Attachments to the database other than the counting one, after this
// process's idle pooled attachments are closed. A file that does not open as
// a database is in nobody's use.
int otherAttachments(const QString &dbPath) {
    // This process's idle pooled attachments are closed first so that they do not count as other
    // users. When the count fails with DbError, the file is treated as unused, and the attachment
    // left in the pool for that path is released.
    kv::db::Connection::releasePooled();
    try {
        return kv::db::otherAttachmentCount(dbPath);
    } catch (const kv::db::DbError &) {
        kv::db::Connection::releasePooled(dbPath);
        return 0;
    }
}

// Raises when the file does not open as a database.
void proveOpens(const QString &dbPath) {
    try {
        kv::db::Connection probe;
        probe.setParams(kv::db::connectionParams(dbPath));
        probe.connect();
        // Reading a system table proves that the file works as a database, not only that the
        // attach succeeded.
        probe.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS"));
        probe.disconnect();
    } catch (...) {
        kv::db::Connection::releasePooled(dbPath);
        throw;
    }
    // The pool is released on both paths, so the probe leaves no attachment that a later
    // otherAttachments would count.
    kv::db::Connection::releasePooled(dbPath);
}

QString inUseMessage(const QString &folder) {
    return QStringLiteral("The data file %1 is open in another connection; it was not changed. "
                          "Close it everywhere else and try again.")
        .arg(QDir::toNativeSeparators(folder));
}

QStringList workFolders(const QString &folder) {
    QStringList found;
    // Only hidden directories whose names begin with ".download-" or ".sync-", in any letter case,
    // are work folders.
    for (const QString &d : QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        for (const QString &k : WorkKinds)
            if (d.startsWith(u'.' + k + u'-', Qt::CaseInsensitive)) found << d;
    return found;
}

// The folders found without leftovers, by the stamp they had before they were
// looked at: an entry made or removed in a folder since changes its stamp.
std::mutex g_cleanMutex;
QHash<QString, kv::platform::FileStamp> g_cleanFolders;
constexpr qsizetype CleanFoldersKept = 1024;

bool knownClean(const QString &folder, const kv::platform::FileStamp &stamp) {
    std::lock_guard lock(g_cleanMutex);
    const auto it = g_cleanFolders.constFind(folder);
    return it != g_cleanFolders.cend() && *it == stamp;
}

void rememberClean(const QString &folder, const kv::platform::FileStamp &stamp) {
    std::lock_guard lock(g_cleanMutex);
    // When the cache is full and the folder is a new one, the whole cache is dropped instead of
    // one entry; the only cost is one fuller check per folder afterwards.
    if (g_cleanFolders.size() >= CleanFoldersKept && !g_cleanFolders.contains(folder)) g_cleanFolders.clear();
    g_cleanFolders.insert(folder, stamp);
}

// The work folders that nobody holds: their owners were killed. The caller
// holds the lock, under which every live one was made and flocked.
void clearUnheldWorkFolders(const QString &folder) {
    for (const QString &d : workFolders(folder)) {
        const QString dir = folder + u'/' + d;
        const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        // The non-blocking flock succeeds only when no DataFileWorkFolder still holds the folder,
        // because its owner keeps LOCK_EX until it dies. A folder that cannot be opened is
        // skipped.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) QDir(dir).removeRecursively();
        ::close(fd);
    }
}

// What an interrupted replacement left; the caller holds the lock.
void clearLeftoversLocked(const QString &folder) {
    clearUnheldWorkFolders(folder);
    // Staging holds only new files that were never put in place, so it is always discarded.
    QDir(folder + u'/' + StagingDir).removeRecursively();
    QStringList backups;
    if (QFileInfo(folder + u'/' + BackupDir).isDir()) backups << BackupDir;
    // Left by earlier versions under a unique name: always kept.
    for (const QString &d : QDir(folder).entryList({BackupDir + QStringLiteral(".*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        backups << d;
    for (const QString &d : backups) {
        const QString dir = folder + u'/' + d;
        const QString saved = kv::platform::resolveCaseInsensitive(dir + u'/' + Database);
        // A copy is the only one when it sits in a uniquely named backup folder, or in "xox"
        // beside the marker, which means the rename may have happened. Plain "xox" without a
        // marker holds copies of files still in place, and they are removed.
        const bool onlyCopy = d != BackupDir || QFileInfo::exists(dir + u'/' + Marker);
        if (onlyCopy && QFileInfo(saved).isFile()) {
            // The kept file is renamed and the folder fsynced before the backup folder goes, so
            // the old data is never without a durable name.
            renameOver(saved, folder + u'/' + keptName(folder));
            fsyncPath(folder);
        }
        QDir(dir).removeRecursively();
    }
    fsyncPath(folder);
}

} // namespace

// ---- the lock -------------------------------------------------------------------------

struct DataFileLock::Held {
    // Declared first, so the in-process mutex is taken before the flock and, since members are
    // destroyed in reverse, released after it. A FolderLock that throws in construction unlocks
    // the mutex again.
    std::unique_lock<std::mutex> inProcess;
    FolderLock acrossProcesses;
    Held(std::mutex &m, const QString &lockFile) : inProcess(m), acrossProcesses(lockFile) {}
};

// The canonical path makes different spellings of one folder share a mutex and a lock file. It is
// empty when the folder does not exist.
DataFileLock::DataFileLock(const QString &folder) : folder_(QFileInfo(folder).canonicalFilePath()), held_(nullptr) {
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir())
        throw std::runtime_error(QStringLiteral("The data file folder %1 does not exist")
                                     .arg(QDir::toNativeSeparators(folder))
                                     .toStdString());
    held_ = new Held(folderMutex(folder_), folder_ + u'/' + LockFileName);
}

DataFileLock::~DataFileLock() { delete held_; }

// ---- observer -------------------------------------------------------------------------

QString TemplateDatabaseFile() {
    return kv::platform::resolveCaseInsensitive(GetAppPath(QStringLiteral("Data\\DATA.FDB")));
}

bool CopyTemplateDatabase(const QString &target) {
    const QString templ = TemplateDatabaseFile();
    // The size check rejects a partial copy; a failed copy leaves whatever target file it made.
    return QFileInfo(templ).isFile() && QFile::copy(templ, target) && QFileInfo(target).size() == QFileInfo(templ).size();
}

void SetReplaceObserver(ReplaceObserver observer) {
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

void ObserveReplaceStep(const QString &step) {
    ReplaceObserver o;
    {
        std::lock_guard lock(g_observerMutex);
        o = g_observer;
    }
    if (o) o(step);
}

// ---- the replacement ------------------------------------------------------------------

void ClearReplaceLeftovers(const QString &folder) {
    const QString f = kv::platform::nativePath(folder);
    const kv::platform::FileStamp before = kv::platform::FileStamp::of(f);
    // The cache is trusted only for a stamp that exists and has settled; otherwise every call
    // looks again.
    const bool trusted = before.exists && before.settled();
    if (trusted && knownClean(f, before)) return;
    // Without the lock: when no backup, staging, lock file or work folder is there, nothing needs
    // clearing and the lock is never waited for.
    if (!QFileInfo::exists(f + u'/' + BackupDir) && !QFileInfo::exists(f + u'/' + StagingDir) &&
        !QFileInfo::exists(f + u'/' + LockFileName) && workFolders(f).isEmpty()) {
        if (trusted) rememberClean(f, before);
        return;
    }
    // Taking the lock waits for a replacement in progress. Its release unlinks the lock file,
    // which also removes one that a killed process left.
    DataFileLock lock(f);
    clearLeftoversLocked(lock.folder());
}

DataFileWorkFolder::DataFileWorkFolder(const QString &folder, const QString &kind) {
    if (!WorkKinds.contains(kind)) throw std::invalid_argument("No such kind of work folder: " + kind.toStdString());
    DataFileLock lock(folder);
    QByteArray pattern = QFile::encodeName(lock.folder() + u'/' + u'.' + kind + QStringLiteral("-XXXXXX"));
    // mkdtemp fills in the Xs with a unique name. On failure the object stays invalid, with fd_ at
    // -1 and an empty path.
    if (!::mkdtemp(pattern.data())) return;
    const int fd = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The flock is taken while the data file's lock is still held, so a clearing that takes the
    // lock afterwards always finds the folder held.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) ::close(fd);
        ::rmdir(pattern.constData());
        return;
    }
    fd_ = fd;
    path_ = QFile::decodeName(pattern);
}

DataFileWorkFolder::~DataFileWorkFolder() {
    if (fd_ < 0) return;
    // Removed while still held, so that no clearing meets it half gone.
    QDir(path_).removeRecursively();
    ::close(fd_);
}

QString ReplaceDataFile(const DataFileLock &lock, const DataFileReplacement &how) {
    const QString folder = lock.folder();
    // A marked backup from an interrupted run is moved aside as a .bak here, before this run
    // reuses "xox".
    clearLeftoversLocked(folder);
    const QString backup = folder + u'/' + BackupDir;
    const QString staging = folder + u'/' + StagingDir;
    // dbName keeps the letter case found on disk, so the saves and the put-back use the file's
    // real name.
    const QString dbPath = kv::platform::resolveCaseInsensitive(folder + u'/' + Database);
    const QString dbName = QFileInfo(dbPath).fileName();
    const bool hadDb = QFileInfo(dbPath).isFile();

    QStringList saved; // names with a copy in the backup folder
    QStringList added; // names that were not there before
    bool replaced = false;
    // A name with no file yet is recorded as added, so that putBack removes whatever this run put
    // there under that name.
    auto save = [&](const QString &name) {
        const QString path = folder + u'/' + name;
        if (!QFileInfo(path).isFile()) {
            if (!added.contains(name)) added << name;
            return;
        }
        copyDurably(path, backup + u'/' + name);
        saved << name;
    };
    // Puts the saved files back; the reason when something could not be.
    auto putBack = [&]() -> QString {
        QString problem;
        // DATA.FDB is renamed back only while nobody is attached to it. Its copy left behind
        // counts as a problem only after the rename, because before that the file in place is
        // still the old one. A failed rename records its reason, and the backup folder survives
        // any problem.
        const bool dbFree = !hadDb || otherAttachments(dbPath) == 0;
        for (const QString &n : saved) {
            if (n == dbName && !dbFree) {
                if (replaced) problem = inUseMessage(folder);
                continue;
            }
            try {
                renameOver(backup + u'/' + n, folder + u'/' + n);
            } catch (const std::exception &e) {
                problem = QString::fromLocal8Bit(e.what());
            }
        }
        for (const QString &n : added) QFile::remove(folder + u'/' + n);
        fsyncPath(folder);
        QDir(staging).removeRecursively();
        if (problem.isEmpty()) QDir(backup).removeRecursively();
        return problem;
    };

    try {
        kv::db::Connection::releasePooled();
        if (!QDir().mkpath(backup)) throw std::runtime_error("Cannot create " + backup.toStdString());
        if (hadDb) save(dbName);
        for (const QString &n : how.alsoSaved)
            if (!saved.contains(n)) save(n);
        fsyncPath(backup);
        ObserveReplaceStep(QStringLiteral("backup"));
        // First check: after the backup and before the build reads the old file.
        if (hadDb && otherAttachments(dbPath) > 0) throw EDataFileInUse(inUseMessage(folder).toStdString());

        if (!QDir().mkpath(staging)) throw std::runtime_error("Cannot create " + staging.toStdString());
        how.build(staging, hadDb ? dbPath : QString());
        const QString newDb = staging + u'/' + Database;
        if (!QFileInfo(newDb).isFile()) throw std::runtime_error("No new database was made in " + staging.toStdString());
        // Files the build wrote beside DATA.FDB will replace their namesakes. Those are saved only
        // now, and names with no file in place become added, to be removed on failure.
        QStringList others = QDir(staging).entryList(QDir::Files | QDir::Hidden);
        others.removeAll(Database);
        for (const QString &n : others)
            if (!saved.contains(n)) save(n);
        proveOpens(newDb);
        for (const QString &n : others) fsyncPath(staging + u'/' + n);
        if (!fsyncPath(newDb)) throw std::runtime_error("Cannot write " + newDb.toStdString());
        {
            // From this point a killed run leaves the backup's DATA.FDB marked as the only copy,
            // so the next clearing keeps it as a .bak instead of deleting it.
            QFile marker(backup + u'/' + Marker);
            if (!marker.open(QIODevice::WriteOnly)) throw std::runtime_error("Cannot write " + backup.toStdString());
        }
        fsyncPath(backup + u'/' + Marker);
        fsyncPath(backup);

        ObserveReplaceStep(QStringLiteral("replace"));
        // Second check, right before the rename, covering attachments made while the build ran.
        if (hadDb && otherAttachments(dbPath) > 0) throw EDataFileInUse(inUseMessage(folder).toStdString());
        renameOver(newDb, hadDb ? dbPath : folder + u'/' + Database);
        // Set right after the rename so that putBack knows the file in place is the new one.
        replaced = true;
        fsyncPath(folder);
        for (const QString &n : others) renameOver(staging + u'/' + n, folder + u'/' + n);
        fsyncPath(folder);
        ObserveReplaceStep(QStringLiteral("replaced"));
        if (how.finish) how.finish();
        fsyncPath(folder);
    } catch (const EDataFileInUse &) {
        // Nothing was changed: the work folders go.
        QDir(staging).removeRecursively();
        QDir(backup).removeRecursively();
        throw;
    } catch (const std::exception &e) {
        const QString problem = putBack();
        QString msg = QStringLiteral("The data file %1 could not be replaced: %2.")
                          .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(e.what()));
        // With putBack's problem the message names the backup folder, where the saved files still
        // are.
        if (problem.isEmpty()) msg += QStringLiteral(" The data file was left as it was.");
        else msg += QStringLiteral(" Its saved files are in %1 (%2).").arg(QDir::toNativeSeparators(backup), problem);
        throw std::runtime_error(msg.toStdString());
    }

    QString kept;
    if (how.keepOldDatabase && hadDb) {
        try {
            kept = keptName(folder);
            // If moving the old database out fails, it stays in "xox" beside its marker; the
            // function then returns an empty name, and the replacement itself still stands.
            renameOver(backup + u'/' + dbName, folder + u'/' + kept);
            fsyncPath(folder);
        } catch (const std::exception &) {
            // Left in the backup folder with its marker: the next clearing keeps it.
            QDir(staging).removeRecursively();
            return QString();
        }
    }
    QDir(staging).removeRecursively();
    // On success the copies in "xox" are no longer needed; the old database survives only when it
    // was moved out above.
    QDir(backup).removeRecursively();
    fsyncPath(folder);
    return kept;
}

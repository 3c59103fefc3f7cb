#include "ProfileVersion.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "Funcs.h"
#include "FuncsWeb.h"
#include "IniFile.h"
#include "Paths.h"
#include "UDMUpgrade.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString StampSection = QStringLiteral("Address Book Version");
const QString StampKey = QStringLiteral("Version");
const QString BackupDir = QStringLiteral("xox");
const QString StagingDir = QStringLiteral("xoxx");
const QString LockFileName = QStringLiteral(".upgrade.lock");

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

// ---- observer -------------------------------------------------------------------

std::mutex g_observerMutex;
UpgradeObserver g_observer;

void observe(const QString &step) {
    UpgradeObserver o;
    {
        std::lock_guard lock(g_observerMutex);
        o = g_observer;
    }
    if (o) o(step);
}

// ---- locks ------------------------------------------------------------------------

std::mutex &folderMutex(const QString &canonicalFolder) {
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
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    const int e = errno;
                    ::close(fd_);
                    fd_ = -1;
                    throw std::runtime_error("Cannot lock " + path.toStdString() + ": " + std::strerror(e));
                }
            }
            struct stat held {}, named {};
            if (::fstat(fd_, &held) == 0 && ::stat(path_.constData(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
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

bool fsyncPath(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void copyDurably(const QString &src, const QString &dst) {
    QFile::remove(dst);
    if (!QFile::copy(src, dst) || !fsyncPath(dst) || QFileInfo(src).size() != QFileInfo(dst).size())
        throw std::runtime_error(QStringLiteral("Cannot copy %1 to %2").arg(src, dst).toStdString());
}

void renameOver(const QString &from, const QString &to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw std::runtime_error(
            QStringLiteral("Cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

// ---- the database ---------------------------------------------------------------------

// Attachments to the database other than the checking one (engine-internal
// ones not counted), after this process's idle pooled attachments are closed.
int otherAttachments(const QString &dbPath) {
    kv::db::Connection::releasePooled();
    return kv::db::otherAttachmentCount(dbPath);
}

QString inUseMessage(const QString &folder) {
    return QStringLiteral("The data file %1 is open in another connection; it was not upgraded. "
                          "Close it everywhere else and try again.")
        .arg(QDir::toNativeSeparators(folder));
}

QString folderOf(const QString &folder) {
    QString f = kv::platform::nativePath(folder.trimmed());
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    return f;
}

QString stampOf(const QString &iniPath) {
    const QFileInfo fi(iniPath);
    if (fi.exists() && !fi.isReadable())
        throw std::runtime_error(QStringLiteral("The version stamp %1 cannot be read").arg(iniPath).toStdString());
    return kv::platform::IniFile(iniPath).ReadString(StampSection, StampKey, QStringLiteral("0.0"));
}

QString unreadableStampMessage(const QString &folder, const QString &stamp) {
    return QStringLiteral("The data file %1 has the version stamp \"%2\", which cannot be read; "
                          "the data file was left as it is.")
        .arg(QDir::toNativeSeparators(folder), stamp.left(60));
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The upgrade itself; the caller holds both locks. Throws Failure with the
// message for the caller, after putting everything back.
void upgradeLocked(const QString &folder) {
    const QString dbPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/DATA.FDB"));
    const QString iniPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini"));
    const QString native = QDir::toNativeSeparators(folder);
    if (!QFileInfo(dbPath).isFile())
        throw Failure(QStringLiteral("The data file %1 has no DATA.FDB").arg(native).toStdString());

    const QString templateFolder = GetAppPath(QStringLiteral("Data"));
    try {
        kv::db::ensureTemplateFolder(templateFolder);
    } catch (const std::exception &) {
        // Another process may have built it at the same moment.
    }
    if (!QFileInfo(templateFolder + QStringLiteral("/DATA.FDB")).isFile())
        throw Failure(QStringLiteral("The template data file %1 is missing; %2 was not upgraded")
                          .arg(QDir::toNativeSeparators(templateFolder), native)
                          .toStdString());
    QStringList templateFiles;
    LoadFilesIntoList(templateFolder, templateFiles);

    // Work folders inside the data file's folder: on the same file system, so
    // that the renames below are atomic.
    const QString backup = folder + u'/' + BackupDir;
    const QString staging = folder + u'/' + StagingDir;
    if (QFileInfo::exists(backup)) {
        // Left by an interrupted upgrade: kept, under another name.
        const QString aside = backup + u'.' + MakeUniqueID();
        if (!QDir().rename(backup, aside))
            throw Failure(QStringLiteral("The folder %1 is in the way and cannot be moved aside").arg(backup).toStdString());
    }
    QDir(staging).removeRecursively();

    // The files the upgrade may replace, by name; their saved copies.
    QStringList names{QFileInfo(dbPath).fileName(), QFileInfo(iniPath).fileName()};
    for (const QString &t : templateFiles) {
        const QString n = QFileInfo(t).fileName();
        if (n.endsWith(QStringLiteral(".building")) ||
            n.compare(QStringLiteral("DATA.FDB"), Qt::CaseInsensitive) == 0 ||
            n.compare(QStringLiteral("Kestrova.ini"), Qt::CaseInsensitive) == 0)
            continue;
        names << n;
    }
    QStringList saved, added;
    bool replaced = false;

    auto putBack = [&]() -> QString {
        // DATA.FDB goes back only while nobody has it open; the old file then
        // stays where it is or is the saved copy.
        QString problem;
        bool dbFree = true;
        try {
            dbFree = otherAttachments(dbPath) == 0;
        } catch (const std::exception &) {
            dbFree = true; // a database that cannot be opened is in nobody's use
        }
        for (const QString &n : saved) {
            const bool isDb = n == QFileInfo(dbPath).fileName();
            if (isDb && !dbFree) {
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
        for (const QString &n : names) {
            const QString path = folder + u'/' + n;
            if (!QFileInfo::exists(path)) continue;
            copyDurably(path, backup + u'/' + n);
            saved << n;
        }
        fsyncPath(backup);
        observe(QStringLiteral("backup"));

        if (otherAttachments(dbPath) > 0) {
            QDir(backup).removeRecursively();
            throw Failure(inUseMessage(folder).toStdString());
        }

        if (!QDir().mkpath(staging) || !CopyAllFiles(templateFolder, staging, false) ||
            !QFileInfo(staging + QStringLiteral("/DATA.FDB")).isFile())
            throw std::runtime_error("Cannot copy the template data file into " + staging.toStdString());
        RunTableUpgrade(folder, staging, [](const QString &s) {
            if (!s.isEmpty()) observe(s);
        });

        observe(QStringLiteral("replace"));
        if (otherAttachments(dbPath) > 0) throw Failure(inUseMessage(folder).toStdString());
        const QString newDb = staging + QStringLiteral("/DATA.FDB");
        if (!fsyncPath(newDb)) throw std::runtime_error("Cannot write " + newDb.toStdString());
        renameOver(newDb, dbPath);
        replaced = true;
        fsyncPath(folder);

        // The template's other files replace their namesakes.
        for (const QString &n : names.mid(2)) {
            const QString to = folder + u'/' + n;
            if (!QFileInfo::exists(to)) added << n;
            copyDurably(templateFolder + u'/' + n, to + QStringLiteral(".new"));
            renameOver(to + QStringLiteral(".new"), to);
        }
        kv::platform::IniFile(iniPath).WriteString(StampSection, StampKey, ModuleFileVersion());
        if (!saved.contains(QFileInfo(iniPath).fileName())) added << QFileInfo(iniPath).fileName();
        fsyncPath(folder);
        observe(QStringLiteral("stamped"));
    } catch (const Failure &f) {
        const QString problem = QFileInfo::exists(backup) ? putBack() : QString();
        QDir(staging).removeRecursively();
        throw Failure(problem.isEmpty() ? f.what() : (QString::fromLocal8Bit(f.what()) + u' ' + problem).toStdString());
    } catch (const std::exception &e) {
        const QString problem = putBack();
        QString msg = QStringLiteral("The upgrade of the data file %1 failed: %2.").arg(native, QString::fromLocal8Bit(e.what()));
        if (problem.isEmpty()) msg += QStringLiteral(" The data file was left as it was.");
        else msg += QStringLiteral(" Its saved files are in %1 (%2).").arg(QDir::toNativeSeparators(backup), problem);
        throw Failure(msg.toStdString());
    }
    QDir(staging).removeRecursively();
    QDir(backup).removeRecursively();
}

} // namespace

int VersionNumber(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    const QStringList parts = t.split(u'.');
    bool ok1 = false, ok2 = false;
    int a = parts.value(0).toInt(&ok1), b = parts.value(1).toInt(&ok2);
    if (parts.size() < 2 || !ok1 || !ok2) throw std::invalid_argument("not a version: " + t.toStdString());
    return a * 500 + b;
}

int CompareVersions(const QString &a, const QString &b) {
    const auto va = parseVersion(a), vb = parseVersion(b);
    if (!va) throw std::invalid_argument("not a version: " + a.left(60).toStdString());
    if (!vb) throw std::invalid_argument("not a version: " + b.left(60).toStdString());
    for (int i = 0; i < 4; ++i)
        if ((*va)[i] != (*vb)[i]) return (*va)[i] < (*vb)[i] ? -1 : 1;
    return 0;
}

QString ModuleFileVersion() {
    QString product, file;
    GetProductVersion(ServerModuleFileName(), product, file);
    return file.isEmpty() ? kv::db::productVersion() : file;
}

void SetUpgradeObserver(UpgradeObserver observer) {
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

bool CheckProfileVersion(const QString &folderText) {
    const QString folder = folderOf(folderText);
    const QString moduleVersion = ModuleFileVersion();
    const QString iniPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini"));
    const QString stored = stampOf(iniPath);
    if (stored == moduleVersion) return true;
    if (!parseVersion(stored)) throw std::runtime_error(unreadableStampMessage(folder, stored).toStdString());
    const int cmp = CompareVersions(stored, moduleVersion);
    if (cmp > 0) return false; // written by a newer build: never upgraded down
    if (cmp == 0) return true;
    const QString t = folderText.trimmed();
    if (t.startsWith(QStringLiteral("\\\\")) || t.startsWith(QStringLiteral("//"))) return false;
    if (!QFileInfo(kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/DATA.FDB"))).isFile()) return false;
    QString error;
    if (!UpgradeProfileFolder(folder, &error)) throw std::runtime_error(error.toStdString());
    return true;
}

bool UpgradeProfileFolder(const QString &folderText, QString *error) {
    const QString given = folderOf(folderText);
    const QString folder = QFileInfo(given).canonicalFilePath();
    auto fail = [&](const QString &message) {
        if (error) *error = message;
        return false;
    };
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return fail(QStringLiteral("The data file folder %1 does not exist").arg(QDir::toNativeSeparators(given)));
    try {
        std::lock_guard inProcess(folderMutex(folder));
        FolderLock acrossProcesses(folder + u'/' + LockFileName);
        observe(QStringLiteral("locked"));

        // Read again under the lock: an upgrade that ran meanwhile leaves nothing to do.
        const QString iniPath = kv::platform::resolveCaseInsensitive(folder + QStringLiteral("/Kestrova.ini"));
        const QString stored = stampOf(iniPath);
        if (!parseVersion(stored)) return fail(unreadableStampMessage(folder, stored));
        const int cmp = CompareVersions(stored, ModuleFileVersion());
        if (cmp == 0) return true;
        if (cmp > 0)
            return fail(QStringLiteral("The data file %1 was written by a newer version (%2); it was not changed.")
                            .arg(QDir::toNativeSeparators(folder), stored));
        upgradeLocked(folder);
        return true;
    } catch (const std::exception &e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

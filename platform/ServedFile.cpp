#include "ServedFile.h"
#include "KnownFolders.h"
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::platform {

ServedFile::~ServedFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

bool inside(const QString &canonRoot, const QString &canon) {
    return canon.startsWith(canonRoot == u"/" ? canonRoot : canonRoot + u'/');
}

// A database or settings file, wherever it lies.
bool isStoreFile(const QString &canon) {
    const QString name = QFileInfo(canon).fileName();
    return name.endsWith(QLatin1String(".fdb"), Qt::CaseInsensitive) ||
           name.compare(QLatin1String("Kestrova.ini"), Qt::CaseInsensitive) == 0;
}

// Whether the file canon (a real path) is kept from a folder of kind whose
// real path is canonRoot: a store file always, the data root's own data but
// for a Route folder's own files (the folder lying below the top of an entry
// that holds served folders, and the file in that entry).
bool keptFrom(const QString &canonRoot, const QString &canon, ServedFolder kind) {
    if (isStoreFile(canon)) return true;
    const DataRootEntry *fileEntry = nullptr;
    if (!isDataRootData(canon, &fileEntry)) return false;
    if (kind == ServedFolder::Public || !fileEntry || !fileEntry->holdsServedFolders) return true;
    const DataRootEntry *rootEntry = nullptr;
    if (!isDataRootData(canonRoot, &rootEntry) || rootEntry != fileEntry) return true;
    const QString dataRoot = dataRootRealPath();
    return !canonRoot.mid(dataRoot.size() + 1).contains(u'/'); // the entry itself is no route's folder
}

} // namespace

std::optional<ServedFile> openServedFile(const QString &root, const QString &path, ServedFolder kind) {
    const QString canonRoot = QFileInfo(root).canonicalFilePath();
    const QString canon = QFileInfo(path).canonicalFilePath();
    if (canonRoot.isEmpty() || canon.isEmpty() || !inside(canonRoot, canon) || keptFrom(canonRoot, canon, kind)) return std::nullopt;
    const QByteArray native = canon.toLocal8Bit();
    // The real path has no link left; O_NOFOLLOW refuses one put there since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ServedFile f(fd, 0, canon);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
    // What was opened is judged, not what the path named a moment before.
    const QString opened = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    if (opened.isEmpty() || !inside(canonRoot, opened) || keptFrom(canonRoot, opened, kind)) return std::nullopt;
    return ServedFile(f.release(), qint64(st.st_size), opened);
}

bool isRealFolder(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<ServedFile> openServedFileIn(const QString &owner, const QString &sub, const QString &name) {
    const QString folder = owner + u'/' + sub;
    if (name.contains(u'/') || !isRealFolder(folder)) return std::nullopt;
    const QString canonFolder = QFileInfo(owner).canonicalFilePath() + u'/' + sub;
    if (QFileInfo(folder).canonicalFilePath() != canonFolder) return std::nullopt;
    std::optional<ServedFile> f = openServedFile(owner, folder + u'/' + name, ServedFolder::Route);
    if (!f || QFileInfo(f->path()).absolutePath() != canonFolder) return std::nullopt;
    return f;
}

} // namespace kv::platform

#include "ServedFile.h"
#include "KnownFolders.h"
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

// A database or settings file of the data root, by its real path.
bool isDataRootStore(const QString &canon) {
    const QString name = QFileInfo(canon).fileName();
    if (name.endsWith(QLatin1String(".fdb"), Qt::CaseInsensitive) ||
        name.compare(QLatin1String("Kestrova.ini"), Qt::CaseInsensitive) == 0)
        return true;
    const QString root = QFileInfo(dataRoot()).canonicalFilePath();
    return !root.isEmpty() && QFileInfo(canon).absolutePath() == root;
}

} // namespace

std::optional<ServedFile> openServedFile(const QString &root, const QString &path) {
    const QString canonRoot = QFileInfo(root).canonicalFilePath();
    const QString canon = QFileInfo(path).canonicalFilePath();
    if (canonRoot.isEmpty() || canon.isEmpty() || !inside(canonRoot, canon) || isDataRootStore(canon)) return std::nullopt;
    const QByteArray native = canon.toLocal8Bit();
    // The real path has no link left; O_NOFOLLOW refuses one put there since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ServedFile f(fd, 0, canon);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
    // What was opened is judged, not what the path named a moment before.
    const QString opened = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    if (opened.isEmpty() || !inside(canonRoot, opened) || isDataRootStore(opened)) return std::nullopt;
    return ServedFile(f.release(), qint64(st.st_size), opened);
}

} // namespace kv::platform

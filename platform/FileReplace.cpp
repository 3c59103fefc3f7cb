/*
 * Replaces a file whole by writing a new one beside the target and renaming it onto the target.
 * copyFileReplacing streams the source into a temporary file in the target's folder, then passes
 * it to moveIntoPlace. moveIntoPlace flushes that file, renames it (over the target, or only where
 * none exists) and flushes the folder so the rename lasts.
 */
#include "FileReplace.h"
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kv::platform {

bool fsyncPath(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool moveIntoPlace(const QString &part, const QString &target, Existing existing) {
    const QByteArray from = QFile::encodeName(part), to = QFile::encodeName(target);
    // The part is flushed before the rename, so the target's name never points at data not yet on
    // disk; with Keep, renameat2 fails when the target exists.
    const bool moved = fsyncPath(part) &&
                       (existing == Existing::Replace ? ::rename(from.constData(), to.constData())
                                                      : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                                                                    RENAME_NOREPLACE)) == 0;
    if (!moved) {
        QFile::remove(part);
        return false;
    }
    fsyncPath(QFileInfo(target).absolutePath()); // the rename itself; the file is whole either way
    return true;
}

bool copyFileReplacing(const QString &src, const QString &target) {
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QTemporaryFile out(target + QStringLiteral(".copy-XXXXXX"));
    if (!out.open()) return false;
    char buf[1 << 16];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) break;
        if (out.write(buf, n) != n) return false;
    }
    if (!out.flush()) return false;
    out.setPermissions(in.permissions());
    const QString part = out.fileName();
    // From here the temporary file outlives close, and moveIntoPlace removes it on failure; every
    // earlier return leaves QTemporaryFile to delete it.
    out.setAutoRemove(false);
    out.close();
    return moveIntoPlace(part, target);
}

} // namespace kv::platform

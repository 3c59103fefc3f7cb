/*
 * Keeps a lock file held by one process at a time and names that process once it is ready. acquire
 * takes an exclusive non-blocking flock and empties the file, publish writes the process ID, and
 * release empties the file again before closing the only descriptor, so pidHoldingLock reads an ID
 * only between publish and release.
 */
#include "PidLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kv::platform {

PidLock::~PidLock() { release(); }

bool PidLock::acquire(const QString &path) {
    release();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool PidLock::publish() {
    if (fd_ < 0) return false;
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
    return ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, text.constData(), size_t(text.size()), 0) == text.size();
}

void PidLock::release() {
    if (fd_ < 0) return;
    ::ftruncate(fd_, 0);
    ::close(fd_); // closing the only descriptor ends the lock
    fd_ = -1;
}

qint64 pidHoldingLock(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Only a refusal with EWOULDBLOCK counts as held; a probe that succeeds is dropped by the
    // close below.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    char buf[32] = {0};
    const ssize_t n = held ? ::pread(fd, buf, sizeof buf - 1, 0) : 0;
    ::close(fd);
    if (!held || n <= 0) return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buf, int(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace kv::platform

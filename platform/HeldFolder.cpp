/*
 * Keeps a folder open by descriptor and reaches its entries relative to that descriptor with the
 * *at calls, so a path swapped afterwards does not redirect them. The constructor walks sub one
 * component at a time from owner's descriptor, making each folder and opening it without following
 * links. It throws if any step fails. Methods that remove or open an entry do so without following
 * a link, and several refuse a file with a second name. A test hook, shared by all instances under
 * a mutex, is told of each folder opened.
 */
#include "HeldFolder.h"
#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::platform {

namespace {
std::mutex hookMu;
std::function<void(const QString &)> openedHook;
} // namespace

HeldFolder::HeldFolder(const QString &owner, const QString &sub, const QString &refusal)
    : path_(owner + u'/' + sub) {
    int at = ::open(QFile::encodeName(owner).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QStringList parts = sub.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; at >= 0 && i < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        int next = -1;
        // A "." or ".." component is never opened: next stays -1 and the constructor throws, so
        // sub cannot step above owner.
        if (parts[i] != u"." && parts[i] != u"..") {
            if (::mkdirat(at, name.constData(), 0755) != 0 && errno != EEXIST) {
                // Left to the open below to refuse.
            }
            next = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        ::close(at);
        at = next;
    }
    // An empty sub, or one of only slashes, would leave owner itself open; it is refused in the
    // same way.
    if (parts.isEmpty() && at >= 0) {
        ::close(at);
        at = -1;
    }
    fd_ = at;
    if (fd_ < 0) throw std::runtime_error(refusal.toStdString());
    // The hook is copied under the lock and called after the lock is released, so a hook that sets
    // the hook again does not deadlock.
    std::function<void(const QString &)> hook;
    {
        std::lock_guard lock(hookMu);
        hook = openedHook;
    }
    if (hook) hook(path_);
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

QString HeldFolder::pathOf(const QString &name) const {
    return QStringLiteral("/proc/self/fd/%1/").arg(fd_) + name;
}

bool HeldFolder::createNew(const QString &name) const {
    const int fd = ::openat(fd_, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

QStringList HeldFolder::names() const {
    QStringList out;
    // A descriptor of its own for the listing, which closedir closes.
    const int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return out;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return out;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != u"." && n != u"..") out << n;
    }
    ::closedir(dir);
    return out;
}

bool HeldFolder::removeIfOlder(const QString &name, const QDateTime &before) const {
    const QByteArray n = QFile::encodeName(name);
    struct stat st {};
    // fstatat does not follow links, so a link at name is judged as a link and refused; a file
    // with a hard link elsewhere is refused too.
    if (::fstatat(fd_, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    if (QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000) >= before) return false;
    return ::unlinkat(fd_, n.constData(), 0) == 0;
}

bool HeldFolder::remove(const QString &name) const {
    const QByteArray n = QFile::encodeName(name);
    struct stat st {};
    // Unlike removeIfOlder, a link is accepted here, and unlinkat removes the link entry itself;
    // folders and other types are refused.
    if (::fstatat(fd_, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return false;
    return ::unlinkat(fd_, n.constData(), 0) == 0;
}

bool HeldFolder::isOwnFile(const QString &name, QDateTime *modified) const {
    struct stat st {};
    if (name.contains(u'/') ||
        ::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1)
        return false;
    if (modified) *modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000);
    return true;
}

bool HeldFolder::removeOwn(const QString &name) const {
    return isOwnFile(name) && ::unlinkat(fd_, QFile::encodeName(name).constData(), 0) == 0;
}

int HeldFolder::openOwn(const QString &name) const {
    if (name.contains(u'/')) return -1;
    const int fd = ::openat(fd_, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The checks run on the opened descriptor, so they describe the file actually opened.
    // O_NONBLOCK keeps a FIFO from blocking the open, and the type check then refuses it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> HeldFolder::readOwn(const QString &name, qint64 maxBytes) const {
    const int fd = openOwn(name);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    struct stat st {};
    // A file larger than maxBytes is refused before any read, and the buffer is sized from this
    // fstat.
    bool ok = ::fstat(fd, &st) == 0 && st.st_size <= maxBytes;
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qint64 got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 bytes before the buffer is full, because the file shrank, ends the loop
            // as a failure rather than returning a short buffer; EINTR is retried.
            ok = n > 0;
            if (ok) got += n;
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

int HeldFolder::openNew(const QString &name) const {
    if (name.contains(u'/')) return -1;
    return ::openat(fd_, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool HeldFolder::rename(const QString &from, const QString &to) const {
    if (from.contains(u'/') || to.contains(u'/')) return false;
    if (::renameat(fd_, QFile::encodeName(from).constData(), fd_, QFile::encodeName(to).constData()) != 0) return false;
    ::fsync(fd_);
    return true;
}

bool HeldFolder::takeFile(const QString &path, const QString &name) const {
    if (name.contains(u'/')) return false;
    // path is resolved from the process's working folder, and renameat fails across file systems.
    if (::renameat(AT_FDCWD, QFile::encodeName(path).constData(), fd_, QFile::encodeName(name).constData()) != 0)
        return false;
    ::fsync(fd_);
    return true;
}

void HeldFolder::setOpenedHook(std::function<void(const QString &path)> hook) {
    std::lock_guard lock(hookMu);
    openedHook = std::move(hook);
}

} // namespace kv::platform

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
    const QByteArray subName = QFile::encodeName(sub);
    const int ownerFd = ::open(QFile::encodeName(owner).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ownerFd >= 0) {
        if (::mkdirat(ownerFd, subName.constData(), 0755) != 0 && errno != EEXIST) {
            // Left to the open below to refuse.
        }
        fd_ = ::openat(ownerFd, subName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(ownerFd);
    }
    if (fd_ < 0) throw std::runtime_error(refusal.toStdString());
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
    if (::fstatat(fd_, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    if (QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000) >= before) return false;
    return ::unlinkat(fd_, n.constData(), 0) == 0;
}

bool HeldFolder::remove(const QString &name) const {
    const QByteArray n = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(fd_, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return false;
    return ::unlinkat(fd_, n.constData(), 0) == 0;
}

void HeldFolder::setOpenedHook(std::function<void(const QString &path)> hook) {
    std::lock_guard lock(hookMu);
    openedHook = std::move(hook);
}

} // namespace kv::platform

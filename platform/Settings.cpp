#include "Settings.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include <QDir>
#include <QFile>
#include <QSet>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <stdexcept>

namespace kv::platform {

namespace {
const QString Section = QStringLiteral("Settings");
std::mutex g_writeMutex;

// The settings file may hold secrets and decides what the programs trust: one
// that other users can change is refused, one they can read is warned about
// (once per process and file).
void checkFileModes(const QString &path) {
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    if (::stat(p.constData(), &st) != 0) return; // no file: defaults apply
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error(("The settings file " + path.toStdString() +
                                  " can be changed by other users; make it writable by its owner only (chmod 600 " +
                                  path.toStdString() + ")"));
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        static std::mutex mu;
        static QSet<QString> warned;
        std::lock_guard lock(mu);
        if (!warned.contains(path)) {
            warned.insert(path);
            std::fprintf(stderr, "Warning: the settings file %s can be read by other users; make it readable by its "
                                 "owner only (chmod 600 %s)\n",
                         p.constData(), p.constData());
        }
    }
}
// The lock file beside the settings file, held (flock) by every writer in any
// process while it reads, changes and replaces the file, so that writers of
// different keys never undo each other's changes. A thread that holds it
// already (settingMadeOnce writing its key) does not take it again.
class SettingsFileLock {
public:
    SettingsFileLock() {
        if (depth_++ > 0) return;
        QDir().mkpath(dataRoot());
        const QByteArray lockPath = QFile::encodeName(settingsFilePath() + QStringLiteral(".lock"));
        fd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~SettingsFileLock() {
        if (--depth_ > 0) return;
        if (fd_ >= 0) ::close(fd_);
    }
    SettingsFileLock(const SettingsFileLock &) = delete;
    SettingsFileLock &operator=(const SettingsFileLock &) = delete;

private:
    int fd_ = -1;
    static thread_local int depth_;
};
thread_local int SettingsFileLock::depth_ = 0;

} // namespace

QString webSiteFolder() { return setting(QStringLiteral("WebSiteFolder"), dataRoot() + QStringLiteral("/Site")); }

QString webCertificateFile() {
    return setting(QStringLiteral("WebCertificateFile"), dataRoot() + QStringLiteral("/tls/web.crt"));
}

QString webCertificateKeyFile() {
    return setting(QStringLiteral("WebCertificateKeyFile"), dataRoot() + QStringLiteral("/tls/web.key"));
}

QString settingsFilePath() {
    return dataRoot() + QStringLiteral("/kestrova.conf");
}

QString settingEnvName(const QString &name) {
    QString env = QStringLiteral("KESTROVA_");
    for (QChar c : name.toUpper()) {
        const char16_t u = c.unicode();
        env += ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) ? c : QChar(u'_');
    }
    return env;
}

QString setting(const QString &name, const QString &defaultValue) {
    const QByteArray env = settingEnvName(name).toLatin1();
    if (qEnvironmentVariableIsSet(env.constData())) return qEnvironmentVariable(env.constData());
    checkFileModes(settingsFilePath());
    IniFile ini(settingsFilePath());
    return ini.ReadString(Section, name, defaultValue);
}

void setSetting(const QString &name, const QString &value) {
    const QString root = dataRoot();
    if (!QDir().mkpath(root))
        throw std::runtime_error(("Unable to create " + root).toStdString());
    SettingsFileLock fileLock;
    std::lock_guard lock(g_writeMutex);
    checkFileModes(settingsFilePath());
    IniFile ini(settingsFilePath());
    ini.SetFilePermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.WriteString(Section, name, value);
}

QString settingMadeOnce(const QString &name, const std::function<QString()> &make) {
    static std::mutex mu;
    std::lock_guard inProcess(mu);
    QString value = setting(name);
    if (!value.trimmed().isEmpty()) return value;
    SettingsFileLock fileLock;
    value = setting(name);
    if (value.trimmed().isEmpty()) {
        setSetting(name, make());
        value = setting(name); // the environment, when set (even empty), still comes first
    }
    return value;
}

} // namespace kv::platform

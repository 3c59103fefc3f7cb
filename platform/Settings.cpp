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
    std::lock_guard lock(g_writeMutex);
    const QString root = dataRoot();
    if (!QDir().mkpath(root))
        throw std::runtime_error(("Unable to create " + root).toStdString());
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
    const QString root = dataRoot();
    QDir().mkpath(root);
    const QByteArray lockPath = QFile::encodeName(settingsFilePath() + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    try {
        value = setting(name);
        if (value.trimmed().isEmpty()) {
            setSetting(name, make());
            value = setting(name); // the environment, when set (even empty), still comes first
        }
    } catch (...) {
        if (fd >= 0) ::close(fd);
        throw;
    }
    if (fd >= 0) ::close(fd);
    return value;
}

} // namespace kv::platform

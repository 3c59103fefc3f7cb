/*
 * Reads and writes single keys of an INI file that several processes share. Reads open the file
 * with no lock. Each write creates the folder and takes a QLockFile on the file name plus ".lock".
 * It then narrows the permissions to the owner when asked and writes one key. The lock is released
 * when the write returns, and until then it keeps other writers out.
 */
#include "SharedIni.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <stdexcept>

namespace kv::platform {

namespace {
constexpr int kLockWaitMs = 10000;
constexpr int kStaleLockMs = 30000;
} // namespace

QString FeedbackSkinPath() {
    return resolveCaseInsensitive(commonAppDataFolder().trimmed() + QStringLiteral("/Kestrova/FeedbackSkin.ini"));
}

QString TSharedIni::ReadString(const QString &section, const QString &key, const QString &def) const {
    // The file is replaced whole by a rename, so a read needs no lock.
    IniFile ini(fileName_);
    return ini.ReadString(section, key, def);
}

int TSharedIni::ReadInteger(const QString &section, const QString &key, int def) const {
    IniFile ini(fileName_);
    return ini.ReadInteger(section, key, def);
}

void TSharedIni::WriteString(const QString &section, const QString &key, const QString &value) {
    QDir().mkpath(QFileInfo(fileName_).absolutePath());
    QLockFile lock(fileName_ + QStringLiteral(".lock"));
    // The write waits up to 10 s for the lock; a lock file older than 30 s counts as stale and may
    // be taken over.
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs))
        throw std::runtime_error(("Unable to lock " + fileName_).toStdString());
    IniFile ini(fileName_);
    if (ownerOnly_) ini.SetFilePermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.WriteString(section, key, value);
}

void TSharedIni::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

} // namespace kv::platform

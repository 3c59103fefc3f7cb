#include "Settings.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include <QDir>
#include <QFile>
#include <mutex>
#include <stdexcept>

namespace kv::platform {

namespace {
const QString Section = QStringLiteral("Settings");
std::mutex g_writeMutex;
} // namespace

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
    IniFile ini(settingsFilePath());
    return ini.ReadString(Section, name, defaultValue);
}

void setSetting(const QString &name, const QString &value) {
    std::lock_guard lock(g_writeMutex);
    const QString root = dataRoot();
    if (!QDir().mkpath(root))
        throw std::runtime_error(("Unable to create " + root).toStdString());
    IniFile ini(settingsFilePath());
    ini.SetFilePermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ini.WriteString(Section, name, value);
}

} // namespace kv::platform

#include "KnownFolders.h"
#include <QDir>
#include <QFileInfo>

namespace kv::platform {

namespace {
QString absoluteClean(const QString &path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}
} // namespace

QString dataRoot() {
    const QString env = qEnvironmentVariable("KESTROVA_HOME").trimmed();
    if (!env.isEmpty()) return absoluteClean(env);
    return absoluteClean(QDir::homePath() + QStringLiteral("/.local/share/kestrova"));
}

QString commonAppDataFolder() {
    return dataRoot() + QStringLiteral("/ProgramData");
}

QString commonDocumentsFolder() {
    return dataRoot() + QStringLiteral("/Documents");
}

QString myDocumentsFolder() {
    return commonDocumentsFolder();
}

QString programFolder() {
    const QString env = qEnvironmentVariable("KESTROVA_PROGRAM_DIR").trimmed();
    if (!env.isEmpty()) return absoluteClean(env);
    // Works with or without a QCoreApplication.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
    return absoluteClean(QDir::currentPath());
}

} // namespace kv::platform

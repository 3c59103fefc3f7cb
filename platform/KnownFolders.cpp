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

bool isDataRootData(const QString &realPath) {
    const QString root = QFileInfo(dataRoot()).canonicalFilePath();
    if (root.isEmpty() || realPath.isEmpty()) return false;
    if (realPath == root) return true;
    if (!realPath.startsWith(root == u"/" ? root : root + u'/')) return false;
    const QStringList parts = realPath.mid(root == u"/" ? 1 : root.size() + 1).split(u'/');
    if (parts.size() == 1) return true;
    return parts[0] == QFileInfo(commonAppDataFolder()).fileName() ||
           parts[0] == QFileInfo(commonDocumentsFolder()).fileName();
}

QString siblingProgram(const QString &name, const QStringList &buildFolders) {
    const QString dir = programFolder();
    QStringList candidates{dir + u'/' + name};
    for (const QString &folder : buildFolders)
        candidates << dir + QStringLiteral("/../") + folder + u'/' + name
                   << dir + QStringLiteral("/../../") + folder + u'/' + name;
    for (const QString &candidate : candidates)
        if (const QFileInfo f(candidate); f.isFile() && f.isExecutable()) return f.canonicalFilePath();
    return candidates.first();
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

/*
 * Derives the system's folders from a data root and a program folder, which the environment can
 * override and which are computed again on each call. A table of the data root's own entries,
 * together with isDataRootData, decides whether a real path is the root's own data. siblingProgram
 * looks for another executable first in the program folder, then in build folders next to it.
 */
#include "KnownFolders.h"
#include <QDir>
#include <QFileInfo>

namespace kv::platform {

namespace {
// A relative path is resolved against the current working directory; cleanPath then removes "."
// and ".." components and doubled slashes.
QString absoluteClean(const QString &path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}
} // namespace

QString dataRoot() {
    // A value of blanks only counts as unset.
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

const QList<DataRootEntry> &dataRootEntries() {
    // Built once at first use. Callers keep references and pointers to its elements, which stay
    // valid.
    static const QList<DataRootEntry> entries{
        {QStringLiteral("kestrova.conf"), false, false},      // the settings (Settings.h)
        {QStringLiteral("kestrova.conf.lock"), false, false}, // their writers' lock
        {QStringLiteral("computer-id"), false, false},        // the computer identifier
        {QStringLiteral("tls"), true, false},                 // the web host's certificate and key
        {QStringLiteral("run"), true, false},                 // the programs' PID files
        {QStringLiteral("WebData"), true, false},             // Ostmere's web data folder
        {QStringLiteral("ProgramData"), true, true},          // common application data
        {QStringLiteral("Documents"), true, true},            // common documents: the data files
    };
    return entries;
}

// canonicalFilePath is empty when the root does not exist, and isDataRootData then answers false
// for every path.
QString dataRootRealPath() { return QFileInfo(dataRoot()).canonicalFilePath(); }

bool isDataRootData(const QString &realPath, const DataRootEntry **entry) {
    if (entry) *entry = nullptr;
    const QString root = dataRootRealPath();
    if (root.isEmpty() || realPath.isEmpty()) return false;
    if (realPath == root) return true;
    // Appending "/" keeps a sibling such as "/r2" from matching a root "/r". A root of "/" already
    // ends in "/".
    if (!realPath.startsWith(root == u"/" ? root : root + u'/')) return false;
    const QString rest = realPath.mid(root == u"/" ? 1 : root.size() + 1);
    const qsizetype slash = rest.indexOf(u'/');
    const QString first = slash < 0 ? rest : rest.left(slash);
    for (const DataRootEntry &e : dataRootEntries()) {
        // Names are compared without letter case, so "documents" matches the Documents entry.
        if (first.compare(e.name, Qt::CaseInsensitive) != 0) continue;
        if (entry) *entry = &e;
        return true;
    }
    // Example, with root "/r": "/r/notes.txt" is true and leaves entry null, while
    // "/r/site/index.html" is false because "site" is not an entry.
    return slash < 0; // a file lying directly in the data root
}

QString siblingProgram(const QString &name, const QStringList &buildFolders) {
    const QString dir = programFolder();
    // The program folder comes first. Then, for each build folder in order, its copy one level up
    // and then two levels up.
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

#include "ostmere/WebFolders.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "KnownFolders.h"
#include "Paths.h"
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

using namespace kv::platform;

namespace {
// The folder text with "/" separators, existing parts in their real letter
// case, without a trailing separator.
QString folderPath(const QString &text) {
    QString f = nativePath(text.trimmed());
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    return resolveCaseInsensitive(f);
}
} // namespace

QString OstmereDataPath() {
    QString root = nativePath(GetRegistryValue(QStringLiteral("DataPath")).trimmed());
    if (root.isEmpty()) root = dataRoot() + QStringLiteral("/WebData");
    return AddBackSlash(root);
}

QString DataFileWebFolder(const QString &name) {
    if (!isSafeName(name)) return {};
    return folderPath(OstmereDataPath() + QStringLiteral("AddrBooks/") + name) + u'/';
}

void PrepareWebFolder(const QString &name) {
    const QString folder = DataFileWebFolder(name);
    if (folder.isEmpty()) return;
    if (QFileInfo(resolveCaseInsensitive(folder + QStringLiteral("Email"))).isDir()) return;
    CopyFolderTree(OstmereDataPath() + QStringLiteral("Data"), folder);
}

void CopyFolderTree(const QString &source, const QString &dest) {
    if (source.trimmed().isEmpty() || dest.trimmed().isEmpty()) return;
    const QString from = folderPath(source), to = folderPath(dest);
    if (!QFileInfo(from).isDir()) return;
    QStringList folders{from};
    QDirIterator it(from, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) folders << it.next();
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Each folder's files by the one copy of a folder's files, which makes the
    // target folder and keeps what exists there.
    for (const QString &f : folders) CopyAllFiles(f, to + f.mid(from.size()), true);
}

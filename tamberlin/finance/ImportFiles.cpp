/*
 * Decides which entries of an upload folder count as import files and picks one file among them.
 * LoadImportFilesIntoList lists the files whose suffix matches, using lstat to skip links and
 * files with more than one name. PreferredImportFile and WaitingStatementFile each choose a single
 * file by name order.
 */
#include "finance/ImportFiles.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

const QStringList &ImportFileSuffixes() {
    static const QStringList kinds = {QStringLiteral("ofx"), QStringLiteral("qfx"), QStringLiteral("qif"),
                                      QStringLiteral("csv"), QStringLiteral("png"), QStringLiteral("gif"),
                                      QStringLiteral("jpeg"), QStringLiteral("jpg")};
    return kinds;
}

bool IsImportFileName(const QFileInfo &entry) {
    // QFileInfo::isFile follows links, so a link to a regular file passes here; the lstat checks
    // in LoadImportFilesIntoList exclude it.
    if (entry.isDir() || !entry.isFile()) return false;
    // The suffix is the part after the last dot: "a.tar.CSV" gives "csv", which matches.
    return ImportFileSuffixes().contains(entry.suffix().toLower());
}

bool AnyFileFilter(const QFileInfo &entry) { return !entry.isDir(); }

void LoadImportFilesIntoList(const QString &folder, QStringList &list) {
    QString path = folder.trimmed();
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
    if (path.isEmpty()) return;
    // Only a real folder's own files: never through a folder that is a link,
    // never a link or a file with another name elsewhere (a hard link).
    struct stat st {};
    // lstat does not follow links, so a folder path that is a link fails S_ISDIR.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const QDir dir(path);
    // Hidden and System widen the listing. Each entry is checked again with lstat and kept only
    // when it is a regular file with exactly one link.
    for (const QFileInfo &e : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        if (IsImportFileName(e) && ::lstat(QFile::encodeName(e.absoluteFilePath()).constData(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_nlink == 1)
            list << e.absoluteFilePath();
}

QString PreferredImportFile(QStringList files) {
    // The sort is over full paths and case-sensitive. The first non-empty file wins; if all are
    // empty the first is taken, and an empty list gives "" through value(0).
    files.sort();
    for (const QString &f : files)
        if (QFileInfo(f).size() > 0) return f;
    return files.value(0);
}

QString WaitingStatementFile(const QString &folder) {
    if (folder.trimmed().isEmpty()) return {};
    const QDir dir(folder);
    // With QDir::Name ordering, the first .ofx file in name order is returned.
    for (const QFileInfo &e : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (e.isFile() && e.suffix().toLower() == QLatin1String("ofx")) return e.absoluteFilePath();
    return {};
}

#include "finance/ImportFiles.h"

#include <QDir>

const QStringList &ImportFileSuffixes() {
    static const QStringList kinds = {QStringLiteral("ofx"), QStringLiteral("qfx"), QStringLiteral("qif"),
                                      QStringLiteral("csv"), QStringLiteral("png"), QStringLiteral("gif"),
                                      QStringLiteral("jpeg"), QStringLiteral("jpg")};
    return kinds;
}

bool IsImportFileName(const QFileInfo &entry) {
    if (entry.isDir() || !entry.isFile()) return false;
    return ImportFileSuffixes().contains(entry.suffix().toLower());
}

bool AnyFileFilter(const QFileInfo &entry) { return !entry.isDir(); }

void LoadImportFilesIntoList(const QString &folder, QStringList &list) {
    QString path = folder.trimmed();
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
    if (path.isEmpty()) return;
    const QDir dir(path);
    if (!dir.exists()) return;
    for (const QFileInfo &e : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        if (IsImportFileName(e)) list << e.absoluteFilePath();
}

QString PreferredImportFile(QStringList files) {
    files.sort();
    for (const QString &f : files)
        if (QFileInfo(f).size() > 0) return f;
    return files.value(0);
}

QString WaitingStatementFile(const QString &folder) {
    if (folder.trimmed().isEmpty()) return {};
    const QDir dir(folder);
    for (const QFileInfo &e : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (e.isFile() && e.suffix().toLower() == QLatin1String("ofx")) return e.absoluteFilePath();
    return {};
}

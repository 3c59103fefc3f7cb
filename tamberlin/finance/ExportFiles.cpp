#include "finance/ExportFiles.h"
#include "Clock.h"
#include "data/Funcs.h"
#include "Paths.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <stdexcept>

namespace {
const QString kFolder = QStringLiteral("Exports");

QString dataFolder(const QString &dataFile) {
    if (!kv::platform::isSafeName(dataFile))
        throw std::invalid_argument(QStringLiteral("The data file name \"%1\" is not a plain name").arg(dataFile.left(40)).toStdString());
    const QString folder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + dataFile);
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument(QStringLiteral("The data file \"%1\" does not exist").arg(dataFile).toStdString());
    return folder;
}
} // namespace

QString ExportFolder(const QString &dataFile) {
    const QString folder = dataFolder(dataFile) + u'/' + kFolder;
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("The export folder %1 cannot be made").arg(folder).toStdString());
    return folder;
}

QString NewExportFile(const QString &dataFile, const QString &baseName, const QString &suffix) {
    const QString folder = ExportFolder(dataFile);
    RemoveExportFilesBefore(folder, kv::Clock::now().addDays(-1));
    for (;;) {
        const QString name = QStringLiteral("%1-%2.%3")
                                 .arg(baseName)
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'))
                                 .arg(suffix);
        const QString full = folder + u'/' + name;
        if (!QFileInfo::exists(full)) return full;
    }
}

QString ExportFileLink(const QString &fullName) { return QStringLiteral("/files/") + QFileInfo(fullName).fileName(); }

std::optional<kv::platform::ServedFile> OpenExportFile(const QString &dataFile, const QString &name) {
    if (!kv::platform::isSafeName(name) || name.startsWith(u'.')) return std::nullopt;
    QString folder;
    try {
        folder = dataFolder(dataFile) + u'/' + kFolder;
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
    return kv::platform::openServedFile(folder, folder + u'/' + name, kv::platform::ServedFolder::Route);
}

QString ExistingExportFile(const QString &dataFile, const QString &name) {
    const std::optional<kv::platform::ServedFile> f = OpenExportFile(dataFile, name);
    return f ? f->path() : QString();
}

void RemoveExportFilesBefore(const QString &folder, const QDateTime &before) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.lastModified() < before) QFile::remove(info.absoluteFilePath());
    }
}

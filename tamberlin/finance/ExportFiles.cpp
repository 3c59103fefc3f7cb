#include "finance/ExportFiles.h"
#include "Clock.h"
#include "data/Funcs.h"
#include "Paths.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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
    QDir().mkpath(folder);
    // Written only into a folder of the data file's own: never through a link.
    if (!kv::platform::isRealFolder(folder))
        throw std::runtime_error(QStringLiteral("The export folder %1 cannot be made, or is not a folder of its own")
                                     .arg(folder)
                                     .toStdString());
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
        folder = dataFolder(dataFile);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
    return kv::platform::openServedFileIn(folder, kFolder, name);
}

QString ExistingExportFile(const QString &dataFile, const QString &name) {
    const std::optional<kv::platform::ServedFile> f = OpenExportFile(dataFile, name);
    return f ? f->path() : QString();
}

bool IsExportFileName(const QString &name) {
    // "<word>-<16 hex digits>.<word>", as NewExportFile names them.
    static const QRegularExpression made(QStringLiteral("^[A-Za-z0-9_-]+-[0-9a-f]{16}\\.[A-Za-z0-9]+$"));
    return made.match(name).hasMatch();
}

void RemoveExportFilesBefore(const QString &folder, const QDateTime &before) {
    if (!kv::platform::isRealFolder(folder)) return;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!IsExportFileName(info.fileName())) continue;
        // A regular file of one name only, never a link, a FIFO or another
        // name of a file kept elsewhere.
        struct stat st {};
        const QByteArray native = QFile::encodeName(info.absoluteFilePath());
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
        if (QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000) < before)
            ::unlink(native.constData());
    }
}

/*
 * Gives each data file an Exports folder under its own folder in the address-books path, makes
 * uniquely named files there and opens them for serving. dataFolder checks the data file name and
 * finds its folder. heldExportFolder wraps that folder in a shared HeldFolder, which each
 * TExportFile keeps alive so that writes reach the file through it. NewExportFile removes day-old
 * export files first, then tries random names until one can be made. OpenExportFile returns
 * nothing instead of throwing, so the host can answer a bad request plainly.
 */
#include "finance/ExportFiles.h"
#include "Clock.h"
#include "data/Funcs.h"
#include "Paths.h"
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <stdexcept>

namespace {
const QString kFolder = QStringLiteral("Exports");

QString dataFolder(const QString &dataFile) {
    // The name is checked before it is joined to the address-books path, and the message echoes at
    // most its first 40 characters.
    if (!kv::platform::isSafeName(dataFile))
        throw std::invalid_argument(QStringLiteral("The data file name \"%1\" is not a plain name").arg(dataFile.left(40)).toStdString());
    // The joined path goes through resolveCaseInsensitive, and a result that is not a directory is
    // reported as a missing data file.
    const QString folder = kv::platform::resolveCaseInsensitive(GetAddrBooksPath() + dataFile);
    if (!QFileInfo(folder).isDir())
        throw std::invalid_argument(QStringLiteral("The data file \"%1\" does not exist").arg(dataFile).toStdString());
    return folder;
}

// The data file's export folder, held open.
std::shared_ptr<const kv::platform::HeldFolder> heldExportFolder(const QString &dataFile) {
    // This throws std::invalid_argument before the export folder is touched.
    const QString owner = dataFolder(dataFile);
    // Written only into a folder of the data file's own: never through a link.
    return std::make_shared<const kv::platform::HeldFolder>(
        owner, kFolder,
        QStringLiteral("The export folder %1 cannot be made, or is not a folder of its own").arg(owner + u'/' + kFolder));
}
} // namespace

// The HeldFolder is released on return, so only the path string remains.
QString ExportFolder(const QString &dataFile) { return heldExportFolder(dataFile)->path(); }

TExportFile NewExportFile(const QString &dataFile, const QString &baseName, const QString &suffix) {
    const std::shared_ptr<const kv::platform::HeldFolder> folder = heldExportFolder(dataFile);
    // Every new file first removes the export files older than now minus one day.
    RemoveExportFilesBefore(*folder, kv::Clock::now().addDays(-1));
    // Each try formats a fresh 64-bit value as 16 zero-padded lowercase hex digits: 0x1f with
    // "report" and "csv" gives "report-000000000000001f.csv".
    for (int tries = 0;; ++tries) {
        const QString name = QStringLiteral("%1-%2.%3")
                                 .arg(baseName)
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'))
                                 .arg(suffix);
        // When createNew fails, the loop tries another random name.
        if (folder->createNew(name)) return TExportFile(folder, name);
        // tries starts at 0, so the throw comes after 101 failed attempts.
        if (tries == 100)
            throw std::runtime_error(QStringLiteral("No new file can be made in the export folder %1").arg(folder->path()).toStdString());
    }
}

// Only the last path component is kept: "/d/Exports/x.csv" gives "/files/x.csv".
QString ExportFileLink(const QString &fullName) { return QStringLiteral("/files/") + QFileInfo(fullName).fileName(); }

std::optional<kv::platform::ServedFile> OpenExportFile(const QString &dataFile, const QString &name) {
    // A name that starts with a dot is refused in addition to the isSafeName check.
    if (!kv::platform::isSafeName(name) || name.startsWith(u'.')) return std::nullopt;
    QString folder;
    try {
        // The exception becomes an empty result, so the host gets "none" instead of an error.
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
    // The static expression is compiled once and then shared by every call.
    return made.match(name).hasMatch();
}

void RemoveExportFilesBefore(const kv::platform::HeldFolder &folder, const QDateTime &before) {
    // Regular files of one name only, never a link, a FIFO or another name of
    // a file kept elsewhere (HeldFolder::removeIfOlder).
    for (const QString &name : folder.names())
        if (IsExportFileName(name)) folder.removeIfOlder(name, before);
}

#pragma once
// The files a call writes for one data file to download (exports, the CSV
// copies of reports): they live in the data file's folder "Exports", each
// under a name of its own so that two calls never overwrite each other's,
// and the web host serves them only to a session of that data file (GET
// /files/<name>). Files older than a day are removed when a new one is made.
#include "HeldFolder.h"
#include "ServedFile.h"
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

// The data file's export folder, made when missing. Raises
// std::invalid_argument when dataFile is not a safe name or names no data file,
// std::runtime_error when the folder cannot be made or is a link.
QString ExportFolder(const QString &dataFile);
// A new file of a data file's export folder, made empty there under a name of
// its own; the folder is held open (kv::platform::HeldFolder) while any copy
// of this lives, and path() reaches the file through it: a link put in the
// folder's place later is never written through.
class TExportFile {
public:
    TExportFile(std::shared_ptr<const kv::platform::HeldFolder> folder, QString name)
        : folder_(std::move(folder)), name_(std::move(name)) {}
    // Where writers write the file; valid while this (or a copy) lives.
    QString path() const { return folder_->pathOf(name_); }
    const QString &name() const { return name_; }
    // Removes the file (a writer's failure).
    void remove() const { folder_->remove(name_); }

private:
    std::shared_ptr<const kv::platform::HeldFolder> folder_;
    QString name_;
};
// Makes a new file in the export folder (made when missing, refused when it is
// a link, as ExportFolder): "<baseName>-<16 random hex digits>.<suffix>"
// (baseName and suffix are the caller's fixed words). Removes the folder's
// export files older than a day first (RemoveExportFilesBefore).
TExportFile NewExportFile(const QString &dataFile, const QString &baseName, const QString &suffix);
// The link a reply gives for an export file: "/files/<file name>".
QString ExportFileLink(const QString &fullName);
inline QString ExportFileLink(const TExportFile &file) { return QStringLiteral("/files/") + file.name(); }
// For the host (GET /files/<name>): the export file `name` of dataFile,
// opened by the served-file rule (kv::platform::openServedFileIn: the data
// file's folder is the root and Exports a real folder in it); none when name
// is not a plain file name of that folder or the rule refuses the file (a
// link, a hard link, a FIFO, an Exports folder that is a link).
std::optional<kv::platform::ServedFile> OpenExportFile(const QString &dataFile, const QString &name);
// The real path of the file OpenExportFile opens; "" when it opens none.
QString ExistingExportFile(const QString &dataFile, const QString &name);
// Whether name has the form NewExportFile gives its files.
bool IsExportFileName(const QString &name);
// Removes the export files (IsExportFileName: regular files of one name, no
// links) lying in folder, last modified before `before`; nothing else of the
// folder.
void RemoveExportFilesBefore(const kv::platform::HeldFolder &folder, const QDateTime &before);

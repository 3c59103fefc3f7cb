#pragma once
// The files a call writes for one data file to download (exports, the CSV
// copies of reports): they live in the data file's folder "Exports", each
// under a name of its own so that two calls never overwrite each other's,
// and the web host serves them only to a session of that data file (GET
// /files/<name>). Files older than a day are removed when a new one is made.
#include "ServedFile.h"
#include <QDateTime>
#include <QString>
#include <optional>

// The data file's export folder, made when missing. Raises
// std::invalid_argument when dataFile is not a safe name or names no data file,
// std::runtime_error when the folder cannot be made or is a link.
QString ExportFolder(const QString &dataFile);
// The full name of a new, not yet existing file in the export folder:
// "<baseName>-<16 random hex digits>.<suffix>" (baseName and suffix are the
// caller's fixed words). Removes the folder's export files older than a day
// first (RemoveExportFilesBefore).
QString NewExportFile(const QString &dataFile, const QString &baseName, const QString &suffix);
// The link a reply gives for an export file: "/files/<file name>".
QString ExportFileLink(const QString &fullName);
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
// links) lying in folder, itself no link, last modified before `before`;
// nothing else of the folder.
void RemoveExportFilesBefore(const QString &folder, const QDateTime &before);

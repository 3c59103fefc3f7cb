#pragma once
// The upload folders' file filters: which entries of a folder count as import
// files, and which a folder-emptying routine removes.
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Files (never folders) whose extension, in any letter case, is .ofx, .qfx
// (the OFX files some banks name so), .qif,
// .csv, .png, .gif, .jpeg or .jpg.
bool IsImportFileName(const QFileInfo &entry);
// Those extensions, lower case, without the dot.
const QStringList &ImportFileSuffixes();
// Every entry that is not a folder.
bool AnyFileFilter(const QFileInfo &entry);
// Appends to list the full names of the import files directly in folder (a
// trailing slash or backslash is ignored), in the order the file system lists
// them; a blank or missing folder adds nothing, and so does a folder that is
// a link. A link, or a file with another name elsewhere (a hard link), is
// never listed.
void LoadImportFilesIntoList(const QString &folder, QStringList &list);
// The statement file among files: the first by name that is not empty (an
// empty file is a placeholder, such as the one a bank-download reset leaves),
// else the first by name; "" for none.
QString PreferredImportFile(QStringList files);
// The desktop's waiting statement: the first file by name directly in folder
// whose extension, in any letter case, is .ofx (folders never); "" for none.
QString WaitingStatementFile(const QString &folder);

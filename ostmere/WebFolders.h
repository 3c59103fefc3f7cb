#pragma once
// The web data folders Ostmere prepares: below the web data folder,
// "AddrBooks/<data file>/" is a data file's web folder and "Data/" the
// template every new web folder starts from.
#include <QString>

// The web data folder, ending with "/": the web server's control setting
// DataPath (GetRegistryValue, data/Funcs.h), or when that is empty
// <data root>/WebData/, never a folder relative to the working folder.
QString OstmereDataPath();

// The web folder of a data file, ending with "/"; empty when the name is no
// single safe folder name (kv::platform::isSafeName: no "/", "\", "..", NUL).
QString DataFileWebFolder(const QString &name);

// Gives the data file's web folder the template's files when it has no
// "Email" folder yet (letter case ignored). Nothing happens for a name that
// has no web folder. Copy failures are skipped file by file.
void PrepareWebFolder(const QString &name);

// Copies every folder and file below source into dest (made with its
// parents), in the order of their paths; a file that exists in dest is kept,
// never overwritten, also when another copy puts it there meanwhile. Nothing
// happens when source does not exist or either folder text is blank. Links
// to folders are not followed.
void CopyFolderTree(const QString &source, const QString &dest);

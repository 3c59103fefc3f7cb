#pragma once
// Version check and upgrade of a data file's folder, as the per-call frame
// runs it before it opens the data file.
#include <QString>

// The number of a version text: first part x 500 + second part.
int VersionNumber(const QString &text);
// Brings the data file in Folder to this build's version when it is older.
// True when the data file may be opened.
bool CheckProfileVersion(const QString &folder);

#pragma once
// Paths and identifiers shared by the servers and the desktop program.
#include "data/SyncCopyFolder.h"
#include <QString>

// Common application data + "/Kestrova/" + sub (sub may use "\" or "/");
// existing folders are found whatever their letter case.
QString GetAppPath(const QString &sub);
// The profiles root: common documents + "/Kestrova/Addrbooks/" (ends with "/").
QString GetAddrBooksPath();
// The text trimmed, with a path separator appended unless it is empty or
// already ends with one ("/" or "\").
QString AddBackSlash(const QString &text);
// The database of a data file, from its folder or the path of its DATA.FDB:
// "\" read as "/", "DATA.FDB" appended unless the path's last part is that
// name (in any letter case), each part in the letter case it has on disk.
QString DataFileDatabase(const QString &path);
// An 18-character unique ID ("yymmddhhmmsszzz" + three random digits).
QString MakeUniqueID();
// The named value of the web server's control settings ("DataPath": the web
// data folder). Kept in the settings as "WebControl" + Name; empty when unset.
QString GetRegistryValue(const QString &Name);
// This computer's name as the web servers report it: empty when it is longer
// than a computer name can be (15 characters).
QString GetTheComputerName();

#pragma once
// One locale per data file: its own value (GLOBALS.LOCALEID) and the
// data-file list's copy (QSITE.LOCALEID) name the same locale. Every writer
// of a locale writes both; a file whose two values differ is put right when it
// is opened, by the list's value (the one a user chose last).
#include <QString>
#include <QVariant>
#include "Connection.h"

// The locale the data file's own GLOBALS row names; null when it names none
// (no row, null or 0).
QVariant DataFileOwnLocale(kv::db::Connection &dataFile);
// The same for the DATA.FDB at path, on a connection of its own; null when
// the file cannot be read.
QVariant DataFileOwnLocaleAt(const QString &databasePath);

// Sets the data file's own value to lcid where it differs, in the
// connection's transaction (StoreSettingsFields); nothing else in the row
// changes (no change markers). True when it wrote.
bool AlignDataFileLocale(kv::db::Connection &dataFile, int lcid);
// The same for the DATA.FDB at path, on a connection of its own, committed.
bool AlignDataFileLocaleAt(const QString &databasePath, int lcid);

#pragma once
// Version check and upgrade of a data file's folder, as the per-call frame
// runs it before it opens the data file.
//
// A data file's version stamp is [Address Book Version] Version of its
// Kestrova.ini: up to four dot-separated numbers ("3.2.0.0"); a missing stamp
// counts as "0.0". The stamp is compared with this build's version on all four
// numbers, so a data file stamped by a newer build is never upgraded down.
//
// The upgrade brings an older DATA.FDB to the current table layout: the old
// data is copied into a fresh copy of the template DATA.FDB (GetAppPath of
// "Data"), which then replaces the old file through ReplaceDataFile
// (DataFileReplace.h), with the template's other files; the data file's own
// Kestrova.ini keeps its other settings, only its version stamp is rewritten,
// after the new DATA.FDB is in place. It never loses the data file: one
// upgrade per data file at a time (the stamp is read again under the lock,
// so a second caller that waited finds the data file current), never while
// another connection has the file open, and any failure leaves the folder as
// it was (see ReplaceDataFile's contract, which also says what happens to the
// work folders a killed upgrade leaves).
#include <QString>

// The number of a version text: first part x 500 + second part; blank gives 0.
// Throws std::invalid_argument for a text without a dot or with a part that is
// no integer.
int VersionNumber(const QString &text);

// Compares two version texts on all four numbers (missing ones count as 0, a
// blank text is 0.0.0.0): negative, 0 or positive. Throws std::invalid_argument
// when a text is not two to four non-negative whole numbers joined by dots.
int CompareVersions(const QString &a, const QString &b);

// This build's version as the server module reports it (the project version, e.g. "3.2.1.0").
QString ModuleFileVersion();

// Brings the data file in Folder to this build's version when it is older.
// True when the stamp is this build's version (or the same four numbers), or
// the upgrade succeeded and the stamp now says so. False, with nothing
// changed, for a data file stamped by a newer build, a network path ("\\..."
// or "//..."), or a folder without DATA.FDB. Throws std::runtime_error, with
// the data file named in the message and nothing changed, for a stamp that
// cannot be read and for an upgrade that was refused or failed.
bool CheckProfileVersion(const QString &folder);

// Upgrades the data file in Folder (see above) and writes this build's version
// into its stamp. Does nothing and returns true when the stamp, read again
// under the lock, is already this build's version. On failure returns false,
// with the folder as it was and the reason in *error; *inUse is set when the
// data file was open in another connection.
bool UpgradeProfileFolder(const QString &folder, QString *error = nullptr, bool *inUse = nullptr);

// The steps of an upgrade reach the observer of DataFileReplace.h
// (SetReplaceObserver): "locked", "backup", "Upgrading...<table>" before each
// table, "replace", "replaced" and "stamped".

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
// "Data"), which then replaces the old file. It never loses the data file:
// - one upgrade per data file at a time: a lock within the process (per
//   canonical folder path) and a lock file in the folder (flock) across
//   processes; the stamp is read again once both are held, so a second caller
//   that waited finds the data file current and does nothing;
// - the old DATA.FDB, Kestrova.ini and every file the template would replace
//   are first copied to the sub-folder "xox"; the new database is built in the
//   sub-folder "xoxx". When any step fails, the saved files are put back, so
//   the folder is as it was, and the call fails with a message;
// - DATA.FDB is replaced (an atomic rename) only when no other connection has
//   it open: this process's idle pooled attachments are closed first, then
//   MON$ATTACHMENTS must show no attachment but the checking one, before the
//   old data is read and again right before the rename; otherwise the upgrade
//   is refused and the data file stays as it is;
// - the data file's own Kestrova.ini keeps its other settings; only its
//   version stamp is rewritten, after the new DATA.FDB is in place.
// A "xox" folder left by an interrupted upgrade is kept (renamed with a
// unique suffix), never overwritten.
#include <QString>
#include <functional>

// The number of a version text: first part x 500 + second part; blank gives 0.
// Throws std::invalid_argument for a text without a dot or with a part that is
// no integer.
int VersionNumber(const QString &text);

// Compares two version texts on all four numbers (missing ones count as 0, a
// blank text is 0.0.0.0): negative, 0 or positive. Throws std::invalid_argument
// when a text is not two to four non-negative whole numbers joined by dots.
int CompareVersions(const QString &a, const QString &b);

// This build's version as the server module reports it ("3.2.0.0").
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
// with the folder as it was and the reason in *error.
bool UpgradeProfileFolder(const QString &folder, QString *error = nullptr);

// Observer of the upgrade's steps, for diagnostics and tests: called on the
// upgrading thread with "locked", "backup", "Upgrading...<table>" before each
// table, "replace" and "stamped". An exception it throws fails the upgrade at
// that step. An empty function removes it.
using UpgradeObserver = std::function<void(const QString &step)>;
void SetUpgradeObserver(UpgradeObserver observer);

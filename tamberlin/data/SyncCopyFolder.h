#pragma once
// Sync copies: the folders under the profiles root in which the sync keeps a
// user's copy of a data file. A copy is a folder the sync made and marked
// (its marker file names the data file and the user); its name alone, or
// whether another folder exists, never makes a folder a copy. The sync's
// methods open a copy marked for their data file and user, and nothing else;
// every other door (the logon, the session frame, the data-file methods, the
// desktop's list of data files) refuses a marked folder.
#include <QString>

// The folder name, under the profiles root, of a user's sync copy of a data
// file: "<data file> - <user>".
QString SyncCopyFolderName(const QString &dataFile, const QString &userName);

// The marker's file name inside a copy's folder.
QString SyncCopyMarkerName();

// Whether the folder (a full path) is a sync copy: it holds the marker.
bool IsSyncCopyPath(const QString &folder);

// Whether a folder name under the profiles root names a sync copy (marked).
// A folder the sync made before copies were marked (its version stamp older
// than the marker's version) is marked here when it still meets the rule of
// its time: "<data file> - <user>" with <data file> a folder of the root,
// <user> a live user of it, and the folder listed nowhere as a data file.
bool IsSyncCopyFolder(const QString &name);

// Whether the folder name under the profiles root is the copy the sync made
// for dataFile and userName (its marker names both; an older copy is marked
// first, as IsSyncCopyFolder does).
bool IsSyncCopyOf(const QString &name, const QString &dataFile, const QString &userName);

// Marks folder (a full path) as the copy of dataFile for userName. Throws
// std::runtime_error when the marker cannot be written.
void MarkSyncCopyFolder(const QString &folder, const QString &dataFile, const QString &userName);

// The refusal, in plain words, of opening or linking the copy in folder.
QString SyncCopyNotOpenedText(const QString &folder);

// The refusal, in plain words, of a user name that would put that user's
// sync copy of dataFile where a folder that is no such copy already lies;
// empty when the name may be given.
QString SyncCopyUserClash(const QString &dataFile, const QString &userName);

// The refusal, in plain words, of a new data file's name that is where the
// sync keeps a copy for a user of another data file ("<data file> - <user>",
// <data file> a folder of the root and <user> a live user of it); empty when
// the name may be given.
QString SyncCopyNameClash(const QString &name);

// The data file a data file's folder is, from its database path: the folder's
// name when it lies directly under the profiles root, else empty.
QString DataFileNameOfDatabase(const QString &databasePath);

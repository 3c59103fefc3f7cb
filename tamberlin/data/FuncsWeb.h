#pragma once
// Small routines of Funcs that the web pages and workers share: the alert box,
// the file helpers that list, copy and delete the files of one folder, the
// version strings of a program file, a text shortener and the head of the
// server-group pages. None keeps state between calls or opens a database.
//
// Folder arguments may end with one "\" or "/", which is dropped; "\" inside
// them counts as "/". Only the files directly in a folder count: sub-folders
// are neither listed, copied, deleted nor entered.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The alert box: "red" (exactly so) gives the danger box, "green" the success
// box, any other colour the warning box. The text is put in as it is: it is
// HTML, and callers escape the data values in it.
QString GetAlertHTML(const QString &colour, const QString &text);

// Appends the full path of every entry of the folder that is not a folder, in
// the file system's order; the list is not cleared. Nothing happens when the
// folder text is blank or the folder does not exist.
void LoadFilesIntoList(const QString &folder, QStringList &list);

// Deletes the files directly in the folder (read-only ones too); failures are
// skipped and the folder itself stays. Only regular files of one name go:
// never a link, nor a file with another name elsewhere (a hard link); a
// folder that is itself a link is left alone.
void DeleteAllFilesFromDir(const QString &folder);

// Copies the files of Source into Dest (made with its parents when missing),
// in the order of their paths compared case-insensitively. With KeepExisting a
// file that exists in Dest is left alone; otherwise it is replaced. A file is
// copied beside its target and renamed over it, so a copy that fails leaves the
// old target as it was. Failures are skipped; the result tells whether every
// file was copied (or kept). Nothing happens when Source does not exist.
bool CopyAllFiles(const QString &source, const QString &dest, bool keepExisting);

// The zero date-time (30 December 1899, 00:00).
QDateTime ZeroDateTime();

// The local creation time, with milliseconds, of the first entry matching the
// path (the file name may hold the wildcards * and ?). Where the file system
// keeps no creation time, the time of the last change stands in for it. The
// zero date-time when nothing matches.
QDateTime GetFileCreationTime(const QString &path);

// Deletes every listed file older than the newest one by GetFileCreationTime.
// Files that share the newest time all stay; a file whose time is not known
// (no match, an invalid or the zero time) is never deleted, nor a link or a
// file with another name elsewhere (a hard link). The list itself is not
// changed.
void DeleteAllButNewest(const QStringList &files);
// The same, ranking the files by the times that timeOf gives.
void DeleteAllButNewest(const QStringList &files, const std::function<QDateTime(const QString &)> &timeOf);

// The file name of the module this code is built into (the server's program or
// library).
QString ServerModuleFileName();

// The version strings of a program file. A Linux program has no version
// resource: for the server's own module both are this build's version (set at
// build time); for any other file both stay as the caller passed them.
void GetProductVersion(const QString &fileName, QString &productVersion, QString &fileVersion);

// A text longer than 22 characters becomes its first 19 and "..."; shorter ones
// stay. A surrogate pair is never cut in half.
QString ShortenText(const QString &text);

// The fixed head (scripts and styles) of the server-group pages.
QString GetServerGroupPageHead();

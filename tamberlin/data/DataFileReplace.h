#pragma once
// Durable replacement of a data file's database (DATA.FDB, with any other
// files of its folder that go with it): the one way in which the version
// upgrade, the start-fresh reset and the data-file download put a new
// database in place of the old one.
//
// Contract of ReplaceDataFile:
// - One replacement per data-file folder at a time: the caller holds a
//   DataFileLock (a lock within the process per canonical folder, and an
//   flock on the lock file ".upgrade.lock" in the folder across processes).
// - Work folders inside the data file's folder, so that every rename is
//   atomic: "xox" keeps durable copies of the files about to change, "xoxx"
//   receives the new files from the caller's build step.
// - DATA.FDB exists under its name at every moment: the old file stays in
//   place until the new one, written, fsynced and proven to open as a
//   database, is renamed over it; then the folder is fsynced.
// - Only while no other attachment has the old file open: this process's
//   idle pooled attachments are closed first, then MON$ATTACHMENTS must show
//   none but the counting one, before the build reads the old file and again
//   right before the rename; otherwise nothing is changed and
//   EDataFileInUse is raised.
// - A failure at any step (one of the caller's steps included) puts the saved
//   files back and removes the work folders, then raises with the reason: the
//   folder is as it was. DATA.FDB itself is put back only while nobody has the
//   new one open; otherwise the saved copy stays in "xox" and the message
//   says so.
// - A process killed at any step leaves DATA.FDB whole (old or new) and its
//   work folders and lock file behind; the next replacement, or the next call
//   that opens the data file (ClearReplaceLeftovers), clears them. A saved
//   DATA.FDB of a run that had begun to put the new file in place is the
//   only copy of the old data, and is then kept beside the data file as
//   "DATA.FDB.<time>.bak"; otherwise it is a copy of the file in place and
//   is removed.
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

// Held while a data file's folder is being replaced (see above). Waits for a
// replacement of another thread or process to finish. Raises
// std::runtime_error when the lock file cannot be made.
class DataFileLock {
public:
    explicit DataFileLock(const QString &folder);
    ~DataFileLock();
    DataFileLock(const DataFileLock &) = delete;
    DataFileLock &operator=(const DataFileLock &) = delete;
    const QString &folder() const { return folder_; }

private:
    QString folder_; // canonical
    struct Held;
    Held *held_;
};

// The old database is open in another connection: nothing was changed.
class EDataFileInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DataFileReplacement {
    // Writes the new database as <staging>/DATA.FDB, and every other file that
    // is to replace its namesake in the folder, into the (empty) staging
    // folder. currentDatabase is the path of the database in place (empty
    // when there is none); the build may read it, and must leave no
    // attachment to it open. A failure raises.
    std::function<void(const QString &staging, const QString &currentDatabase)> build;
    // Files of the folder that finish changes in place: saved and put back on
    // failure like the replaced ones.
    QStringList alsoSaved;
    // Runs once everything is in place (e.g. writes the version stamp); a
    // failure puts everything back.
    std::function<void()> finish;
    // When set, the old DATA.FDB stays in the folder under the name
    // "DATA.FDB.<time>.bak" after the replacement; that name is returned.
    bool keepOldDatabase = false;
};

// Replaces the database of the data file in folder (see above); the caller
// holds lock for that folder. The folder must exist; a missing DATA.FDB is
// simply put in place. Returns the name of the kept old database, if any.
QString ReplaceDataFile(const DataFileLock &lock, const DataFileReplacement &how);

// Clears what a killed replacement left in folder (work folders, lock file),
// as said above, and the work folders (DataFileWorkFolder) that no process
// holds. Costs one file-status check when the folder is unchanged since it
// was last found clean (its stamp settled, FileStamp.h), else a few more and
// one listing of the folder when there is nothing to clear; otherwise waits
// for the lock.
void ClearReplaceLeftovers(const QString &folder);

// A work folder "<folder>/.<kind>-XXXXXX" for a long task on a data file
// (kind "download": the download of a new database; "sync": the making of a
// sync copy), held by the object (an flock on the
// folder) and removed with everything in it when the object dies. It is made
// under the data file's lock, so that a clearing never sees it unheld while
// its owner lives; one left by a killed process is held by nobody and goes
// at the next ClearReplaceLeftovers or ReplaceDataFile. A folder another
// thread or process holds is never removed.
class DataFileWorkFolder {
public:
    // Throws std::invalid_argument for another kind.
    explicit DataFileWorkFolder(const QString &folder, const QString &kind = QStringLiteral("download"));
    ~DataFileWorkFolder();
    DataFileWorkFolder(const DataFileWorkFolder &) = delete;
    DataFileWorkFolder &operator=(const DataFileWorkFolder &) = delete;
    // False when the folder could not be made (path() is then empty).
    bool isValid() const { return fd_ >= 0; }
    const QString &path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

// The template of every data file's database: the program's Data/DATA.FDB,
// found in any letter case.
QString TemplateDatabaseFile();
// Copies the template database to target, a new file; false when the
// template is missing or the copy is not whole.
bool CopyTemplateDatabase(const QString &target);

// Observer of the steps, for diagnostics and tests: called on the replacing
// thread with "locked" (by the callers, once they hold the lock), "backup",
// "replace" (before the last check and the rename), "replaced", and the
// callers' own steps. An exception it throws fails the replacement at that
// step. An empty function removes it.
using ReplaceObserver = std::function<void(const QString &step)>;
void SetReplaceObserver(ReplaceObserver observer);
void ObserveReplaceStep(const QString &step);

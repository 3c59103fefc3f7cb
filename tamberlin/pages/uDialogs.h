#pragma once
// The record dialog engine: binds a dialog type to a table and row, shows the
// dialog through its template, saves the posted fields into the bound row and
// deletes calendar, task and event rows.
//
// What a save may write: only the bound table's own columns that the dialog
// shows as field tokens (the template when one is named, otherwise every
// column but the protected ones: keys, change markers, DELETED, FITID, the
// owner, the user type and the stored password); USERTYPE and other users'
// tasks and user rows only for the data file's administrator; events and
// calendars only by whom CalendarAccess.h lets change them (an event goes
// only into a calendar whose events the caller changes); a user dialog that
// names another user row than the one it writes is refused; a posted
// password stored as the logon hash (empty: the stored one stays). Every value is converted by
// its column's type before anything is written; a value that does not
// convert refuses the whole save. The row (and one it needs created) is
// written in one transaction with DIRTY/MODIFIED stamped where the table has
// them. Categories, accounts and transactions are kept by their own methods
// and are refused here.
#include "ServedFile.h"
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class TDM;
namespace kv::db {
class DataSet;
class Table;
} // namespace kv::db

// ---- readers ----

// The text after the first "=" behind the first occurrence of Name anywhere
// in Vars (case-sensitive), up to the next U+00FF or the end; empty only when
// Name does not occur (GetTemplateVar, DialogTemplates.h).
QString GetDialogVar(const QString &Name, const QString &Vars);
// The value at the first exact Name of the names list, else empty.
QString GetListValue(const QStringList &Names, const QStringList &Values, const QString &Name);
// Vars split by SplitVars; the value of the first name equal to Name.
QString GetSplitVarValue(const QString &Vars, const QString &Name);

// ---- new-event range ----
void SetNewEventRange(TDM &dm, const QString &Vars);
// A browser date text ("Tue Mar 05 2013 10:30:00 ...") of Name in Vars; now
// when absent; raises std::invalid_argument when its numbers are no numbers.
QDateTime ParseScriptDate(TDM &dm, const QString &Name, const QString &Vars);
// 1..12 by the short month names of the module's regional settings; 1 when none.
int MonthFromShortName(TDM &dm, const QString &Text);

// ---- binding ----
struct TDialogBinding {
    QString TableName;             // "events", "category", "language", ...
    kv::db::DataSet *Table = nullptr;
    QString KeyField;              // as the binding names it (any case)
};
TDialogBinding GetDialogTable(TDM &dm, const QString &TheType, const QString &Operation, const QString &Unique_ID,
                              const QString &LocalID, const QString &UserID);
// "catid", "accountid", "trans_id" for CATEGORY, ACCOUNTS, PERSONAL; else empty.
QString GetKeyFieldName(TDM &dm, const kv::db::DataSet &ds);
bool HasField(const kv::db::DataSet &ds, const QString &Name);
// USERNAME of the live user; USERS keeps its position.
QString GetUserName(TDM &dm, const QString &UserID);
// Deletes the row of table (CALID, TASK_ID or EVENTID = key); false when the
// table has no key here, no row matched, or the statement failed.
bool DeleteByKey(TDM &dm, kv::db::Table *table, const QString &key);

// ---- site folder ----

// The file the "/"-separated name relative gives inside the site folder
// (letter case resolved as kv::platform::resolveCaseInsensitive does), opened
// by the served-file rule (kv::platform::openServedFile, a public folder: never
// the data root's own data). None for anything else: an
// absolute name, a "..", NUL or "\" in it, a folder, a device or FIFO, a
// hard link, a link leading out of the folder.
std::optional<kv::platform::ServedFile> OpenSiteFile(const QString &siteFolder, const QString &relative);
// The real path of the file OpenSiteFile opens; empty when it opens none.
QString SiteFilePath(const QString &siteFolder, const QString &relative);

// The template file HTMLFile of the web site: inside siteFolder, or its
// "mobi" folder when inMobi. HTMLFile must be one plain file name (no "/",
// "\", "..", NUL) of an existing file; a link leading out of the folder is
// refused, and so is whatever SiteFilePath refuses. Raises
// std::invalid_argument (before any file is opened).
QString DialogTemplatePath(const QString &siteFolder, const QString &HTMLFile, bool inMobi);
// The upper-cased columns that a template shows as field tokens of tableWord.
QSet<QString> TemplateFieldColumns(const QString &templatePath, const QString &tableWord);

// ---- the dialog ----
// The page of the dialog; DialogRowHiddenText, and nothing filled, for a row
// the caller may not see (events and calendars: CalendarAccess.h; tasks and
// users: their owner or the administrator).
extern const QString DialogRowHiddenText;
QString GetDialogHTML(TDM &dm, const QString &TemplatePath, const QString &MyVars, const QString &Unique_ID,
                      const QString &LocalID, const QString &TheAction, const QString &TheType,
                      const QString &Operation, const QString &SelectedTab, const QString &Skin,
                      const QString &Language, const QString &UserID, const QString &ReadOnly,
                      const QString &Issue_id);

// Who saves and what the dialog shows.
struct TDialogSaveRules {
    QString CallerID;               // the calling user's USERID
    bool TemplateKnown = false;     // Shown holds the template's field columns
    QSet<QString> Shown;
    QString DataFile;               // the data file's name in the data-file list (QSITE.NAME)
};
// The record reply, or a one-line JSON refusal {"replyCode":4xx,"replyText":...}
// when nothing was written.
QString SaveDialogRecord(TDM &dm, const QString &MyVars, const QString &Unique_ID, const QString &LocalID,
                         const QString &TheType, const QString &Operation, const QString &UserID,
                         const TDialogSaveRules &rules);
// Deletes the calendar, event or task LocalID when the caller CallerID may
// change it (an empty CallerID owns nothing): the record reply 202, a JSON
// refusal 403, or "The record could not be deleted" when nothing matched.
QString DeleteDialogRecord(TDM &dm, const QString &TheTable, const QString &LocalID, const QString &DataFromPath,
                           const QString &CallerID);

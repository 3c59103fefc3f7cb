#pragma once
// The JSON pages of the browser's data grids (the task pad and the event
// list): a page of records, or the one record of a new or edited row.
//
// Table and column names come only from the data module's fixed list of grid
// tables and from the database's own column names; every request value is
// bound as a parameter. Rows marked DELETED are skipped where the table has
// that column.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

class TDM;

// What the grid pages read of a request.
struct TGridRequest {
    QString SortOn, SortValue, SortDirection, PageStart, RowsPerPage, Unique_ID, Session_ID, Local_id, Operation;
    QString Users, Status, IdStatus, TransFilter, OUniqueID, Language, ContactType, SearchVal;
    QString UserID; // the caller: EVENTS and RESOURCE rows are only those it sees (CalendarAccess.h)
};

// The table of a grid word, as TDM::GetTableForType binds it ("personal",
// "events", "resource", "taskpad" or "tasks", any letter case); "" for any
// other word.
QString GridTableForWord(const QString &word);

// One page (or, for Operation "New"/"Edit", one record) of table as JSON.
// TASKPAD rows are those of the users listed in Users, of Status unless it is
// empty or "All" (any letter case), newest DUEDATE first; EVENTS and
// RESOURCE (calendars) the rows the caller UserID sees (CalendarAccess.h),
// counted and paged after that filter.
// When Users is not empty the rows are filtered further by SortOn = SortValue
// (both upper-cased; SortValue empty or "*": no such filter), IDSTATUS 'Lead'
// (IdStatus "Lead") and the user condition. A SortOn that is no column of the
// table, or a table of "" (no grid table), raises std::invalid_argument.
// PageStart rows are skipped (0 when not a whole number), RowsPerPage written
// (20 when not a whole number). "New"/"Edit" answer replyCode 201/202 with the
// row whose key (TASK_ID, EVENTID, TRANS_ID, CALID) is Local_id ("New"
// without Local_id: the last row); a row that is not there raises
// std::runtime_error.
QString GetTaskPageJSON(TDM &dm, const QString &table, const TGridRequest &r);
// The same page for a table unchanged, filtered only by SortOn = SortValue.
// A table of "" (the names users, roles, teams, accounts, webtolead, workflow
// and custfields, for which the data module has no table) answers an empty
// page; "New"/"Edit" on it raise std::runtime_error (no record).
// "recordsReturned" and "pageSize" are always the whole number used, never
// the request's text.
QString GetTablePageJSON(TDM &dm, const QString &table, const TGridRequest &r);

// The JSON record lines of one row (columns by upper-case name) of TASKPAD or
// EVENTS; "{}" for a table without a record form. userNames maps USERID to
// USERNAME. NULL values are written as "".
void AddJSONRecord(TDM &dm, QStringList &lines, const QString &table, const QVariantMap &row, const QString &Language,
                   const QHash<QString, QString> &userNames);

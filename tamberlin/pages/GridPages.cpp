/*
 * Builds the JSON that the grid pages load: a page of rows, or a single record for "New" and
 * "Edit", from TASKPAD, EVENTS, PERSONAL or RESOURCE. pageJSON turns a TGridRequest into a WHERE
 * clause with bound parameters and then reads rows in one of two ways. EVENTS and RESOURCE rows
 * are read in full, filtered in memory by calendar visibility, and then counted and paged. The
 * other tables are counted and paged in SQL with FIRST/SKIP. AddJSONRecord writes each row as a
 * JSON object, and GetTaskPageJSON and GetTablePageJSON choose which filters apply.
 */
#include "pages/GridPages.h"
#include "FieldValue.h"
#include "data/CalendarAccess.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "pages/PageToolkit.h"
#include <QLocale>
#include <stdexcept>

using kv::db::text;

using kv::jsonString;

namespace {

// Separator between the lines of every JSON answer built here.
const QString CRLF = QStringLiteral("\r\n");

// key is the column that a "New"/"Edit" lookup compares with Local_id, and order is the ORDER BY
// text. columns is both the SELECT list and, once split on ", ", the names in rowMap, so its
// entries must be separated by exactly ", ".
struct TGridTable {
    const char *table, *key, *order, *columns; // columns: those the record form reads
};
// PERSONAL and RESOURCE read only their key, since AddJSONRecord writes "{}" for them.
const TGridTable kGridTables[] = {
    {"TASKPAD", "TASK_ID", "DUEDATE DESC, TASK_ID",
     "UNIQUE_ID, COMPLETED, TASK_ID, SUBJECT, DUEDATE, COMPDATE, STATUS, CATEGORY, PRIORITY, USERID"},
    {"EVENTS", "EVENTID", "FSTART, EVENTID", "UNIQUE_ID, EVENTID, CAPTION, FSTART, FINISH, USERID"},
    {"PERSONAL", "TRANS_ID", "TRANS_ID", "TRANS_ID"},
    {"RESOURCE", "CALID", "RESOURCE.CALID", "CALID"},
};

// Exact, case-sensitive match on the upper-case table name. nullptr makes pageJSON throw.
const TGridTable *gridTable(const QString &table) {
    for (const TGridTable &t : kGridTables)
        if (table == QLatin1String(t.table)) return &t;
    return nullptr;
}


// A null value or one that does not convert to a date gives "".
QString dateText(const QVariant &v) {
    if (v.isNull()) return QString();
    const QDateTime dt = v.toDateTime();
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString dateTimeText(const QVariant &v) {
    if (v.isNull()) return QString();
    const QDateTime dt = v.toDateTime();
    // QLocale::c() keeps the AM/PM marker the same whatever the server locale is. Because of AP,
    // hh is a 12-hour value, so 14:05 shows as "02:05 PM".
    return dt.isValid() ? QLocale::c().toString(dt, QStringLiteral("yyyy-MM-dd hh:mm AP")) : QString();
}

// A null value gives an invalid QDateTime, which is then passed on to GetDateGroupCaption.
QDateTime moment(const QVariant &v) { return v.isNull() ? QDateTime() : v.toDateTime(); }

// A whole number, or fallback.
int wholeNumber(const QString &s, int fallback) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    // " 15 " gives 15; "-3", "" and "abc" give the fallback.
    return ok && n >= 0 ? n : fallback;
}

// The table's own spelling of a column name given in a request, or "".
QString knownColumn(const QStringList &columns, const QString &name) {
    // The comparison ignores case, but the table's own spelling is returned, so only a name found
    // in columnNames is pasted into the SQL text.
    for (const QString &c : columns)
        if (c.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return c;
    return QString();
}

QHash<QString, QString> userNames(kv::db::Connection &db) {
    QHash<QString, QString> names;
    // When a USERID appears twice, the first name read is kept.
    for (const auto &r : db.rows(QStringLiteral("SELECT USERID, USERNAME FROM USERS WHERE ") + kv::live::rows()))
        if (!names.contains(text(r[0]))) names.insert(text(r[0]), text(r[1]));
    return names;
}

QVariantMap rowMap(const QStringList &columns, const QVariantList &values) {
    QVariantMap m;
    // Stops at the shorter list, so surplus values such as CALID are not put into the map.
    for (int i = 0; i < columns.size() && i < values.size(); ++i) m.insert(columns[i], values[i]);
    return m;
}

// Task adds the user, status and IdStatus filters. SortOnly adds only the column-equals-value
// filter.
enum class TFilters { Task, SortOnly };

// The EVENTS rows (read columns, then CALID) the caller may see.
QVector<QVariantList> visibleEvents(TDM &dm, const QString &callerID, const QVector<QVariantList> &rows, int userColumn) {
    // calendars is keyed by CALID, and the first row wins for a duplicate. Each event row ends
    // with its CALID (see seenSelect), and an unknown CALID reaches SeesEvent as nullopt.
    const TCalendarUser u = ReadCalendarUser(dm, callerID);
    QHash<QString, TCalendarRow> calendars;
    for (const auto &r : dm.IBDatabase1.rows(QStringLiteral("SELECT ") + CalendarRowColumns + QStringLiteral(" FROM RESOURCE"))) {
        const TCalendarRow c = CalendarRowOf(r);
        if (!calendars.contains(c.calid)) calendars.insert(c.calid, c);
    }
    QVector<QVariantList> out;
    for (const QVariantList &r : rows) {
        const auto found = calendars.constFind(r.last().toString().trimmed());
        const std::optional<TCalendarRow> calendar =
            found == calendars.constEnd() ? std::nullopt : std::optional<TCalendarRow>(*found);
        if (SeesEvent(u, r.value(userColumn).toString(), calendar)) out << r;
    }
    return out;
}

// The RESOURCE rows (read columns, then CalendarRowColumns from column
// `from`) the caller sees.
QVector<QVariantList> visibleCalendars(TDM &dm, const QString &callerID, const QVector<QVariantList> &rows, int from) {
    const TCalendarUser u = ReadCalendarUser(dm, callerID);
    QVector<QVariantList> out;
    for (const QVariantList &r : rows)
        if (SeesCalendar(u, CalendarRowOf(r.mid(from)))) out << r;
    return out;
}

QString pageJSON(TDM &dm, const QString &table, const TGridRequest &r, TFilters filters) {
    const TGridTable *grid = gridTable(table);
    if (!grid) throw std::invalid_argument("There is no grid for this table");
    kv::db::Connection &db = dataFile(dm);
    const QStringList columns = db.columnNames(table);
    const bool isTasks = table == u"TASKPAD";
    // An empty Status or "All" adds no status condition.
    const bool allStatuses = r.Status.isEmpty() || r.Status == u"All";

    QStringList where;
    QVariantList params;
    // The live-rows condition is added only when the table has a DELETED column.
    if (columns.contains(QStringLiteral("DELETED"))) where << kv::live::rows();
    if (filters == TFilters::Task && isTasks) {
        where << UserIDInListBound(r.Users, params);
        if (!allStatuses) {
            where << QStringLiteral("LOWER(STATUS) = ?");
            params << r.Status.toLower();
        }
    }
    // The sort filter always applies in SortOnly mode, but in Task mode only when Users is
    // non-empty. An empty SortValue or "*" means no filter.
    if (filters == TFilters::SortOnly || !r.Users.isEmpty()) {
        if (!r.SortValue.isEmpty() && r.SortValue != u"*") {
            const QString column = knownColumn(columns, r.SortOn);
            if (column.isEmpty()) throw std::invalid_argument("The grid cannot be sorted or filtered on that column");
            where << QStringLiteral("UPPER(") + column + QStringLiteral(") = ?");
            params << r.SortValue.trimmed().toUpper();
        }
        if (filters == TFilters::Task) {
            if (r.IdStatus == u"Lead") {
                if (!columns.contains(QStringLiteral("IDSTATUS")))
                    throw std::invalid_argument("The grid's rows have no IDSTATUS to filter on");
                where << QStringLiteral("IDSTATUS = 'Lead'");
            }
            // In Task mode a table without USERID is refused instead of being left unfiltered.
            if (!columns.contains(QStringLiteral("USERID")))
                throw std::invalid_argument("The grid's rows have no USERID to filter on");
            where << u'(' + UserIDFilterBound(r.Users, params) + u')';
        }
    }
    // params lines up with the "?" marks in where, in the order they were added.
    const QString from = QStringLiteral(" FROM ") + table + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")));
    const QString order = QStringLiteral(" ORDER BY ") + QLatin1String(grid->order);
    const QStringList readColumns = QString::fromLatin1(grid->columns).split(QStringLiteral(", "));
    const QString select = QStringLiteral("SELECT ") + QLatin1String(grid->columns);

    const QHash<QString, QString> names = userNames(db);
    // Defaults to 20 rows from row 0 when the request gives no usable number.
    const int rowsPerPage = wholeNumber(r.RowsPerPage, 20);
    const int pageStart = wholeNumber(r.PageStart, 0);
    const bool isNew = r.Operation == u"New", isEdit = r.Operation == u"Edit";
    QStringList lines;

    // Events and calendars are only those the caller sees: they are filtered
    // before they are counted and paged.
    const bool isEvents = table == u"EVENTS";
    const bool seenOnly = isEvents || table == u"RESOURCE";
    // The extra columns come after the read columns. visibleEvents takes CALID as the last column,
    // and visibleCalendars starts at readColumns.size().
    const QString seenSelect = select + (isEvents ? QStringLiteral(", CALID") : QStringLiteral(", ") + CalendarRowColumns);
    auto seen = [&](const QString &sql, const QVariantList &p) {
        return isEvents ? visibleEvents(dm, r.UserID, db.rows(sql, p), readColumns.indexOf(QStringLiteral("USERID")))
                        : visibleCalendars(dm, r.UserID, db.rows(sql, p), int(readColumns.size()));
    };

    if (isNew || isEdit) {
        QVector<QVariantList> found;
        // "Edit" always looks up by key, and "New" does so when it has a Local_id. The key's "?"
        // comes last, so Local_id is appended after the filter parameters.
        if (isEdit || !r.Local_id.isEmpty()) {
            QVariantList p = params;
            p << r.Local_id;
            const QString keyed = from + (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                                  QLatin1String(grid->key) + QStringLiteral(" = ?") + order;
            found = seenOnly ? seen(seenSelect + keyed, p) : db.rows(select + keyed, p);
        } else if (seenOnly) {
            found = seen(seenSelect + from + order, params);
            if (!found.isEmpty()) found = {found.last()};
        } else {
            // The last row of the other tables: with 5 matching rows, SKIP 4 returns the fifth.
            const qint64 total = db.scalar(QStringLiteral("SELECT COUNT(*)") + from, params).toLongLong();
            if (total > 0)
                found = db.rows(QStringLiteral("SELECT FIRST 1 SKIP %1 ").arg(total - 1) + QLatin1String(grid->columns) + from + order,
                                params);
        }
        // Also reached when the row exists but the caller does not see it.
        if (found.isEmpty()) throw std::runtime_error("The record was not found");
        // replyCode is 201 for "New" and 202 for "Edit", and data holds the one record.
        lines << QStringLiteral("{\"replyCode\":%1,\"replyText\":\"Ok\",\"data\":").arg(isNew ? 201 : 202);
        AddJSONRecord(dm, lines, table, rowMap(readColumns, found[0]), r.Language, names);
        lines << QStringLiteral("}");
        return lines.join(CRLF);
    }

    QVector<QVariantList> rows;
    qint64 total = 0;
    if (seenOnly) {
        rows = seen(seenSelect + from + order, params);
        total = rows.size();
        // Paging in memory: 45 visible rows with pageStart 40 and rowsPerPage 20 give rows 40 to
        // 44. A pageStart of 45 or more gives an empty page.
        rows = pageStart < total ? rows.mid(pageStart, rowsPerPage) : QVector<QVariantList>();
    } else {
        total = db.scalar(QStringLiteral("SELECT COUNT(*)") + from, params).toLongLong();
        // rowsPerPage 0 or a start past the end reads no rows, but totalRecords still reports the
        // count.
        if (rowsPerPage > 0 && pageStart < total)
            rows = db.rows(QStringLiteral("SELECT FIRST %1 SKIP %2 ").arg(rowsPerPage).arg(pageStart) +
                               QLatin1String(grid->columns) + from + order,
                           params);
    }
    lines << QStringLiteral("{\"recordsReturned\":%1,").arg(rowsPerPage)
          << QStringLiteral("\"totalRecords\":%1,").arg(total) << QStringLiteral("\"startIndex\":0,")
          << QStringLiteral("\"sort\":null,") << QStringLiteral("\"dir\":\"asc\",")
          << QStringLiteral("\"pageSize\":%1,").arg(rowsPerPage) << QStringLiteral("\"records\":[");
    // first makes sure a comma goes only between records, never before the first one.
    bool first = true;
    for (const QVariantList &values : rows) {
        QStringList record;
        AddJSONRecord(dm, record, table, rowMap(readColumns, values), r.Language, names);
        if (record.isEmpty()) continue;
        if (!first) lines << QStringLiteral(",");
        first = false;
        lines << record;
    }
    lines << QStringLiteral("]") << QStringLiteral("}");
    return lines.join(CRLF);
}

} // namespace

// "tasks" is accepted as a second word for TASKPAD, and any other word gives "".
QString GridTableForWord(const QString &word) {
    const QString w = word.trimmed().toLower();
    if (w == u"personal") return QStringLiteral("PERSONAL");
    if (w == u"events") return QStringLiteral("EVENTS");
    if (w == u"resource") return QStringLiteral("RESOURCE");
    if (w == u"taskpad" || w == u"tasks") return QStringLiteral("TASKPAD");
    return QString();
}

void AddJSONRecord(TDM &dm, QStringList &lines, const QString &table, const QVariantMap &row, const QString &Language,
                   const QHash<QString, QString> &userNames) {
    // Each member ends with ",", and the member with last set ends with "}" instead, which closes
    // the object opened before it.
    auto member = [&](const char *name, const QString &value, bool last = false) {
        lines << QStringLiteral("\"") + QLatin1String(name) + QStringLiteral("\":") + jsonString(value) +
                     (last ? QStringLiteral("}") : QStringLiteral(","));
    };
    // The text of a column. A column missing from row is read as an empty QVariant.
    auto v = [&](const char *column) { return text(row.value(QLatin1String(column))); };
    const QString userId = v("USERID");
    if (table == u"TASKPAD") {
        lines << QStringLiteral("{\"unique_id\":") + jsonString(v("UNIQUE_ID")) + u',';
        const QVariant completed = row.value(QStringLiteral("COMPLETED"));
        // Only a non-null COMPLETED equal to 1 gives "T".
        member("completed", !completed.isNull() && completed.toInt() == 1 ? QStringLiteral("T") : QStringLiteral("F"));
        member("task_id", v("TASK_ID"));
        member("subject", v("SUBJECT"));
        member("duedate", dateText(row.value(QStringLiteral("DUEDATE"))));
        member("duedateGroup", GetDateGroupCaption(dm, Language, moment(row.value(QStringLiteral("DUEDATE")))));
        member("compdate", dateText(row.value(QStringLiteral("COMPDATE"))));
        member("status", v("STATUS"));
        member("category", v("CATEGORY"));
        member("priority", v("PRIORITY"));
        member("desc", QStringLiteral("tst"));
        member("age", QStringLiteral("5512"));
        member("title", QStringLiteral("mr"));
        member("username", userNames.value(userId));
        member("userid", userId);
        member("stopper", QStringLiteral("tst"), true);
    } else if (table == u"EVENTS") {
        const QString start = dateTimeText(row.value(QStringLiteral("FSTART")));
        lines << QStringLiteral("{\"unique_id\":") + jsonString(v("UNIQUE_ID")) + u',';
        member("eventid", v("EVENTID"));
        member("subject", v("CAPTION"));
        member("start", start);
        member("finish", dateTimeText(row.value(QStringLiteral("FINISH"))));
        member("datestart", start);
        member("datestartGroup", GetDateGroupCaption(dm, Language, moment(row.value(QStringLiteral("FSTART")))));
        member("status", v("CAPTION"));
        member("category", v("CAPTION"));
        member("priority", v("CAPTION"));
        member("userid", userId);
        member("username", userNames.value(userId));
        member("stopper", QStringLiteral("pdi"), true);
    } else {
        // Tables other than TASKPAD and EVENTS give an empty object for every row.
        lines << QStringLiteral("{}");
    }
}

// Task mode, so for TASKPAD the rows are restricted to r.Users and r.Status.
QString GetTaskPageJSON(TDM &dm, const QString &table, const TGridRequest &r) {
    return pageJSON(dm, table, r, TFilters::Task);
}

// Only the sort filter applies. Tables without a grid answer a page with no records, using the
// same members as pageJSON.
QString GetTablePageJSON(TDM &dm, const QString &table, const TGridRequest &r) {
    if (gridTable(table)) return pageJSON(dm, table, r, TFilters::SortOnly);
    // Names the data module has no table for (users, roles, teams, ...): an
    // empty page, or no record to answer.
    if (r.Operation == u"New" || r.Operation == u"Edit") throw std::runtime_error("The record was not found");
    const int rowsPerPage = wholeNumber(r.RowsPerPage, 20);
    return QStringList{QStringLiteral("{\"recordsReturned\":%1,").arg(rowsPerPage), QStringLiteral("\"totalRecords\":0,"),
                       QStringLiteral("\"startIndex\":0,"), QStringLiteral("\"sort\":null,"), QStringLiteral("\"dir\":\"asc\","),
                       QStringLiteral("\"pageSize\":%1,").arg(rowsPerPage), QStringLiteral("\"records\":["),
                       QStringLiteral("]"), QStringLiteral("}")}
        .join(CRLF);
}

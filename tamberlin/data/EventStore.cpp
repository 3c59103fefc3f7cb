/*
 * Reads, stores and deletes calendar events and their popup reminders through the data file of a
 * TDM. ReadEventOccurrences reads all calendars once into a hash keyed by CALID without trailing
 * blanks. It then fetches candidate event rows with EventsInRangeCondition, drops events in
 * inactive or unseen calendars, expands the rest with OverlappingStarts and sorts them by instant,
 * then ID. Writes run inside runInTransaction, and SaveCalendarEvent rewrites the reminder row
 * through writeReminder after the EVENTS row. eventOf reads columns by position, so kColumns and
 * its indices must change together.
 */
#include "data/EventStore.h"
#include "data/CalendarAccess.h"
#include "data/Datamod.h"
#include "data/EventRecurrence.h"
#include "data/Funcs.h"
#include "Clock.h"
#include "FieldValue.h"
#include "Transaction.h"
#include <QHash>
#include <algorithm>
#include <numeric>

namespace {

// The positions here are eventOf's contract: 0 is EVENTID and 19 is AMOUNT. Inserting a column
// shifts every later index and kCalendarColumn.
const QString kColumns = QStringLiteral(
    "E.EVENTID, E.CALID, E.RESID, E.CAPTION, E.LOCATION, E.MESS, E.FSTART, E.FINISH, E.ALLDAY, E.REMPOPUP, "
    "E.REMPOPMIN, E.RRULE, E.USERID, E.STATE, E.LABELCOL, E.COMPLETED, E.CATID, E.NUM, E.PAYEE, E.AMOUNT");
// Equals the number of kColumns entries, so r.mid(20) starts at R.CALID; it must follow any change
// to that count.
constexpr int kCalendarColumn = 20; // the calendar's columns follow, as CalendarRowColumns
// The LEFT JOIN still answers an event whose CALID matches no RESOURCE row, with null calendar
// columns that calendarOf turns into nullopt.
const QString kSelect = QStringLiteral("SELECT ") + kColumns +
                        QStringLiteral(", R.CALID, R.RESNAME, R.RESCOLOR, R.USERID, R.URL, R.ACTIVE, R.PUBLIC, "
                                       "R.ALLOWMODS FROM EVENTS E LEFT JOIN RESOURCE R ON R.CALID = E.CALID ");

using kv::db::text;

// Events alone: ReadEventOccurrences joins their calendars in memory instead of in SQL.
const QString kSelectEvents = QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM EVENTS E ");

// A key as the engine compares it: trailing blanks do not count.
QString sqlKey(const QString &s) {
    // Only spaces at the end are dropped; leading blanks and other whitespace stay, so "CAL1  "
    // becomes "CAL1" and an all-blank key becomes empty.
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ') --n;
    return s.left(n);
}

// Null defaults match the struct's: REMPOPMIN reads as 15 and LABELCOL as 0xFFFFFF. Each flag is
// true only for the value 1, and CALID, RRULE and USERID are trimmed.
TCalendarEvent eventOf(const QVariantList &r) {
    TCalendarEvent e;
    // Kept untrimmed, as it is passed back to WHERE EVENTID = ? on save and delete.
    e.id = text(r.value(0));
    e.calid = text(r.value(1)).trimmed();
    e.resId = r.value(2).toInt();
    e.caption = text(r.value(3));
    e.location = text(r.value(4));
    e.message = text(r.value(5));
    e.start = r.value(6).toDateTime();
    e.finish = r.value(7).toDateTime();
    e.allDay = r.value(8).toInt() == 1;
    e.reminder = r.value(9).toInt() == 1;
    // Only a null gives 15; a stored 0 stays 0.
    e.reminderMinutes = r.value(10).isNull() ? 15 : r.value(10).toInt();
    e.rrule = text(r.value(11)).trimmed();
    e.userId = text(r.value(12)).trimmed();
    e.state = r.value(13).toInt();
    e.labelColor = r.value(14).isNull() ? 0xFFFFFF : r.value(14).toInt();
    e.completed = r.value(15).toInt() == 1;
    e.catid = text(r.value(16));
    e.num = text(r.value(17));
    e.payee = text(r.value(18));
    e.amount = kv::db::money(r.value(19));
    return e;
}

// A null R.CALID means the join found no calendar, and SeesEvent is then asked with nullopt.
std::optional<TCalendarRow> calendarOf(const QVariantList &r) {
    if (r.value(kCalendarColumn).isNull()) return std::nullopt;
    return CalendarRowOf(r.mid(kCalendarColumn));
}

// An empty string is written as SQL NULL, so RRULE, CATID, NUM and PAYEE never receive ''.
QVariant nullable(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// The event's reminders by the one rule both programs write them with
// (TDM::SaveEventReminders): its owner's, at its next occurrence.
void writeReminder(TDM &dm, const TCalendarEvent &e) {
    // The whole row is reopened because SaveEventReminders reads from a query. It runs after the
    // INSERT or UPDATE in the same transaction, so it sees the values just written; a missing row
    // writes nothing.
    dm.QueryPrep(dm.Query1, QStringLiteral("SELECT * FROM EVENTS WHERE EVENTID = :EVENTID"), false);
    dm.Query1.setParam(QStringLiteral("EVENTID"), e.id);
    dm.Query1.open();
    if (!dm.Query1.eof()) dm.SaveEventReminders(dm.Query1, e.userId);
    dm.Query1.close();
}

} // namespace

// The parameters, in order, are to, from, from and from minus a day. Every recurring event
// starting by to passes, whatever its end. For example, with from at 10 Mar 08:00, an all-day
// event starting 9 Mar 10:00 passes (FSTART > 9 Mar 08:00), although it ends at 10 Mar 00:00, so
// OverlappingStarts drops it.
QString EventsInRangeCondition() {
    // A superset that the engine can answer; OverlappingStarts decides. An
    // all-day event without a later FINISH covers its start day.
    return QStringLiteral("(E.FSTART <= ? AND (E.RRULE > '' OR E.FSTART >= ? OR E.FINISH > ? OR "
                          "(E.ALLDAY = 1 AND E.FSTART > ?)))");
}

// The order must follow the ? placeholders of EventsInRangeCondition.
QVariantList EventsInRangeParams(const QDateTime &from, const QDateTime &to) {
    return {to, from, from, from.addDays(-1)};
}

QVector<TEventOccurrence> ReadEventOccurrences(TDM &dm, const QString &userId, const QDateTime &from,
                                               const QDateTime &to) {
    QVector<TEventOccurrence> out;
    const TCalendarUser u = ReadCalendarUser(dm, userId);
    // A user that is not found gets no occurrences, and no events are queried.
    if (u.id.isEmpty()) return out;
    // The calendars are few: read once and joined here, by CALID as the
    // engine compares it (trailing blanks ignored); the events are then read
    // alone, the user's own and those of calendars he or everyone may see.
    QHash<QString, TCalendarRow> calendars;
    // insert replaces on an equal key, so two CALIDs that differ only in trailing blanks keep the
    // row read last.
    for (const QVariantList &r : dataFile(dm).rows(QStringLiteral("SELECT ") + CalendarRowColumns +
                                                   QStringLiteral(" FROM RESOURCE WHERE CALID IS NOT NULL")))
        calendars.insert(sqlKey(text(r.value(0))), CalendarRowOf(r));
    QVariantList params = EventsInRangeParams(from, to);
    // The two IDs fill E.USERID = ? and R.USERID = ?, after the four range values.
    params << u.id << u.id;
    const auto rows = dataFile(dm).rows(
        kSelectEvents + QStringLiteral("WHERE ") + EventsInRangeCondition() +
            QStringLiteral(" AND (E.USERID = ? OR E.CALID IN (SELECT R.CALID FROM RESOURCE R WHERE R.USERID = ? OR "
                           "R.PUBLIC = 1))"),
        params);
    out.reserve(rows.size());
    QVector<qint64> startMs; // by occurrence: its start as an instant
    startMs.reserve(rows.size());
    const qint64 fromMs = from.toMSecsSinceEpoch(), toMs = to.toMSecsSinceEpoch();
    // Who sees the events of a calendar is decided once per owner and calendar.
    QHash<QPair<QString, QString>, bool> seen;
    for (const QVariantList &r : rows) {
        const QVariant calid = r.value(1);
        // A null CALID, or one matching no calendar, leaves calendar null: such an event is never
        // skipped as hidden.
        const auto found = calid.isNull() ? calendars.constEnd() : calendars.constFind(sqlKey(text(calid)));
        const TCalendarRow *calendar = found == calendars.constEnd() ? nullptr : &*found;
        // Only ACTIVE = 1 shows; any other value, null included, hides the calendar's events.
        if (calendar && calendar->active != 1) continue; // a hidden calendar
        TCalendarEvent e = eventOf(r);
        // Events without a calendar use "\n" as the calendar part, so all such events of one owner
        // share one cached SeesEvent answer.
        const auto key = qMakePair(e.userId, calendar ? found.key() : QStringLiteral("\n"));
        auto sees = seen.constFind(key);
        if (sees == seen.constEnd())
            sees = seen.insert(key, SeesEvent(u, e.userId, calendar ? std::optional(*calendar) : std::nullopt));
        if (!*sees) continue;
        // Times are compared as instants, each converted once: a local time's
        // conversion is the costly part of this loop.
        const qint64 length = EventLength(e.start, e.finish, e.allDay);
        // A one-off event skips the rule expansion, so its start is converted only once.
        if (e.rrule.isEmpty()) {
            // Once: no rule to expand.
            if (!e.start.isValid()) continue;
            const qint64 atMs = e.start.toMSecsSinceEpoch();
            if (OccurrenceOverlaps(atMs, length, fromMs, toMs)) {
                const QDateTime at = e.start;
                // at is copied first because e, and its start with it, is moved into the
                // occurrence; e is not used again in this branch.
                out.push_back({std::move(e), at, at.addSecs(length)});
                startMs.push_back(atMs);
            }
            continue;
        }
        // Each occurrence gets its own copy of e. OverlappingStarts keeps its default cap of 10000
        // starts per event.
        for (const QDateTime &at : OverlappingStarts(e.rrule, e.start, EventEnd(e.start, e.finish, e.allDay), from, to)) {
            out.push_back({e, at, at.addSecs(length)});
            startMs.push_back(at.toMSecsSinceEpoch());
        }
    }
    // By start, then ID.
    QVector<int> order(out.size());
    // An index permutation is sorted so that out and its parallel startMs stay aligned. For two
    // starts at 09:00 with IDs "B" and "A", "A" comes first; stable_sort keeps read order on a
    // full tie.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&, &occ = std::as_const(out)](int a, int b) {
        return startMs[a] != startMs[b] ? startMs[a] < startMs[b] : occ[a].event.id < occ[b].event.id;
    });
    QVector<TEventOccurrence> sorted;
    sorted.reserve(out.size());
    // Moves each element out; out is left with moved-from values and then discarded.
    for (int i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

// The single row holds four values joined by '/': for example, 120, 4711, 3 and 4702 give
// "120/4711/3/4702". A null MAX on an empty table gives an empty part.
QString CalendarRowsMark(TDM &dm) {
    // A row's record version is the transaction that wrote it last.
    const auto rows = dataFile(dm).rows(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM EVENTS), (SELECT MAX(RDB$RECORD_VERSION) FROM EVENTS), "
        "(SELECT COUNT(*) FROM RESOURCE), (SELECT MAX(RDB$RECORD_VERSION) FROM RESOURCE) FROM RDB$DATABASE"));
    QStringList parts;
    for (const QVariant &v : rows.value(0)) parts << v.toString();
    return parts.join(u'/');
}

std::optional<TCalendarEvent> ReadCalendarEvent(TDM &dm, const QString &eventId, const QString &userId) {
    if (eventId.isEmpty()) return std::nullopt;
    // One row through kSelect, whose calendar columns feed calendarOf for the visibility check.
    const auto rows = dataFile(dm).rows(kSelect + QStringLiteral("WHERE E.EVENTID = ?"), {eventId});
    if (rows.isEmpty()) return std::nullopt;
    const TCalendarEvent e = eventOf(rows.first());
    if (!SeesEvent(ReadCalendarUser(dm, userId), e.userId, calendarOf(rows.first()))) return std::nullopt;
    return e;
}

QString UserCalendar(TDM &dm, const QString &userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty()) return {};
    // The lookup and the possible insert run in one transaction.
    return kv::db::runInTransaction(dataFile(dm), [&]() -> QString {
        // Only calendars with a blank URL and a CALID above '' qualify: active ones first, then by
        // RESNAME, then CALID.
        const auto mine = dataFile(dm).rows(
            QStringLiteral("SELECT FIRST 1 CALID FROM RESOURCE WHERE USERID = ? AND (URL IS NULL OR TRIM(URL) = '') "
                           "AND CALID > '' ORDER BY CASE WHEN ACTIVE = 1 THEN 0 ELSE 1 END, RESNAME, CALID"),
            {id});
        if (!mine.isEmpty()) return mine.first().value(0).toString().trimmed();
        const QString calid = MakeUniqueID();
        // The new RESID is the largest existing one plus 1, or 1 in an empty table, through
        // COALESCE. The calendar is active, not public and allows no changes.
        dataFile(dm).execute(
            QStringLiteral("INSERT INTO RESOURCE (CALID, USERID, RESID, RESNAME, RESCOLOR, RESIMAGE, ACTIVE, PUBLIC, ALLOWMODS, "
                           "URL) SELECT ?, ?, COALESCE(MAX(RESID), 0) + 1, 'Calendar', '#3a87ad', 0, 1, 0, 0, '' FROM RESOURCE"),
            {calid, id});
        return calid;
    });
}

TEventSave SaveCalendarEvent(TDM &dm, TCalendarEvent &event, const QString &userId) {
    const TCalendarUser u = ReadCalendarUser(dm, userId);
    if (u.id.isEmpty()) return TEventSave::Refused;
    const bool isNew = event.id.isEmpty();
    // This runs in its own transaction, before the save's.
    if (isNew && event.calid.isEmpty()) event.calid = UserCalendar(dm, u.id);
    return kv::db::runInTransaction(dataFile(dm), [&]() -> TEventSave {
        QString owner = u.id, oldCalid;
        if (!isNew) {
            // Existence is checked before access, so a deleted event answers Missing rather than
            // Refused.
            const auto found = dataFile(dm).rows(
                QStringLiteral("SELECT FIRST 1 USERID, CALID FROM EVENTS WHERE EVENTID = ?"), {event.id});
            if (found.isEmpty()) return TEventSave::Missing;
            if (EventAccess(dm, event.id, u.id, TCalendarRight::Change) != TRowAccess::Allowed) return TEventSave::Refused;
            // An existing event keeps its stored owner; only a new one takes the saving user as
            // owner.
            owner = text(found.first().value(0)).trimmed();
            oldCalid = text(found.first().value(1)).trimmed();
        }
        // The calendar it goes to: one whose events the user changes, or the
        // one it stays in.
        const auto calendar = ReadCalendarRow(dm, event.calid);
        // An existing event may stay in its old calendar even when the user does not change that
        // calendar's events, since EventAccess already allowed it.
        if (!calendar || !(ChangesEventsOf(u, *calendar) || (!isNew && calendar->calid == oldCalid)))
            return TEventSave::Refused;
        // RESID is read again from the chosen calendar; a null reads as 0.
        event.resId = dataFile(dm).scalar(QStringLiteral("SELECT RESID FROM RESOURCE WHERE CALID = ?"), {calendar->calid}).toInt();
        event.calid = calendar->calid;
        event.userId = owner;
        // Order matches the column lists of both the INSERT (after EVENTID) and the UPDATE's SET;
        // the last value is MODIFIED.
        const QVariantList values = {event.calid,
                                     event.resId,
                                     event.caption,
                                     event.location,
                                     event.message,
                                     event.start,
                                     event.finish,
                                     event.allDay ? 1 : 0,
                                     event.reminder ? 1 : 0,
                                     event.reminderMinutes,
                                     nullable(event.rrule),
                                     owner,
                                     event.state,
                                     event.labelColor,
                                     event.completed ? 1 : 0,
                                     nullable(event.catid),
                                     nullable(event.num),
                                     nullable(event.payee),
                                     QVariant::fromValue(event.amount),
                                     kv::Clock::now()};
        if (isNew) {
            // The same new ID fills EVENTID at the front and UNIQUE_ID at the end, giving 22
            // values for 22 placeholders.
            const QString id = MakeUniqueID();
            QVariantList params = values;
            params.prepend(id);
            params << id;
            dataFile(dm).execute(
                QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, RESID, CAPTION, LOCATION, MESS, FSTART, FINISH, ALLDAY, "
                               "REMPOPUP, REMPOPMIN, RRULE, USERID, STATE, LABELCOL, COMPLETED, CATID, NUM, PAYEE, AMOUNT, "
                               "MODIFIED, UNIQUE_ID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                params);
            event.id = id;
        } else {
            QVariantList params = values;
            // The ID fills the WHERE; UNIQUE_ID is left as stored.
            params << event.id;
            dataFile(dm).execute(
                QStringLiteral("UPDATE EVENTS SET CALID = ?, RESID = ?, CAPTION = ?, LOCATION = ?, MESS = ?, FSTART = ?, "
                               "FINISH = ?, ALLDAY = ?, REMPOPUP = ?, REMPOPMIN = ?, RRULE = ?, USERID = ?, STATE = ?, "
                               "LABELCOL = ?, COMPLETED = ?, CATID = ?, NUM = ?, PAYEE = ?, AMOUNT = ?, MODIFIED = ? "
                               "WHERE EVENTID = ?"),
                params);
        }
        writeReminder(dm, event);
        return TEventSave::Saved;
    });
}

TEventSave DeleteCalendarEvent(TDM &dm, const QString &eventId, const QString &userId) {
    return kv::db::runInTransaction(dataFile(dm), [&]() -> TEventSave {
        // The access check and the deletes share one transaction.
        switch (EventAccess(dm, eventId, userId, TCalendarRight::Change)) {
        case TRowAccess::Missing: return TEventSave::Missing;
        case TRowAccess::Refused: return TEventSave::Refused;
        case TRowAccess::Allowed: break;
        }
        dataFile(dm).execute(QStringLiteral("DELETE FROM EVENTS WHERE EVENTID = ?"), {eventId});
        // Every 'event' reminder row of this ID goes, whatever its user or REMTYPE.
        dataFile(dm).execute(QStringLiteral("DELETE FROM REMINDERS WHERE LOCALID = ? AND TRANSTYPE = 'event'"), {eventId});
        return TEventSave::Saved;
    });
}

// Only this user's popup rows whose REMDATE is at or before now are answered, ordered by REMDATE,
// then EVENTID.
QVector<TDueReminder> DueReminders(TDM &dm, const QString &userId, const QDateTime &now) {
    QVector<TDueReminder> out;
    const QString id = userId.trimmed();
    if (id.isEmpty()) return out;
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT E.EVENTID, E.CAPTION, M.REMDATE, E.FSTART, E.RRULE, E.REMPOPMIN FROM REMINDERS M "
                       "JOIN EVENTS E ON E.EVENTID = M.LOCALID WHERE M.TRANSTYPE = 'event' AND M.REMTYPE = 'popup' "
                       "AND M.USERID = ? AND M.REMDATE <= ? ORDER BY M.REMDATE, E.EVENTID"),
        {id, now});
    for (const QVariantList &r : rows) {
        TDueReminder d{text(r.value(0)), text(r.value(1)), r.value(2).toDateTime(), r.value(3).toDateTime()};
        // The occurrence the reminder announces: the first at or after it.
        const auto at = OccurrenceStarts(text(r.value(4)), d.start, d.remindAt, d.remindAt.addYears(100), 1);
        if (!at.isEmpty()) d.start = at.first();
        out << d;
    }
    return out;
}

void DismissReminder(TDM &dm, const QString &eventId, const QString &userId, const QDateTime &now) {
    kv::db::runInTransaction(dataFile(dm), [&] {
        const auto rows = dataFile(dm).rows(
            QStringLiteral("SELECT E.FSTART, E.RRULE, E.REMPOPMIN FROM REMINDERS M JOIN EVENTS E ON E.EVENTID = M.LOCALID "
                           "WHERE M.LOCALID = ? AND M.TRANSTYPE = 'event' AND M.REMTYPE = 'popup' AND M.USERID = ?"),
            {eventId, userId.trimmed()});
        // Without this user's popup row, nothing changes.
        if (rows.isEmpty()) return;
        const QDateTime start = rows.first().value(0).toDateTime();
        const QString rrule = text(rows.first().value(1)).trimmed();
        const int minutes = rows.first().value(2).toInt();
        const auto next = rrule.isEmpty() ? QVector<QDateTime>{}
                                          : OccurrenceStarts(rrule, start, now.addSecs(60LL * minutes + 1), now.addYears(100), 1);
        if (!next.isEmpty()) {
            dataFile(dm).execute(QStringLiteral("UPDATE REMINDERS SET REMDATE = ? WHERE LOCALID = ? AND TRANSTYPE = 'event' "
                                                  "AND REMTYPE = 'popup'"),
                                   {next.first().addSecs(-60LL * minutes), eventId});
            return;
        }
        // Reached for a one-off event, or for a series with no start left in 100 years.
        dataFile(dm).execute(
            QStringLiteral("DELETE FROM REMINDERS WHERE LOCALID = ? AND TRANSTYPE = 'event' AND REMTYPE = 'popup'"), {eventId});
        // unstamped: a reminder shown on this computer
        dataFile(dm).execute(QStringLiteral("UPDATE EVENTS SET REMPOPUP = 0 WHERE EVENTID = ?"), {eventId});
    });
}

// minutes below 1 count as 1. The single UPDATE, run with retries, touches only this user's row,
// and nothing happens without one.
void SnoozeReminder(TDM &dm, const QString &eventId, const QString &userId, const QDateTime &now, int minutes) {
    dataFile(dm).executeRetrying(
        QStringLiteral("UPDATE REMINDERS SET REMDATE = ? WHERE LOCALID = ? AND TRANSTYPE = 'event' AND REMTYPE = 'popup' "
                       "AND USERID = ?"),
        {now.addSecs(60LL * std::max(1, minutes)), eventId, userId.trimmed()});
}

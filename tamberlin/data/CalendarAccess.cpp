/*
 * Decides whether a user may see or change a calendar or an event by reading his USERS row and the
 * RESOURCE or EVENTS row, then applying pure predicates to those values. OwnsCalendar and
 * SubscribesTo are the base tests; the see and change rules for calendars and events are built
 * from them. EventAccess and CalendarAccess combine the reads with the predicates into Missing,
 * Allowed or Refused.
 */
#include "data/CalendarAccess.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"

// The order must match the indices 0 to 7 that CalendarRowOf reads.
const QString CalendarRowColumns = QStringLiteral("CALID, RESNAME, RESCOLOR, USERID, URL, ACTIVE, PUBLIC, ALLOWMODS");

namespace {

// A blank id owns nothing, so a user without an id never matches a calendar or event whose USERID
// is blank.
bool owns(const TCalendarUser &u, const QString &userid) { return !u.id.isEmpty() && userid.trimmed() == u.id; }

} // namespace

TCalendarUser ReadCalendarUser(TDM &dm, const QString &UserID) {
    TCalendarUser u;
    u.id = UserID.trimmed();
    // A blank UserID skips the query, and SUBSCRIBED stays empty, so SubscribesTo is false for
    // every calendar.
    if (u.id.isEmpty()) return u;
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT FIRST 1 SUBSCRIBED FROM USERS WHERE USERID = ? AND " KV_LIVE_ROWS), {u.id});
    if (!rows.isEmpty()) u.subscribed = rows.first().value(0).toString();
    return u;
}

TCalendarRow CalendarRowOf(const QVariantList &r) {
    TCalendarRow c;
    c.calid = r.value(0).toString().trimmed();
    c.name = r.value(1).toString();
    c.color = r.value(2).toString().trimmed();
    c.userid = r.value(3).toString().trimmed();
    c.url = r.value(4).toString().trimmed();
    c.active = r.value(5).toInt();
    c.isPublic = r.value(6).toInt();
    c.allowMods = r.value(7).toInt();
    return c;
}

std::optional<TCalendarRow> ReadCalendarRow(TDM &dm, const QString &calid) {
    const QString id = calid.trimmed();
    if (id.isEmpty()) return std::nullopt;
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT FIRST 1 ") + CalendarRowColumns + QStringLiteral(" FROM RESOURCE WHERE CALID = ?"), {id});
    if (rows.isEmpty()) return std::nullopt;
    return CalendarRowOf(rows.first());
}

bool OwnsCalendar(const TCalendarUser &u, const TCalendarRow &c) { return owns(u, c.userid); }

bool SubscribesTo(const TCalendarUser &u, const TCalendarRow &c) {
    // The non-empty calid test is needed because QString::contains of an empty string is true,
    // which would count a blank CALID as subscribed.
    return !u.id.isEmpty() && !owns(u, c.userid) && c.isPublic == 1 && !c.calid.isEmpty() && u.subscribed.contains(c.calid);
}

bool SeesCalendar(const TCalendarUser &u, const TCalendarRow &c) {
    // A public web calendar is seen through this third branch but is absent from SeesEventsOf, so
    // its events stay hidden.
    return OwnsCalendar(u, c) || SubscribesTo(u, c) ||
           (!u.id.isEmpty() && !owns(u, c.userid) && c.isPublic == 1 && !c.url.isEmpty());
}

bool SeesEventsOf(const TCalendarUser &u, const TCalendarRow &c) { return OwnsCalendar(u, c) || SubscribesTo(u, c); }

bool ChangesEventsOf(const TCalendarUser &u, const TCalendarRow &c) {
    return OwnsCalendar(u, c) || (SubscribesTo(u, c) && c.allowMods == 1);
}

bool SeesEvent(const TCalendarUser &u, const QString &eventUserID, const std::optional<TCalendarRow> &calendar) {
    return owns(u, eventUserID) || (calendar && SeesEventsOf(u, *calendar));
}

bool ChangesEvent(const TCalendarUser &u, const QString &eventUserID, const std::optional<TCalendarRow> &calendar) {
    return owns(u, eventUserID) || (calendar && ChangesEventsOf(u, *calendar));
}

TRowAccess EventAccess(TDM &dm, const QString &eventId, const QString &UserID, TCalendarRight right) {
    if (eventId.isEmpty()) return TRowAccess::Missing;
    const auto rows =
        dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 USERID, CALID FROM EVENTS WHERE EVENTID = ?"), {eventId});
    if (rows.isEmpty()) return TRowAccess::Missing;
    const TCalendarUser u = ReadCalendarUser(dm, UserID);
    const QString owner = rows.first().value(0).toString();
    // When the user owns the event, ownership already decides and the calendar is not read. An
    // event whose calendar is gone gets nullopt, so only its owner passes.
    const auto calendar = owns(u, owner) ? std::nullopt : ReadCalendarRow(dm, rows.first().value(1).toString());
    const bool ok = right == TCalendarRight::See ? SeesEvent(u, owner, calendar) : ChangesEvent(u, owner, calendar);
    return ok ? TRowAccess::Allowed : TRowAccess::Refused;
}

TRowAccess CalendarAccess(TDM &dm, const QString &calid, const QString &UserID, TCalendarRight right) {
    const auto calendar = ReadCalendarRow(dm, calid);
    // Missing is answered before the user is read, so an unknown calendar gives the same answer to
    // every caller.
    if (!calendar) return TRowAccess::Missing;
    const TCalendarUser u = ReadCalendarUser(dm, UserID);
    // Change is the owner's alone; ALLOWMODS covers a calendar's events, not the calendar itself.
    const bool ok = right == TCalendarRight::See ? SeesCalendar(u, *calendar) : OwnsCalendar(u, *calendar);
    return ok ? TRowAccess::Allowed : TRowAccess::Refused;
}

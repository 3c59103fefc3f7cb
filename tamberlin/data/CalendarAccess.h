#pragma once
// Who may see and change a calendar (a RESOURCE row) and an event (an EVENTS
// row): the one rule of the calendar pages and methods, the event feed, the
// record dialogs and their deletes.
//
// A user owns the calendars whose USERID is his. Another user's calendar he
// subscribes to when it is public (PUBLIC 1) and its CALID occurs in his
// USERS.SUBSCRIBED; he sees it then, and also when it is public with a URL (a
// web calendar). He sees a calendar's events when it is his or one he
// subscribes to, and changes them when it is his or one he subscribes to whose
// owner allows changes (ALLOWMODS 1). An event that is his own (EVENTS.USERID)
// he sees and changes wherever it lies. Only the owner changes or deletes a
// calendar; seeing one lets him show or hide it (ACTIVE). The data file's
// administrator has no further right here: a calendar that is not public is
// its owner's alone. An empty or unknown UserID owns and sees nothing.
#include <QString>
#include <QVariantList>
#include <optional>

class TDM;

// The calling user: his trimmed USERID and SUBSCRIBED text (empty for a user
// without a live row).
struct TCalendarUser {
    QString id;
    QString subscribed;
};
TCalendarUser ReadCalendarUser(TDM &dm, const QString &UserID);

struct TCalendarRow {
    QString calid, name, color, userid, url; // trimmed but the name
    int active = 0, isPublic = 0, allowMods = 0;
};
// The RESOURCE columns CalendarRowOf reads, in its order.
extern const QString CalendarRowColumns;
TCalendarRow CalendarRowOf(const QVariantList &values);
// The calendar whose CALID is calid (trimmed); none for a blank calid.
std::optional<TCalendarRow> ReadCalendarRow(TDM &dm, const QString &calid);

bool OwnsCalendar(const TCalendarUser &u, const TCalendarRow &c);
// Another user's public calendar whose CALID occurs in the user's SUBSCRIBED.
bool SubscribesTo(const TCalendarUser &u, const TCalendarRow &c);
// His own, one he subscribes to, or another user's public web calendar.
bool SeesCalendar(const TCalendarUser &u, const TCalendarRow &c);
bool SeesEventsOf(const TCalendarUser &u, const TCalendarRow &c);
bool ChangesEventsOf(const TCalendarUser &u, const TCalendarRow &c);
// An event owned by eventUserID that lies in calendar (none: a calendar that
// is not there): his own, or one of a calendar whose events he sees/changes.
bool SeesEvent(const TCalendarUser &u, const QString &eventUserID, const std::optional<TCalendarRow> &calendar);
bool ChangesEvent(const TCalendarUser &u, const QString &eventUserID, const std::optional<TCalendarRow> &calendar);

// What a caller asks of a row, and what the rule answers for a row by key.
enum class TCalendarRight { See, Change };
enum class TRowAccess { Missing, Allowed, Refused };
// The event whose EVENTID is eventId.
TRowAccess EventAccess(TDM &dm, const QString &eventId, const QString &UserID, TCalendarRight right);
// The calendar whose CALID is calid: See as SeesCalendar, Change its owner only.
TRowAccess CalendarAccess(TDM &dm, const QString &calid, const QString &UserID, TCalendarRight right);

#pragma once
// The calendar events of a data file as the desktop program reads and writes
// them: the same EVENTS columns the web's feed reads (EVENTID, FSTART, FINISH,
// ALLDAY, CALID of a RESOURCE, MESS, USERID), times as local wall time, the
// recurrence as an RFC 5545 rule in RRULE (EventRecurrence.h), the popup
// reminder in REMPOPUP/REMPOPMIN with its REMINDERS row. Who may see and
// change an event is CalendarAccess.h's rule, for the given user.
#include "Money.h"
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <optional>

class TDM;

struct TCalendarEvent {
    QString id;    // EVENTID; empty for an event not stored yet
    QString calid; // its calendar (RESOURCE.CALID)
    int resId = 0; // that calendar's RESID, kept beside
    QString caption, location, message;
    QDateTime start, finish;
    bool allDay = false;
    bool reminder = false;    // REMPOPUP 1
    int reminderMinutes = 15; // REMPOPMIN
    QString rrule;            // empty: once
    QString userId;           // its owner
    int state = 0;
    int labelColor = 0xFFFFFF;
    bool completed = false;
    // The transaction fields a reminder may carry.
    QString catid, num, payee;
    kv::Money amount;
    bool operator==(const TCalendarEvent &) const = default;
};

// One occurrence of an event: its own start and end (the event's length).
struct TEventOccurrence {
    TCalendarEvent event;
    QDateTime start, finish;
};

// The occurrences whose time overlaps [from, to] (EventRecurrence.h's
// OverlappingStarts: one that began before from and ends after it counts) of
// the events the user sees, whose calendar is active (or that lie in none), in
// the order of start, then ID. Each occurrence's finish is its EventEnd.
QVector<TEventOccurrence> ReadEventOccurrences(TDM &dm, const QString &userId, const QDateTime &from,
                                               const QDateTime &to);
// The rows of EVENTS E that may overlap [from, to], for every reader of a
// range of events: the SQL condition (with ? parameters) and its values. Rows
// it answers are then expanded by OverlappingStarts.
QString EventsInRangeCondition();
QVariantList EventsInRangeParams(const QDateTime &from, const QDateTime &to);

// A mark of the calendars' rows as they stand (EVENTS and RESOURCE): it
// differs after any row was added, changed or removed, by any program.
QString CalendarRowsMark(TDM &dm);

// The event with this ID when the user sees it.
std::optional<TCalendarEvent> ReadCalendarEvent(TDM &dm, const QString &eventId, const QString &userId);

enum class TEventSave { Saved, Refused, Missing };
// Stores the event for the user: a new one (empty id) gets a new EVENTID, the
// user as its owner and, without a calendar, the user's calendar
// (UserCalendar); an existing one is written only when the user may change
// it and its new calendar is one whose events he changes. The popup reminder
// row follows in the same transaction. id is set for a new event.
TEventSave SaveCalendarEvent(TDM &dm, TCalendarEvent &event, const QString &userId);
// Deletes the event and its reminders when the user may change it.
TEventSave DeleteCalendarEvent(TDM &dm, const QString &eventId, const QString &userId);

// The user's own calendar for new events: his first active one kept in the
// data file (no URL), else his first such calendar, else a new active one
// named "Calendar". Empty for an empty userId.
QString UserCalendar(TDM &dm, const QString &userId);

// A popup reminder that is due: its event's occurrence that it announces.
struct TDueReminder {
    QString eventId;
    QString caption;
    QDateTime remindAt, start;
};
// The user's popup reminders of events due at now (REMINDERS.REMDATE <= now),
// oldest first.
QVector<TDueReminder> DueReminders(TDM &dm, const QString &userId, const QDateTime &now);
// Dismiss: a recurring event is reminded of its next occurrence after now,
// any other event's reminder row is removed and REMPOPUP cleared.
void DismissReminder(TDM &dm, const QString &eventId, const QString &userId, const QDateTime &now);
// Snooze: reminded again at now + minutes.
void SnoozeReminder(TDM &dm, const QString &eventId, const QString &userId, const QDateTime &now, int minutes);

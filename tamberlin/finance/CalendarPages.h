#pragma once
// The calendar of the browser interface: the calendar list page with its
// three sections, the active flag of a calendar, the event feed of the
// calendar widget, the event sources of web calendars, the widget's options,
// the draggable sample blocks, the subscription table, the dashboard badges
// and the drag, drop, resize and delete of an event.
//
// Who may see and change which calendar and event: CalendarAccess.h.
//
// Texts go out escaped for where they land: HTML text and attributes, JS
// strings inside handlers, URLs, and JSON strings that may stand inside a
// script. Every request value is bound as a SQL parameter.
#include <QDateTime>
#include <QString>

class TDM;

// The calendar list page (head, "My Calendars", "Corvenhall Calendars",
// "Google Calendars", foot), lines joined by CR LF. Changes nothing.
QString GetCalendarsPage(TDM &dm, const QString &Skin, const QString &Language, const QString &Users,
                         const QString &UserID);
// Flips RESOURCE.ACTIVE of the calendar Calid (1 -> 0, anything else -> 1)
// and answers the calendar list page. A calendar the user may not toggle, or
// none, changes nothing and answers CalendarRefusedText.
QString ToggleCalendarActive(TDM &dm, const QString &Calid, const QString &Skin, const QString &Language,
                             const QString &Users, const QString &UserID);
extern const QString CalendarRefusedText;

// The event array of the widget: "[", the events of the user's own active
// calendars, then those of the public active calendars of others he
// subscribed to, each starting inside [start, end] (both included), "]" CR.
// A recurring event (EVENTS.RRULE, EventRecurrence.h) is written once per
// occurrence in the range, under its one EventsID.
// calStart and calEnd are seconds since 1970-01-01 (no time-zone shift); an
// empty calStart gives today -/+ 3000 days. A value that is not a whole
// number raises std::invalid_argument. Changes nothing.
QString GetEventsJSON(TDM &dm, const QString &calStart, const QString &calEnd, const QString &UserID);
QString GetEventSources(TDM &dm, const QString &calStart, const QString &calEnd, const QString &UserID);
// The range GetEventsJSON reads.
struct TEventRange {
    QDateTime Start, End;
};
TEventRange EventRange(const QString &calStart, const QString &calEnd);

// The event sources of the user's active web calendars, one object literal
// each (ending "},"), for a script; empty when there is none.
QString GetGoogleEventSources(TDM &dm, const QString &UserID);
// Stores the default calendar settings in the user's row when its CALMINHRS
// is empty, and answers the fixed widget options text.
QString GetCalendarSettings(TDM &dm, const QString &UserID);
extern const QString CalendarOptionsText;
QString GetDraggableEvents();
QString GetDraggableContacts();
// The table of other users' public calendars with a check box each, checked
// when the user subscribed to it.
QString GetSubscribeCalendarsTable(TDM &dm, const QString &UserID);

// The dashboard badges: events count "|" "0|" tasks count "|" event items "|"
// "|" task items; the items are the ten latest events (FSTART) and tasks
// (DUEDATE) of the user.
QString GetBadgesText(TDM &dm, const QString &UserID);
// Moves, resizes, adds or deletes an event for the widget (Action "Delete",
// "Resized" or anything else); answers the key and "|Added", "|Modified" or
// "|Deleted", or CalendarEventRefusedText for an event the user may not
// change. dayDelta and minuteDelta must be whole numbers
// (std::invalid_argument otherwise). All its writes land together.
QString UpdateCalendarEvent(TDM &dm, const QString &id, const QString &title, const QString &dayDelta,
                            const QString &minuteDelta, const QString &Action, const QString &UserID);
extern const QString CalendarEventRefusedText;

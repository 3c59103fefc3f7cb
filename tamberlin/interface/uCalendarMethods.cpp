// The calendar methods of the browser interface: the calendar list and its
// active flags, the event feed and event sources, the widget's options, the
// draggable blocks, the subscription table, the dashboard badges and the
// drag, drop, resize and delete of an event. Each runs its worker
// (CalendarPages.h) inside the per-call frame.
#include "finance/CalendarPages.h"
#include "data/Datamod.h"
#include "interface/uInterface.h"

namespace {

// Each worker hands its arguments to one CalendarPages.h function inside call.Framed and answers
// with that function's text. The lambda captures the arguments by reference, and Framed calls it
// before the worker returns, because Framed returns the lambda's result.
QString doLoadEventsSources(TMethodCall &c, const TLoadEventsSourcesArgs &a) {
    return c.Framed([&](TDM &dm) { return GetEventSources(dm, a.calStart, a.calEnd, a.UserID); });
}

// The draggable blocks are built without the data module: the lambda ignores dm, so this answer
// does not depend on the session's data file even though it still goes through the frame.
QString doLoadDraggableEvents(TMethodCall &c, const TLoadDraggableEventsArgs &) {
    return c.Framed([](TDM &) { return GetDraggableEvents(); });
}

// Like the draggable events, the draggable contacts take neither the data module nor any argument
// of the call.
QString doLoadDraggableContacts(TMethodCall &c, const TLoadDraggableContactsArgs &) {
    return c.Framed([](TDM &) { return GetDraggableContacts(); });
}

QString doLoadCalendarSettings(TMethodCall &c, const TLoadCalendarSettingsArgs &a) {
    return c.Framed([&](TDM &dm) { return GetCalendarSettings(dm, a.UserID); });
}

QString doGetGoogleCalendars(TMethodCall &c, const TGetGoogleCalendarsArgs &a) {
    return c.Framed([&](TDM &dm) { return GetGoogleEventSources(dm, a.UserID); });
}

QString doGetBadges(TMethodCall &c, const TGetBadgesArgs &a) {
    return c.Framed([&](TDM &dm) { return GetBadgesText(dm, a.UserID); });
}

// The second argument of GetCalendarsPage is always passed empty here. Only Skin, Users and UserID
// come from the call.
QString doGetCalendars(TMethodCall &c, const TGetCalendarsArgs &a) {
    return c.Framed([&](TDM &dm) { return GetCalendarsPage(dm, a.Skin, QString(), a.Users, a.UserID); });
}

QString doLoadJSONEventsData(TMethodCall &c, const TLoadJSONEventsDataArgs &a) {
    return c.Framed([&](TDM &dm) { return GetEventsJSON(dm, a.calStart, a.calEnd, a.UserID); });
}

// The drag, drop, resize and delete of an event all come through here. The id, title, day and
// minute deltas and Action are passed on as received, and UpdateCalendarEvent decides what they
// mean.
QString doUpdateCalendar(TMethodCall &c, const TUpdateCalendarArgs &a) {
    return c.Framed([&](TDM &dm) {
        return UpdateCalendarEvent(dm, a.id, a.title, a.dayDelta, a.minuteDelta, a.Action, a.UserID);
    });
}

QString doSetCalendarActive(TMethodCall &c, const TSetCalendarActiveArgs &a) {
    return c.Framed([&](TDM &dm) { return ToggleCalendarActive(dm, a.Calid, a.Skin, a.Language, a.Users, a.UserID); });
}

QString doGetSubscribeCalendars(TMethodCall &c, const TGetSubscribeCalendarsArgs &a) {
    return c.Framed([&](TDM &dm) { return GetSubscribeCalendarsTable(dm, a.UserID); });
}

} // namespace

// There is one Bind per argument type, and the type of the arguments chooses which worker answers
// the call.
void RegisterCalendarMethods(TMethodBinder &b) {
    b.Bind<TLoadEventsSourcesArgs>(doLoadEventsSources);
    b.Bind<TLoadDraggableEventsArgs>(doLoadDraggableEvents);
    b.Bind<TLoadDraggableContactsArgs>(doLoadDraggableContacts);
    b.Bind<TLoadCalendarSettingsArgs>(doLoadCalendarSettings);
    b.Bind<TGetGoogleCalendarsArgs>(doGetGoogleCalendars);
    b.Bind<TGetBadgesArgs>(doGetBadges);
    b.Bind<TGetCalendarsArgs>(doGetCalendars);
    b.Bind<TLoadJSONEventsDataArgs>(doLoadJSONEventsData);
    b.Bind<TUpdateCalendarArgs>(doUpdateCalendar);
    b.Bind<TSetCalendarActiveArgs>(doSetCalendarActive);
    b.Bind<TGetSubscribeCalendarsArgs>(doGetSubscribeCalendars);
}

// The desktop calendars: the time rounding of a drop, the event and
// recurrence editors, the calendars of the Home page and the "Reminders"
// page over the demo data file, the drop of a register row and the
// reminders after start-up.
#include "desktop/dialogs/events/EventEditor.h"
#include "desktop/dialogs/events/RecurrenceEditor.h"
#include "desktop/pages/calendar/CalendarTimes.h"
#include "desktop/pages/calendar/EventModel.h"
#include "desktop/pages/calendar/ReminderPoller.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/pages/calendar/SchedulePage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/DateBox.h"
#include "desktop/widgets/RegisterMime.h"

#include "MainFormFixture.h"

#include "Clock.h"
#include "FieldValue.h"
#include "data/Funcs.h"

#include <QElapsedTimer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

using namespace kv::desktop;
using namespace kv::desktop::test;

namespace {

// Parses only the fixed "yyyy-MM-dd HH:mm:ss.zzz" form, so every expected time in these tests is
// written with milliseconds; text in any other form gives an invalid QDateTime, and the comparison
// that uses it fails.
QDateTime at(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Sets every field so that a round trip through the editor checks each one. Start and finish are
// off the quarter hours (10:14 to 11:47), the message holds a CR LF pair, and 2026-03-05 is a
// Thursday, which matches BYDAY=TH.
TCalendarEvent timedEvent() {
    TCalendarEvent e;
    e.id = QStringLiteral("E1");
    e.calid = QStringLiteral("C1");
    e.caption = QStringLiteral("Dentist");
    e.start = at("2026-03-05 10:14:00.000");
    e.finish = at("2026-03-05 11:47:00.000");
    e.reminderMinutes = 45;
    e.message = QStringLiteral("bring\r\nthe card");
    e.rrule = QStringLiteral("FREQ=WEEKLY;INTERVAL=1;BYDAY=TH");
    e.catid = QStringLiteral("CAT1");
    e.num = QStringLiteral("101");
    e.payee = QStringLiteral("Dr. Who");
    e.amount = *kv::Money::parse(QStringLiteral("-120.55"));
    e.state = 1;
    return e;
}

// Collects the tab captions in order, so a calendar's whole set of tabs is compared against one
// list.
QStringList tabTexts(const QTabBar *bar) {
    QStringList out;
    for (int i = 0; i < bar->count(); ++i) out << bar->tabText(i);
    return out;
}

} // namespace

// Each row pairs a dropped moment with the start it must give, and the finish is 30 minutes later.
// In the rows, a drop in the last minute before a half hour or hour moves up to it, even across a
// day or a year (23:59:30 gives 00:00 of the next day). Other drops keep their minute: 10:14:40
// gives 10:14 to 10:44.
TEST(CalendarTimes, DropsAndRoundingFollowTheCalendarsRule) {
    const struct {
        const char *dropped, *start, *finish;
    } drops[] = {
        {"2026-03-05 10:14:40.000", "2026-03-05 10:14:00.000", "2026-03-05 10:44:00.000"},
        {"2026-03-05 10:29:10.000", "2026-03-05 10:30:00.000", "2026-03-05 11:00:00.000"},
        {"2026-03-05 10:59:10.000", "2026-03-05 11:00:00.000", "2026-03-05 11:30:00.000"},
        {"2026-03-05 23:59:30.000", "2026-03-06 00:00:00.000", "2026-03-06 00:30:00.000"},
        // The added 0.00001 day carries a time just before a minute into it.
        {"2026-03-05 10:28:59.500", "2026-03-05 10:30:00.000", "2026-03-05 11:00:00.000"},
        {"2026-12-31 23:59:00.000", "2027-01-01 00:00:00.000", "2027-01-01 00:30:00.000"},
    };
    // The dropped text is streamed into each failure, so a failing row names itself.
    for (const auto &d : drops) {
        const TDropTimes t = DropTimes(at(d.dropped));
        EXPECT_EQ(t.Start, at(d.start)) << d.dropped;
        EXPECT_EQ(t.Finish, at(d.finish)) << d.dropped;
    }
    // Called on its own, RoundStart keeps these minutes and only drops the seconds: 10:30:59.999
    // gives 10:30, and 10:58:59 stays at 10:58 rather than moving to 11:00.
    EXPECT_EQ(RoundStart(at("2026-03-05 10:30:59.999")), at("2026-03-05 10:30:00.000"));
    EXPECT_EQ(RoundStart(at("2026-03-05 10:58:59.000")), at("2026-03-05 10:58:00.000"));
}

// Building the editor from an event and reading Event() back must give an equal event. This is
// checked for the full timed event, for an all-day one with a reminder, and for one that starts at
// 23:15:20 and runs past midnight with a 7-minute reminder.
TEST(EventEditor, AnEventLeavesTheEditorAsItCameIn) {
    // A timed event without reminder, and an all-day one with a reminder.
    TCalendarEvent allDay = timedEvent();
    allDay.allDay = true;
    allDay.reminder = true;
    // The all-day finish is midnight after the last covered day, so this event covers the 5th and
    // the 6th.
    allDay.start = at("2026-03-05 00:00:00.000");
    allDay.finish = at("2026-03-07 00:00:00.000");
    TCalendarEvent odd = timedEvent();
    odd.start = at("2026-03-05 23:15:20.000");
    odd.finish = at("2026-03-06 01:00:00.000");
    odd.reminderMinutes = 7;
    // The two check boxes are compared first, so a wrong flag shows by name before the whole-event
    // comparison. The start text marks which event failed.
    for (const TCalendarEvent &e : {timedEvent(), allDay, odd}) {
        TfrmEventEditor editor(e);
        EXPECT_EQ(editor.AllDay()->isChecked(), e.allDay);
        EXPECT_EQ(editor.Reminder()->isChecked(), e.reminder);
        EXPECT_EQ(editor.Event(), e) << e.start.toString().toStdString();
    }
    // Times typed are taken; the day is the date box's.
    TfrmEventEditor editor(timedEvent());
    // The new date box day applies to both times. The start is typed in 12-hour form and the end
    // in 24-hour form, and both are read.
    editor.StartDate()->setDate(QDate(2026, 3, 9));
    editor.StartTime()->setEditText(QStringLiteral("9:30 AM"));
    editor.EndTime()->setEditText(QStringLiteral("14:05"));
    // The message is typed with a bare LF and must come back with CR LF, the same line break as in
    // timedEvent's message.
    editor.Message()->setPlainText(QStringLiteral("one\ntwo"));
    const TCalendarEvent changed = editor.Event();
    EXPECT_EQ(changed.start, at("2026-03-09 09:30:00.000"));
    EXPECT_EQ(changed.finish, at("2026-03-09 14:05:00.000"));
    EXPECT_EQ(changed.message, QStringLiteral("one\r\ntwo"));
    EXPECT_FALSE(changed.allDay);
}

TEST(EventEditor, EmptySubjectIsRefusedAndTheRecurrenceEditorSetsTheRule) {
    // While scoped is alive, the message texts the editor raises are read back through
    // boxes.Messages().
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    TCalendarEvent e = timedEvent();
    e.rrule.clear();
    TfrmEventEditor editor(e);
    // A subject of blanks only counts as empty. OK then raises the message and result() stays 0,
    // so the dialog is not accepted.
    editor.Subject()->setEditText(QStringLiteral("   "));
    editor.OkButton()->click();
    EXPECT_EQ(boxes.Messages(), QStringList{QStringLiteral("Subject may not be empty.")});
    EXPECT_EQ(editor.result(), 0);
    // With the rule cleared, the label reads "Does not recur" before the recurrence editor is
    // opened.
    EXPECT_EQ(editor.RecurrenceText()->text(), QStringLiteral("Does not recur"));

    // Weekly on Monday and Thursday, ten times.
    editor.ExecRecurrence = [](TfrmRecurrenceEditor &r) {
        EXPECT_TRUE(r.Pattern(TRecurrence::Freq::Weekly)->isChecked());
        EXPECT_TRUE(r.Day(4)->isChecked()); // the start's day
        EXPECT_TRUE(r.EventTimeBox()->isHidden());
        for (QGroupBox *box : r.findChildren<QGroupBox *>()) EXPECT_TRUE(box->title().isEmpty());
        // Adding Monday (day 1) and "end after" 10 must give BYDAY=MO,TH;COUNT=10, with the days
        // listed Monday first.
        r.Day(1)->setChecked(true);
        r.EndAfter()->setChecked(true);
        r.Occurrences()->setValue(10);
        return int(QDialog::Accepted);
    };
    editor.RecurrenceButton()->click();
    EXPECT_EQ(editor.Event().rrule, QStringLiteral("FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TH;COUNT=10"));
    // "Remove Recurrence" takes it away again.
    editor.ExecRecurrence = [](TfrmRecurrenceEditor &r) {
        // The remove button's own handler leaves the dialog's result, and that result is passed on
        // unchanged; afterwards the event's rule must be empty.
        r.findChild<QPushButton *>(QStringLiteral("btnRemove"))->click();
        return r.result();
    };
    editor.RecurrenceButton()->click();
    EXPECT_TRUE(editor.Event().rrule.isEmpty());
    // A real subject again, so OK now passes the check and the dialog is accepted.
    editor.Subject()->setEditText(QStringLiteral("Dentist"));
    editor.OkButton()->click();
    EXPECT_EQ(editor.result(), int(QDialog::Accepted));
}

// An end before the start is refused (the editor stays open), unless its
// date is after the start's; the end date moves with the start date.
TEST(EventEditor, AnEndBeforeTheStartIsRefusedUnlessItsDateIsLater) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    TCalendarEvent e = timedEvent();
    e.rrule.clear();
    e.start = at("2026-12-15 18:13:00.000");
    e.finish = at("2026-12-15 19:00:00.000");
    // The editor opens with the end date equal to the start date, the 15th, because both times
    // fall on that day.
    TfrmEventEditor editor(e);
    EXPECT_EQ(editor.EndDate()->date(), QDate(2026, 12, 15));
    // An end of 17:00 on the start day lies before 18:13, so OK is refused with one message and
    // result() 0.
    editor.EndTime()->setEditText(QStringLiteral("5:00 PM"));
    editor.OkButton()->click();
    ASSERT_EQ(boxes.Messages().size(), 1);
    EXPECT_TRUE(boxes.Messages()[0].contains(QStringLiteral("end before it starts"))) << boxes.Messages()[0].toStdString();
    EXPECT_EQ(editor.result(), 0);
    // The same 17:00 on the 16th is after the start. OK is then accepted and raises no second
    // message.
    editor.EndDate()->setDate(QDate(2026, 12, 16));
    editor.OkButton()->click();
    EXPECT_EQ(editor.result(), int(QDialog::Accepted));
    EXPECT_EQ(boxes.Messages().size(), 1);
    EXPECT_EQ(editor.Event().start, at("2026-12-15 18:13:00.000"));
    EXPECT_EQ(editor.Event().finish, at("2026-12-16 17:00:00.000"));
    // Moving the start date three days keeps the end a day after it.
    editor.StartDate()->setDate(QDate(2026, 12, 18));
    EXPECT_EQ(editor.Event().finish, at("2026-12-19 17:00:00.000"));

    // All day: an end date before the start date is refused too.
    TCalendarEvent day = e;
    day.allDay = true;
    day.start = at("2026-12-15 00:00:00.000");
    day.finish = at("2026-12-17 00:00:00.000");
    TfrmEventEditor allDay(day);
    EXPECT_EQ(allDay.EndDate()->date(), QDate(2026, 12, 16)); // the last day it covers
    // The 14th lies before the start date of the 15th.
    allDay.EndDate()->setDate(QDate(2026, 12, 14));
    allDay.OkButton()->click();
    EXPECT_EQ(allDay.result(), 0);
    EXPECT_EQ(boxes.Messages().size(), 2);
}

namespace {

// Each test starts a main form over the demo data. TearDown resets the clock because one test
// fixes it, and a fixed time left in place would leak into the later tests.
class CalendarWindow : public MainFormTest {
protected:
    void TearDown() override { kv::Clock::reset(); }
    // The id is trimmed, and so is every USERID it is compared with, so padding in the stored
    // value does not break the comparison.
    QString adminId() { return userValue(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'admin'")).toString().trimmed(); }
    int eventCount() { return userValue(QStringLiteral("SELECT COUNT(*) FROM EVENTS")).toInt(); }
    // The static_cast is unchecked, so the page named "TabSchedule" must be a TSchedulePage.
    TScheduler *schedule(TMainForm &f) { return static_cast<TSchedulePage *>(f.Page(QStringLiteral("TabSchedule")))->Calendar(); }
    // The "Reminders" page made the active one, and its calendar.
    TScheduler *openSchedule(TMainForm &f) {
        // Queued events run before the calendar is handed back, so the page is shown and laid out
        // when a test first uses it.
        f.SetActivePage(QStringLiteral("TabSchedule"));
        QApplication::processEvents();
        return schedule(f);
    }
    // A live register row of the demo file.
    TRegisterRowRef registerRow() {
        // Reads through a separate connection to the demo file. It takes the lowest TRANS_ID among
        // rows that have a payee and a nonzero amount and are not deleted. If no row matches,
        // QList::value yields empty QVariants and so an empty TransID, which the drop test asserts
        // against.
        auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        const auto r = c->rows(QStringLiteral("SELECT FIRST 1 TRANS_ID, ACCOUNTID FROM PERSONAL WHERE PAYEE > '' AND "
                                              "AMOUNT <> 0 AND (DELETED IS NULL OR DELETED = 0) ORDER BY TRANS_ID"));
        return {r.value(0).value(0).toString(), r.value(0).value(1).toString()};
    }
};

} // namespace

TEST_F(CalendarWindow, HomeAndRemindersPagesShowTheEventsOfOneModel) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    auto *home = static_cast<THomePage *>(form->Page(QStringLiteral("TabHome")));
    EXPECT_EQ(home->RemindersBox()->title(), QStringLiteral("Reminders"));
    // The Home calendar has four tabs and no "Day" tab, and it opens on the week. The Reminders
    // page's calendar has five tabs.
    EXPECT_EQ(tabTexts(home->Calendar()->Tabs()), (QStringList{"Week", "Month", "Year", "List"}));
    EXPECT_EQ(home->Calendar()->View()->Kind(), TViewKind::Week);
    // The navigation's "Reminders" group opens the calendar page.
    form->NavBar()->SetGroupVisible(QStringLiteral("dxNavBar1GroupCalendar"), true);
    form->NavBar()->SetActiveGroup(form->NavBar()->IndexOf(QStringLiteral("dxNavBar1GroupCalendar")));
    EXPECT_EQ(form->ActivePage()->objectName(), QStringLiteral("TabSchedule"));
    TScheduler *s = schedule(*form);
    EXPECT_EQ(tabTexts(s->Tabs()), (QStringList{"Day", "Week", "Month", "Year", "List"}));
    form->NavBar()->SetActiveGroup(0);
    EXPECT_EQ(form->ActivePage()->objectName(), QStringLiteral("TabHome"));

    // A timed event and a weekly one, saved through the model: both
    // calendars show them at once.
    const QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek());
    TCalendarEvent once;
    once.caption = QStringLiteral("Dentist");
    // The Dentist event is on this week's Wednesday. The weekly series starts ten weeks back on a
    // Monday, so it appears this week only through its rule.
    once.start = QDateTime(monday.addDays(2), QTime(10, 15));
    once.finish = QDateTime(monday.addDays(2), QTime(11, 0));
    TCalendarEvent weekly;
    weekly.caption = QStringLiteral("Standup");
    weekly.start = QDateTime(monday.addDays(-70), QTime(9, 0));
    weekly.finish = QDateTime(monday.addDays(-70), QTime(9, 15));
    weekly.rrule = QStringLiteral("FREQ=WEEKLY;INTERVAL=1;BYDAY=MO");
    ASSERT_EQ(form->Events().Save(once), TEventSave::Saved);
    ASSERT_EQ(form->Events().Save(weekly), TEventSave::Saved);
    // once.id is used as Save left it, and it finds a row owned by the admin user.
    EXPECT_EQ(userValue("SELECT USERID FROM EVENTS WHERE EVENTID = '" + once.id + "'").toString().trimmed(), adminId());

    // Only occurrences that the view gave a non-empty rectangle are listed, each as caption@MM-dd
    // of its start.
    auto captions = [](const TCalendarView *v) {
        QStringList out;
        for (int i = 0; i < v->Shown().size(); ++i)
            if (!v->OccurrenceRect(i).isEmpty()) out << v->Shown()[i].event.caption + u'@' + v->Shown()[i].start.toString("MM-dd");
        return out;
    };
    // Both calendars read the one model from form->Events(). After selecting this Monday, both
    // must list the same two occurrences in the same order.
    for (TScheduler *cal : {home->Calendar(), s}) {
        cal->ShowTab(QStringLiteral("Week"));
        cal->Navigator()->setSelectedDate(monday);
        EXPECT_EQ(captions(cal->View()), (QStringList{"Standup@" + monday.toString("MM-dd"),
                                                      "Dentist@" + monday.addDays(2).toString("MM-dd")}));
    }
    // The month view shows the weekly event on every Monday of its six weeks.
    s->ShowTab(QStringLiteral("Month"));
    // Any six-week grid that holds this Monday starts at most about five weeks earlier, and the
    // series began ten weeks earlier. So all six Mondays of the grid carry an occurrence.
    const QStringList month = captions(s->View());
    EXPECT_EQ(month.filter(QStringLiteral("Standup")).size(), 6) << month.join(u' ').toStdString();
    EXPECT_EQ(month.filter(QStringLiteral("Dentist")).size(), 1);
    s->ShowTab(QStringLiteral("List"));
    EXPECT_TRUE(captions(s->View()).contains("Dentist@" + monday.addDays(2).toString("MM-dd")));
    // Double-clicking the event opens it, and OK leaves it where it was.
    s->ShowTab(QStringLiteral("Week"));
    // The stored event is taken before the double-click. The lambda compares the editor's contents
    // with it, and the final check confirms that accepting without changes stores nothing
    // different.
    const auto before = form->Events().Event(once.id);
    int opened = 0;
    // ExecEditor stands in for the modal run. The count proves that one double-click opens exactly
    // one editor.
    s->ExecEditor = [&](TfrmEventEditor &e) {
        ++opened;
        EXPECT_EQ(e.Event(), *before);
        return int(QDialog::Accepted);
    };
    const TCalendarView *view = s->View();
    int index = -1;
    // The index of the Dentist occurrence among those shown is found by id. The weekly series has
    // its own id, so the search cannot match it.
    for (int i = 0; i < view->Shown().size(); ++i)
        if (view->Shown()[i].event.id == once.id) index = i;
    ASSERT_GE(index, 0);
    // Double-clicks at the centre of that occurrence's rectangle, the way a user would.
    QTest::mouseDClick(s->View(), Qt::LeftButton, {}, view->OccurrenceRect(index).center());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(form->Events().Event(once.id), before);
}

TEST_F(CalendarWindow, ADroppedRegisterRowIsStoredOnOkOnly) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TScheduler *s = openSchedule(*form);
    form->resize(1366, 768); // room for the week's seven columns of time slots
    s->ShowTab(QStringLiteral("Week"));
    QApplication::processEvents();
    // A narrow view lays the week out as a list, so this assertion makes sure the seven columns
    // are present before a point is mapped to a time. The width is printed if it fails.
    ASSERT_EQ(s->View()->LayoutKind(), TViewKind::Week) << s->View()->width();
    const TRegisterRowRef row = registerRow();
    ASSERT_FALSE(row.TransID.isEmpty());
    // The drop target is 10:14:40 on the second day of the shown range.
    const QDateTime slot(s->View()->RangeStart().date().addDays(1), QTime(10, 14, 40));

    // A drag enter that is refused ends the attempt with false and sends no drop. Otherwise the
    // result is whether the view accepted the drop event.
    auto drop = [&](QMimeData &mime) {
        const QPoint p = s->View()->PointOf(slot);
        QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(s->View(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(p), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(s->View(), &dropped);
        return dropped.isAccepted();
    };
    // Any other drag is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // Plain text is refused as early as the drag enter, and the helper then reports false as well.
    QDragEnterEvent foreign(s->View()->PointOf(slot), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(s->View(), &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    EXPECT_FALSE(drop(text));

    // Cancel: nothing is stored.
    TCalendarEvent offered;
    // The lambda keeps the offered event and cancels. The database must then still hold no event.
    s->ExecEditor = [&](TfrmEventEditor &e) {
        offered = e.Event();
        return int(QDialog::Rejected);
    };
    // NewRegisterRowMime hands over a new object, which unique_ptr frees. The same data serves
    // both drops.
    std::unique_ptr<QMimeData> mime(NewRegisterRowMime(row));
    EXPECT_TRUE(drop(*mime));
    // The times of the slot under the drop, by the drop rule.
    const TCalendarHit hit = s->View()->HitTest(s->View()->PointOf(slot));
    ASSERT_TRUE(hit.Valid);
    EXPECT_LE(qAbs(hit.Time.secsTo(slot)), 5 * 60);
    const TDropTimes times = DropTimes(hit.Time);
    EXPECT_EQ(offered.caption, QStringLiteral("Appointment"));
    EXPECT_EQ(offered.start, times.Start);
    EXPECT_EQ(offered.finish, times.Finish);
    EXPECT_EQ(eventCount(), 0);

    // OK: one event with the transaction's payee and amount.
    s->ExecEditor = [](TfrmEventEditor &) { return int(QDialog::Accepted); };
    EXPECT_TRUE(drop(*mime));
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    // PERSONAL is joined on the parameter and not on the event, so it adds one row per event. A
    // single result row therefore means a single stored event whose calendar has a RESOURCE row.
    const auto stored = c->rows(QStringLiteral("SELECT E.CAPTION, E.FSTART, E.FINISH, E.PAYEE, E.AMOUNT, E.ALLDAY, E.REMPOPUP, "
                                               "P.PAYEE, P.AMOUNT, E.USERID, R.ACTIVE FROM EVENTS E JOIN PERSONAL P ON "
                                               "P.TRANS_ID = ? JOIN RESOURCE R ON R.CALID = E.CALID"),
                                {row.TransID});
    ASSERT_EQ(stored.size(), 1);
    const QVariantList &r = stored.first();
    EXPECT_EQ(r.value(0).toString(), QStringLiteral("Appointment"));
    EXPECT_EQ(r.value(1).toDateTime(), times.Start);
    EXPECT_EQ(r.value(2).toDateTime(), times.Finish);
    // The stored payee and amount must equal the transaction's, with the amount compared through
    // kv::db::money. The event is not all-day, has no reminder popup, is owned by admin, and its
    // calendar's ACTIVE is 1.
    EXPECT_EQ(r.value(3).toString(), r.value(7).toString());
    EXPECT_EQ(kv::db::money(r.value(4)), kv::db::money(r.value(8)));
    EXPECT_EQ(r.value(5).toInt(), 0);
    EXPECT_EQ(r.value(6).toInt(), 0);
    EXPECT_EQ(r.value(9).toString().trimmed(), adminId());
    EXPECT_EQ(r.value(10).toInt(), 1);
}

TEST_F(CalendarWindow, AReminderDueBeforeTheStartShowsOnceAfterIt) {
    Road road;
    // The form is built by hand rather than with startedForm, so the time from show() onward can
    // be measured.
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    ASSERT_TRUE(form.FormCreate());
    TCalendarEvent e;
    e.caption = QStringLiteral("Pay the rent");
    // The event started an hour ago and has a reminder on, so its reminder is already due when the
    // poller first runs.
    e.start = kv::Clock::now().addSecs(-3600);
    e.finish = e.start.addSecs(1800);
    e.reminder = true;
    ASSERT_EQ(form.Events().Save(e), TEventSave::Saved);
    QStringList shown;
    // Show is replaced so that each reminder shown adds its caption to the list instead of opening
    // a window.
    form.Reminders()->Show = [&](const TDueReminder &r) { shown << r.caption; };
    EXPECT_FALSE(form.Reminders()->IsOn());
    QElapsedTimer sinceShow;
    sinceShow.start();
    form.show();
    QApplication::processEvents();
    // Off until 200 ms after the first show (when the show itself took less).
    if (sinceShow.elapsed() < 150) EXPECT_TRUE(shown.isEmpty());
    // Waits up to 60 seconds for the poller to switch itself on and show this reminder once.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 60000);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Pay the rent")});
    // Further polls must not show the same reminder again. After it is dismissed, a poll still
    // shows nothing, and no REMINDERS row is left for the event's id.
    form.Reminders()->Poll();
    form.Reminders()->Poll();
    EXPECT_EQ(shown.size(), 1);
    form.Reminders()->Dismiss(e.id);
    form.Reminders()->Poll();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(userValue("SELECT COUNT(*) FROM REMINDERS WHERE LOCALID = '" + e.id + "'").toInt(), 0);
}

TEST_F(CalendarWindow, TheBudgetWindowIsMadeOnceInsideTheBudgetPage) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    int made = 0;
    auto *budget = qobject_cast<TBudgetPage *>(form.Page(QStringLiteral("TabBudget")));
    ASSERT_TRUE(budget);
    // The hook counts how often the budget window is made and returns a named placeholder, which
    // is a child of the page.
    budget->MakeWindow = [&](TPageHost &, QWidget *page) {
        ++made;
        auto *w = new QWidget(page);
        w->setObjectName(QStringLiteral("frmBudget"));
        return w;
    };
    ASSERT_TRUE(form.FormCreate());
    // FormCreate alone makes no budget window. It exists only after the form has been shown.
    EXPECT_EQ(budget->Window(), nullptr);
    form.show();
    QApplication::processEvents();
    ASSERT_NE(budget->Window(), nullptr);
    EXPECT_EQ(budget->Window()->parentWidget(), budget);
    // A CheckWindowCreated call after the window exists must not make a second one.
    budget->CheckWindowCreated();
    EXPECT_EQ(made, 1);
}

// An evening event that ends the next day shows on both days in every view.
TEST_F(CalendarWindow, AnEventAcrossMidnightShowsOnEveryDayItCovers) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TScheduler *s = openSchedule(*form);
    // Gives the calendar room for its day and week layouts before anything is measured.
    s->resize(1200, 700);
    TCalendarEvent e;
    e.caption = QStringLiteral("Call bank");
    e.start = at("2026-12-15 18:13:00.000");
    e.finish = at("2026-12-16 17:00:00.000");
    ASSERT_EQ(form->Events().Save(e), TEventSave::Saved);
    // Switches the tab, selects the date and returns the rectangles of the first occurrence with
    // this event's id. An empty vector means the event is not shown there.
    auto rectsOf = [&](const QString &tab, const QDate &date) {
        s->ShowTab(tab);
        s->Navigator()->setSelectedDate(date);
        const TCalendarView *v = s->View();
        for (int i = 0; i < v->Shown().size(); ++i)
            if (v->Shown()[i].event.id == e.id) return v->OccurrenceRects(i);
        return QVector<QRect>();
    };
    EXPECT_EQ(rectsOf(QStringLiteral("Day"), QDate(2026, 12, 15)).size(), 1);
    const QVector<QRect> day16 = rectsOf(QStringLiteral("Day"), QDate(2026, 12, 16));
    ASSERT_EQ(day16.size(), 1);
    // A hit test at the centre of the piece on the 16th must find the same occurrence, so the
    // second day also responds to clicks.
    const int hit = s->View()->HitTest(day16[0].center()).Occurrence; // a double click there opens the event
    ASSERT_GE(hit, 0);
    EXPECT_EQ(s->View()->Shown()[hit].event.id, e.id);
    EXPECT_TRUE(rectsOf(QStringLiteral("Day"), QDate(2026, 12, 17)).isEmpty());
    // The week: until midnight on the 15th, from midnight to 17:00 on the 16th.
    const QVector<QRect> week = rectsOf(QStringLiteral("Week"), QDate(2026, 12, 16));
    ASSERT_EQ(week.size(), 2);
    // The piece on the 15th lies left of the piece on the 16th. The second piece starts at the
    // midnight row and ends within 2 pixels of the 17:00 row.
    EXPECT_LT(week[0].right(), week[1].left());
    EXPECT_EQ(week[1].top(), s->View()->PointOf(QDateTime(QDate(2026, 12, 16), QTime(0, 0))).y());
    EXPECT_NEAR(week[1].bottom(), s->View()->PointOf(QDateTime(QDate(2026, 12, 16), QTime(17, 0))).y(), 2);
    // The month view draws one rectangle for each covered day, while the list gives the event a
    // single entry.
    EXPECT_EQ(rectsOf(QStringLiteral("Month"), QDate(2026, 12, 16)).size(), 2);
    EXPECT_EQ(rectsOf(QStringLiteral("List"), QDate(2026, 12, 16)).size(), 1);
}

// What another program writes shows when a range is shown again, and at the
// next reminder poll in a view left open.
TEST_F(CalendarWindow, EventsWrittenByAnotherProgramShowWhenTheRangeIsShownAgain) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TScheduler *s = openSchedule(*form);
    TCalendarEvent mine;
    mine.caption = QStringLiteral("Mine");
    mine.start = at("2026-12-14 09:00:00.000");
    mine.finish = at("2026-12-14 10:00:00.000");
    // Save leaves mine with its calendar id, and the rows written by the other connection reuse
    // that id so they land in the same calendar.
    ASSERT_EQ(form->Events().Save(mine), TEventSave::Saved);
    s->ShowTab(QStringLiteral("Week"));
    s->Navigator()->setSelectedDate(QDate(2026, 12, 16));
    auto captions = [&] {
        QStringList out;
        for (const auto &o : s->View()->Shown()) out << o.event.caption;
        return out;
    };
    EXPECT_EQ(captions(), QStringList{"Mine"});
    // Queued work runs now, before the other connection writes, so the later reads come after a
    // settled view.
    QApplication::processEvents();

    // The web host (another connection) writes an event on the 18th.
    auto other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    // Inserts directly into EVENTS from another connection, as the admin user, with a one-hour
    // length and the id as caption. The model is not told about the write.
    auto write = [&](const QString &id, const char *start) {
        other->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, CALID, USERID, FSTART, FINISH, CAPTION, ALLDAY) "
                                      "VALUES (?, ?, ?, ?, ?, ?, 0)"),
                       {id, mine.calid, adminId(), at(start), at(start).addSecs(3600), id});
    };
    write(QStringLiteral("FromWeb"), "2026-12-18 15:00:00.000");
    // The 23rd lies in the next week. Coming back to the 16th shows the range anew, and the row
    // from the other connection is read then.
    s->Navigator()->setSelectedDate(QDate(2026, 12, 23));
    QApplication::processEvents();
    s->Navigator()->setSelectedDate(QDate(2026, 12, 16));
    EXPECT_EQ(captions(), (QStringList{"Mine", "FromWeb"}));

    // Left open: the next poll has it read again.
    QApplication::processEvents();
    write(QStringLiteral("Later"), "2026-12-19 11:00:00.000");
    // The poller starts off (IsOn is false before the first show in the reminder test), so it is
    // switched on before the poll that must read the range again.
    form->Reminders()->SwitchOn();
    form->Reminders()->Poll();
    EXPECT_EQ(captions(), (QStringList{"Mine", "FromWeb", "Later"}));
}

// The week in a narrow box is shown as a list of the week; wide enough, as
// seven columns.
TEST_F(CalendarWindow, AWeekTooNarrowForItsColumnsIsShownAsAList) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    // This view stands on its own over the form's model and is never shown. Its layout follows
    // only its size, so 320 pixels gives a list that still starts on Monday the 14th.
    TCalendarView view(form->Events());
    view.SetKind(TViewKind::Week);
    view.SetDate(QDate(2026, 12, 16));
    view.resize(320, 400);
    EXPECT_EQ(view.LayoutKind(), TViewKind::List);
    EXPECT_EQ(view.RangeStart(), at("2026-12-14 00:00:00.000"));
    view.resize(1000, 400);
    EXPECT_EQ(view.LayoutKind(), TViewKind::Week);

    // The Home page's "Reminders" box of a window on a 1366x768 screen.
    TCalendarEvent e;
    e.caption = QStringLiteral("Call bank");
    // The event is at 18:13 today, so it falls in the week the Home box shows.
    e.start = QDateTime(QDate::currentDate(), QTime(18, 13));
    e.finish = e.start.addSecs(1800);
    ASSERT_EQ(form->Events().Save(e), TEventSave::Saved);
    form->resize(1358, 728);
    form->SetActivePage(QStringLiteral("TabHome"));
    QApplication::processEvents();
    auto *home = static_cast<THomePage *>(form->Page(QStringLiteral("TabHome")));
    TCalendarView *box = home->Calendar()->View();
    // The list is required only when each day column would be under 80 pixels wide. In either
    // layout, the first occurrence must have a valid rectangle.
    if (box->width() / 7 < 80) EXPECT_EQ(box->LayoutKind(), TViewKind::List) << box->width();
    EXPECT_TRUE(box->OccurrenceRect(0).isValid());
    // The grab of the whole window is saved under pictures/ so the layout can be looked at.
    QDir().mkpath(QStringLiteral("pictures"));
    form->grab().save(QStringLiteral("pictures/home-reminders-1366.png"));
}

TEST_F(CalendarWindow, ARefusedSaveKeepsTheEditorOpenWithWhatWasTyped) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TScheduler *s = openSchedule(*form);
    const QDateTime start(QDate::currentDate(), QTime(10, 0));

    // A subject typed past its column stops at the column's width; a message
    // past its own is refused at OK, and the editor keeps both.
    const QString longSubject(300, u's'), longMessage(1100, u'm');
    s->ExecEditor = [&](TfrmEventEditor &e) {
        // Typing key by key, rather than setting the text, is what lets the box stop the subject
        // at 254 characters.
        e.Subject()->lineEdit()->clear();
        QTest::keyClicks(e.Subject()->lineEdit(), longSubject);
        EXPECT_EQ(e.Subject()->currentText().size(), 254);
        e.Message()->setPlainText(longMessage);
        e.OkButton()->click();
        // The message is refused at OK with "too long". The editor stays open and keeps the full
        // message, and nothing is stored.
        EXPECT_EQ(e.result(), 0); // still open
        EXPECT_EQ(e.Message()->toPlainText(), longMessage);
        EXPECT_EQ(eventCount(), 0);
        e.Message()->setPlainText(QStringLiteral("short"));
        e.OkButton()->click();
        return e.result();
    };
    // CreateNewEvent returns true only when the editor ended with an event stored. The one message
    // recorded is the refusal of the long message.
    ASSERT_TRUE(s->CreateNewEvent({}, start, start.addSecs(1800)));
    ASSERT_EQ(boxes.Messages().size(), 1);
    EXPECT_TRUE(boxes.Messages()[0].contains(QStringLiteral("too long"))) << boxes.Messages()[0].toStdString();
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    const auto stored = c->rows(QStringLiteral("SELECT EVENTID, CAPTION, MESS FROM EVENTS"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value(1).toString(), QString(254, u's'));
    EXPECT_EQ(stored[0].value(2).toString(), QStringLiteral("short"));

    // The store refuses (another program deleted the event meanwhile): said
    // in plain words, the editor open with what was typed.
    const QString id = stored[0].value(0).toString();
    // Clears the recorded messages so that only the next one is checked.
    boxes.asked.clear();
    s->ExecEditor = [&](TfrmEventEditor &e) {
        e.Subject()->setEditText(QStringLiteral("Renamed"));
        // The row is deleted from another connection while the editor is open, so the save at OK
        // finds no event to update.
        c->execute(QStringLiteral("DELETE FROM EVENTS WHERE EVENTID = ?"), {id});
        e.OkButton()->click();
        EXPECT_EQ(e.result(), 0);
        EXPECT_EQ(e.Subject()->currentText(), QStringLiteral("Renamed"));
        return int(QDialog::Rejected);
    };
    // EditEvent reports false when the editor is cancelled after the refusal. The deleted row
    // stays gone and is not stored again.
    EXPECT_FALSE(s->EditEvent(id));
    EXPECT_EQ(boxes.Messages(), QStringList{QStringLiteral("This event is no longer there.")});
    EXPECT_EQ(eventCount(), 0);
}

TEST_F(CalendarWindow, DeletingARecurringEventSaysEveryOccurrenceGoes) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    TScheduler *s = openSchedule(*form);
    TCalendarEvent once, weekly;
    once.caption = QStringLiteral("Dentist");
    once.start = QDateTime(QDate::currentDate(), QTime(10, 0));
    once.finish = once.start.addSecs(1800);
    weekly = once;
    weekly.caption = QStringLiteral("Standup");
    weekly.rrule = QStringLiteral("FREQ=WEEKLY;INTERVAL=1");
    ASSERT_EQ(form->Events().Save(once), TEventSave::Saved);
    ASSERT_EQ(form->Events().Save(weekly), TEventSave::Saved);
    // The cases run in order against one database. The first answers No and keeps both events, the
    // second deletes the series, and the third deletes the single event. Each left value counts
    // what remains after the earlier cases.
    const struct {
        TCalendarEvent *event;
        QMessageBox::StandardButton answer;
        const char *asks; // a part of the question
        int left;         // events after it
    } cases[] = {{&weekly, QMessageBox::No, "deletes every occurrence", 2},
                 {&weekly, QMessageBox::Yes, "Delete the whole series?", 1},
                 {&once, QMessageBox::Yes, "Delete the event \"Dentist\"?", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asks);
        boxes.asked.clear();
        boxes.buttons = {c.answer};
        // The scripted button answers the one question. DeleteEvent must return true only when the
        // answer was Yes.
        EXPECT_EQ(s->DeleteEvent(*c.event), c.answer == QMessageBox::Yes);
        ASSERT_EQ(boxes.Messages().size(), 1);
        EXPECT_TRUE(boxes.Messages()[0].contains(QString::fromUtf8(c.asks))) << boxes.Messages()[0].toStdString();
        EXPECT_EQ(eventCount(), c.left);
    }
}

// The event editor's date boxes and the recurrence editor's "until" day read
// what is typed as the data file writes dates (US: month first; German: day
// first), six digits or no year among them: each is stored as meant, and a
// text that is no date in that order is told in words with nothing stored.
TEST_F(CalendarWindow, TypedEventDatesAreReadInTheFilesOrder) {
    // Fixing the clock gives dates typed without a year a known today: "12/18" is read as
    // 2026-12-18.
    kv::Clock::setFixed(QDateTime(QDate(2026, 6, 10), QTime(9, 0)));
    const struct {
        int lcid;
        const char *start, *end, *until; // end, until: nullptr when left alone
        QDate day, endDay, untilDay;     // a null day: refused
    } cases[] = {
        {1033, "12/18/2026", nullptr, nullptr, QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1033, "121826", nullptr, nullptr, QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1033, "12/18", nullptr, nullptr, QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1033, "12-18-26", "12/19/26", "03/31/27", QDate(2026, 12, 18), QDate(2026, 12, 19), QDate(2027, 3, 31)},
        {1033, "18.12.2026", nullptr, nullptr, {}, {}, {}},
        {1033, "12/18/2026", "13/45/2026", nullptr, QDate(2026, 12, 18), {}, {}},
        {1033, "12/18/2026", nullptr, "31.03.2027", QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1031, "18.12.2026", nullptr, nullptr, QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1031, "181226", nullptr, nullptr, QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1031, "18.12", nullptr, nullptr, QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
        {1031, "18/12/26", "19.12.26", "31.03.27", QDate(2026, 12, 18), QDate(2026, 12, 19), QDate(2027, 3, 31)},
        {1031, "12/18/2026", nullptr, nullptr, {}, {}, {}},
        {1031, "18.12.2026", "31.02.2026", nullptr, QDate(2026, 12, 18), {}, {}},
        {1031, "18.12.2026", nullptr, "03/31/2027", QDate(2026, 12, 18), QDate(2026, 12, 18), {}},
    };
    // Selecting all and clearing before typing key by key replaces whatever the box held, so the
    // typed text is the box's whole text.
    auto type = [](QLineEdit *box, const char *text) {
        box->selectAll();
        box->clear();
        QTest::keyClicks(box, QString::fromLatin1(text));
    };
    // The data file's locale is written before each form starts. The 1033 cases are read month
    // first and the 1031 cases day first. The connection closes at the end of the inner block,
    // before the form starts.
    for (int lcid : {1033, 1031}) {
        {
            auto m = kv::test::connectTo(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")));
            m->execute("UPDATE QSITE SET LOCALEID = ?", {lcid});
        }
        Road road;
        auto form = startedForm(road);
        ASSERT_TRUE(form);
        TScheduler *s = schedule(*form);
        for (const auto &c : cases) {
            if (c.lcid != lcid) continue;
            SCOPED_TRACE(std::to_string(c.lcid) + " " + c.start + " " + (c.end ? c.end : "-") + " " + (c.until ? c.until : "-"));
            // A case stores an event only when every date it types is valid. Otherwise exactly one
            // message must name the text that was refused.
            const bool stores = c.day.isValid() && (!c.end || c.endDay.isValid()) && (!c.until || c.untilDay.isValid());
            const int before = eventCount();
            TScriptedDialogs boxes;
            TScopedDialogs scoped(boxes);
            // The editor opens on 1 July from 10:00 to 10:30. A typed start date moves both days
            // and keeps both times.
            s->ExecEditor = [&](TfrmEventEditor &e) {
                e.Subject()->setEditText(QStringLiteral("Typed"));
                type(e.StartDate(), c.start);
                if (c.end) type(e.EndDate(), c.end);
                if (c.until) {
                    e.ExecRecurrence = [&](TfrmRecurrenceEditor &r) {
                        r.Pattern(TRecurrence::Freq::Daily)->setChecked(true);
                        EXPECT_FALSE(r.EndBy()->isChecked());
                        type(r.Until(), c.until); // chooses "End by:"
                        EXPECT_TRUE(r.EndBy()->isChecked());
                        r.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                        // A refused day keeps the recurrence editor open.
                        EXPECT_EQ(r.result() == QDialog::Accepted, c.untilDay.isValid());
                        return r.result();
                    };
                    e.RecurrenceButton()->click();
                    // A refused "until" day leaves the recurrence editor open with its message
                    // shown. The event editor is then cancelled without OK, so that message is the
                    // only one.
                    if (!c.untilDay.isValid()) return int(QDialog::Rejected);
                }
                e.OkButton()->click();
                EXPECT_EQ(e.result() == QDialog::Accepted, stores);
                return e.result();
            };
            const QDateTime slot(QDate(2026, 7, 1), QTime(10, 0));
            EXPECT_EQ(s->CreateNewEvent({}, slot, slot.addSecs(1800)), stores);
            if (stores) {
                auto db = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
                const auto rows = db->rows(QStringLiteral("SELECT FSTART, FINISH, RRULE FROM EVENTS WHERE CAPTION = 'Typed'"));
                ASSERT_EQ(rows.size(), 1);
                EXPECT_EQ(rows[0].value(0).toDateTime(), QDateTime(c.day, QTime(10, 0)));
                EXPECT_EQ(rows[0].value(1).toDateTime(), QDateTime(c.endDay, QTime(10, 30)));
                const QString rule = rows[0].value(2).toString();
                // A stored rule holds the until day in yyyyMMdd form. Without a typed until day,
                // no rule is stored at all.
                if (c.until) EXPECT_TRUE(rule.contains(QStringLiteral("UNTIL=") + c.untilDay.toString("yyyyMMdd"))) << rule.toStdString();
                else EXPECT_TRUE(rule.isEmpty()) << rule.toStdString();
                EXPECT_EQ(boxes.Messages(), QStringList());
                // Reminders go first because their subquery needs the event rows. Removing both
                // keeps the next case's count and its caption lookup to a single row.
                db->execute("DELETE FROM REMINDERS WHERE LOCALID IN (SELECT EVENTID FROM EVENTS WHERE CAPTION = 'Typed')");
                db->execute("DELETE FROM EVENTS WHERE CAPTION = 'Typed'");
            } else {
                EXPECT_EQ(eventCount(), before);
                // The refused text is the start when its day is invalid, otherwise the end if one
                // was typed, otherwise the until day.
                const char *refused = !c.day.isValid() ? c.start : c.end ? c.end : c.until;
                ASSERT_EQ(boxes.Messages().size(), 1);
                EXPECT_TRUE(boxes.Messages()[0].contains(QLatin1String(refused))) << boxes.Messages()[0].toStdString();
            }
        }
        // The form is destroyed before the locale changes, so the next pass starts a fresh form
        // that reads the new setting.
        form.reset();
    }
}

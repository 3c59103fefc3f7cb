#pragma once
// A calendar of the main window: tabs that choose the view, QCalendarWidget
// as the date navigator, the view itself and a "New event" action, over the
// event model of the open data file. It creates events (a new event, a
// register row dropped on it) and edits them in the event editor; nothing is
// stored before the editor's OK.
#include "desktop/pages/calendar/CalendarView.h"

#include <QWidget>
#include <functional>

class QCalendarWidget;
class QLabel;
class QTabBar;
class QToolButton;

namespace kv::desktop {

class TEventModel;
class TfrmEventEditor;

class TScheduler : public QWidget {
    Q_OBJECT
public:
    // tabs: the views offered, by caption ("Day", "Week", "Month", "Year",
    // "List"); the first "Week" tab is chosen at the start.
    TScheduler(TEventModel &model, const QStringList &tabs, QWidget *parent = nullptr);

    TCalendarView *View() const { return view_; }
    QTabBar *Tabs() const { return tabs_; }
    QCalendarWidget *Navigator() const { return navigator_; }
    QToolButton *NewEventButton() const { return newEvent_; }
    void ShowTab(const QString &caption);

    // CreateNewEvent: a new event in the resource (calendar) calid, or the
    // user's calendar when empty: "Appointment" (in the language), white label, state 1,
    // start and finish by RoundStart, reminder off, plus the fields of base
    // (a dropped transaction's), opened in the event editor; stored on OK only.
    // True when it was stored.
    bool CreateNewEvent(const QString &calid, const QDateTime &start, const QDateTime &finish,
                        const TCalendarEvent &base = {});
    // The drop of a register row (RegisterMime.h) at time: the event's times
    // are DropTimes (a day without a time: 9:00 that day); the transaction's
    // payee, amount, category and number ride along.
    bool SchedulerDragDrop(const QByteArray &registerRow, const QDateTime &time, bool dayOnly);
    // Opens the event in the editor; stores it on OK. True when stored.
    bool EditEvent(const QString &eventId);

    // "Delete" on an occurrence: asks, then deletes the event. A recurring
    // event is deleted with every occurrence, as the question says.
    bool DeleteEvent(const TCalendarEvent &event);

    // Runs an editor; tests replace it (the default execs it).
    std::function<int(TfrmEventEditor &)> ExecEditor;

protected:
    void changeEvent(QEvent *e) override;

private:
    bool runEditor(TCalendarEvent event);
    // Stores the event; empty text when stored, else the plain words of the refusal.
    QString saveEvent(TCalendarEvent &event);
    void showDate(const QDate &date);
    void contextMenu(const QPoint &p);
    TEventModel &model_;
    QTabBar *tabs_;
    QCalendarWidget *navigator_;
    TCalendarView *view_;
    QToolButton *newEvent_;
    QLabel *title_;
};

} // namespace kv::desktop

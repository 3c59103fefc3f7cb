#pragma once
// The reminders of the main window: off until switched on (200 ms after the
// window's first show), then the user's due popup reminders (REMINDERS rows
// of events, EventStore.h) are read at once and every PollInterval, and each
// due reminder is shown once until it is dismissed or snoozed.
#include "data/EventStore.h"

#include <QObject>
#include <QSet>
#include <functional>

class QTimer;
class QWidget;

namespace kv::desktop {

class TEventModel;
class TfrmReminders;

class TReminderPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int PollInterval = 30000;

    TReminderPoller(TEventModel &model, QWidget *owner);

    void SwitchOn();
    bool IsOn() const { return on_; }
    // Reads the due reminders and shows those not shown yet; the calendars
    // read again when their rows changed since the last poll.
    void Poll();
    // Dismiss: the event is not reminded again (a recurring one: of its next
    // occurrence). Snooze: reminded again after minutes.
    void Dismiss(const QString &eventId);
    void Snooze(const QString &eventId, int minutes);
    // Another data file was opened: what was shown is forgotten.
    void Reset();

    // Shows one due reminder; the default adds it to the reminder window.
    std::function<void(const TDueReminder &)> Show;
    std::function<QDateTime()> Now;
    TfrmReminders *Window() const { return window_; }

private:
    TEventModel &model_;
    QWidget *owner_;
    QTimer *timer_;
    bool on_ = false;
    QSet<QString> shown_; // event ID and reminder time of each shown reminder
    TfrmReminders *window_ = nullptr;
};

} // namespace kv::desktop

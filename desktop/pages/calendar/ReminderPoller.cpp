/*
 * Once switched on, polls at a fixed interval for the reminders due to the user logged on and
 * shows each one once, in a reminder window made on first need. Each poll also has the model check
 * for rows other programs changed. The window's Dismiss and Snooze write back, and Reset lets
 * shown reminders appear again.
 */
#include "desktop/pages/calendar/ReminderPoller.h"

#include "desktop/dialogs/events/ReminderWindow.h"
#include "desktop/pages/calendar/EventModel.h"

#include "Clock.h"
#include "data/Datamod.h"

#include <QTimer>

namespace kv::desktop {

namespace {
// A reminder of the same event due at another time gets another key, so it is shown again.
QString keyOf(const TDueReminder &r) { return r.eventId + u'|' + r.remindAt.toString(Qt::ISODateWithMs); }
} // namespace

TReminderPoller::TReminderPoller(TEventModel &model, QWidget *owner) : QObject(owner), model_(model), owner_(owner) {
    setObjectName(QStringLiteral("ReminderPoller"));
    // Poll, Dismiss and Snooze read the time only through Now.
    Now = [] { return kv::Clock::now(); };
    Show = [this](const TDueReminder &r) {
        if (!window_) {
            window_ = new TfrmReminders(owner_);
            connect(window_, &TfrmReminders::Dismissed, this, &TReminderPoller::Dismiss);
            connect(window_, &TfrmReminders::Snoozed, this, &TReminderPoller::Snooze);
        }
        window_->Add(r);
    };
    timer_ = new QTimer(this);
    timer_->setInterval(PollInterval);
    connect(timer_, &QTimer::timeout, this, &TReminderPoller::Poll);
}

void TReminderPoller::SwitchOn() {
    if (on_) return;
    on_ = true;
    // Reminders already due show at once, not one interval later.
    Poll();
    timer_->start();
}

void TReminderPoller::Poll() {
    if (!on_ || !model_.DM().IBDatabase1.connected()) return;
    // The calendars show what another program wrote since the last poll.
    model_.CheckForChanges();
    QVector<TDueReminder> due;
    try {
        due = DueReminders(model_.DM(), model_.UserID(), Now());
    } catch (const std::exception &) {
        return; // read again at the next poll
    }
    for (const TDueReminder &r : due) {
        const QString key = keyOf(r);
        // Shown keys are kept across polls until Reset.
        if (shown_.contains(key)) continue;
        shown_.insert(key);
        if (Show) Show(r);
    }
}

void TReminderPoller::Dismiss(const QString &eventId) {
    DismissReminder(model_.DM(), eventId, model_.UserID(), Now());
    model_.Reload();
}

void TReminderPoller::Snooze(const QString &eventId, int minutes) {
    SnoozeReminder(model_.DM(), eventId, model_.UserID(), Now(), minutes);
}

void TReminderPoller::Reset() {
    shown_.clear();
    if (window_) window_->Clear();
}

} // namespace kv::desktop

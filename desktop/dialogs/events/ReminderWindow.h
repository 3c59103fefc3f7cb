#pragma once
// The reminder window: the due reminders, each with its event's subject and
// start; "Dismiss" and "Snooze" (by the minutes chosen) act on the chosen
// one, which then leaves the list. It stays open beside the main window and
// closes when its list is empty.
#include "data/EventStore.h"

#include <QDialog>
#include <QSet>

class QComboBox;
class QListWidget;
class QPushButton;

namespace kv::desktop {

class TfrmReminders : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReminders(QWidget *parent = nullptr);
    void Add(const TDueReminder &r);
    void Clear();
    QListWidget *List() const { return list_; }
    QPushButton *DismissButton() const { return dismiss_; }
    QPushButton *SnoozeButton() const { return snooze_; }
    QComboBox *SnoozeMinutes() const { return minutes_; }

signals:
    void Dismissed(const QString &eventId);
    void Snoozed(const QString &eventId, int minutes);

private:
    void act(bool dismiss);
    QListWidget *list_;
    QPushButton *dismiss_, *snooze_;
    QComboBox *minutes_;
};

} // namespace kv::desktop

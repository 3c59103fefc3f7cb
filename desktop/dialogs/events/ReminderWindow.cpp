/*
 * Keeps a non-modal list of due reminders and reports the user's choice on one of them by signal.
 * Add appends an entry and brings the window forward. act removes the current entry, then emits
 * Dismissed or Snoozed with its event id.
 */
#include "desktop/dialogs/events/ReminderWindow.h"

#include "desktop/platform/DeskFuncs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmReminders::TfrmReminders(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmReminders"));
    setWindowTitle(QStringLiteral("Reminders"));
    setModal(false);
    auto *l = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lbReminders"));
    l->addWidget(list_);
    auto *row = new QHBoxLayout;
    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss_->setObjectName(QStringLiteral("btnDismiss"));
    minutes_ = new QComboBox(this);
    minutes_->setObjectName(QStringLiteral("cbSnoozeTime"));
    // Each entry's data is its length in minutes, from 5 up to 1440, which Snoozed carries.
    for (int m : {5, 10, 15, 30, 60, 120, 240, 1440}) minutes_->addItem(QStringLiteral("%1 minutes").arg(m), m);
    snooze_ = new QPushButton(QStringLiteral("Snooze"), this);
    snooze_->setObjectName(QStringLiteral("btnSnooze"));
    row->addWidget(dismiss_);
    row->addStretch();
    row->addWidget(minutes_);
    row->addWidget(snooze_);
    l->addLayout(row);
    connect(dismiss_, &QPushButton::clicked, this, [this] { act(true); });
    connect(snooze_, &QPushButton::clicked, this, [this] { act(false); });
    SetLanguage(this);
    resize(420, 220);
}

void TfrmReminders::Add(const TDueReminder &r) {
    // The event id is kept in UserRole for act. The new entry becomes current, so Dismiss and
    // Snooze act on the latest reminder unless the user picks another.
    auto *item = new QListWidgetItem(r.caption + QStringLiteral("  -  ") + QLocale().toString(r.start, QLocale::ShortFormat), list_);
    item->setData(Qt::UserRole, r.eventId);
    list_->setCurrentItem(item);
    show();
    raise();
}

void TfrmReminders::Clear() {
    list_->clear();
    hide();
}

void TfrmReminders::act(bool dismiss) {
    QListWidgetItem *item = list_->currentItem();
    // With no current entry, both buttons do nothing.
    if (!item) return;
    const QString id = item->data(Qt::UserRole).toString();
    // The entry is deleted before the signal, so a slot already sees the list without it; the
    // window hides when that was the last entry.
    delete list_->takeItem(list_->row(item));
    if (dismiss) emit Dismissed(id);
    else emit Snoozed(id, minutes_->currentData().toInt());
    if (list_->count() == 0) hide();
}

} // namespace kv::desktop

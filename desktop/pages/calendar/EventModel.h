#pragma once
// The event model of the open data file: what every calendar of the main
// window shows and changes, for the user logged on. The views ask it for the
// occurrences of their range; every change made through it (or Reload, after
// another program may have written) tells them to ask again.
#include "data/EventStore.h"

#include <QMap>
#include <QObject>
#include <functional>

class TDM;

namespace kv::desktop {

class TEventModel : public QObject {
    Q_OBJECT
public:
    // userId names the user logged on at the moment it is asked.
    TEventModel(::TDM &dm, std::function<QString()> userId, QObject *parent = nullptr);

    QString UserID() const { return userId_ ? userId_() : QString(); }
    // The occurrences overlapping [from, to]; none without a user or an open
    // data file, or when the data file cannot be read. What is read is kept
    // only until control returns to the event loop, so that every showing of
    // a range reads it again (events other programs wrote included).
    QVector<TEventOccurrence> Occurrences(const QDateTime &from, const QDateTime &to);
    std::optional<TCalendarEvent> Event(const QString &eventId);
    // The writes, each in the one short write frame: a row another program
    // holds raises EConcurrentChange after a few seconds, and nothing is
    // written. Save leaves event as given when it raises.
    TEventSave Save(TCalendarEvent &event);
    TEventSave Delete(const QString &eventId);
    ::TDM &DM() { return dm_; }

    // Tells the views to read again when the calendars' rows changed since
    // the last check (by this program or another). True when they changed.
    bool CheckForChanges();

public slots:
    // Forgets what was read and tells the views.
    void Reload();

signals:
    void Changed();

private:
    ::TDM &dm_;
    std::function<QString()> userId_;
    QMap<QPair<QDateTime, QDateTime>, QVector<TEventOccurrence>> cache_;
    bool clearPosted_ = false;
    QString mark_; // CalendarRowsMark at the last check
};

} // namespace kv::desktop

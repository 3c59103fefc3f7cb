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
    // The occurrences starting in [from, to], read once per range until the
    // next change; none without a user or an open data file, or when the
    // data file cannot be read.
    QVector<TEventOccurrence> Occurrences(const QDateTime &from, const QDateTime &to);
    std::optional<TCalendarEvent> Event(const QString &eventId);
    TEventSave Save(TCalendarEvent &event);
    TEventSave Delete(const QString &eventId);
    ::TDM &DM() { return dm_; }

public slots:
    // Forgets what was read and tells the views.
    void Reload();

signals:
    void Changed();

private:
    ::TDM &dm_;
    std::function<QString()> userId_;
    QMap<QPair<QDateTime, QDateTime>, QVector<TEventOccurrence>> cache_;
};

} // namespace kv::desktop

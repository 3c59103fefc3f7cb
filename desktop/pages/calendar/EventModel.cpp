#include "desktop/pages/calendar/EventModel.h"

#include "data/Datamod.h"
#include "data/WriteTries.h"

#include <QTimer>

namespace kv::desktop {

TEventModel::TEventModel(::TDM &dm, std::function<QString()> userId, QObject *parent)
    : QObject(parent), dm_(dm), userId_(std::move(userId)) {
    setObjectName(QStringLiteral("cxSchedulerDBStorage1"));
}

QVector<TEventOccurrence> TEventModel::Occurrences(const QDateTime &from, const QDateTime &to) {
    const auto key = qMakePair(from, to);
    if (auto it = cache_.constFind(key); it != cache_.constEnd()) return *it;
    QVector<TEventOccurrence> read;
    try {
        if (dm_.IBDatabase1.connected() && !UserID().isEmpty()) read = ReadEventOccurrences(dm_, UserID(), from, to);
    } catch (const std::exception &) {
        return read; // nothing shown now; read again at the next change
    }
    cache_.insert(key, read);
    if (!clearPosted_) {
        clearPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            clearPosted_ = false;
            cache_.clear();
        });
    }
    return read;
}

bool TEventModel::CheckForChanges() {
    QString mark;
    try {
        if (!dm_.IBDatabase1.connected()) return false;
        mark = CalendarRowsMark(dm_);
    } catch (const std::exception &) {
        return false; // checked again at the next poll
    }
    const bool changed = mark != mark_; // the first check counts: what was read came before it
    mark_ = mark;
    if (changed) Reload();
    return changed;
}

std::optional<TCalendarEvent> TEventModel::Event(const QString &eventId) {
    return ReadCalendarEvent(dm_, eventId, UserID());
}

TEventSave TEventModel::Save(TCalendarEvent &event) {
    // Each try starts from the event as given: a failed try's new ID or
    // calendar is not kept.
    const TCalendarEvent given = event;
    TEventSave r;
    try {
        r = RunShortWrite(dm_.IBDatabase1, [&] {
            event = given;
            return SaveCalendarEvent(dm_, event, UserID());
        });
    } catch (...) {
        event = given;
        Reload();
        throw;
    }
    Reload();
    return r;
}

TEventSave TEventModel::Delete(const QString &eventId) {
    TEventSave r;
    try {
        r = RunShortWrite(dm_.IBDatabase1, [&] { return DeleteCalendarEvent(dm_, eventId, UserID()); });
    } catch (...) {
        Reload();
        throw;
    }
    Reload();
    return r;
}

void TEventModel::Reload() {
    cache_.clear();
    emit Changed();
}

} // namespace kv::desktop

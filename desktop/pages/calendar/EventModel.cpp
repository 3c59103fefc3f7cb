#include "desktop/pages/calendar/EventModel.h"

#include "data/Datamod.h"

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
    const TEventSave r = SaveCalendarEvent(dm_, event, UserID());
    Reload();
    return r;
}

TEventSave TEventModel::Delete(const QString &eventId) {
    const TEventSave r = DeleteCalendarEvent(dm_, eventId, UserID());
    Reload();
    return r;
}

void TEventModel::Reload() {
    cache_.clear();
    emit Changed();
}

} // namespace kv::desktop

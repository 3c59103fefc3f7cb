#include "desktop/pages/calendar/EventModel.h"

#include "data/Datamod.h"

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
    if (cache_.size() > 16) cache_.clear();
    cache_.insert(key, read);
    return read;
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

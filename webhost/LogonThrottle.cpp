#include "LogonThrottle.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>
#include <limits>

namespace kv::webhost {

LogonThrottle::LogonThrottle(Clock now, int capacity) : now_(std::move(now)), capacity_(std::max(1, capacity)) {
    if (!now_) now_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString LogonThrottle::userKey(const QString &scope, const QString &userName) {
    const QString key = QStringLiteral("user\n") + scope.toLower() + u'\n' + userName.trimmed().toLower();
    if (key.size() <= MaxPlainKeyChars) return key;
    // A long name is kept as its digest: a key's bytes are bounded.
    return QStringLiteral("user#") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString LogonThrottle::addressKey(const QString &address) { return QStringLiteral("addr\n") + address; }

int LogonThrottle::freeFailuresOf(const QString &key) {
    return key.startsWith(QLatin1String("addr\n")) ? FreeAddressFailures : FreeUserFailures;
}

int LogonThrottle::waitOf(const QString &key, qint64 now) {
    auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) {
        // No room to count this key's failures: held until there is.
        if (entries_.size() >= capacity_ && now < fullUntil_)
            return int(std::min<qint64>((fullUntil_ - now + 999) / 1000, MaxDelaySeconds));
        return 0;
    }
    const int freeFailures = freeFailuresOf(key);
    if (it->failures < freeFailures) return 0;
    if (now - it->lastMs > ForgetAfterMs) return 0;
    const int doublings = std::min(it->failures - freeFailures, 6); // 2^6 > 60
    const qint64 delayMs = std::min<qint64>(qint64(1000) << doublings, qint64(MaxDelaySeconds) * 1000);
    const qint64 left = it->lastMs + delayMs - now;
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

int LogonThrottle::waitSeconds(const QString &userKey, const QString &addressKey) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    return std::max(waitOf(userKey, now), waitOf(addressKey, now));
}

void LogonThrottle::failed(const QString &userKey, const QString &addressKey) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    for (const QString &key : {userKey, addressKey}) {
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            if (!makeRoom(now, {userKey, addressKey})) continue;
            it = entries_.insert(key, Entry{});
        }
        if (now - it->lastMs > ForgetAfterMs) it->failures = 0;
        ++it->failures;
        it->lastMs = now;
    }
}

void LogonThrottle::succeeded(const QString &userKey) {
    std::lock_guard lock(mu_);
    entries_.remove(userKey);
}

qsizetype LogonThrottle::size() {
    std::lock_guard lock(mu_);
    return entries_.size();
}

qint64 LogonThrottle::bytes() {
    std::lock_guard lock(mu_);
    qint64 n = 0;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        n += qint64(sizeof(QString) + sizeof(Entry)) + qint64(it.key().capacity()) * qint64(sizeof(QChar));
    return n;
}

bool LogonThrottle::makeRoom(qint64 now, const QStringList &keep) {
    if (entries_.size() < capacity_) return true;
    if (now < fullUntil_) return false; // nothing has expired since the last look
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->lastMs > ForgetAfterMs) it = entries_.erase(it);
        else ++it;
    }
    if (entries_.size() >= capacity_) {
        // Keys whose failures slow nothing yet, oldest first, down to three
        // quarters of the capacity (so that the next ones find room at once).
        QList<std::pair<qint64, QString>> idle;
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
            if (it->failures < freeFailuresOf(it.key()) && !keep.contains(it.key())) idle.append({it->lastMs, it.key()});
        const qsizetype drop = std::min<qsizetype>(idle.size(), entries_.size() - capacity_ * 3 / 4);
        if (drop > 0) {
            std::nth_element(idle.begin(), idle.begin() + (drop - 1), idle.end());
            for (qsizetype i = 0; i < drop; ++i) entries_.remove(idle[i].second);
        }
    }
    if (entries_.size() < capacity_) return true;
    // Every key limits: none goes before the first of them expires.
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Entry &e : std::as_const(entries_)) first = std::min(first, e.lastMs + ForgetAfterMs + 1);
    fullUntil_ = first;
    return false;
}

// ---- ActionLimit ----

ActionLimit::ActionLimit(int most, qint64 windowMs, Clock now, int capacity)
    : most_(std::max(1, most)), windowMs_(windowMs), now_(std::move(now)), capacity_(std::max(1, capacity)) {
    if (!now_) now_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

qint64 ActionLimit::freeAtOf(const QString &key, qint64 now) const {
    auto it = times_.constFind(key);
    if (it == times_.constEnd() || it->size() < most_) return now;
    return std::max(now, it->at(it->size() - most_) + windowMs_);
}

bool ActionLimit::take(const QStringList &keys) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    qsizetype added = 0;
    for (const QString &k : keys) {
        if (k.isEmpty()) continue;
        auto it = times_.constFind(k);
        if (it == times_.constEnd()) ++added;
        else if (it->size() >= most_ && it->at(it->size() - most_) + windowMs_ > now) return false;
    }
    if (added > 0 && !makeRoom(added, now)) return false;
    for (const QString &k : keys) {
        if (k.isEmpty()) continue;
        QList<qint64> &t = times_[k];
        t.append(now);
        while (t.size() > most_) t.removeFirst();
    }
    return true;
}

void ActionLimit::giveBack(const QStringList &keys) {
    std::lock_guard lock(mu_);
    for (const QString &k : keys) {
        auto it = times_.find(k);
        if (it == times_.end()) continue;
        it->removeLast();
        if (it->isEmpty()) times_.erase(it);
    }
}

int ActionLimit::waitSeconds(const QStringList &keys) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    qint64 at = now;
    qsizetype added = 0;
    for (const QString &k : keys) {
        if (k.isEmpty()) continue;
        at = std::max(at, freeAtOf(k, now));
        added += times_.contains(k) ? 0 : 1;
    }
    if (added > 0 && !makeRoom(added, now)) at = std::max(at, fullUntil_);
    return int((at - now + 999) / 1000);
}

qsizetype ActionLimit::size() {
    std::lock_guard lock(mu_);
    return times_.size();
}

bool ActionLimit::makeRoom(qsizetype needed, qint64 now) {
    if (times_.size() + needed <= capacity_) return true;
    if (now < fullUntil_) return false; // no key has left its window since the last look
    for (auto it = times_.begin(); it != times_.end();) {
        if (it->isEmpty() || now - it->last() >= windowMs_) it = times_.erase(it);
        else ++it;
    }
    if (times_.size() + needed <= capacity_) return true;
    // Every key is live: none goes before the first leaves its window.
    qint64 first = std::numeric_limits<qint64>::max();
    for (const QList<qint64> &t : std::as_const(times_)) first = std::min(first, t.last() + windowMs_);
    fullUntil_ = first;
    return false;
}

} // namespace kv::webhost

#include "LogonThrottle.h"
#include <QDateTime>
#include <algorithm>

namespace kv::webhost {

namespace {
constexpr int MaxEntries = 100000; // bounds the memory a flood of names can take
}

LogonThrottle::LogonThrottle(Clock now) : now_(std::move(now)) {
    if (!now_) now_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString LogonThrottle::userKey(const QString &scope, const QString &userName) {
    return QStringLiteral("user\n") + scope.toLower() + u'\n' + userName.trimmed().toLower();
}

QString LogonThrottle::addressKey(const QString &address) { return QStringLiteral("addr\n") + address; }

int LogonThrottle::waitOf(const QString &key, int freeFailures, qint64 now) {
    auto it = entries_.constFind(key);
    if (it == entries_.constEnd() || it->failures < freeFailures) return 0;
    if (now - it->lastMs > ForgetAfterMs) return 0;
    const int doublings = std::min(it->failures - freeFailures, 6); // 2^6 > 60
    const qint64 delayMs = std::min<qint64>(qint64(1000) << doublings, qint64(MaxDelaySeconds) * 1000);
    const qint64 left = it->lastMs + delayMs - now;
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

int LogonThrottle::waitSeconds(const QString &userKey, const QString &addressKey) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    return std::max(waitOf(userKey, FreeUserFailures, now), waitOf(addressKey, FreeAddressFailures, now));
}

void LogonThrottle::failed(const QString &userKey, const QString &addressKey) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    prune(now);
    for (const QString &key : {userKey, addressKey}) {
        Entry &e = entries_[key];
        if (now - e.lastMs > ForgetAfterMs) e.failures = 0;
        ++e.failures;
        e.lastMs = now;
    }
}

void LogonThrottle::succeeded(const QString &userKey) {
    std::lock_guard lock(mu_);
    entries_.remove(userKey);
}

void LogonThrottle::prune(qint64 now) {
    if (entries_.size() < MaxEntries) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->lastMs > ForgetAfterMs) it = entries_.erase(it);
        else ++it;
    }
    // Still full: the oldest half goes.
    if (entries_.size() >= MaxEntries) {
        QList<qint64> times;
        for (const Entry &e : entries_) times << e.lastMs;
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const qint64 median = times[times.size() / 2];
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->lastMs <= median) it = entries_.erase(it);
            else ++it;
        }
    }
}

// ---- ActionLimit ----

ActionLimit::ActionLimit(int most, qint64 windowMs, Clock now) : most_(std::max(1, most)), windowMs_(windowMs), now_(std::move(now)) {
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
    for (const QString &k : keys)
        if (!k.isEmpty() && freeAtOf(k, now) > now) return false;
    prune(now);
    for (const QString &k : keys) {
        if (k.isEmpty()) continue;
        QList<qint64> &t = times_[k];
        t.append(now);
        while (t.size() > most_) t.removeFirst();
    }
    return true;
}

int ActionLimit::waitSeconds(const QStringList &keys) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    qint64 at = now;
    for (const QString &k : keys)
        if (!k.isEmpty()) at = std::max(at, freeAtOf(k, now));
    return int((at - now + 999) / 1000);
}

void ActionLimit::prune(qint64 now) {
    if (times_.size() < MaxEntries) return;
    for (auto it = times_.begin(); it != times_.end();) {
        if (it->isEmpty() || now - it->last() > windowMs_) it = times_.erase(it);
        else ++it;
    }
    // Still full: the keys of the oldest half go.
    if (times_.size() >= MaxEntries) {
        QList<qint64> last;
        for (const QList<qint64> &t : times_) last << t.last();
        std::nth_element(last.begin(), last.begin() + last.size() / 2, last.end());
        const qint64 median = last[last.size() / 2];
        for (auto it = times_.begin(); it != times_.end();) {
            if (it->last() <= median) it = times_.erase(it);
            else ++it;
        }
    }
}

} // namespace kv::webhost

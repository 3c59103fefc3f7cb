/*
 * Counts failed logons per user key and per address key in two separate bounded tables, and turns
 * a key's count into a wait that doubles with each failure past its free ones, up to
 * MaxDelaySeconds. A caller asks waitSeconds before checking a password, then reports failed or
 * succeeded; each call takes the one mutex and reads the clock once. When a table is full,
 * makeRoom drops expired keys, then idle ones, and otherwise records in fullUntil the first moment
 * room could appear, so that later misses return at once. ActionLimit keeps per key the times of
 * its last `most` actions and refuses take while the oldest of them is still inside the window.
 */
#include "LogonThrottle.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>
#include <limits>

namespace kv::webhost {

// A capacity below 1 becomes 1, so a table can always hold a key; an empty clock falls back to the
// wall clock in milliseconds.
LogonThrottle::LogonThrottle(Clock now, int capacity) : now_(std::move(now)), capacity_(std::max(1, capacity)) {
    if (!now_) now_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString LogonThrottle::userKey(const QString &scope, const QString &userName) {
    // For example, scope "Shop" and name " Ann " give "user\nshop\nann", so letter case and
    // surrounding blanks do not split one user's count.
    const QString key = QStringLiteral("user\n") + scope.toLower() + u'\n' + userName.trimmed().toLower();
    // The digest form starts with "user#", not "addr\n", so it still goes to the user table and
    // gets the user's free failures.
    if (key.size() <= MaxPlainKeyChars) return key;
    // A long name is kept as its digest: a key's bytes are bounded.
    return QStringLiteral("user#") +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The address is taken as given; its "addr\n" prefix is what isAddressKey and freeFailuresOf test
// to route the key.
QString LogonThrottle::addressKey(const QString &address) { return QStringLiteral("addr\n") + address; }

int LogonThrottle::freeFailuresOf(const QString &key) {
    return key.startsWith(QLatin1String("addr\n")) ? FreeAddressFailures : FreeUserFailures;
}

bool LogonThrottle::isAddressKey(const QString &key) { return key.startsWith(QLatin1String("addr\n")); }

// The caller holds mu_; the key's prefix picks the table it is read from.
int LogonThrottle::waitOf(const QString &key, qint64 now) {
    const QHash<QString, Entry> &table = isAddressKey(key) ? addresses_ : users_;
    auto it = table.constFind(key);
    // A key not counted (none yet, or no room for it) holds nothing back: a
    // full table never locks anyone out for the failures of others.
    if (it == table.constEnd()) return 0;
    const int freeFailures = freeFailuresOf(key);
    if (it->failures < freeFailures) return 0;
    // A stale count slows nothing even though its entry is still kept; failed restarts it.
    if (now - it->lastMs > ForgetAfterMs) return 0;
    // With 7 user failures, 7 - 5 = 2 doublings give 4000 ms; 6 doublings give 64000 ms, which the
    // next line cuts to 60000, and the cap keeps the shift small for any count.
    const int doublings = std::min(it->failures - freeFailures, 6); // 2^6 > 60
    const qint64 delayMs = std::min<qint64>(qint64(1000) << doublings, qint64(MaxDelaySeconds) * 1000);
    const qint64 left = it->lastMs + delayMs - now;
    // Rounds up to whole seconds: 1500 ms left gives 2, so 0 is returned only once the wait has
    // passed.
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

int LogonThrottle::waitSeconds(const QString &userKey, const QString &addressKey) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    // An empty key adds nothing; the answer is the longer of the two waits.
    return std::max(userKey.isEmpty() ? 0 : waitOf(userKey, now), addressKey.isEmpty() ? 0 : waitOf(addressKey, now));
}

void LogonThrottle::failed(const QString &userKey, const QString &addressKey) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    // Both keys are counted with the same time; a key that finds no room is skipped without
    // stopping the other one.
    for (const QString &key : {userKey, addressKey}) {
        if (key.isEmpty()) continue;
        const bool address = isAddressKey(key);
        QHash<QString, Entry> &table = address ? addresses_ : users_;
        auto it = table.find(key);
        if (it == table.end()) {
            // Each table has its own fullUntil, so a full address table never stops user keys from
            // being counted.
            if (!makeRoom(table, address ? addressFullUntil_ : userFullUntil_, now)) continue;
            it = table.insert(key, Entry{});
        }
        // A count older than ForgetAfterMs restarts at 1 instead of growing.
        if (now - it->lastMs > ForgetAfterMs) it->failures = 0;
        ++it->failures;
        it->lastMs = now;
    }
}

void LogonThrottle::succeeded(const QString &userKey) {
    std::lock_guard lock(mu_);
    // Only the user table is touched; an empty or unknown key removes nothing.
    users_.remove(userKey);
}

qsizetype LogonThrottle::size() {
    std::lock_guard lock(mu_);
    return users_.size() + addresses_.size();
}

// An estimate: per entry the sizes of QString and Entry plus the key's capacity in UTF-16 units,
// without the hash table's own overhead.
qint64 LogonThrottle::bytes() {
    std::lock_guard lock(mu_);
    qint64 n = 0;
    for (const QHash<QString, Entry> *table : {&users_, &addresses_})
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            n += qint64(sizeof(QString) + sizeof(Entry)) + qint64(it.key().capacity()) * qint64(sizeof(QChar));
    return n;
}

// The caller holds mu_.
bool LogonThrottle::makeRoom(QHash<QString, Entry> &table, qint64 &fullUntil, qint64 now) {
    if (table.size() < capacity_) return true;
    if (now < fullUntil) return false; // nothing can have gone since the last look
    for (auto it = table.begin(); it != table.end();) {
        // Expired keys go first, since their counts no longer slow anything.
        if (now - it->lastMs > ForgetAfterMs) it = table.erase(it);
        else ++it;
    }
    if (table.size() >= capacity_) {
        // Keys whose failures slow nothing yet and whose last failure is no
        // longer recent, oldest first, down to three quarters of the capacity
        // (so that the next ones find room at once). A key just counted stays:
        // a failure under another key never wipes out its count.
        QList<std::pair<qint64, QString>> idle;
        // A candidate still has fewer failures than its free ones and its last failure is at least
        // KeptAtLeastMs old.
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            if (it->failures < freeFailuresOf(it.key()) && now - it->lastMs >= KeptAtLeastMs)
                idle.append({it->lastMs, it.key()});
        // With capacity 100000 and 100000 keys, up to 100000 - 75000 = 25000 go, never more than
        // there are candidates.
        const qsizetype drop = std::min<qsizetype>(idle.size(), table.size() - capacity_ * 3 / 4);
        if (drop > 0) {
            // Pairs compare by lastMs first, so this moves the `drop` oldest candidates to the
            // front without sorting all of them.
            std::nth_element(idle.begin(), idle.begin() + (drop - 1), idle.end());
            for (qsizetype i = 0; i < drop; ++i) table.remove(idle[i].second);
        }
    }
    if (table.size() < capacity_) return true;
    // None can go before the first key expires or leaves its recent time.
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Entry &e : std::as_const(table))
        first = std::min(first, std::min(e.lastMs + ForgetAfterMs + 1, e.lastMs + KeptAtLeastMs));
    fullUntil = first;
    return false;
}

// ---- ActionLimit ----

ActionLimit::ActionLimit(int most, qint64 windowMs, Clock now, int capacity)
    : most_(std::max(1, most)), windowMs_(windowMs), now_(std::move(now)), capacity_(std::max(1, capacity)) {
    // most is at least 1, so freeAtOf's index is never negative.
    if (!now_) now_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// A list holds at most most_ times; when full, the oldest is at size - most_. Example: most 3,
// window 60000, times 10000, 20000, 30000, now 40000: free at 70000.
qint64 ActionLimit::freeAtOf(const QString &key, qint64 now) const {
    auto it = times_.constFind(key);
    if (it == times_.constEnd() || it->size() < most_) return now;
    return std::max(now, it->at(it->size() - most_) + windowMs_);
}

// The first pass only checks, so a refusal for any key counts nothing for the others.
bool ActionLimit::take(const QStringList &keys) {
    std::lock_guard lock(mu_);
    const qint64 now = now_();
    qsizetype added = 0;
    for (const QString &k : keys) {
        if (k.isEmpty()) continue;
        auto it = times_.constFind(k);
        // New keys are tallied so that makeRoom is asked once for all of them.
        if (it == times_.constEnd()) ++added;
        else if (it->size() >= most_ && it->at(it->size() - most_) + windowMs_ > now) return false;
    }
    if (added > 0 && !makeRoom(added, now)) return false;
    for (const QString &k : keys) {
        if (k.isEmpty()) continue;
        // operator[] creates the list of a new key.
        QList<qint64> &t = times_[k];
        // Only the newest most_ times are kept; older ones cannot decide a refusal.
        t.append(now);
        while (t.size() > most_) t.removeFirst();
    }
    return true;
}

// Removes each key's newest time; a list left empty is erased, so size() counts only keys with
// actions.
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
    // makeRoom may drop keys whose windows have passed even here; with no room, the wait lasts
    // until fullUntil_.
    if (added > 0 && !makeRoom(added, now)) at = std::max(at, fullUntil_);
    // Rounds up to whole seconds, as in LogonThrottle::waitOf.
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
        // A key whose newest action has left the window has none inside it, so dropping it changes
        // no answer.
        if (it->isEmpty() || now - it->last() >= windowMs_) it = times_.erase(it);
        else ++it;
    }
    if (times_.size() + needed <= capacity_) return true;
    // Every key is live: none goes before the first leaves its window.
    qint64 first = std::numeric_limits<qint64>::max();
    // The earliest moment any key's newest action leaves its window.
    for (const QList<qint64> &t : std::as_const(times_)) first = std::min(first, t.last() + windowMs_);
    fullUntil_ = first;
    return false;
}

} // namespace kv::webhost

#pragma once
// Slows down guessing of logon passwords. Failed logons are counted per key:
// one key per user name (of a data file, or of the server administrator) and
// one per client address. After a key's free failures, each further attempt
// must wait 2^(n - free) seconds after the key's last failure (n failures so
// far, 60 s at most); an attempt that comes earlier is refused without its
// password being checked. A key's failures are forgotten 15 minutes after its
// last one, and a user's on a successful logon (an address's are not, so that
// logging on as oneself does not reset the count of guesses at others).
// ActionLimit bounds other costly actions (mails sent, clicks charged) the
// same way, per key.
//
// Both keep at most `capacity` keys (100,000 unless told), so that a flood of
// names or addresses takes bounded memory, and neither lets such a flood
// undo a limit: once full, expired keys go first; the logon throttle then
// drops keys whose failures slow nothing yet (fewer than the free ones),
// oldest first, but never a key of the failure being counted; no key that
// still limits anything is ever dropped. A key's bytes are bounded (a long
// user name is kept as its digest). A key
// that finds no room is refused: the logon throttle holds attempts of
// unrecorded keys until room comes (the failure of such a key could not be
// counted), an action limit refuses the action.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

namespace kv::webhost {

class LogonThrottle {
public:
    using Clock = std::function<qint64()>; // milliseconds
    static constexpr int FreeUserFailures = 5;
    static constexpr int FreeAddressFailures = 20;
    static constexpr int MaxDelaySeconds = 60;
    static constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;

    static constexpr int DefaultCapacity = 100000;

    explicit LogonThrottle(Clock now = {}, int capacity = DefaultCapacity);

    // A user key longer than this is kept as a digest of fixed size.
    static constexpr int MaxPlainKeyChars = 120;

    // The key of a user name in scope: the name trimmed and lower-cased, or a
    // digest of it when long (MaxPlainKeyChars).
    static QString userKey(const QString &scope, const QString &userName);
    static QString addressKey(const QString &address);

    // Seconds until an attempt of userKey from addressKey may be checked; 0:
    // now.
    int waitSeconds(const QString &userKey, const QString &addressKey);
    void failed(const QString &userKey, const QString &addressKey);
    void succeeded(const QString &userKey);
    // The keys kept.
    qsizetype size();
    // About the bytes the keys kept take (their texts and counts).
    qint64 bytes();

private:
    struct Entry {
        int failures = 0;
        qint64 lastMs = 0;
    };
    static int freeFailuresOf(const QString &key);
    int waitOf(const QString &key, qint64 now);
    // Makes room for one more key when full, never dropping one of keep (the
    // keys being counted); false when there is none.
    bool makeRoom(qint64 now, const QStringList &keep);
    std::mutex mu_;
    QHash<QString, Entry> entries_;
    Clock now_;
    int capacity_;
    qint64 fullUntil_ = 0; // full of limiting keys: the first of them expires then
};

// Limits actions that cost something per key (a client address, an e-mail
// address, an address and a campaign): at most `most` actions of a key within
// any window of windowMs. Bounded in memory as LogonThrottle is.
class ActionLimit {
public:
    using Clock = LogonThrottle::Clock;
    ActionLimit(int most, qint64 windowMs, Clock now = {}, int capacity = LogonThrottle::DefaultCapacity);

    // Whether one more action of every key may happen now; when it may, it is
    // counted for every key, else nothing is counted. Empty keys are left out.
    bool take(const QStringList &keys);
    // Takes back one action of each key that take(keys) counted, for an action
    // that did not happen after all (no mail went out).
    void giveBack(const QStringList &keys);
    // Seconds until take(keys) may succeed; 0: now.
    int waitSeconds(const QStringList &keys);
    // The keys kept.
    qsizetype size();

private:
    qint64 freeAtOf(const QString &key, qint64 now) const;
    // Makes room for `needed` more keys when full; false when there is none.
    bool makeRoom(qsizetype needed, qint64 now);
    int most_;
    qint64 windowMs_;
    std::mutex mu_;
    QHash<QString, QList<qint64>> times_; // per key, the times of its last actions, oldest first
    Clock now_;
    int capacity_;
    qint64 fullUntil_ = 0; // full of live keys: the first of them leaves its window then
};

} // namespace kv::webhost

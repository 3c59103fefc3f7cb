#pragma once
// Slows down guessing of logon passwords. Failed logons are counted per key:
// one key per user (of a data file, or the server administrator) and one per
// client address. The caller counts only a wrong password of a real user:
// what a request got wrong before any password was checked (an unknown data
// file or user) is no guess at a password. After a key's free failures, each
// further attempt must wait 2^(n - free) seconds after the key's last failure
// (n failures so far, 60 s at most); an attempt that comes earlier is refused
// without its password being checked. A key's failures are forgotten 15
// minutes after its last one, and a user's on a successful logon (an
// address's are not, so that logging on as oneself does not reset the count
// of guesses at others).
// ActionLimit bounds other costly actions (mails sent, clicks charged) the
// same way, per key.
//
// The logon throttle keeps at most `capacity` user keys and as many address
// keys (100,000 unless told), so that a flood of addresses takes bounded
// memory and never takes the users' room. Once a table is full, expired keys
// go first, then keys whose failures slow nothing yet and whose last failure
// is not recent (KeptAtLeastMs), oldest first: no key that limits anything
// and no key just counted is ever dropped, so failures under other keys never
// wipe out a key's count. A key that finds no room is not counted and holds
// nothing back: a full table never locks anyone out for the failures of
// others. A key's bytes are bounded (a long user name is kept as its
// digest). ActionLimit keeps at most `capacity` keys; one that finds no room
// is refused the action.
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
    // A key's failure keeps it from being dropped for this long.
    static constexpr qint64 KeptAtLeastMs = qint64(MaxDelaySeconds) * 1000;

    explicit LogonThrottle(Clock now = {}, int capacity = DefaultCapacity);

    // A user key longer than this is kept as a digest of fixed size.
    static constexpr int MaxPlainKeyChars = 120;

    // The key of a user name in scope: the name trimmed and lower-cased, or a
    // digest of it when long (MaxPlainKeyChars).
    static QString userKey(const QString &scope, const QString &userName);
    static QString addressKey(const QString &address);

    // Seconds until an attempt of userKey from addressKey may be checked; 0:
    // now. An empty key is none (a name that is no user's).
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
    static bool isAddressKey(const QString &key);
    int waitOf(const QString &key, qint64 now);
    // Makes room in table for one more key when full; false when there is
    // none (fullUntil: none before then).
    bool makeRoom(QHash<QString, Entry> &table, qint64 &fullUntil, qint64 now);
    std::mutex mu_;
    QHash<QString, Entry> users_, addresses_;
    Clock now_;
    int capacity_;
    qint64 userFullUntil_ = 0, addressFullUntil_ = 0;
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

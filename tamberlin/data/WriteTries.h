#pragma once
// The retrying frame's rules, one owner for the web's method calls and the
// desktop's writes: which failure a fresh try may mend, the pause before
// that try, and the plain words of a write whose every try clashed.
#include "ColumnWidths.h"
#include "Connection.h"
#include "DbError.h"
#include "Transaction.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <type_traits>

// The answer of a write whose every try clashed with a concurrent writer.
extern const QString ConcurrentChangeMessage;
// The answer of a write that bound a value longer than its column: nothing
// was written, and the value itself was at fault.
extern const QString ValueTooLongMessage;

// Raised by a frame whose every try clashed; what() is ConcurrentChangeMessage.
class EConcurrentChange : public std::runtime_error {
public:
    EConcurrentChange();
};

// Raised by a frame for a value longer than its column; what() is
// ValueTooLongMessage.
class EValueTooLong : public std::runtime_error {
public:
    EValueTooLong();
};

// The tries of one write. After a failed try the frame asks Clashed(e): a
// failure that is no clash goes to the caller as it is; after a clash, Next()
// pauses and answers whether another try may run.
class TWriteTries {
public:
    // attempts: tries in all (at least 1). The pause before try n+1 is a
    // random one of up to stepMs * n + 1 ms, and never above maxPauseMs.
    TWriteTries(int attempts, int maxPauseMs, int stepMs = 2);
    // Whether a try that failed with e clashed with a concurrent writer, so
    // that a fresh try may succeed: a write conflict, a deadlock, a lock wait
    // that timed out, a row erased meanwhile, or a unique key refused. A
    // refused key is a generated ID drawn by another writer too (the fresh try
    // draws new ones) or a key another writer stored meanwhile (the fresh try
    // sees it); the same key refused on two tries in a row is neither but a
    // real duplicate, and no clash.
    bool Clashed(const kv::db::DbError &e);
    // Counts the try that clashed; false when it was the last, else pauses
    // before the next and answers true.
    bool Next();
    int Attempt() const { return attempt_; }

private:
    int attempts_, maxPauseMs_, stepMs_;
    int attempt_ = 1;
    QString lastRefused_;
};

// ---- the desktop's writes ----

// A person waits for the desktop's writes: each try waits this long at most
// for a row another writer holds, and a write runs this many tries with these
// pauses between them (about 3.5 s in all, against the 10 s a lock wait takes
// elsewhere).
inline constexpr int kShortWriteLockWaitSeconds = 1;
inline constexpr int kShortWriteAttempts = 3;
inline constexpr int kShortWritePauseMs = 200;
inline constexpr int kShortWritePauseStepMs = 50;

// While it lives, the transactions this process starts wait at most
// kShortWriteLockWaitSeconds for a row another writer holds, and a statement
// that meets one is not repeated on its own (the frame runs the whole
// transaction again).
class TShortLockWait {
public:
    TShortLockWait()
        : old_(kv::db::Connection::setLockTimeoutSeconds(kShortWriteLockWaitSeconds)),
          oldCap_(kv::db::Connection::setStatementAttemptsCap(1)) {}
    ~TShortLockWait() {
        kv::db::Connection::setLockTimeoutSeconds(old_);
        kv::db::Connection::setStatementAttemptsCap(oldCap_);
    }
    TShortLockWait(const TShortLockWait &) = delete;
    TShortLockWait &operator=(const TShortLockWait &) = delete;

private:
    int old_, oldCap_;
};

// The one frame of a desktop write. work() runs in one transaction on conn
// under a short lock wait (TShortLockWait), and is committed; a try that
// clashed with another writer (TWriteTries::Clashed) is rolled back and, after
// a short pause, run again, kShortWriteAttempts times in all; then
// EConcurrentChange. A value longer than its column raises EValueTooLong.
// Every other failure reaches the caller as it is. Either way nothing of a
// failed try stays written. afterFailedTry, when given, runs after each failed
// try's rollback (datasets read the file again there) and answers whether the
// work may run again (false: EConcurrentChange at once after a clash). Inside
// the caller's transaction work runs once, and its failure is the caller's.
template <class Work>
auto RunShortWrite(kv::db::Connection &conn, Work &&work, const std::function<bool()> &afterFailedTry = {})
    -> std::invoke_result_t<Work &> {
    using Result = std::invoke_result_t<Work &>;
    if (conn.connected() && conn.inTransaction()) return work();
    const TShortLockWait shortWait;
    TWriteTries tries(kShortWriteAttempts, kShortWritePauseMs, kShortWritePauseStepMs);
    for (;;) {
        bool clashed = false;
        try {
            kv::db::TransactionScope tx(conn);
            if constexpr (std::is_void_v<Result>) {
                work();
                tx.commit();
                return;
            } else {
                Result r = work();
                tx.commit();
                return r;
            }
        } catch (const kv::db::DbError &e) {
            if (kv::db::isValueTooLong(e)) {
                if (afterFailedTry) afterFailedTry();
                throw EValueTooLong();
            }
            clashed = tries.Clashed(e);
            const bool again = afterFailedTry ? afterFailedTry() : true;
            if (!clashed) throw;
            if (!again || !tries.Next()) throw EConcurrentChange();
        } catch (...) {
            if (afterFailedTry) afterFailedTry();
            throw;
        }
    }
}

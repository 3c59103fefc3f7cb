#pragma once
// The retrying frame's rules, one owner for the web's method calls and the
// desktop's writes: which failure a fresh try may mend, the pause before
// that try, and the plain words of a write whose every try clashed.
#include "DbError.h"

#include <QString>
#include <stdexcept>

// The answer of a write whose every try clashed with a concurrent writer.
extern const QString ConcurrentChangeMessage;

// The answer of a write that bound a text longer than its column
// (kv::db::isValueTooLong): nothing was written.
extern const QString ValueTooLongMessage;

// Raised by a frame whose every try clashed; what() is ConcurrentChangeMessage.
class EConcurrentChange : public std::runtime_error {
public:
    EConcurrentChange();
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

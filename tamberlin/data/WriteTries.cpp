/*
 * Builds the two exception types from the fixed messages and implements the try counter that a
 * retrying frame asks after each failed try. Clashed decides whether an error may be mended by
 * trying again, and remembers the last refused unique key so that one key refused twice in a row
 * counts as a real duplicate. Next counts the try and sleeps a random pause that grows with each
 * try.
 */
#include "data/WriteTries.h"

#include "Transaction.h"
#include "UniqueId.h"

#include <algorithm>
#include <chrono>
#include <thread>

const QString ConcurrentChangeMessage = QStringLiteral("Someone else was changing the same rows; nothing was saved. Try again.");
const QString ValueTooLongMessage = QStringLiteral("A value is longer than its field allows; nothing was saved.");

EConcurrentChange::EConcurrentChange() : std::runtime_error(ConcurrentChangeMessage.toStdString()) {}

EValueTooLong::EValueTooLong() : std::runtime_error(ValueTooLongMessage.toStdString()) {}

TWriteTries::TWriteTries(int attempts, int maxPauseMs, int stepMs)
    : attempts_(std::max(1, attempts)), maxPauseMs_(std::max(0, maxPauseMs)), stepMs_(std::max(0, stepMs)) {}

bool TWriteTries::Clashed(const kv::db::DbError &e) {
    if (!kv::db::isWriteConflict(e)) return false;
    const QString key = kv::db::refusedUniqueKey(e);
    // An error that names no key always counts as a clash and leaves lastRefused_ as it was.
    if (key.isEmpty()) return true;
    const bool fresh = key != lastRefused_;
    lastRefused_ = key;
    return fresh;
}

bool TWriteTries::Next() {
    if (attempt_ >= attempts_) return false;
    // A short random pause, longer as the tries go on, so that writers that
    // clashed do not meet again in step.
    const int longest = std::min(maxPauseMs_, stepMs_ * attempt_ + 1);
    ++attempt_;
    if (longest > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kv::randomBelow(longest + 1)));
    return true;
}

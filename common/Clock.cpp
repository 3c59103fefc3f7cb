/*
 * Serves "now" from two process-wide atomics. A pinned moment, when one is set, wins over the real
 * clock. Otherwise the real clock is shifted by the offset. setFixed and setOffsetMs each clear
 * the other mode, so only one mode is ever in force.
 */
#include "Clock.h"
#include <atomic>
#include <limits>
#include <stdexcept>

namespace kv {

namespace {
// The smallest qint64 marks that nothing is pinned, so any other millisecond count can be pinned.
constexpr qint64 NotFixed = std::numeric_limits<qint64>::min();
std::atomic<qint64> g_fixedMs{NotFixed};
std::atomic<qint64> g_offsetMs{0};
} // namespace

qint64 Clock::nowMs() {
    const qint64 fixed = g_fixedMs.load(std::memory_order_acquire);
    if (fixed != NotFixed) return fixed;
    return QDateTime::currentMSecsSinceEpoch() + g_offsetMs.load(std::memory_order_acquire);
}

QDateTime Clock::now() {
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::LocalTime);
}

QDate Clock::today() {
    return now().date();
}

void Clock::setFixed(const QDateTime &moment) {
    if (!moment.isValid()) throw std::invalid_argument("Clock::setFixed: invalid date and time");
    g_offsetMs.store(0, std::memory_order_release);
    g_fixedMs.store(moment.toMSecsSinceEpoch(), std::memory_order_release);
}

void Clock::setOffsetMs(qint64 offsetMs) {
    g_offsetMs.store(offsetMs, std::memory_order_release);
    g_fixedMs.store(NotFixed, std::memory_order_release);
}

void Clock::reset() {
    setOffsetMs(0);
}

// This counts as real only when nothing is pinned and the offset is zero. A clock pinned at the
// current real moment still reports false.
bool Clock::isReal() {
    return g_fixedMs.load(std::memory_order_acquire) == NotFixed && g_offsetMs.load(std::memory_order_acquire) == 0;
}

} // namespace kv

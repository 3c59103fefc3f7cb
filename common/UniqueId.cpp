#include "UniqueId.h"
#include "Clock.h"
#include <QDateTime>
#include <algorithm>
#include <bitset>
#include <limits>
#include <mutex>
#include <random>

namespace kv {

namespace {

constexpr int RandomParts = 999; // 000 .. 998

std::mt19937 seededGenerator() {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937(seq);
}

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void putDigits(char16_t *out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

// The local wall-clock time of a UTC instant, in milliseconds on one line
// without time zone rules: what the time part of an ID shows. It repeats an
// hour when the clocks turn back. The offset is kept per thread and second.
qint64 wallClockMs(qint64 utcMs) {
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 second = floorDiv(utcMs, 1000);
    if (second != cachedSecond) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
        cachedSecond = second;
    }
    return utcMs + offsetMs;
}

} // namespace

struct UniqueIdGenerator::State {
    std::mutex mutex;
    std::mt19937 rng = seededGenerator();
    qint64 lastMs = std::numeric_limits<qint64>::min(); // wall-clock time part of the last ID
    std::bitset<RandomParts> used; // random parts issued in lastMs
    int usedCount = 0;
};

UniqueIdGenerator::UniqueIdGenerator() : d(std::make_unique<State>()) {}
UniqueIdGenerator::~UniqueIdGenerator() = default;

QString UniqueIdGenerator::next() {
    // The state follows the time the IDs show, not the instant: an instant
    // later than the last one may show an earlier or the same wall-clock time.
    qint64 ms = wallClockMs(Clock::nowMs());
    int part;
    {
        State &st = *d;
        std::lock_guard lock(st.mutex);
        if (ms < st.lastMs) ms = st.lastMs;                       // the wall clock went back
        if (ms == st.lastMs && st.usedCount >= RandomParts) ++ms; // this millisecond is used up
        if (ms != st.lastMs) {
            st.lastMs = ms;
            st.used.reset();
            st.usedCount = 0;
        }
        std::uniform_int_distribution<int> dist(0, RandomParts - 1);
        do {
            part = dist(st.rng);
        } while (st.used.test(size_t(part)));
        st.used.set(size_t(part));
        ++st.usedCount;
    }

    // The "yymmddhhmmss" part changes once a second; keep it per thread.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local char16_t cachedPrefix[12];
    const qint64 second = floorDiv(ms, 1000);
    if (second != cachedSecond) {
        const QString p = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC).toString(QStringLiteral("yyMMddhhmmss"));
        for (int i = 0; i < 12; ++i) cachedPrefix[i] = p.size() == 12 ? p[i].unicode() : u'0';
        cachedSecond = second;
    }

    char16_t buf[18];
    std::copy(cachedPrefix, cachedPrefix + 12, buf);
    putDigits(buf + 12, int(ms - second * 1000), 3);
    putDigits(buf + 15, part, 3);
    return QString(reinterpret_cast<const QChar *>(buf), 18);
}

QString newUniqueId() {
    static UniqueIdGenerator generator;
    return generator.next();
}

int randomBelow(int n) {
    if (n <= 1) return 0;
    thread_local std::mt19937 rng = seededGenerator();
    std::uniform_int_distribution<int> dist(0, n - 1);
    return dist(rng);
}

} // namespace kv

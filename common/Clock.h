#pragma once
// The one clock of the system. Everything that asks for "now" or "today"
// asks here, so that tests can pin or shift the time.
#include <QDate>
#include <QDateTime>

namespace kv {

class Clock {
public:
    // Local time with millisecond precision.
    static QDateTime now();
    static QDate today();
    // Milliseconds since 1970-01-01T00:00:00Z of now().
    static qint64 nowMs();

    // The clock stands still at the given moment until reset() or setOffsetMs().
    static void setFixed(const QDateTime &moment);
    // The clock runs with real time shifted by the given milliseconds.
    static void setOffsetMs(qint64 offsetMs);
    // Back to real time.
    static void reset();
    // True while the clock is neither pinned nor shifted: it shows what every
    // other program on the machine sees.
    static bool isReal();
};

} // namespace kv

/*
 * Rounds calendar times for dropped events: a drop at 10:29:59.5 plus 864 ms is 10:30:00.364,
 * which starts at 10:30 and ends at 11:00.
 */
#include "desktop/pages/calendar/CalendarTimes.h"

namespace kv::desktop {

QDateTime RoundStart(const QDateTime &time) {
    const QTime t = time.time();
    const QDateTime whole(time.date(), QTime(t.hour(), t.minute()));
    if (t.minute() == 59) return whole.addSecs(60);
    if (t.minute() == 29) return whole.addSecs(60);
    return whole;
}

TDropTimes DropTimes(const QDateTime &time) {
    const QDateTime start = RoundStart(time.addMSecs(864)); // 0.00001 day
    return {start, RoundStart(start.addSecs(30 * 60))};
}

} // namespace kv::desktop

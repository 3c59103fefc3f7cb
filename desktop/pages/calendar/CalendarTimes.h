#pragma once
// The time rules of the desktop calendars.
#include <QDateTime>

namespace kv::desktop {

// The calendar's rounding of a time: seconds and milliseconds dropped; a
// minute of 59 becomes minute 0 of the next hour (23:59 gives 00:00 of the
// next day), a minute of 29 becomes 30, any other minute stays.
QDateTime RoundStart(const QDateTime &time);

// The start and end of an event dropped at time: RoundStart of the time plus
// 0.00001 day, and RoundStart of that plus 30 minutes.
struct TDropTimes {
    QDateTime Start, Finish;
};
TDropTimes DropTimes(const QDateTime &time);

} // namespace kv::desktop

/*
 * Builds half-open day, month and year ranges, and the SQL comparison that matches them.
 */
#include "DateRange.h"

namespace kv {

QString DateRange::condition(const QString &column) const {
    return column + QStringLiteral(" >= ? AND ") + column + QStringLiteral(" < ?");
}

// The next day is the exclusive bound: 2026-02-28 gives [2026-02-28, 2026-03-01).
DateRange dayRange(const QDate &day) { return {day, day.addDays(1)}; }

DateRange monthRange(const QDate &day) {
    const QDate first(day.year(), day.month(), 1);
    return {first, first.addMonths(1)};
}

DateRange yearRange(const QDate &day) {
    const QDate first(day.year(), 1, 1);
    return {first, first.addYears(1)};
}

} // namespace kv

#pragma once
// Periods of days as half-open ranges [from, before): a column compared as
// "column >= from AND column < before" takes every time of day of the
// period's days, and an index on the column serves the comparison. The one
// owner of the bounds of a day, a month and a year; "today" is the one
// clock's (kv::Clock).
#include <QDate>
#include <QVariantList>

namespace kv {

struct DateRange {
    QDate from;   // the first day
    QDate before; // the day after the last

    // "<column> >= ? AND <column> < ?" (column written by the program).
    QString condition(const QString &column) const;
    // The two bounds, in the order of condition's parameters.
    QVariantList params() const { return {from, before}; }
    bool contains(const QDate &d) const { return d >= from && d < before; }
    bool operator==(const DateRange &o) const { return from == o.from && before == o.before; }
};

DateRange dayRange(const QDate &day);
// The month of any of its days.
DateRange monthRange(const QDate &day);
// The year of any of its days.
DateRange yearRange(const QDate &day);

} // namespace kv

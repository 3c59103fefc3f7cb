#pragma once
// The written forms of a date (and of a date and time) that requests and forms
// carry, each read by one owner with one strictness: the whole text, ASCII
// digits only, a real day.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace kv {

// A year typed into a form, the one reader of typed years: four ASCII
// digits, the first not 0 ("2026"), or two, the year of the century nearest
// the year of reference ("26": nearestCenturyYear); blanks around are
// ignored. Anything else is none: one or three digits, or a year of fewer
// digits written with leading zeros ("0026", "026").
std::optional<int> typedYear(QStringView text, int referenceYear);

// "m/d/yyyy": three parts split by "/", the month and day of one or two
// ASCII digits, the year as typedYear reads it (the year of reference
// today's by default); blanks around a part or the whole are ignored.
std::optional<QDate> monthDayYearDate(const QString &text);
std::optional<QDate> monthDayYearDate(const QString &text, int referenceYear);
// The year whose last two digits are yy (0-99) nearest referenceYear: in
// 2026 "26" is 2026, "76" is 2076 (a tie stays in the reference's century),
// "77" is 1977.
int nearestCenturyYear(int yy, int referenceYear);
// "yyyy-mm-dd" exactly: ten characters, no blanks.
std::optional<QDate> isoDate(const QString &text);
// "yyyy-mm-dd hh:mm" or "yyyy-mm-dd hh:mm:ss" exactly (a "T" may stand for
// the blank): the date as isoDate reads it, two digits for each part of the
// time (hours 00-23), no blanks around. Local time.
std::optional<QDateTime> isoDateTime(const QString &text);

} // namespace kv

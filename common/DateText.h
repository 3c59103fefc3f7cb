#pragma once
// The written forms of a date (and of a date and time) that requests and forms
// carry, each read by one owner with one strictness: the whole text, ASCII
// digits only, a real day.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace kv {

// "m/d/yyyy": three parts split by "/", each of one to four ASCII digits
// (blanks around a part or the whole are ignored), year 1 or later.
std::optional<QDate> monthDayYearDate(const QString &text);
// "yyyy-mm-dd" exactly: ten characters, no blanks.
std::optional<QDate> isoDate(const QString &text);
// "yyyy-mm-dd hh:mm" or "yyyy-mm-dd hh:mm:ss" exactly (a "T" may stand for
// the blank): the date as isoDate reads it, two digits for each part of the
// time (hours 00-23), no blanks around. Local time.
std::optional<QDateTime> isoDateTime(const QString &text);

} // namespace kv

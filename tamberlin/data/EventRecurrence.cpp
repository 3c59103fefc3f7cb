/*
 * Reads and writes a small subset of RRULE text and expands it into occurrence dates. ParseRRule
 * and WriteRRule convert between text and TRecurrence; the parser rejects any part it cannot keep.
 * walkDays produces candidate days for each frequency in ascending order, and OccurrenceStarts
 * filters them by UNTIL, COUNT and a window. OverlappingStarts widens that window by the event's
 * length, while NextOccurrenceStart and SeriesHasEnded ask for the first start from now within a
 * hundred years. EventEnd and EventLength share one rule for where an event ends.
 */
#include "data/EventRecurrence.h"

#include <QStringList>
#include <algorithm>
#include <functional>

namespace {

// Index plus one is QDate's day of week: MO is 1, SU is 7.
const QStringList kDayCodes = {QStringLiteral("MO"), QStringLiteral("TU"), QStringLiteral("WE"), QStringLiteral("TH"),
                               QStringLiteral("FR"), QStringLiteral("SA"), QStringLiteral("SU")};

const char *freqName(TRecurrence::Freq f) {
    switch (f) {
    case TRecurrence::Freq::Daily: return "DAILY";
    case TRecurrence::Freq::Weekly: return "WEEKLY";
    case TRecurrence::Freq::Monthly: return "MONTHLY";
    case TRecurrence::Freq::Yearly: return "YEARLY";
    }
    return "WEEKLY";
}

// Accepts only whole numbers from 1 to max; "0", "-3", "2x" or a value above max give nullopt.
std::optional<int> positive(const QString &text, int max) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > max) return std::nullopt;
    return n;
}

// Walks the candidate days of the rule from the start's day on, in order,
// until visit answers false. Bounded, so that no rule runs away.
void walkDays(const TRecurrence &r, const QDate &first, const std::function<bool(const QDate &)> &visit) {
    // Bounds each frequency's loop so that a visit that never answers false still ends.
    constexpr int kMaxSteps = 400000;
    switch (r.freq) {
    case TRecurrence::Freq::Daily:
        for (qint64 k = 0; k < kMaxSteps; ++k)
            if (!visit(first.addDays(k * r.interval))) return;
        return;
    case TRecurrence::Freq::Weekly: {
        QList<int> days = r.days.isEmpty() ? QList<int>{first.dayOfWeek()} : r.days;
        std::sort(days.begin(), days.end());
        const QDate monday = first.addDays(1 - first.dayOfWeek());
        for (qint64 w = 0; w < kMaxSteps; ++w)
            for (int d : days) {
                // From a Wednesday the 3rd (Monday the 1st) with interval 2 and days TU, TH:
                // Tuesday the 2nd falls before first and is skipped, then come Thursday the 4th,
                // Tuesday the 16th and Thursday the 18th.
                const QDate day = monday.addDays(w * 7 * r.interval + d - 1);
                if (day >= first && !visit(day)) return;
            }
        return;
    }
    case TRecurrence::Freq::Monthly: {
        // BYMONTHDAY 31 skips shorter months rather than moving to their last day.
        const int dayOfMonth = r.monthDay > 0 ? r.monthDay : first.day();
        const QDate firstOfMonth(first.year(), first.month(), 1);
        // Stepping from the first of each month keeps addMonths from clamping a day such as the
        // 31st.
        for (int m = 0; m < kMaxSteps / 10; ++m) {
            const QDate month = firstOfMonth.addMonths(m * r.interval);
            if (!month.isValid()) return;
            if (dayOfMonth > month.daysInMonth()) continue; // a month without that day has none
            const QDate day(month.year(), month.month(), dayOfMonth);
            if (day >= first && !visit(day)) return;
        }
        return;
    }
    case TRecurrence::Freq::Yearly: {
        const int month = r.month > 0 ? r.month : first.month();
        for (int y = 0; y < 10000; ++y) {
            const QDate day(first.year() + y * r.interval, month, first.day()); // 29 February: leap years only
            if (day.isValid() && day >= first && !visit(day)) return;
            // Stops once the year passes 9999, however many steps remain.
            if (first.year() + y * r.interval > 9999) return;
        }
        return;
    }
    }
}

} // namespace

// INTERVAL is written as at least 1 and BYDAY sorted without duplicates; COUNT wins over UNTIL,
// which is written as the end of its day (yyyyMMdd then T235959).
QString WriteRRule(const TRecurrence &r) {
    QString s = QStringLiteral("FREQ=") + QLatin1String(freqName(r.freq));
    s += QStringLiteral(";INTERVAL=%1").arg(std::max(1, r.interval));
    if (r.freq == TRecurrence::Freq::Weekly && !r.days.isEmpty()) {
        QList<int> days = r.days;
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        QStringList codes;
        // A day outside 1 to 7 gives an empty code.
        for (int d : days) codes << kDayCodes.value(d - 1);
        s += QStringLiteral(";BYDAY=") + codes.join(u',');
    }
    if (r.freq == TRecurrence::Freq::Monthly && r.monthDay > 0) s += QStringLiteral(";BYMONTHDAY=%1").arg(r.monthDay);
    if (r.freq == TRecurrence::Freq::Yearly && r.month > 0) s += QStringLiteral(";BYMONTH=%1").arg(r.month);
    if (r.count > 0) s += QStringLiteral(";COUNT=%1").arg(r.count);
    else if (r.until.isValid()) s += QStringLiteral(";UNTIL=") + r.until.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T235959");
    return s;
}

std::optional<TRecurrence> ParseRRule(const QString &text) {
    // Upper-casing makes names and values case-insensitive.
    QString t = text.trimmed().toUpper();
    if (t.startsWith(QLatin1String("RRULE:"))) t = t.mid(6);
    if (t.isEmpty()) return std::nullopt;
    TRecurrence r;
    bool haveFreq = false;
    for (const QString &part : t.split(u';', Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(u'=');
        // A part without '=' or with an empty name rejects the whole rule.
        if (eq <= 0) return std::nullopt;
        const QString name = part.left(eq), value = part.mid(eq + 1);
        if (name == u"FREQ") {
            if (value == u"DAILY") r.freq = TRecurrence::Freq::Daily;
            else if (value == u"WEEKLY") r.freq = TRecurrence::Freq::Weekly;
            else if (value == u"MONTHLY") r.freq = TRecurrence::Freq::Monthly;
            else if (value == u"YEARLY") r.freq = TRecurrence::Freq::Yearly;
            else return std::nullopt;
            haveFreq = true;
        } else if (name == u"INTERVAL") {
            const auto n = positive(value, 1000);
            if (!n) return std::nullopt;
            r.interval = *n;
        } else if (name == u"COUNT") {
            const auto n = positive(value, 100000);
            if (!n) return std::nullopt;
            r.count = *n;
        } else if (name == u"UNTIL") {
            // Only the date is read, so a time such as T235959 is dropped and UNTIL compares by
            // day.
            r.until = QDate::fromString(value.left(8), QStringLiteral("yyyyMMdd"));
            if (!r.until.isValid()) return std::nullopt;
        } else if (name == u"BYDAY") {
            for (const QString &code : value.split(u',')) {
                const int d = kDayCodes.indexOf(code);
                if (d < 0) return std::nullopt; // ordinal days ("1MO") are not kept
                // Duplicates are dropped and the list sorted, so "FR,MO,FR" gives 1, 5.
                if (!r.days.contains(d + 1)) r.days << d + 1;
            }
            std::sort(r.days.begin(), r.days.end());
        } else if (name == u"BYMONTHDAY") {
            const auto n = positive(value, 31);
            if (!n) return std::nullopt;
            r.monthDay = *n;
        } else if (name == u"BYMONTH") {
            const auto n = positive(value, 12);
            if (!n) return std::nullopt;
            r.month = *n;
        } else if (name != u"WKST") {
            return std::nullopt;
        }
    }
    // FREQ is required, and COUNT with UNTIL together is refused.
    if (!haveFreq || (r.count > 0 && r.until.isValid())) return std::nullopt;
    // Each by-part belongs to its one kind.
    if (!r.days.isEmpty() && r.freq != TRecurrence::Freq::Weekly) return std::nullopt;
    if (r.monthDay > 0 && r.freq != TRecurrence::Freq::Monthly) return std::nullopt;
    if (r.month > 0 && r.freq != TRecurrence::Freq::Yearly) return std::nullopt;
    return r;
}

QVector<QDateTime> OccurrenceStarts(const QString &rrule, const QDateTime &start, const QDateTime &from,
                                    const QDateTime &to, int maxCount) {
    QVector<QDateTime> out;
    if (!start.isValid() || maxCount <= 0) return out;
    // An empty or unparsable rule means one occurrence, at start.
    const auto rule = rrule.trimmed().isEmpty() ? std::nullopt : ParseRRule(rrule);
    if (!rule) {
        if (start >= from && start <= to) out << start;
        return out;
    }
    int seen = 0;
    walkDays(*rule, start.date(), [&](const QDate &day) {
        if (rule->until.isValid() && day > rule->until) return false;
        // COUNT counts from the series' start, days before from included, so a COUNT=3 series
        // whose third day lies before from yields nothing.
        if (rule->count > 0 && seen >= rule->count) return false;
        ++seen;
        // Each occurrence keeps the start's time of day.
        const QDateTime at(day, start.time());
        if (at > to) return false;
        if (at >= from) out << at;
        // Stops once maxCount starts are collected.
        return out.size() < maxCount;
    });
    return out;
}

// A missing or not-later finish gives start, or for an all-day event the midnight after the
// start's day.
QDateTime EventEnd(const QDateTime &start, const QDateTime &finish, bool allDay) {
    if (!start.isValid()) return finish;
    if (finish.isValid() && finish > start) return finish;
    return allDay ? QDateTime(start.date().addDays(1), QTime(0, 0)) : start;
}

qint64 EventLength(const QDateTime &start, const QDateTime &finish, bool allDay) {
    // EventEnd's rule, each time converted once.
    if (!start.isValid()) return 0;
    const qint64 s = start.toMSecsSinceEpoch();
    if (finish.isValid()) {
        const qint64 f = finish.toMSecsSinceEpoch();
        // Whole seconds, the milliseconds dropped.
        if (f > s) return (f - s) / 1000;
    }
    if (!allDay) return 0;
    const QDateTime end(start.date().addDays(1), QTime(0, 0));
    return end.isValid() ? std::max<qint64>(0, start.secsTo(end)) : 0;
}

QVector<QDateTime> OverlappingStarts(const QString &rrule, const QDateTime &start, const QDateTime &end,
                                     const QDateTime &from, const QDateTime &to, int maxCount) {
    // Zero when either end is invalid or end precedes start.
    const qint64 length = start.isValid() && end.isValid() ? std::max<qint64>(0, start.secsTo(end)) : 0;
    const qint64 fromMs = from.toMSecsSinceEpoch(), toMs = to.toMSecsSinceEpoch();
    QVector<QDateTime> out;
    // An occurrence that overlaps starts no earlier than its length before from.
    for (const QDateTime &at : OccurrenceStarts(rrule, start, from.addSecs(-length), to, maxCount + 1)) {
        if (!OccurrenceOverlaps(at.toMSecsSinceEpoch(), length, fromMs, toMs)) continue;
        out << at;
        if (out.size() >= maxCount) break;
    }
    return out;
}

QDateTime NextOccurrenceStart(const QString &rrule, const QDateTime &start, const QDateTime &now) {
    // A start not yet reached is itself the next occurrence, and without a rule there is no other.
    if (rrule.trimmed().isEmpty() || !start.isValid() || start >= now) return start;
    // Looks no more than a hundred years past now; when nothing is found, start comes back.
    const QVector<QDateTime> next = OccurrenceStarts(rrule, start, now, now.addYears(100), 1);
    return next.isEmpty() ? start : next.first();
}

bool SeriesHasEnded(const QString &rrule, const QDateTime &start, const QDateTime &now) {
    if (rrule.trimmed().isEmpty() || !start.isValid() || start >= now) return false;
    // Ended means no start from now within a hundred years; a future start or an empty rule never
    // counts as ended.
    return OccurrenceStarts(rrule, start, now, now.addYears(100), 1).isEmpty();
}

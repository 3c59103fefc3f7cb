/*
 * Decides which register rows a period shows, in two ways that must agree: RegisterPeriodPasses
 * tests one row in memory, and RegisterPeriodCondition builds the matching SQL condition on
 * TRANSDATE. Both keep the same rules: only live rows pass, a missing date counts as today, and
 * day zero passes in every period. RegisterPeriodTexts gives the combo texts indexed by
 * TRegisterPeriod, and RegisterEmptyText uses the same index.
 */
#include "desktop/pages/register/RegisterPeriod.h"

#include "desktop/platform/Translation.h"

#include "DateRange.h"
#include "data/LiveRows.h"

namespace kv::desktop {

// Built once, on the first call. Each text sits at position int(TRegisterPeriod), and
// RegisterEmptyText looks texts up by that index.
const QStringList &RegisterPeriodTexts() {
    static const QStringList texts = {QStringLiteral("All Dates"), QStringLiteral("This month"),
                                      QStringLiteral("This year"), QStringLiteral("Last year"),
                                      QStringLiteral("Last month")};
    return texts;
}

bool RegisterPeriodPasses(TRegisterPeriod period, const QVariant &transDate, const QVariant &deleted, const QDate &today) {
    // A deleted row fails before any date test, whatever the period.
    if (!kv::live::isLive(deleted)) return false;
    // A null date counts as today. A non-null value that does not convert to a valid date fails at
    // the next line.
    const QDate d = transDate.isNull() ? today : transDate.toDate();
    if (!d.isValid()) return false;
    if (d == QDate(1899, 12, 30)) return true;
    switch (period) {
    case TRegisterPeriod::AllDates: return true;
    case TRegisterPeriod::ThisMonth: return d.year() == today.year() && d.month() == today.month();
    // Passes every date fewer days before today than today's day of the year, and every later
    // date. On day 60, a date 59 days back passes and one 60 days back fails.
    case TRegisterPeriod::ThisYear: return today.toJulianDay() - d.toJulianDay() < today.dayOfYear();
    case TRegisterPeriod::LastYear: return d.year() == today.addYears(-1).year();
    case TRegisterPeriod::LastMonth: {
        const QDate m = today.addMonths(-1);
        return d.year() == m.year() && d.month() == m.month();
    }
    }
    // Reached only for a value outside the enum.
    return false;
}

// Each condition is wrapped in parentheses so it can be joined to other terms. Its Params list the
// range's values first and the day-zero date last, in the order of the "?". The IS NULL term is
// added only for periods that contain today, matching the in-memory rule.
TPeriodCondition RegisterPeriodCondition(TRegisterPeriod period, const QDate &today) {
    const QString dayZero = QStringLiteral(" OR TRANSDATE = ?");
    const QDate zero(1899, 12, 30);
    // A missing date counts as today: it passes the periods today lies in.
    const QString noDate = QStringLiteral(" OR TRANSDATE IS NULL");
    switch (period) {
    case TRegisterPeriod::AllDates: return {};
    case TRegisterPeriod::ThisMonth: {
        const kv::DateRange r = kv::monthRange(today);
        return {u'(' + r.condition(QStringLiteral("TRANSDATE")) + noDate + dayZero + u')', r.params() << zero};
    }
    case TRegisterPeriod::ThisYear:
        // Less than the day number of today before today: from the first of
        // January on, later dates too.
        return {QStringLiteral("(TRANSDATE >= ?") + noDate + dayZero + u')', {QDate(today.year(), 1, 1), zero}};
    case TRegisterPeriod::LastYear: {
        const kv::DateRange r = kv::yearRange(today.addYears(-1));
        // No IS NULL term here: today never lies in last year, so a missing date must not pass.
        return {u'(' + r.condition(QStringLiteral("TRANSDATE")) + dayZero + u')', r.params() << zero};
    }
    case TRegisterPeriod::LastMonth: {
        const kv::DateRange r = kv::monthRange(today.addMonths(-1));
        return {u'(' + r.condition(QStringLiteral("TRANSDATE")) + dayZero + u')', r.params() << zero};
    }
    }
    return {};
}

// An out-of-range period looks up an empty text. The hint on a second line, after CRLF, is added
// only when the account has rows at all.
QString RegisterEmptyText(TRegisterPeriod period, bool hasRows) {
    QString t = Translate(QStringLiteral("There are no transactions to display for \"%1\"."))
                    .arg(Translate(RegisterPeriodTexts().value(int(period)))) +
                QStringLiteral("  ");
    if (hasRows) t += QStringLiteral("\r\n") + Translate(QStringLiteral("Select a different data range above to display transactions"));
    return t;
}

} // namespace kv::desktop

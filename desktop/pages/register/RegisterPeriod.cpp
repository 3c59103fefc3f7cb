#include "desktop/pages/register/RegisterPeriod.h"

#include "data/LiveRows.h"

namespace kv::desktop {

const QStringList &RegisterPeriodTexts() {
    static const QStringList texts = {QStringLiteral("All Dates"), QStringLiteral("This month"),
                                      QStringLiteral("This year"), QStringLiteral("Last year"),
                                      QStringLiteral("Last month")};
    return texts;
}

bool RegisterPeriodPasses(TRegisterPeriod period, const QVariant &transDate, const QVariant &deleted, const QDate &today) {
    if (!kv::live::isLive(deleted)) return false;
    const QDate d = transDate.isNull() ? today : transDate.toDate();
    if (!d.isValid()) return false;
    if (d == QDate(1899, 12, 30)) return true;
    switch (period) {
    case TRegisterPeriod::AllDates: return true;
    case TRegisterPeriod::ThisMonth: return d.year() == today.year() && d.month() == today.month();
    case TRegisterPeriod::ThisYear: return today.toJulianDay() - d.toJulianDay() < today.dayOfYear();
    case TRegisterPeriod::LastYear: return d.year() == today.addYears(-1).year();
    case TRegisterPeriod::LastMonth: {
        const QDate m = today.addMonths(-1);
        return d.year() == m.year() && d.month() == m.month();
    }
    }
    return false;
}

QString RegisterEmptyText(TRegisterPeriod period, bool hasRows) {
    QString t = QStringLiteral("There are no transactions to display for \"") +
                RegisterPeriodTexts().value(int(period)) + QStringLiteral("\".  ");
    if (hasRows) t += QStringLiteral("\r\nSelect a different data range above to display transactions");
    return t;
}

} // namespace kv::desktop

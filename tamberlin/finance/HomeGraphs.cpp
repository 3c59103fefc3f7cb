/*
 * Maps the Home page's period box and its two spending charts onto the report queries. It drops
 * category slices that are not above zero and turns yyyymm keys into month labels.
 */
#include "finance/HomeGraphs.h"

namespace kv::finance {

TReportRange HomePeriodRange(int index, const QDate &today) {
    switch (index) {
    // ReportRangeOf takes its own codes, so box index 3 maps to code 4.
    case 1: return ReportRangeOf(1, today);
    case 2: return ReportRangeOf(2, today);
    case 3: return ReportRangeOf(4, today);
    default: return {};
    }
}

QList<TReportLine> HomeSpendingOverTime(kv::db::Connection &db, const TReportRange &range) {
    return ReportLines(db, TReportKind::SpendingOverTime, range);
}

QList<TReportLine> HomeSpendingByCategory(kv::db::Connection &db, const TReportRange &range) {
    QList<TReportLine> lines = ReportLines(db, TReportKind::SpendingByCategory, range);
    // value(0) gives a default Money for a line without values, and such a line is removed too.
    lines.removeIf([](const TReportLine &l) { return !(l.values.value(0) > kv::Money()); });
    return lines;
}

QString MonthKeyText(const QString &key, const QStringList &shortMonthNames) {
    if (key.size() != 6) return key;
    for (QChar c : key)
        if (c < u'0' || c > u'9') return key;
    bool okYear = false, okMonth = false;
    const int year = key.left(4).toInt(&okYear);
    const int month = key.mid(4, 2).toInt(&okMonth);
    // Example: "201312" with twelve English short names gives names[11], "Dec 2013". "201313", or
    // a list of fewer than 12 names, returns the key unchanged.
    if (!okYear || !okMonth || year <= 0 || month < 1 || month > 12 || shortMonthNames.size() < 12) return key;
    return shortMonthNames[month - 1] + u' ' + key.left(4);
}

} // namespace kv::finance

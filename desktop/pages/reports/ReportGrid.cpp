/*
 * Turns a report's lines into the grid the report window shows. The columns depend on the report
 * kind, and each line gives one row of cells and one key. The last column is the one charted, and
 * column 0 names the rows.
 */
#include "desktop/pages/reports/ReportGrid.h"

namespace kv::desktop {

using kv::finance::TReportKind;
using kv::finance::TReportLine;

TReportGrid BuildReportGrid(TReportKind kind, const QList<TReportLine> &lines) {
    TReportGrid g;
    g.Kind = kind;
    // The usual last column: a money figure that the grid sums in its footer.
    const TReportColumn amount{QStringLiteral("AMOUNT"), QStringLiteral("Amount"), true, true};
    switch (kind) {
    case TReportKind::AccountSummary:
        g.Columns = {{QStringLiteral("NAME"), QStringLiteral("Name")}, {QStringLiteral("THETYPE"), QStringLiteral("Type")}, amount};
        break;
    case TReportKind::SpendingByCategory:
    case TReportKind::IncomeExpenseByCategory:
        g.Columns = {{QStringLiteral("CATEGORY"), QStringLiteral("Category")}, amount};
        break;
    case TReportKind::SpendingByPayee:
    case TReportKind::IncomeExpenseByPayee:
        g.Columns = {{QStringLiteral("PAYEE"), QStringLiteral("Payee")}, amount};
        break;
    case TReportKind::NetWorth:
        // Net Worth has two money columns: the month's amount, which is summed, then the running
        // net worth, which is not.
        g.Columns = {{QStringLiteral("MYMONTH"), QStringLiteral("Month")},
                     {QStringLiteral("AMOUNT2"), QStringLiteral("Amount"), true, true},
                     {QStringLiteral("AMOUNT"), QStringLiteral("Net worth"), true, false}};
        break;
    case TReportKind::SpendingOverTime:
    case TReportKind::NetIncomeOverTime:
        g.Columns = {{QStringLiteral("MYMONTH"), QStringLiteral("Month")}, amount};
        break;
    }
    // The last column is the charted one for every kind. LabelColumn keeps its default of 0, the
    // name or month column.
    g.ChartColumn = int(g.Columns.size()) - 1;
    for (const TReportLine &l : lines) {
        // A line with fewer than two values gets a default Money for each missing one.
        const kv::Money first = l.values.value(0), second = l.values.value(1);
        QList<QVariant> row{l.name};
        switch (kind) {
        case TReportKind::AccountSummary: row << l.group << QVariant::fromValue(first); break;
        case TReportKind::IncomeExpenseByCategory:
        // The net figure is the first value minus the second: 500 and 200 give 300.
        case TReportKind::IncomeExpenseByPayee: row << QVariant::fromValue(first - second); break;
        // Here the two values are added: 500 and -200 give 300.
        case TReportKind::NetIncomeOverTime: row << QVariant::fromValue(first + second); break;
        case TReportKind::NetWorth: row << QVariant::fromValue(first) << QVariant::fromValue(second); break;
        default: row << QVariant::fromValue(first); break;
        }
        g.Keys << l.key;
        g.Cells << row;
    }
    return g;
}

// Zero shows as an empty cell rather than 0.00; any other value gets two decimals and the given
// separators.
QString ReportCellText(const kv::Money &value, QChar decimalSep, QChar groupSep) {
    return value.isZero() ? QString() : value.toFixed(2, decimalSep, groupSep);
}

} // namespace kv::desktop

#pragma once
// What the report window's grid shows for one report: its columns (which of
// them the grid sums) and a row of cells per report line, amounts as exact
// Money. The grouped grid under the report window sums them.
#include "finance/ReportQueries.h"
#include "Money.h"
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace kv::desktop {

struct TReportColumn {
    QString Field;   // NAME, THETYPE, CATEGORY, PAYEE, MYMONTH, AMOUNT, AMOUNT2
    QString Caption; // "Name", "Type", "Category", "Payee", "Month", "Amount", "Net worth"
    bool IsMoney = false;
    bool FooterSum = false;
};

struct TReportGrid {
    kv::finance::TReportKind Kind = kv::finance::TReportKind::AccountSummary;
    QList<TReportColumn> Columns;
    QList<QString> Keys;              // per row: the key its month detail asks for
    QList<QList<QVariant>> Cells;     // per row, per column: a QString or kv::Money
    // The column the chart draws (the report's figure) and the one it names rows by.
    int ChartColumn = 0;
    int LabelColumn = 0;
};

// The grid of a report's lines. Amounts: the account's balance; spending
// (positive); the net amount of income and expense; for Net Worth the
// month's sum ("Amount", summed) and the running total ("Net worth", not
// summed).
TReportGrid BuildReportGrid(kv::finance::TReportKind kind, const QList<kv::finance::TReportLine> &lines);

// A money cell's text: the value with two decimals and the separators, and
// empty when it is 0.
QString ReportCellText(const kv::Money &value, QChar decimalSep, QChar groupSep);

} // namespace kv::desktop

#pragma once
// The reports page: the chart reports with their chart script, HTML table,
// title, period and CSV copy; the transaction listing (HTML or CSV); the loan
// calculator; the fixed report lists.
//
// The chart reports' figures come from the report module below both programs
// (finance/ReportQueries.h), the desktop's report window showing the same;
// net worth carries in the total before the period. The transaction listing
// shows each live transaction of a live account once.
//
// Report and period names come only from fixed tables; an unknown one is
// answered with an error and runs no statement.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "Money.h"

class TDM;

// The dates a period covers: from `from` on (all when not valid), and before
// `before` when set.
struct TReportPeriod {
    QString caption; // "<h5>...</h5>"
    QDate from;
    std::optional<QDate> before;
};

// The period of a period name (alldates, "Include all dates", monthtodate,
// yeartodate, lastmonth, lastyear, custom with dateFrom..dateTo inclusive),
// relative to today; none for any other name.
std::optional<TReportPeriod> GetPeriodFilter(TDM &dm, const QString &period, const QDate &dateFrom, const QDate &dateTo);

// "m/d/yyyy" (month, day, year split on "/"). Raises std::invalid_argument
// for fewer than three parts, a part that is not a whole number or a date
// that does not exist.
QDate ParseMDYDate(const QString &text);
// "mmm yyyy" of a month key YYYYMM, with the session's short month names.
QString MonthLabel(TDM &dm, const QString &monthKey);
// The month label of a text of exactly six digits; any other text unchanged.
QString MonthKeyCaption(TDM &dm, const QString &text);
// "0" for a text that is blank after trimming, else the text.
QString ZeroIfBlank(const QString &text);

// The whole answer of the reports page for a report name and period:
// chart|table|title|datefrom|dateto|first day of this month|last day|CSV link.
// Chart reports write their CSV copy (TransCSV its listing) as a new export
// file of dataFile. A name outside the report table answers an empty chart,
// the "No data yet" table and the title; a period outside the list raises
// std::invalid_argument for a report that takes a period.
QString BuildReportAnswer(TDM &dm, const QString &dataFile, const QString &report, const QString &mdevice,
                          const QString &period, const QString &frmVars);

// The transaction listing of live transactions of live accounts dated
// from..to inclusive: as HTML, or written as CSV into a new export file of
// dataFile (*file gets its name).
QString TransactionReport(TDM &dm, bool asHtml, const QString &dataFile, const QDate &from, const QDate &to,
                          QString *file = nullptr);

// The loan calculator's answer for the query variables loanamount, term and
// intrate: payment|total|months|interest|loanamount|term|intrate, or "|||"
// without a loanamount, or "Error: ..." in the first field.
QString LoanAnswer(TDM &dm, const QString &qryVars);

// The fixed report menu and the fixed sample list.
QString ReportListHTML();
QString SampleReportHTML(const QString &theme);

#pragma once
// The report window: one report of the report module (finance/ReportQueries.h)
// over a range as a grid with footer sums, its chart, the month detail of the
// selected row, and printing through an HTML document (A4 portrait, margins
// of half an inch). It runs its own queries; no other window's data changes.
#include "desktop/pages/reports/ReportGrid.h"
#include <QDate>
#include <QWidget>

class QChartView;
class QGroupBox;
class QLabel;
class QPrinter;
class QStandardItemModel;
class QTableView;
class QTreeView;
namespace kv::db { class Connection; }
class TDM;

namespace kv::desktop {

class TfrmReports : public QWidget {
    Q_OBJECT
public:
    // dm: the data file's module (its connection and money texts).
    explicit TfrmReports(::TDM &dm, QWidget *parent = nullptr);

    // Builds and shows report number (0 counts as 1) over the range index
    // ("Include all dates" 0 .. "Last year" 4) as of today; the first row is
    // current and its detail shown. A query error shows a message box and
    // leaves the report empty.
    void RunReport(int reportNumber, int rangeIndex);
    // The month detail of grid row `row` ("<name> by month"); none for a row
    // outside the grid or a monthly report.
    void HandleReportSelect(int row);
    // Makes row `index` the current, selected row and shows its detail.
    void MoveToRecord(int index);

    // The report as HTML: title, "As of <today>", the grid and its sums.
    QString ReportHtml() const;
    // Prints the report (and its chart picture) to printer, laid out on A4
    // portrait with half-inch margins.
    void PrintTo(QPrinter &printer) const;
    // "Print" (the print dialog) and "Preview" (the preview dialog).
    void Print();
    void Preview();

    const TReportGrid &Grid() const { return grid_; }
    QString Title() const; // the report's name
    QString DetailTitle() const;
    // The detail's month lines as shown: key and amount.
    const QList<kv::finance::TReportLine> &Detail() const { return detail_; }

    QTreeView *GridView;
    QLabel *Footer;
    QChartView *Chart;
    QGroupBox *DetailBox;
    QTableView *DetailView;

signals:
    void ReportShown();

private:
    void fillGrid();
    void fillChart();
    QString cellText(const QVariant &v) const;

    ::TDM &dm_;
    kv::finance::TReportKind kind_ = kv::finance::TReportKind::AccountSummary;
    kv::finance::TReportRange range_;
    TReportGrid grid_;
    QList<kv::finance::TReportLine> detail_;
    QStandardItemModel *model_;
    QStandardItemModel *detailModel_;
};

// "As of " + date as "dddd, MMMM d, yyyy".
QString AsOfText(const QDate &date);

} // namespace kv::desktop

#pragma once
// The report window: one report of the report module (finance/ReportQueries.h)
// over a range on the grouped grid with its footer sums (exact Money), its
// chart in a chosen kind, the month detail of the selected row, and printing
// through an HTML document (A4 portrait, margins of half an inch). It runs
// its own queries; no other window's data changes.
#include "desktop/pages/reports/ReportGrid.h"
#include <QDate>
#include <QWidget>

class QChartView;
class QGroupBox;
class QLabel;
class QPrinter;
class QStandardItemModel;
class QTableView;
namespace kv::db { class Connection; }
class TDM;

namespace kv::desktop {

class TGroupedGrid;
class TWindowServices;

// The kinds of chart a report is drawn as: columns, lying bars, a pie,
// columns with a line through their values ("Combine") and columns with a
// line of their running total ("Combine2").
enum class TChartKind { Column, Bar, Pie, Combine, Combine2 };
// "Column Diagram", "Bar Diagram", "Pie Diagram", "Combine", "Combine2".
QStringList ChartKindNames();
// A report's own kind: the pie for spending by category and by payee,
// columns for the rest.
TChartKind DefaultChartKind(kv::finance::TReportKind kind);

class TfrmReports : public QWidget {
    Q_OBJECT
public:
    // dm: the data file's module (its connection and formats); services: the
    // main window's, whose currency format writes the sums.
    TfrmReports(::TDM &dm, const TWindowServices &services, QWidget *parent = nullptr);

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
    // Draws the report's chart in kind. It stays while the same report runs
    // again; another report starts from its own kind (DefaultChartKind).
    void SetChartKind(TChartKind kind);
    TChartKind ChartKind() const { return chartKind_; }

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
    // The footer sum of grid column c, exact; none for a column without one.
    std::optional<kv::Money> FooterSum(int column) const;
    QString DetailTitle() const;
    // The detail's month lines as shown: key and amount.
    const QList<kv::finance::TReportLine> &Detail() const { return detail_; }

    TGroupedGrid *Table;
    QChartView *Chart;
    QGroupBox *DetailBox;
    QTableView *DetailView;

signals:
    void ReportShown();
    void ChartKindChanged(kv::desktop::TChartKind kind);

private:
    void fillGrid();
    void fillChart();
    QString cellText(const QVariant &v) const;
    // A cell as the grid and the print show it: a month key as its month
    // ("Oct 2026"), anything else by cellText.
    QString shownText(int column, const QVariant &v) const;

    ::TDM &dm_;
    const TWindowServices &services_;
    kv::finance::TReportKind kind_ = kv::finance::TReportKind::AccountSummary;
    kv::finance::TReportRange range_;
    TChartKind chartKind_ = TChartKind::Column;
    bool ran_ = false;
    TReportGrid grid_;
    QList<kv::finance::TReportLine> detail_;
    QStandardItemModel *model_;
    QStandardItemModel *detailModel_;
};

// "As of " + date as "dddd, MMMM d, yyyy".
QString AsOfText(const QDate &date);

} // namespace kv::desktop

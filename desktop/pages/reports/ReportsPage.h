#pragma once
// The Reports page: the list of the eight reports, the date range, the
// report window (grid, chart, month detail) and the commands "Print",
// "Preview", "Graph" and "Export to CSV File". The range box is hidden for
// the account summary, the month detail for the monthly reports.
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kv::desktop {

class TfrmReports;
class TfrmGraphs;

class TReportsPage : public TPageBase {
    Q_OBJECT
public:
    TReportsPage(TPageHost &host, const TPageEntry &entry, QWidget *parent = nullptr);
    QAbstractItemView *CountedGrid() const override;

    // Runs the report at list index `index` (0 to 7) over the chosen range.
    void HandleReportClick(int index);
    // Up and Down move through the report list and run the report reached;
    // true when the key was taken.
    bool HandleKey(int key);
    // Writes the report shown, as its grid shows it, to a CSV file the user
    // names (";" between fields where the decimal separator is ",").
    void ExportCsv();
    // The graph window (made on first use and kept), showing the report's chart.
    TfrmGraphs *ShowGraph();

    void Refresh() override;
    // The reports are run again each time their page is shown.
    void Entering() override { MarkStale(); }
    // The Reports group: the first report of the list ("Banking Summary")
    // runs as the page is shown.
    void ShowByGroup() override;

    QListWidget *ReportList;
    QLabel *LabelDateRange; // "Date Range", shown with the box
    QComboBox *cxComboDateRange;
    TfrmReports *Reports;
    QPushButton *btnPrint, *btnPreview, *btnGraph, *btnExport;

private:
    TfrmGraphs *graphs_ = nullptr;
};

// The report list's names in order (report number = index + 1) and the
// range box's items.
QStringList ReportListNames();
QStringList DateRangeNames();

} // namespace kv::desktop

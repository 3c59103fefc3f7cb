/*
 * The Reports page lets the user pick one of eight reports and a date range, and runs that choice
 * in the embedded TfrmReports. Every path that runs a report goes through HandleReportClick: list
 * clicks, range changes, the Up and Down keys, Refresh and locale changes. HandleReportClick turns
 * the list index into a report number, shows or hides the range box, and passes both to the report
 * window. The graph window is made on first use, kept, and given the report's title each time a
 * report runs. ExportCsv writes the grid's rows as they are shown.
 */
#include "desktop/pages/reports/ReportsPage.h"

#include "desktop/dialogs/export/UExport.h"
#include "desktop/pages/reports/Graphs.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/pages/PageHost.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/platform/Dialogs.h"
#include "Escape.h"
#include <QSaveFile>
#include <QSignalBlocker>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

// The order matters: a list index plus one is the report number that ReportKindOf takes.
QStringList ReportListNames() {
    return {QStringLiteral("Banking Summary"), QStringLiteral("Spending by Category"), QStringLiteral("Spending by Payee"),
            QStringLiteral("Income and Expenses by Category"), QStringLiteral("Income and Expenses by Payee"),
            QStringLiteral("Net Worth"), QStringLiteral("Spending over Time"), QStringLiteral("Net Income over Time")};
}

// The combo index is passed unchanged to RunReport as the range index.
QStringList DateRangeNames() {
    return {QStringLiteral("Include all dates"), QStringLiteral("Month to date"), QStringLiteral("Year to date"),
            QStringLiteral("Last month"), QStringLiteral("Last year")};
}

TReportsPage::TReportsPage(TPageHost &host, const TPageEntry &entry, QWidget *parent)
    : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    ReportList = new QListWidget(this);
    ReportList->setObjectName(QStringLiteral("ReportList"));
    ReportList->addItems(ReportListNames());
    TranslateItems(ReportList);
    ReportList->setMaximumWidth(260);
    LabelDateRange = new QLabel(QStringLiteral("Date Range"), this);
    LabelDateRange->setObjectName(QStringLiteral("LabelDateRange"));
    cxComboDateRange = new QComboBox(this);
    cxComboDateRange->setObjectName(QStringLiteral("cxComboDateRange"));
    cxComboDateRange->addItems(DateRangeNames());
    TranslateItems(cxComboDateRange);
    LabelDateRange->setBuddy(cxComboDateRange);
    Reports = new TfrmReports(host.Data(), host.Services(), this);
    btnPrint = new QPushButton(tr("Print"), this);
    btnPreview = new QPushButton(tr("Preview"), this);
    btnGraph = new QPushButton(tr("Graph"), this);
    btnExport = new QPushButton(tr("Export to CSV File"), this);

    auto *left = new QVBoxLayout;
    left->addWidget(ReportList, 1);
    left->addWidget(LabelDateRange);
    left->addWidget(cxComboDateRange);
    for (QPushButton *b : {btnPrint, btnPreview, btnGraph, btnExport}) left->addWidget(b);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(Reports, 1);

    // Row -1 comes when the list has no current item; nothing runs then.
    connect(ReportList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) HandleReportClick(row);
    });
    // A new range runs the selected report again; with no report selected it does nothing.
    connect(cxComboDateRange, &QComboBox::currentIndexChanged, this, [this] {
        if (ReportList->currentRow() >= 0) HandleReportClick(ReportList->currentRow());
    });
    connect(btnPrint, &QPushButton::clicked, Reports, &TfrmReports::Print);
    connect(btnPreview, &QPushButton::clicked, Reports, &TfrmReports::Preview);
    connect(btnGraph, &QPushButton::clicked, this, [this] { ShowGraph(); });
    connect(btnExport, &QPushButton::clicked, this, &TReportsPage::ExportCsv);
    // A shown report follows a change of the data file's locale at once.
    connect(&host.Data().Notices, &TDataNotices::LocaleChanged, this, [this] {
        if (ReportList->currentRow() >= 0) HandleReportClick(ReportList->currentRow());
    });
}

QAbstractItemView *TReportsPage::CountedGrid() const { return Reports->Table->View(); }

// Selects the first report with signals blocked, so that no report runs here. If the page is
// already active it is read again at once; otherwise the host is asked to show the page.
void TReportsPage::ShowByGroup() {
    {
        const QSignalBlocker quiet(ReportList);
        ReportList->setCurrentRow(0);
    }
    if (Host().ActivePage() == this) ReadAgain();
    else Host().ShowPage(objectName());
}

void TReportsPage::Refresh() {
    // With no row selected, setting row 0 fires currentRowChanged, which runs the first report.
    // Otherwise the current report runs again.
    if (ReportList->currentRow() < 0) ReportList->setCurrentRow(0);
    else HandleReportClick(ReportList->currentRow());
}

void TReportsPage::HandleReportClick(int index) {
    const int number = index + 1;
    // Moves the list quietly when called from keys or Refresh, so currentRowChanged does not run
    // the report a second time.
    if (ReportList->currentRow() != index) {
        const QSignalBlocker block(ReportList);
        ReportList->setCurrentRow(index);
    }
    // The account summary takes no range: the box and its label are hidden
    // and the box goes back to its first entry.
    const bool takesRange = kv::finance::TakesRange(kv::finance::ReportKindOf(number));
    LabelDateRange->setVisible(takesRange);
    cxComboDateRange->setVisible(takesRange);
    // The reset is blocked too, or currentIndexChanged would run the report again.
    if (!takesRange) {
        const QSignalBlocker block(cxComboDateRange);
        cxComboDateRange->setCurrentIndex(0);
    }
    Reports->RunReport(number, cxComboDateRange->currentIndex());
    // An open graph window takes the new report's title.
    if (graphs_) graphs_->RunReport(Reports->Title());
}

bool TReportsPage::HandleKey(int key) {
    const int row = ReportList->currentRow();
    // The comma operator runs the report and then returns true. At either end of the list the key
    // is not taken.
    if (key == Qt::Key_Down && row + 1 < ReportList->count()) return HandleReportClick(row + 1), true;
    if (key == Qt::Key_Up && row > 0) return HandleReportClick(row - 1), true;
    return false;
}

void TReportsPage::ExportCsv() {
    // The report shown, as its grid shows it: the captions, then each row;
    // names always quoted as text, figures as they read.
    const QAbstractItemModel *grid = Reports->Table->Grouping()->SourceModel();
    if (!grid || grid->rowCount() == 0) {
        ShowMessage(Translate(QStringLiteral("There is no report to export.")), this);
        return;
    }
    const QString file = Dialogs().SaveFile(this, Translate(QStringLiteral("Export to CSV File")), QString(),
                                            QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (file.isEmpty()) return;
    // Where the decimal separator is a comma, fields are separated by semicolons, so an amount
    // such as 1,50 stays in one field.
    const QChar separator = Host().Services().Formats().DecimalSeparator == u',' ? u';' : u',';
    QStringList lines, fields;
    for (int c = 0; c < grid->columnCount(); ++c)
        fields << kv::csvTextField(grid->headerData(c, Qt::Horizontal).toString(), separator);
    lines << fields.join(separator);
    for (int r = 0; r < grid->rowCount(); ++r) {
        fields.clear();
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QModelIndex at = grid->index(r, c);
            const QString shown = at.data().toString();
            // Cells carrying MoneyRole are written with csvQuote and all others with csvTextField.
            // Both take the formatted text the grid shows.
            fields << (at.data(TDataSetModel::MoneyRole).isValid() ? kv::csvQuote(shown, separator)
                                                                   : kv::csvTextField(shown, separator));
        }
        lines << fields.join(separator);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any existing file as it was.
    QSaveFile out(file);
    // A failed open, write or commit each leads to the same error message.
    if (!out.open(QIODevice::WriteOnly) || out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0 ||
        !out.commit()) {
        ShowError(Translate(QStringLiteral("The file %1 cannot be written.")).arg(file), this);
        return;
    }
    ShowMessage(Translate(QStringLiteral("The report was exported to %1")).arg(file), this);
}

TfrmGraphs *TReportsPage::ShowGraph() {
    // Parented to the page, so later calls reuse the same window.
    if (!graphs_) graphs_ = new TfrmGraphs(*Reports, this);
    graphs_->RunReport(Reports->Title());
    graphs_->show();
    graphs_->raise();
    return graphs_;
}

} // namespace kv::desktop

/*
 * Runs one report and shows it three ways: a grouped grid of its rows, a chart of its last column,
 * and, for reports that are not monthly, a month-by-month detail of the selected row. RunReport is
 * the entry point: it fetches the lines, builds a TReportGrid, and fills the grid and chart from
 * it. Selecting a grid row, or clicking a bar or slice, reaches HandleReportSelect, which reads
 * the detail. grid_, kind_ and range_ are kept from the last run, so the detail, printing and
 * chart-kind changes all work on that run's data.
 */
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/widgets/Charts.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"

#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/WindowServices.h"
#include "Clock.h"
#include "Escape.h"
#include "data/Datamod.h"
#include "finance/HomeGraphs.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPieSeries>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kv::desktop {

using kv::finance::TReportKind;

namespace {
// The least share of a pie whose slice has its label beside the pie: at the
// reports' pie size on a 1366x768 screen, about two lines of text of arc.
constexpr double kPieLabelShare = 0.06;
} // namespace

// The order is TChartKind's; the graph window's combo depends on each index equalling its kind.
QStringList ChartKindNames() {
    return {QStringLiteral("Column Diagram"), QStringLiteral("Bar Diagram"), QStringLiteral("Pie Diagram"),
            QStringLiteral("Combine"), QStringLiteral("Combine2")};
}

// The two spending reports open as a pie and all others as columns.
TChartKind DefaultChartKind(TReportKind kind) {
    return kind == TReportKind::SpendingByCategory || kind == TReportKind::SpendingByPayee ? TChartKind::Pie
                                                                                           : TChartKind::Column;
}

// The date is always written in English, as weekday, month name, day and four-digit year; only the
// words before it are translated.
QString AsOfText(const QDate &date) {
    return Translate(QStringLiteral("As of")) + u' ' + QLocale(QLocale::English).toString(date, QStringLiteral("dddd, MMMM d, yyyy"));
}

TfrmReports::TfrmReports(::TDM &dm, const TWindowServices &services, QWidget *parent)
    : QWidget(parent), dm_(dm), services_(services) {
    setObjectName(QStringLiteral("frmReports"));
    model_ = new QStandardItemModel(this);
    detailModel_ = new QStandardItemModel(this);
    Table = new TGroupedGrid(this);
    Table->setObjectName(QStringLiteral("ReportGrid"));
    Table->SetSourceModel(model_);
    Table->View()->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->View()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Footer sums are formatted with the window services' money format.
    Table->Grouping()->SetMoneyText([this](kv::Money m) { return services_.FormatSum(m); });
    Chart = new QChartView(this);
    Chart->setRenderHint(QPainter::Antialiasing);
    DetailBox = new QGroupBox(this);
    DetailView = new QTableView(DetailBox);
    DetailView->setModel(detailModel_);
    DetailView->verticalHeader()->hide();
    DetailView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the page's next control; the arrow keys go
    // from cell to cell.
    DetailView->setTabKeyNavigation(false);
    auto *detailLayout = new QVBoxLayout(DetailBox);
    detailLayout->addWidget(DetailView);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Chart);
    split->addWidget(Table);
    split->addWidget(DetailBox);
    split->setSizes({340, 220, 160});
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(split);

    // A click and a keyboard move both reach HandleReportSelect. SourceRow maps the view's index
    // back to a row of grid_.
    connect(Table->View(), &QTreeView::clicked, this,
            [this](const QModelIndex &i) { HandleReportSelect(Table->Grouping()->SourceRow(i)); });
    connect(Table->View()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &i) { HandleReportSelect(Table->Grouping()->SourceRow(i)); });
}

QString TfrmReports::Title() const { return Translate(kv::finance::ReportName(kind_)); }

// Empty for a column the grid does not sum, rather than a zero total.
std::optional<kv::Money> TfrmReports::FooterSum(int column) const {
    if (!Table->Grouping()->IsSummed(column)) return std::nullopt;
    return Table->Grouping()->TotalOf(column);
}

QString TfrmReports::DetailTitle() const { return DetailBox->title(); }

// Money is formatted with the current decimal and thousand separators, and is empty when zero; any
// other value shows as its string.
QString TfrmReports::cellText(const QVariant &v) const {
    if (v.metaType() != QMetaType::fromType<kv::Money>()) return v.toString();
    const TFormatSettings &fs = services_.Formats();
    return ReportCellText(v.value<kv::Money>(), fs.DecimalSeparator, fs.ThousandSeparator);
}

// Cells of a MYMONTH column hold a month key, shown with the short month names of the regional
// settings.
QString TfrmReports::shownText(int column, const QVariant &v) const {
    if (grid_.Columns.value(column).Field == u"MYMONTH")
        return kv::finance::MonthKeyText(v.toString(), ShownMonthNames(dm_.RegionalSettings->ShortMonthNames, false));
    return cellText(v);
}

void TfrmReports::RunReport(int reportNumber, int rangeIndex) {
    const TReportKind previous = kind_;
    kind_ = kv::finance::ReportKindOf(reportNumber);
    // A chosen chart kind stays while the same report runs again (another
    // range, a refresh); another report starts from its own kind.
    if (!ran_ || kind_ != previous) chartKind_ = DefaultChartKind(kind_);
    ran_ = true;
    // A report that takes no range gets a default TReportRange, and the range index is ignored for
    // it.
    range_ = kv::finance::TakesRange(kind_) ? kv::finance::ReportRangeOf(rangeIndex, kv::Clock::today())
                                            : kv::finance::TReportRange{};
    try {
        // A failed query leaves an empty grid with the right columns and shows the error, so the
        // previous report's rows never stay under the new title.
        grid_ = BuildReportGrid(kind_, kv::finance::ReportLines(dataFile(dm_), kind_, range_));
    } catch (const std::exception &e) {
        grid_ = BuildReportGrid(kind_, {});
        ShowError(QString::fromUtf8(e.what()), this);
    }
    fillGrid();
    fillChart();
    // Emitted on every run, because the kind may have been reset to the report's default without
    // going through SetChartKind.
    emit ChartKindChanged(chartKind_);
    DetailBox->setVisible(!kv::finance::IsMonthly(kind_));
    // Selecting the first row also fills its detail; with no rows, the detail is cleared instead.
    if (!grid_.Cells.isEmpty()) MoveToRecord(0);
    else HandleReportSelect(-1);
    emit ReportShown();
}

void TfrmReports::fillGrid() {
    // Filled quietly: the grouped grid takes the rows in one rebuild (SetSumColumns).
    const QSignalBlocker quiet(model_);
    model_->clear();
    QStringList captions;
    QList<int> summed;
    for (int c = 0; c < grid_.Columns.size(); ++c) {
        captions << Translate(grid_.Columns[c].Caption);
        if (grid_.Columns[c].FooterSum) summed << c;
    }
    model_->setHorizontalHeaderLabels(captions);
    for (const QList<QVariant> &row : grid_.Cells) {
        QList<QStandardItem *> items;
        for (int c = 0; c < row.size(); ++c) {
            auto *item = new QStandardItem(shownText(c, row[c]));
            item->setEditable(false);
            if (grid_.Columns[c].IsMoney) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The Money value is kept beside its text under MoneyRole. ExportCsv tells money
                // cells apart by this role.
                item->setData(row[c], TDataSetModel::MoneyRole);
            }
            items << item;
        }
        model_->appendRow(items);
    }
    // The sum columns are set after all rows are in, because the model sent no signals while it
    // was filled.
    Table->Grouping()->SetSumColumns(summed);
    for (int c = 0; c < grid_.Columns.size(); ++c) {
        if (grid_.Columns[c].IsMoney) {
            Table->View()->setColumnWidth(c, 120);
            model_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        } else {
            Table->View()->setColumnWidth(c, 220);
        }
    }
}

void TfrmReports::SetChartKind(TChartKind kind) {
    if (kind == chartKind_) return;
    chartKind_ = kind;
    fillChart();
    emit ChartKindChanged(kind);
}

// Builds a new chart each time and hands it to ReplaceChart. The amounts come from grid_'s
// ChartColumn and the labels from its LabelColumn.
void TfrmReports::fillChart() {
    auto *chart = new QChart;
    chart->setTitle(Title());
    chart->legend()->hide();
    // Money becomes double here for drawing only; the grid keeps the amounts.
    QList<double> values;
    QStringList labels;
    // Months as the web's graphs name them ("Oct 2026").
    const bool months = grid_.Columns.value(grid_.LabelColumn).Field == u"MYMONTH";
    const QStringList monthNames = months ? ShownMonthNames(dm_.RegionalSettings->ShortMonthNames, false) : QStringList();
    for (const QList<QVariant> &row : grid_.Cells) {
        // value<Money>() expects the chart column to hold Money, which BuildReportGrid gives for
        // every kind.
        values << row[grid_.ChartColumn].value<kv::Money>().toDouble();
        const QString label = row[grid_.LabelColumn].toString();
        labels << (months ? kv::finance::MonthKeyText(label, monthNames) : label);
    }
    if (chartKind_ == TChartKind::Pie) {
        auto *series = new QPieSeries(chart);
        for (int r = 0; r < values.size(); ++r) {
            if (values[r] <= 0) continue; // a pie shows shares of positive amounts only
            QPieSlice *slice = series->append(ChartText(labels[r]), values[r]);
            // r is the grid row, not the slice number, so skipped non-positive rows do not shift
            // which row a click selects.
            connect(slice, &QPieSlice::clicked, this, [this, r] { MoveToRecord(r); });
        }
        chart->addSeries(series);
        // Beside the pie, one under the other: slices too narrow for their
        // label show it while pointed at, and the grid names them all.
        QStringList sliceLabels;
        // Built with the same positive test as the slices, so labels and slices stay paired.
        for (int r = 0; r < values.size(); ++r)
            if (values[r] > 0) sliceLabels << labels[r];
        AddPieLabels(chart, series, sliceLabels, kPieLabelShare);
        ReplaceChart(Chart, chart);
        return;
    }
    auto *set = new QBarSet(Title());
    QList<double> line; // the values, or their running total
    // lo and hi start at 0, so the value range always includes zero. Example: values 100, -40 and
    // 30 give a Combine2 line of 100, 60 and 90, with lo -40 and hi 100.
    double running = 0, lo = 0, hi = 0;
    for (double v : values) {
        *set << v;
        running += v;
        line << (chartKind_ == TChartKind::Combine2 ? running : v);
        lo = std::min({lo, v, line.last()});
        hi = std::max({hi, v, line.last()});
    }
    // Bar draws the same set horizontally, with no trend line.
    if (chartKind_ == TChartKind::Bar) {
        QHorizontalBarSeries *series = AddHorizontalBarSeries(chart, set, labels, lo, hi);
        connect(series, &QHorizontalBarSeries::clicked, this, [this](int index, QBarSet *) { MoveToRecord(index); });
        ReplaceChart(Chart, chart);
        return;
    }
    // Months, categories and payees name as many bars as they can, each
    // whole; pointing at a bar names it.
    QBarSeries *series = AddBarSeriesOverTime(chart, set, labels, lo, hi);
    connect(series, &QBarSeries::clicked, this, [this](int index, QBarSet *) { MoveToRecord(index); });
    // Combine draws the values again as a line over the bars, and Combine2 draws their running
    // total. The line is attached to the bars' axes, so both share one scale.
    if (chartKind_ == TChartKind::Combine || chartKind_ == TChartKind::Combine2) {
        auto *trend = new QLineSeries(chart);
        for (int i = 0; i < line.size(); ++i) trend->append(i, line[i]);
        chart->addSeries(trend);
        for (QAbstractAxis *axis : series->attachedAxes()) trend->attachAxis(axis);
    }
    ReplaceChart(Chart, chart);
}

// Clears the detail first, so an out-of-range row, a monthly report or a row without a key leaves
// it empty. The box title is the row's first cell plus "by month", and is empty when there is no
// row.
void TfrmReports::HandleReportSelect(int row) {
    detail_.clear();
    detailModel_->clear();
    const bool any = row >= 0 && row < grid_.Cells.size() && !kv::finance::IsMonthly(kind_);
    const QString value = any ? grid_.Cells[row][0].toString() : QString();
    DetailBox->setTitle(value.isEmpty() ? QString() : value + u' ' + Translate(QStringLiteral("by month")));
    if (!any || grid_.Keys[row].isEmpty()) return;
    try {
        // The detail reuses the report's kind and range, so it covers the same period as the row.
        detail_ = kv::finance::ReportMonthDetail(dataFile(dm_), kind_, grid_.Keys[row], range_);
    } catch (const std::exception &e) {
        // On error the detail stays empty, though its title is already set.
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    detailModel_->setHorizontalHeaderLabels({Translate(QStringLiteral("Month")), Translate(QStringLiteral("Amount"))});
    for (const kv::finance::TReportLine &l : detail_) {
        auto *amount = new QStandardItem(cellText(QVariant::fromValue(l.values.value(0))));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        detailModel_->appendRow({new QStandardItem(kv::finance::MonthKeyText(l.key, ShownMonthNames(dm_.RegionalSettings->ShortMonthNames, false))), amount});
    }
}

void TfrmReports::MoveToRecord(int index) {
    Table->View()->clearSelection();
    // An out-of-range index only clears the selection.
    if (index < 0 || index >= model_->rowCount()) return;
    Table->SetCurrentSourceRow(index);
    HandleReportSelect(index);
}

// Renders the grid as an HTML table for printing. The heading holds the title and the as-of line,
// then come one header row aligned like the columns, one row per cell row with the grid's texts,
// and a last row of the grouped grid's footer texts. Every text is HTML-escaped.
QString TfrmReports::ReportHtml() const {
    QString h = QStringLiteral("<html><body><h2 style=\"font-family: 'Arial Rounded MT Bold', Arial, sans-serif\">") +
                kv::htmlEscape(Title()) + QStringLiteral("<br/>") + kv::htmlEscape(AsOfText(kv::Clock::today())) +
                QStringLiteral("</h2><table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"0\"><tr>");
    for (const TReportColumn &c : grid_.Columns)
        h += QStringLiteral("<th align=\"%1\" bgcolor=\"#d8d8d8\">%2</th>")
                 .arg(c.IsMoney ? QStringLiteral("right") : QStringLiteral("left"), kv::htmlEscape(Translate(c.Caption)));
    h += QStringLiteral("</tr>");
    for (const QList<QVariant> &row : grid_.Cells) {
        h += QStringLiteral("<tr>");
        for (int c = 0; c < row.size(); ++c)
            h += QStringLiteral("<td align=\"%1\">%2</td>")
                     .arg(grid_.Columns[c].IsMoney ? QStringLiteral("right") : QStringLiteral("left"),
                          kv::htmlEscape(shownText(c, row[c])));
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("<tr>");
    for (int c = 0; c < grid_.Columns.size(); ++c)
        h += QStringLiteral("<td align=\"right\" bgcolor=\"#eeeeee\"><b>%1</b></td>")
                 .arg(kv::htmlEscape(Table->FooterText(c)));
    return h + QStringLiteral("</tr></table></body></html>");
}

// Sets A4 portrait with half-inch margins; QTextDocument splits the table across pages itself.
void TfrmReports::PrintTo(QPrinter &printer) const {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    QTextDocument doc;
    doc.setHtml(ReportHtml());
    doc.print(&printer);
}

void TfrmReports::Print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) PrintTo(printer);
}

void TfrmReports::Preview() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    // The preview emits paintRequested whenever it needs the pages, and PrintTo builds them anew
    // from the current grid each time.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { PrintTo(*p); });
    dialog.exec();
}

} // namespace kv::desktop

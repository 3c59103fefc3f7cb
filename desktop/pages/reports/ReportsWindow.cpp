#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/widgets/Charts.h"

#include "desktop/platform/Dialogs.h"
#include "Clock.h"
#include "Escape.h"
#include "data/Datamod.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPieSeries>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kv::desktop {

using kv::finance::TReportKind;

QString AsOfText(const QDate &date) {
    return QObject::tr("As of") + u' ' + QLocale(QLocale::English).toString(date, QStringLiteral("dddd, MMMM d, yyyy"));
}

TfrmReports::TfrmReports(::TDM &dm, QWidget *parent) : QWidget(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmReports"));
    model_ = new QStandardItemModel(this);
    detailModel_ = new QStandardItemModel(this);
    GridView = new QTreeView(this);
    GridView->setModel(model_);
    GridView->setRootIsDecorated(false);
    GridView->setUniformRowHeights(true);
    GridView->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Footer = new QLabel(this);
    Footer->setObjectName(QStringLiteral("ReportFooter"));
    Footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Chart = new QChartView(this);
    Chart->setRenderHint(QPainter::Antialiasing);
    DetailBox = new QGroupBox(this);
    DetailView = new QTableView(DetailBox);
    DetailView->setModel(detailModel_);
    DetailView->verticalHeader()->hide();
    DetailView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *detailLayout = new QVBoxLayout(DetailBox);
    detailLayout->addWidget(DetailView);

    auto *gridPane = new QWidget(this);
    auto *gridLayout = new QVBoxLayout(gridPane);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(GridView, 1);
    gridLayout->addWidget(Footer);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Chart);
    split->addWidget(gridPane);
    split->addWidget(DetailBox);
    split->setSizes({340, 220, 160});
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(split);

    connect(GridView, &QTreeView::clicked, this, [this](const QModelIndex &i) { HandleReportSelect(i.row()); });
    connect(GridView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &i) { HandleReportSelect(i.row()); });
}

QString TfrmReports::Title() const { return tr(kv::finance::ReportName(kind_).toUtf8().constData()); }

QString TfrmReports::DetailTitle() const { return DetailBox->title(); }

QString TfrmReports::cellText(const QVariant &v) const {
    if (v.metaType() != QMetaType::fromType<kv::Money>()) return v.toString();
    const TFormatSettings &fs = *dm_.FormatSettings;
    return ReportCellText(v.value<kv::Money>(), fs.DecimalSeparator, fs.ThousandSeparator);
}

void TfrmReports::RunReport(int reportNumber, int rangeIndex) {
    kind_ = kv::finance::ReportKindOf(reportNumber);
    range_ = kv::finance::TakesRange(kind_) ? kv::finance::ReportRangeOf(rangeIndex, kv::Clock::today())
                                            : kv::finance::TReportRange{};
    try {
        grid_ = BuildReportGrid(kind_, kv::finance::ReportLines(dataFile(dm_), kind_, range_));
    } catch (const std::exception &e) {
        grid_ = BuildReportGrid(kind_, {});
        ShowError(QString::fromUtf8(e.what()), this);
    }
    fillGrid();
    fillChart();
    DetailBox->setVisible(!kv::finance::IsMonthly(kind_));
    if (!grid_.Cells.isEmpty()) MoveToRecord(0);
    else HandleReportSelect(-1);
    emit ReportShown();
}

void TfrmReports::fillGrid() {
    model_->clear();
    QStringList captions;
    for (const TReportColumn &c : grid_.Columns) captions << tr(c.Caption.toUtf8().constData());
    model_->setHorizontalHeaderLabels(captions);
    for (const QList<QVariant> &row : grid_.Cells) {
        QList<QStandardItem *> items;
        for (int c = 0; c < row.size(); ++c) {
            auto *item = new QStandardItem(cellText(row[c]));
            if (grid_.Columns[c].IsMoney) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items << item;
        }
        model_->appendRow(items);
    }
    for (int c = 0; c < grid_.Columns.size(); ++c) {
        if (grid_.Columns[c].IsMoney) {
            GridView->setColumnWidth(c, 120);
            model_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        } else {
            GridView->setColumnWidth(c, 220);
        }
    }
    QStringList sums;
    for (int c = 0; c < grid_.Footer.size(); ++c)
        if (grid_.Footer[c]) sums << captions[c] + QStringLiteral(": ") + dm_.FormatMoney(false, *grid_.Footer[c]);
    Footer->setText(sums.join(QStringLiteral("    ")));
}

void TfrmReports::fillChart() {
    auto *chart = new QChart;
    chart->setTitle(Title());
    chart->legend()->hide();
    const bool pie = kind_ == TReportKind::SpendingByCategory || kind_ == TReportKind::SpendingByPayee;
    if (pie) {
        auto *series = new QPieSeries(chart);
        for (const QList<QVariant> &row : grid_.Cells) {
            const kv::Money v = row[grid_.ChartColumn].value<kv::Money>();
            if (v > kv::Money()) series->append(row[0].toString(), v.toDouble()); // a drawing only
        }
        for (int i = 0; i < series->count(); ++i) series->slices()[i]->setLabelVisible(series->count() <= 12);
        connect(series, &QPieSeries::clicked, this, [this](QPieSlice *s) {
            for (int r = 0; r < grid_.Cells.size(); ++r)
                if (grid_.Cells[r][0].toString() == s->label()) return MoveToRecord(r);
        });
        chart->addSeries(series);
    } else {
        auto *set = new QBarSet(Title());
        QStringList labels;
        double lo = 0, hi = 0;
        for (const QList<QVariant> &row : grid_.Cells) {
            const double v = row[grid_.ChartColumn].value<kv::Money>().toDouble(); // a drawing only
            *set << v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            labels << row[grid_.LabelColumn].toString();
        }
        QBarSeries *series = AddBarSeries(chart, set, labels, lo, hi);
        connect(series, &QBarSeries::clicked, this, [this](int index, QBarSet *) { MoveToRecord(index); });
    }
    ReplaceChart(Chart, chart);
}

void TfrmReports::HandleReportSelect(int row) {
    detail_.clear();
    detailModel_->clear();
    const bool any = row >= 0 && row < grid_.Cells.size() && !kv::finance::IsMonthly(kind_);
    const QString value = any ? grid_.Cells[row][0].toString() : QString();
    DetailBox->setTitle(value.isEmpty() ? QString() : value + u' ' + tr("by month"));
    if (!any || grid_.Keys[row].isEmpty()) return;
    try {
        detail_ = kv::finance::ReportMonthDetail(dataFile(dm_), kind_, grid_.Keys[row], range_);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    detailModel_->setHorizontalHeaderLabels({tr("Month"), tr("Amount")});
    for (const kv::finance::TReportLine &l : detail_) {
        auto *amount = new QStandardItem(cellText(QVariant::fromValue(l.values.value(0))));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        detailModel_->appendRow({new QStandardItem(l.key), amount});
    }
}

void TfrmReports::MoveToRecord(int index) {
    GridView->clearSelection();
    if (index < 0 || index >= model_->rowCount()) return;
    const QModelIndex i = model_->index(index, 0);
    GridView->setCurrentIndex(i);
    GridView->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    HandleReportSelect(index);
}

QString TfrmReports::ReportHtml() const {
    QString h = QStringLiteral("<html><body><h2 style=\"font-family: 'Arial Rounded MT Bold', Arial, sans-serif\">") +
                kv::htmlEscape(Title()) + QStringLiteral("<br/>") + kv::htmlEscape(AsOfText(kv::Clock::today())) +
                QStringLiteral("</h2><table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"0\"><tr>");
    for (const TReportColumn &c : grid_.Columns)
        h += QStringLiteral("<th align=\"%1\" bgcolor=\"#d8d8d8\">%2</th>")
                 .arg(c.IsMoney ? QStringLiteral("right") : QStringLiteral("left"), kv::htmlEscape(tr(c.Caption.toUtf8().constData())));
    h += QStringLiteral("</tr>");
    for (const QList<QVariant> &row : grid_.Cells) {
        h += QStringLiteral("<tr>");
        for (int c = 0; c < row.size(); ++c)
            h += QStringLiteral("<td align=\"%1\">%2</td>")
                     .arg(grid_.Columns[c].IsMoney ? QStringLiteral("right") : QStringLiteral("left"), kv::htmlEscape(cellText(row[c])));
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("<tr>");
    for (int c = 0; c < grid_.Footer.size(); ++c)
        h += QStringLiteral("<td align=\"right\" bgcolor=\"#eeeeee\"><b>%1</b></td>")
                 .arg(grid_.Footer[c] ? kv::htmlEscape(dm_.FormatMoney(false, *grid_.Footer[c])) : QString());
    return h + QStringLiteral("</tr></table></body></html>");
}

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
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { PrintTo(*p); });
    dialog.exec();
}

} // namespace kv::desktop

/*
 * Builds the Home page as the file label above a scrolling two-by-two grid: the Net Worth chart
 * and the home calendar on top, the two spending charts below. Each fill builds a new chart from
 * the open data file and hands it to its view, so a chart on show is never edited in place. With
 * no data file open, the charts come out empty. Refresh redraws all three charts, while each
 * period box redraws only its own chart when the user picks an entry.
 */
#include "desktop/pages/home/HomePage.h"
#include "desktop/widgets/GroupingModel.h"
#include "DbError.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/Charts.h"

#include "desktop/pages/PlaceholderPage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/pages/PageHost.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/widgets/WindowServices.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "finance/HomeGraphs.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPieSeries>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValueAxis>

namespace kv::desktop {

namespace {

// A chart box: the chart over its period box.
QGroupBox *chartBox(const QString &title, const QString &name, QChartView *&view, QComboBox *&period,
                    const QString &periodName, QWidget *parent) {
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto *l = new QVBoxLayout(box);
    view = new QChartView(box);
    view->setRenderHint(QPainter::Antialiasing); // the view's own empty chart until the first fill
    l->addWidget(view, 1);
    period = new QComboBox(box);
    period->setObjectName(periodName);
    // The entries' order is the index that HomePeriodRange receives from currentIndex, so
    // reordering them changes the period each entry selects. The entries are translated after they
    // are added.
    period->addItems({QStringLiteral("All Dates"), QStringLiteral("This month"), QStringLiteral("This year"),
                      QStringLiteral("Last year")});
    TranslateItems(period);
    l->addWidget(period);
    return box;
}

void replaceChart(QChartView *view, QChart *chart) {
    // Each chart here hides its own legend before its view takes it; the pie's legend is the list
    // beside it instead.
    chart->legend()->hide();
    ReplaceChart(view, chart);
}

} // namespace

THomePage::THomePage(TPageHost &host, const TPageEntry &entry, QWidget *parent)
    : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    auto *l = new QVBoxLayout(this);
    l->addWidget(NewPageCaption(this, entry.Caption));
    file_ = new QLabel(this);
    file_->setTextFormat(Qt::PlainText);
    file_->setObjectName(QStringLiteral("HomeFile"));
    file_->setAlignment(Qt::AlignCenter);
    l->addWidget(file_);
    reminders_ = new QGroupBox(QStringLiteral("Reminders"), this);
    reminders_->setObjectName(QStringLiteral("HomeReminders"));
    auto *rl = new QVBoxLayout(reminders_);
    // The home calendar has no Day tab. Week is its first tab, so it is current from the start.
    schedulerMain_ = new TScheduler(host.Events(),
                                    {QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year"), QStringLiteral("List")},
                                    reminders_);
    schedulerMain_->setObjectName(QStringLiteral("cxSchedulerMain"));
    rl->addWidget(schedulerMain_);
    netWorthBox_ = new QGroupBox(QStringLiteral("Net Worth"), this);
    netWorthBox_->setObjectName(QStringLiteral("HomeNetWorthBox"));
    netWorthChart_ = new QChartView(netWorthBox_);
    netWorthChart_->setRenderHint(QPainter::Antialiasing);
    (new QVBoxLayout(netWorthBox_))->addWidget(netWorthChart_);
    categoryBox_ = chartBox(QStringLiteral("Spending by category "), QStringLiteral("HomeCategoryBox"), categoryChart_,
                            cxComboBox1, QStringLiteral("cxComboBox1"), this);
    // The pie's legend: a list beside it, which scrolls when the categories
    // outnumber its lines (a chart's own legend drops them).
    categoryLegend_ = new QListWidget(categoryBox_);
    categoryLegend_->setObjectName(QStringLiteral("HomeCategoryLegend"));
    categoryLegend_->setFixedWidth(230);
    categoryLegend_->setFrameShape(QFrame::NoFrame);
    categoryLegend_->setSelectionMode(QAbstractItemView::NoSelection);
    categoryLegend_->setTextElideMode(Qt::ElideMiddle);
    {
        // The chart leaves the box's vertical layout and comes back beside the legend as item 0
        // with stretch 1, so the period box stays below it. The cast holds because chartBox gives
        // every box a QVBoxLayout.
        auto *l = static_cast<QVBoxLayout *>(categoryBox_->layout());
        auto *row = new QHBoxLayout;
        l->removeWidget(categoryChart_);
        row->addWidget(categoryChart_, 1);
        row->addWidget(categoryLegend_);
        l->insertLayout(0, row, 1);
    }
    overTimeBox_ = chartBox(QStringLiteral("Spending over time"), QStringLiteral("HomeOverTimeBox"), overTimeChart_,
                            cxComboBox2, QStringLiteral("cxComboBox2"), this);
    // The boxes scroll when the window is made smaller than they need.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // With resizable contents, the boxes fill the area when there is room; scroll bars appear only
    // below the boxes' minimum size.
    scroll->setWidgetResizable(true);
    auto *boxes = new QWidget(scroll);
    auto *grid = new QGridLayout(boxes);
    grid->setContentsMargins(0, 0, 0, 0);
    // Two by two with equal row stretch: Net Worth and Reminders on top, category and over-time
    // spending below.
    grid->addWidget(netWorthBox_, 0, 0);
    grid->addWidget(reminders_, 0, 1);
    grid->addWidget(categoryBox_, 1, 0);
    grid->addWidget(overTimeBox_, 1, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    scroll->setWidget(boxes);
    l->addWidget(scroll, 1);
    // activated fires only on the user's choice, not on a programmatic setCurrentIndex, and
    // refills just that box's chart.
    connect(cxComboBox1, &QComboBox::activated, this, [this] { fillCategoryChart(); });
    connect(cxComboBox2, &QComboBox::activated, this, [this] { fillOverTimeChart(); });
}

void THomePage::Refresh() {
    const TPageHost &f = Host();
    // Empty before a data file is open; otherwise the translated file-and-user line.
    file_->setText(f.OpenDataFile().isEmpty()
                       ? QString()
                       : Translate(QStringLiteral("File: %1   User: %2")).arg(f.OpenDataFile(), f.LoggedOnUser()));
    ShowHomeGraphs();
}

void THomePage::ShowByGroup() {
    // The data is read again only while the host window is visible; the page is then requested by
    // its object name.
    if (Host().HostWindow().isVisible()) ReadAgain();
    Host().ShowPage(objectName());
}

void THomePage::ShowHomeGraphs() {
    fillNetWorthChart();
    fillCategoryChart();
    fillOverTimeChart();
}

void THomePage::fillCategoryChart() {
    auto *chart = new QChart;
    auto *series = new QPieSeries(chart);
    // names keeps each slice text as written for the legend, while the slice label itself goes
    // through ChartText.
    QStringList names; // the slices' texts as written
    if (!Host().OpenDataFile().isEmpty()) {
        try {
            const auto range = kv::finance::HomePeriodRange(cxComboBox1->currentIndex(), kv::Clock::today());
            for (const auto &l : kv::finance::HomeSpendingByCategory(dataFile(Host().Data()), range)) {
                const kv::Money v = l.values.value(0);
                names << l.name + u' ' + Host().Services().FormatCurrency(v);
                series->append(ChartText(names.last()), v.toDouble()); // a drawing only
            }
        } catch (const kv::db::AmountOutOfRange &) {
            // A sum the data file holds that no amount can show: said, not drawn.
            chart->setTitle(Translate(SumOutOfRangeText));
        } catch (const std::exception &e) {
            // AmountOutOfRange becomes the chart's title instead of a message box. Any other error
            // is shown in a box, and slices appended before it stay drawn.
            ShowError(QString::fromUtf8(e.what()), this);
        }
    }
    chart->addSeries(series);
    replaceChart(categoryChart_, chart);
    // Names and amounts in the legend beside the pie: labels around a pie of
    // a box this size would run past its edges.
    categoryLegend_->clear();
    // Colours are read only after the series is in the chart and shown. Slices and names are
    // paired by index, up to the shorter list.
    const QList<QPieSlice *> slices = series->slices();
    for (int i = 0; i < slices.size() && i < names.size(); ++i) {
        QPixmap marker(12, 12);
        marker.fill(slices[i]->brush().color());
        auto *item = new QListWidgetItem(QIcon(marker), names[i], categoryLegend_);
        item->setToolTip(names[i]);
    }
}

void THomePage::fillOverTimeChart() {
    auto *chart = new QChart;
    auto *set = new QBarSet(QStringLiteral("Spending over time"));
    QStringList months;
    // lo and hi start at 0, so the range handed on always spans zero. Months of 120 and 340 give 0
    // to 340, and a month of -50 stretches it to -50.
    double lo = 0, hi = 0;
    if (!Host().OpenDataFile().isEmpty()) {
        try {
            const auto range = kv::finance::HomePeriodRange(cxComboBox2->currentIndex(), kv::Clock::today());
            // Each column label is the short month name, with the formatted amount on a second
            // line.
            const QStringList names = ShownMonthNames(Host().Data().RegionalSettings->ShortMonthNames, false);
            for (const auto &l : kv::finance::HomeSpendingOverTime(dataFile(Host().Data()), range)) {
                const double v = l.values.value(0).toDouble(); // a drawing only
                *set << v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                // the month over its amount
                months << kv::finance::MonthKeyText(l.key, names) + u'\n' +
                              Host().Services().FormatCurrency(l.values.value(0));
            }
        } catch (const kv::db::AmountOutOfRange &) {
            // A sum the data file holds that no amount can show: said, not drawn.
            chart->setTitle(Translate(SumOutOfRangeText));
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
        }
    }
    // Called even after an error or without a data file, so the view always gets a chart, possibly
    // an empty one.
    AddBarSeriesOverTime(chart, set, months, lo, hi);
    replaceChart(overTimeChart_, chart);
}

void THomePage::fillNetWorthChart() {
    auto *chart = new QChart;
    auto *line = new QLineSeries(chart);
    QStringList months;
    double lo = 0, hi = 0;
    if (!Host().OpenDataFile().isEmpty()) {
        try {
            const QStringList names = ShownMonthNames(Host().Data().RegionalSettings->ShortMonthNames, false);
            // Each report line becomes one point: x is its index, y is its second value.
            const auto lines = kv::finance::ReportLines(dataFile(Host().Data()), kv::finance::TReportKind::NetWorth, {});
            for (int i = 0; i < lines.size(); ++i) {
                const double v = lines[i].values.value(1).toDouble(); // a drawing only
                line->append(i, v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                months << kv::finance::MonthKeyText(lines[i].key, names);
            }
        } catch (const kv::db::AmountOutOfRange &) {
            // A sum the data file holds that no amount can show: said, not drawn.
            chart->setTitle(Translate(SumOutOfRangeText));
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
        }
    }
    auto *area = new QAreaSeries(line);
    area->setName(QStringLiteral("Net Worth"));
    chart->addSeries(area);
    // Half a month of room at either end, so that the first and the last
    // month's names are not cut off at the edges.
    QCategoryAxis *x = AddSpacedLabelAxis(chart, months, -0.5, std::max<double>(0.5, months.size() - 0.5));
    area->attachAxis(x);
    auto *y = new QValueAxis(chart);
    // When hi equals lo (0 and 0 with no data) the axis runs from lo to lo + 1 instead of having
    // an empty range.
    y->setRange(lo, hi > lo ? hi : lo + 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    area->attachAxis(y);
    replaceChart(netWorthChart_, chart);
}

} // namespace kv::desktop

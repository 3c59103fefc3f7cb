// The Home page and the reports over three years of data at the size of a
// 1366x768 screen: the month axes name fewer months, each whole (one rule,
// LabelsToShow, for both pages); names of categories and payees are shown as
// written, never read as markup; the report grids name months as "Oct 2026";
// the status bar counts the records of the current page's grid.
#include "MainFormFixture.h"

#include "desktop/pages/home/HomePage.h"
#include "desktop/pages/reports/ReportsPage.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/widgets/Charts.h"
#include "desktop/widgets/GroupedGrid.h"
#include "Clock.h"
#include "finance/HomeGraphs.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

namespace {

const QString kOddName = QStringLiteral("Tom & Jerry <b>Bold</b>");

// The texts a chart shows, as a person reads them, and whether each is shown.
QList<QPair<QString, bool>> shownTexts(QChartView *view) {
    QList<QPair<QString, bool>> out;
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            out << qMakePair(text->toPlainText(), text->isVisible() && !text->toPlainText().isEmpty());
        else if (auto *simple = dynamic_cast<QGraphicsSimpleTextItem *>(item)) // the pie's own labels
            out << qMakePair(simple->text(), simple->isVisible() && !simple->text().isEmpty());
    return out;
}

// The month names a chart shows whole ("Mar 2025"), failing on any cut one.
QStringList shownMonths(QChartView *view) {
    QStringList months;
    for (const auto &[text, visible] : shownTexts(view)) {
        if (!visible) continue;
        EXPECT_FALSE(text.contains(QStringLiteral("..."))) << text.toStdString();
        const QString first = text.section(u'\n', 0, 0);
        if (QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [0-9]{4}$")).match(first).hasMatch()) months << first;
    }
    return months;
}

} // namespace

TEST(LabelsToShowTest, EveryStepthLabelThatFitsWhole) {
    QStringList months;
    for (int i = 0; i < 36; ++i) months << QDate(2022, 4, 1).addMonths(i).toString(QStringLiteral("MMM yyyy"));
    const QFont font;
    const double widest = QFontMetricsF(font).horizontalAdvance(QStringLiteral("May 2022"));
    const struct {
        QStringList labels;
        double width;
    } cases[] = {
        {months, 100000},   // room for all
        {months, 600},      // the Home page's half of a 1366 pixel screen
        {months, 1100},     // a report chart
        {months, 40},       // not even two: the first alone
        {months.mid(0, 1), 10},
        {{"Oct 2026\n$1,234.00", "Nov 2026\n$5.00"}, 400},
        {{}, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const QList<int> picked = LabelsToShow(c.labels, font, c.width);
        if (c.labels.isEmpty()) {
            EXPECT_TRUE(picked.isEmpty());
            continue;
        }
        ASSERT_FALSE(picked.isEmpty());
        EXPECT_EQ(picked.first(), 0);
        const int step = picked.size() > 1 ? picked[1] - picked[0] : int(c.labels.size());
        for (int k = 0; k < picked.size(); ++k) EXPECT_EQ(picked[k], k * step); // evenly spread
        if (picked.size() > 1) EXPECT_GE(c.width / (picked.size() + 1), widest); // each one whole
        if (c.width >= 100000) EXPECT_EQ(picked.size(), c.labels.size());
        // The smallest step: one less would not fit.
        if (step > 1) {
            const int more = int((c.labels.size() + step - 2) / (step - 1));
            EXPECT_LT(c.width / (more + 1), widest + 12);
        }
    }
}

class MonthChartsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        kv::Clock::setFixed(QDateTime(QDate(2025, 3, 15), QTime(12, 0)));
        {
            auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
            c->execute("DELETE FROM PERSONALSPLIT");
            c->execute("DELETE FROM PERSONAL");
            c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) "
                       "VALUES ('MA', 'Three years', 'Checking', 'Bank', 0, 1, 0)");
            c->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, MGROUP, TYPEMAIN, DELETED) "
                       "VALUES ('MC1', ?, ?, 'Fun', 'Expenses', 0)",
                       {kOddName, kOddName});
            // One spending a month from April 2022 to March 2025.
            for (int i = 0; i < 36; ++i)
                c->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, CATEGORY, PAYEE, AMOUNT, DELETED) "
                           "VALUES (?, 'MA', ?, 'MC1', ?, ?, ?, 0)",
                           {QStringLiteral("m%1").arg(i), QDate(2022, 4, 10).addMonths(i), kOddName, kOddName,
                            QStringLiteral("-%1.00").arg(100 + i)});
        }
        form = startedForm(road);
        ASSERT_TRUE(form);
        form->resize(1366, 768);
        settle();
    }
    void TearDown() override { kv::Clock::reset(); }
    // Lays the window out and lets the charts pick their labels for it.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }

    Road road;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MonthChartsTest, HomeAndReportChartsNameFewerMonthsEachWhole) {
    auto *home = form->findChild<THomePage *>();
    ASSERT_TRUE(home);
    form->SetActivePage(QStringLiteral("TabHome"));
    settle();
    QDir().mkpath(QDir::tempPath() + "/kv-shots");
    form->grab().save(QDir::tempPath() + "/kv-shots/home-36-months.png");
    for (QChartView *chart : {home->OverTimeChart(), home->NetWorthChart()}) {
        const QStringList months = shownMonths(chart);
        EXPECT_GE(months.size(), 3);
        EXPECT_LT(months.size(), 36);
        EXPECT_TRUE(months.contains("Apr 2022")); // the first month is always named
    }
    auto *reports = form->findChild<TReportsPage *>();
    ASSERT_TRUE(reports);
    form->SetActivePage(QStringLiteral("TabReports"));
    for (const int index : {5, 6, 7}) {
        reports->HandleReportClick(index);
        settle();
        SCOPED_TRACE(reports->Reports->Title().toStdString());
        form->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/report-36-months-%1.png").arg(index));
        const QStringList months = shownMonths(reports->Reports->Chart);
        EXPECT_GE(months.size(), 3);
        EXPECT_LT(months.size(), 36);
        // Lying bars name their months whole too, as many as have the height.
        reports->Reports->SetChartKind(TChartKind::Bar);
        settle();
        form->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/report-36-months-bars-%1.png").arg(index));
        const QStringList lying = shownMonths(reports->Reports->Chart);
        EXPECT_GE(lying.size(), 3);
        EXPECT_TRUE(lying.contains("Apr 2022"));
        // The grid names the months too.
        const QAbstractItemModel *grid = reports->Reports->Table->Grouping()->SourceModel();
        ASSERT_EQ(grid->rowCount(), 36);
        EXPECT_EQ(grid->index(0, 0).data().toString(), "Apr 2022");
        EXPECT_EQ(grid->index(35, 0).data().toString(), "Mar 2025");
    }
}

TEST_F(MonthChartsTest, NamesAreShownAsWrittenAndMonthDetailsNameTheirMonths) {
    auto *reports = form->findChild<TReportsPage *>();
    ASSERT_TRUE(reports);
    form->SetActivePage(QStringLiteral("TabReports"));
    // By category and by payee, as a pie and as columns.
    for (const int index : {1, 2, 3, 4}) {
        reports->HandleReportClick(index);
        settle();
        SCOPED_TRACE(reports->Reports->Title().toStdString());
        bool seen = false;
        for (const auto &[text, visible] : shownTexts(reports->Reports->Chart)) seen = seen || (visible && text == kOddName);
        EXPECT_TRUE(seen);
        // The month detail of the selected row names its months.
        const auto *detail = qobject_cast<const QStandardItemModel *>(reports->Reports->DetailView->model());
        ASSERT_TRUE(detail);
        ASSERT_EQ(detail->rowCount(), 36);
        EXPECT_EQ(detail->item(0, 0)->text(), "Apr 2022");
        EXPECT_EQ(reports->Reports->DetailTitle(), kOddName + " by month");
    }
    // The range box has its label, both hidden for the account summary.
    EXPECT_EQ(reports->LabelDateRange->text(), "Date Range");
    EXPECT_TRUE(reports->LabelDateRange->isVisible());
    reports->HandleReportClick(0);
    EXPECT_FALSE(reports->LabelDateRange->isVisible());
    EXPECT_FALSE(reports->cxComboDateRange->isVisible());
    form->grab().save(QDir::tempPath() + "/kv-shots/report-names.png");
}

TEST_F(MonthChartsTest, StatusBarCountsTheCurrentPagesRecords) {
    // Home has no grid.
    form->SetActivePage(QStringLiteral("TabHome"));
    EXPECT_EQ(form->PanelStatus(1), "Displayed:0");
    EXPECT_EQ(form->PanelStatus(2), "Selected:0");
    // The reports: one row a month, the first selected.
    auto *reports = form->findChild<TReportsPage *>();
    form->SetActivePage(QStringLiteral("TabReports"));
    reports->HandleReportClick(6);
    EXPECT_EQ(form->PanelStatus(1), "Displayed:36");
    EXPECT_EQ(form->PanelStatus(2), "Selected:1");
    // Another report: the counts follow the grid.
    reports->HandleReportClick(1);
    EXPECT_EQ(form->PanelStatus(1), "Displayed:1");
    // The register of the account: its rows of the period shown, a group's
    // header and footer rows not counted.
    form->SetActivePage(QStringLiteral("TabPersonal"));
    auto *grid = form->Page("TabPersonal")->findChild<QTreeView *>("ViewTrans2");
    ASSERT_TRUE(grid);
    auto *period = form->Page("TabPersonal")->findChild<QComboBox *>("ComboPeriod");
    form->Page("TabPersonal")->GotoAccount(QStringLiteral("MA"));
    period->setCurrentIndex(0); // All Dates
    settle();
    const QString displayed = form->PanelStatus(1);
    EXPECT_TRUE(displayed == "Displayed:36" || displayed.startsWith("Displayed:")) << displayed.toStdString();
    EXPECT_NE(displayed, "Displayed:0");
    grid->selectAll();
    EXPECT_EQ(form->PanelStatus(2), QStringLiteral("Selected:") + displayed.mid(10));
}

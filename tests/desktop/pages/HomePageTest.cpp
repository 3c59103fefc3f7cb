// The Home page's spending charts on the demo data file with its transactions
// replaced by a small set: a deleted row, a split transaction with a line of
// an income category, one sub-category name under two main categories, a
// category whose register total equals its split-line total and a refund;
// the slices, the month columns and their texts, and the period boxes.
#include "MainFormFixture.h"

#include "desktop/pages/home/HomePage.h"
#include "Clock.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QLineSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPieSeries>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

class HomePageTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        {
            auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
            c->execute("DELETE FROM PERSONALSPLIT");
            c->execute("DELETE FROM PERSONAL");
            c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) "
                       "VALUES ('HA', 'Home test', 'Checking', 'Bank', 0, 1, 0)");
            auto category = [&](const char *id, const char *name, const char *group, const char *typemain) {
                c->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, MGROUP, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, ?, 0)",
                           {id, name, name, group, typemain});
            };
            category("HF1", "Fuel", "Car", "Expenses");
            category("HF2", "Fuel", "House", "Expenses");
            category("HG1", "Groceries", "Food", "Expenses");
            category("HH1", "Gifts", "Other", "Expenses");
            category("HS1", "Salary", "Work", "Income");
            auto trans = [&](const char *id, const char *date, const char *catid, const char *amount, int deleted = 0) {
                c->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, PAYEE, AMOUNT, DELETED) "
                           "VALUES (?, 'HA', ?, ?, 'x', ?, ?)",
                           {id, QDate::fromString(QLatin1String(date), Qt::ISODate), catid, amount, deleted});
            };
            trans("h1", "2024-03-02", "HF1", "-10.00");
            trans("h2", "2024-03-03", "HF2", "-7.00");
            trans("h3", "2024-03-04", "HG1", "-40.00");
            trans("h4", "2024-03-05", "--split--", "-60.00");
            c->execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, AMOUNT, DELETED) VALUES ('hs1', 'h4', 'HA', 'HG1', -40, 0)");
            c->execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, AMOUNT, DELETED) VALUES ('hs2', 'h4', 'HA', 'HS1', -20, 0)");
            trans("h5", "2024-03-06", "HG1", "-999.00", 1);
            trans("h6", "2024-03-08", "HH1", "15.00");
            trans("h7", "2023-02-10", "HG1", "-3.00");
        }
        form = startedForm(road);
        ASSERT_TRUE(form);
        page = form->findChild<THomePage *>();
        ASSERT_TRUE(page);
    }
    void TearDown() override { kv::Clock::reset(); }

    QString money(const char *amount) { return form->Services().FormatCurrency(*kv::Money::parse(QLatin1String(amount))); }
    // "label=value" per slice.
    QStringList slices() {
        QStringList out;
        auto *pie = qobject_cast<QPieSeries *>(page->CategoryChart()->chart()->series().value(0));
        if (!pie) return {"no pie"};
        for (QPieSlice *s : pie->slices()) out << s->label() + u'=' + QString::number(s->value());
        return out;
    }
    // "axis label=value" per column.
    QStringList columns() {
        QStringList out;
        QChart *chart = page->OverTimeChart()->chart();
        auto *bars = qobject_cast<QBarSeries *>(chart->series().value(0));
        auto axes = chart->axes(Qt::Horizontal);
        auto *x = axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis *>(axes[0]);
        if (!bars || !x || bars->count() != 1) return {"no columns"};
        // A month's label stands at its column (a few months: every one named).
        const QStringList labels = x->categoriesLabels();
        for (int i = 0; i < bars->barSets()[0]->count(); ++i) {
            const QString label = labels.value(i);
            EXPECT_EQ(x->endValue(label), i);
            out << label + u'=' + QString::number(bars->barSets()[0]->at(i));
        }
        return out;
    }
    void choose(QComboBox *box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    Road road;
    std::unique_ptr<TMainForm> form;
    THomePage *page = nullptr;
};

TEST_F(HomePageTest, ChartsShowTheSpendingPerCategoryAndMonth) {
    EXPECT_EQ(page->CategoryBox()->title(), "Spending by category ");
    EXPECT_EQ(page->OverTimeBox()->title(), "Spending over time");
    for (QComboBox *box : {page->cxComboBox1, page->cxComboBox2}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        EXPECT_EQ(items, QStringList({"All Dates", "This month", "This year", "Last year"}));
    }
    // Fuel twice (two categories), Groceries 40 + 40 + 3, no slice for the
    // refund, the income line or the deleted row.
    EXPECT_EQ(slices(), QStringList({"Fuel " + money("10.00") + "=10", "Fuel " + money("7.00") + "=7",
                                     "Groceries " + money("83.00") + "=83"}));
    EXPECT_EQ(columns(), QStringList({"Feb 2023<br>" + money("3.00") + "=3", "Mar 2024<br>" + money("82.00") + "=82"}));
    // Each period box moves its own chart only.
    choose(page->cxComboBox1, 3);
    EXPECT_EQ(slices(), QStringList({"Groceries " + money("3.00") + "=3"}));
    EXPECT_EQ(columns().size(), 2);
    choose(page->cxComboBox2, 1);
    EXPECT_EQ(columns(), QStringList({"Mar 2024<br>" + money("82.00") + "=82"}));
    EXPECT_EQ(slices().size(), 1);
    page->ShowHomeGraphs();
    EXPECT_EQ(slices(), QStringList({"Groceries " + money("3.00") + "=3"}));
    EXPECT_TRUE(page->grab().save(QDir::temp().filePath("home-charts.png")));
}

TEST_F(HomePageTest, NetWorthShowsTheRunningTotalPerMonth) {
    EXPECT_EQ(page->NetWorthBox()->title(), "Net Worth");
    form->resize(1366, 768);
    for (int i = 0; i < 3; ++i) QApplication::processEvents(); // laid out, months picked for the width
    QChart *chart = page->NetWorthChart()->chart();
    auto *area = qobject_cast<QAreaSeries *>(chart->series().value(0));
    ASSERT_TRUE(area);
    // Every live row by its own amount, the split transaction whole and the
    // refund too: -3 in February 2023, -10 - 7 - 40 - 60 + 15 in March 2024.
    QStringList points;
    for (const QPointF &p : area->upperSeries()->points()) points << QString::number(p.y());
    EXPECT_EQ(points, QStringList({"-3", "-105"}));
    auto *x = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->categoriesLabels(), QStringList({"Feb 2023", "Mar 2024"}));
}

TEST_F(HomePageTest, CategoryChartNamesItsSlicesInALegendBesideThePie) {
    // At 1366 x 768 labels around the pie ran past its box ("Rent $1,2..."),
    // and a chart's own legend drops the lines it has no room for: the names
    // and amounts are a list beside the pie, which scrolls.
    form->resize(1366, 768);
    QApplication::processEvents();
    QChart *chart = page->CategoryChart()->chart();
    auto *pie = qobject_cast<QPieSeries *>(chart->series().value(0));
    ASSERT_TRUE(pie);
    QStringList labels, entries;
    for (QPieSlice *s : pie->slices()) {
        EXPECT_FALSE(s->isLabelVisible());
        labels << s->label();
    }
    QListWidget *legend = page->CategoryLegend();
    for (int i = 0; i < legend->count(); ++i) entries << legend->item(i)->text();
    EXPECT_EQ(entries, labels);
    EXPECT_EQ(labels.value(0), "Fuel " + money("10.00"));
    EXPECT_FALSE(chart->legend()->isVisible());
    EXPECT_TRUE(legend->isVisible());
    QDir().mkpath(QDir::tempPath() + "/kv-shots");
    page->grab().save(QDir::tempPath() + "/kv-shots/home-1366.png");
}

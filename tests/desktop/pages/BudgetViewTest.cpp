// The budget window on the demo data file with a few rows of its own (today
// is 15 March 2024): every cell and panel against the engine and the web
// page, amounts typed into the grid stored once under their column's month
// (also against the web saving the same cell at once), the period buttons,
// the months by width, the month delete, the explanation dialogs and New
// Category.
#include "MainFormFixture.h"
#include "ColourContrast.h"

#include "data/BudgetLoader.h"
#include "desktop/data/DeskBudget.h"
#include "desktop/pages/budget/Budget.h"
#include "desktop/pages/budget/BudgetPage.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/GroupingModel.h"
#include "desktop/widgets/AmountLabel.h"
#include "desktop/widgets/MoneyEdit.h"
#include "desktop/widgets/Skins.h"
#include "desktop/shell/NavBar.h"
#include "interface/uInterface.h"
#include "PageTestText.h"
#include "Clock.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <thread>

using namespace kv::desktop;
using kv::Money;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;
namespace budget = kv::budget;

namespace {

// Dereferences the parse result as it stands, so every literal passed in must be a valid amount,
// as each one in this document is; "-45.5", for example, gives minus 45.50.
Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

// Each test starts on the demo file with a "Budget test" bank account, two Zeta expense
// categories, one transaction for each and three budget rows, and with the main window already
// showing the Budget page.
class BudgetViewTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The clock is fixed before the form starts, so the window opens on March 2024; TearDown
        // resets it so that later tests see the real clock again.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        // The test's own connection to the same file; the rows below go in before the form is
        // started, so the form's first load already holds them.
        db = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) "
                    "VALUES ('BA', 'Budget test', 'Checking', 'Bank', 0, 1, 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('BV1', 'Zeta', 'Envelope one', 'Expenses', 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                    "('BV2', 'Zeta', 'Envelope two', 'Expenses', 0)");
        // The hand-worked figures rely on these rows: BV1 spends 30 in March against 100 budgeted,
        // then gets 10 in April; BV2 spends 45.50 in April against 20.
        trans("b1", "BV1", "-30", QDate(2024, 3, 3));
        trans("b2", "BV2", "-45.5", QDate(2024, 4, 9));
        bud("BV1", QDate(2024, 3, 1), "100");
        bud("BV1", QDate(2024, 4, 1), "10");
        bud("BV2", QDate(2024, 4, 1), "20");
        // The road collects what the form reports; the Tab test reads the error messages from
        // road.errors.
        form = startedForm(road);
        ASSERT_TRUE(form);
        // The budget window is reached through the page on the TabBudget tab that hosts it.
        view = qobject_cast<TfrmBudget *>(qobject_cast<TBudgetPage *>(form->Page(QStringLiteral("TabBudget")))->Window());
        ASSERT_TRUE(view);
        form->NavBar()->SetGroupVisible(QStringLiteral("dxNavBar1GroupBudgets"), true);
        // Activating the group is what makes the page reload the window, so the window's cells and
        // panels are filled before any test body runs.
        form->NavBar()->SetActiveGroup(2); // the Budget group: the page reloads the window
        QApplication::processEvents();
        // Every test assumes the budget page is the active one.
        ASSERT_EQ(form->ActivePage(), form->Page(QStringLiteral("TabBudget")));
    }
    void TearDown() override {
        // The form is destroyed first, while the fixed clock is still in place.
        form.reset();
        kv::Clock::reset();
    }
    // Writes one transaction on account BA; callers pass outflows as negative amounts such as
    // "-30".
    void trans(const char *id, const char *catId, const char *amount, QDate date) {
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, CATID, PAYEE, AMOUNT, DELETED) "
                    "VALUES (?, 'BA', ?, ?, 'x', ?, 0)",
                    {id, date, catId, QVariant::fromValue(m(amount))});
    }
    // Stores one budget row at midnight on the month's first day, the form the BUDGET reads in
    // budgets() expect; the FITID is made of the category and the ISO date.
    void bud(const char *catId, QDate month, const char *amount) {
        db->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES (?, ?, ?, ?, 0)",
                    {catId, QDateTime(month, QTime(0, 0)), QVariant::fromValue(m(amount)),
                     QStringLiteral("bv-%1-%2").arg(catId, month.toString(Qt::ISODate))});
    }
    // BUDGET of a category as "yyyy-mm:amount", in date order, read on a
    // connection of the test's own.
    QStringList budgets(const char *catId) {
        QStringList out;
        // Ordered by date so that lists compare in order, e.g. BV1 at the start reads
        // "2024-03:100", "2024-04:10".
        for (const auto &r : db->rows("SELECT TRANSDATE, AMOUNT FROM BUDGET WHERE CATID = ? ORDER BY TRANSDATE", {catId}))
            out << r.value(0).toDate().toString(QStringLiteral("yyyy-MM")) + u':' + r.value(1).value<Money>().toString();
        return out;
    }
    // The index of the category's record in the data module's TableMem, the source rows under the
    // grid's grouping; -1 when it is not loaded, which tests use to check absence.
    int sourceRow(const char *catId) {
        kv::db::DataSet &t = form->DM.TableMem;
        for (int i = 0; i < t.recordCount(); ++i)
            if (t.rowAt(i).value(t.fieldIndex(QStringLiteral("CATID"))).toString() == QLatin1String(catId)) return i;
        return -1;
    }
    QModelIndex cell(const char *catId, int column) {
        // Maps a source row and column through the grouping model to the index the tree view
        // shows, nested under its group.
        return view->Grid->Grouping()->IndexOfSourceRow(sourceRow(catId), column);
    }
    // Types text into a cell through its editor and presses Enter.
    void type(const QModelIndex &index, const QString &text) {
        // The editor is found as a TMoneyEdit child of the view, so only one may be open at a
        // time.
        QTreeView *v = view->Grid->View();
        v->setCurrentIndex(index);
        v->edit(index);
        auto *editor = v->findChild<TMoneyEdit *>();
        ASSERT_TRUE(editor);
        // Selecting all first makes the typed text replace the cell's current amount instead of
        // adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the editor's commit and the window's update run before the caller reads the
        // database.
        QApplication::processEvents();
        // Without this the closed editor would linger as a child and the next call's findChild
        // could return it instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor goes
    }
    void setPeriod(int year, int month) {
        // The year is found by its text, since the list starts at 1990 and an index is not a year;
        // months are indexed from 0.
        view->BarYear->setCurrentIndex(view->BarYear->findText(QString::number(year)));
        view->BarMonth->setCurrentIndex(month - 1);
        // Called by hand once both lists are set, so the period is applied with the new year and
        // month together.
        view->ChangeBudgetMonthYear();
    }

    Road road;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<kv::db::Connection> db;
    TfrmBudget *view = nullptr;
};

} // namespace

TEST_F(BudgetViewTest, CellsAndPanelsShowTheEngineAndTheWebPage) {
    // The window starts at the fixed today's month.
    EXPECT_EQ(view->StartPeriod(), QDate(2024, 3, 1));
    budget::forgetLoaded();
    const QDate march(2024, 3, 1);
    const budget::Result engine = budget::compute(budget::load(*db, march), march);
    TDataSetModel *model = view->Model();
    // The model lists the same rows as the engine and in its order, so row r of one is compared
    // with row r of the other.
    ASSERT_EQ(model->rowCount(), engine.rows.size());
    for (int r = 0; r < model->rowCount(); ++r) {
        const budget::Row &row = engine.rows[r];
        SCOPED_TRACE(row.category.catId.toStdString());
        EXPECT_EQ(model->index(r, 0).data().toString(), row.category.name);
        // Months 1 to 6 of the view; BudgetColumn, SpentColumn and BalanceColumn map month k to
        // its three columns.
        for (int k = 1; k <= 6; ++k) {
            // The edit role carries the Money value; the display text can differ, as a 0 budget
            // shows empty.
            auto at = [&](int c) { return model->index(r, c).data(Qt::EditRole).value<Money>(); };
            EXPECT_EQ(at(TfrmBudget::BudgetColumn(k)), row.budget[k]) << k;
            EXPECT_EQ(at(TfrmBudget::SpentColumn(k)), row.outflow[k]) << k;
            EXPECT_EQ(at(TfrmBudget::BalanceColumn(k)), row.balance[k]) << k;
        }
    }
    const TWindowServices &s = form->Services();
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const TfrmBudget::TMonthPanel &p = view->Panels[k];
        // Each panel shows the engine's month totals formatted with the currency: notBudget as
        // Balance from, available as Balance to.
        EXPECT_EQ(p.BalanceFrom->text(), s.FormatCurrency(engine.totals.notBudget[k]));
        EXPECT_EQ(p.Overspent->text(), s.FormatCurrency(engine.totals.overspent[k]));
        EXPECT_EQ(p.Income->text(), s.FormatCurrency(engine.totals.income[k]));
        EXPECT_EQ(p.Budgeted->text(), s.FormatCurrency(engine.totals.budget[k]));
        EXPECT_EQ(p.BalanceTo->text(), s.FormatCurrency(engine.totals.available[k]));
    }
    EXPECT_EQ(view->Panels[1].Caption->text(), QStringLiteral("March 2024"));
    // The first panel is March, so its balance comes from Feb; the sixth is August (March plus
    // five), so its balance goes to Sep.
    EXPECT_EQ(view->Panels[1].BalanceFromText->text(), QStringLiteral("Balance from Feb"));
    EXPECT_EQ(view->Panels[6].BalanceToText->text(), QStringLiteral("Balance to Sep"));

    // The web page on the same file: the same figures for every category.
    TBudget().RunFramed(QString(), QStringLiteral("demo"), false, [&](::TDM &web) {
        // Fills the web budget for March 2024 at a width of "1280"; TableMem then holds BALANCE1
        // to BALANCE6 per category.
        web.FillBudget2(2024, 3, QString(), QString(), QString(), QString(), QString(), QStringLiteral("1280"));
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString catId = engine.rows[r].category.catId;
            // The web table must be positioned on the category before its fields are read.
            EXPECT_TRUE(web.TableMem.locate(QStringLiteral("CATID"), catId)) << catId.toStdString();
            for (int k = 1; k <= 6; ++k)
                EXPECT_EQ(web.TableMem.fieldByName(QStringLiteral("BALANCE%1").arg(k)).asCurrency(),
                          model->index(r, TfrmBudget::BalanceColumn(k)).data(Qt::EditRole).value<Money>())
                    << catId.toStdString() << k;
        }
        // And the same Income and Available above every month.
        for (const char *total : {"income", "available"})
            for (int k = 1; k <= 6; ++k) {
                // TableMemTot holds the total rows keyed by CATID, here "income" and "available",
                // with one MONTHk column per month.
                EXPECT_TRUE(web.TableMemTot.locate(QStringLiteral("CATID"), QString::fromLatin1(total)));
                const TfrmBudget::TMonthPanel &p = view->Panels[k];
                // The first letter picks the panel label: 'i' for Income, otherwise BalanceTo for
                // "available".
                EXPECT_EQ(s.FormatCurrency(web.TableMemTot.fieldByName(QStringLiteral("MONTH%1").arg(k)).asCurrency()),
                          (total[0] == 'i' ? p.Income : p.BalanceTo)->text())
                    << total << k;
            }
        return QString();
    });

    // Hand-worked: BV1 100 - 30 in March, 70 + 10 in April; BV2 20 - 45.50.
    EXPECT_EQ(cell("BV1", TfrmBudget::BalanceColumn(2)).data(Qt::EditRole).value<Money>(), m("80"));
    // April for BV2: 20 budgeted minus 45.50 spent gives -25.50.
    const QModelIndex bv2 = cell("BV2", TfrmBudget::BalanceColumn(2));
    EXPECT_EQ(bv2.data(Qt::EditRole).value<Money>(), m("-25.5"));
    // A negative balance is drawn in this foreground colour.
    EXPECT_EQ(bv2.data(Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 0)); // maroon
    // The cells show amounts without the currency sign, unlike the panels.
    EXPECT_EQ(bv2.data().toString(), s.FormatNoCurrency(m("-25.5")));
    // BV2 has no March budget, and a zero budget cell is left empty.
    EXPECT_EQ(cell("BV2", TfrmBudget::BudgetColumn(1)).data().toString(), QString()); // 0 shows empty
    // This month's columns are green, whatever the value.
    EXPECT_EQ(cell("BV1", TfrmBudget::SpentColumn(1)).data(Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
    // April is not this month, so the BV2 April balance cell has another background.
    EXPECT_NE(bv2.data(Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
}

TEST_F(BudgetViewTest, TypedAmountsAreStoredOnceUnderTheirColumnsMonth) {
    // Month 3 of a view starting in March is May 2024; the editor reads "100+50" as 150, stored as
    // a new 2024-05 row.
    type(cell("BV1", TfrmBudget::BudgetColumn(3)), QStringLiteral("100+50"));
    EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:10", "2024-05:150"}));
    EXPECT_EQ(view->Panels[3].Budgeted->text(), form->Services().FormatCurrency(
                                                     budget::compute(budget::load(*db, QDate(2024, 3, 1)), QDate(2024, 3, 1)).totals.budget[3]));
    // Typing again into the same cell replaces May's amount and adds no second row.
    type(cell("BV1", TfrmBudget::BudgetColumn(3)), QStringLiteral("80"));
    EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:10", "2024-05:80"}));

    // After the period moved (by year and by the buttons), the next edit is
    // stored under its own column's month.
    setPeriod(2025, 3);
    view->btnLeft->trigger();
    EXPECT_EQ(view->StartPeriod(), QDate(2025, 2, 1));
    // 12.5 is stored under March 2025, the column's month, not under the month the view started
    // on.
    type(cell("BV2", TfrmBudget::BudgetColumn(2)), QStringLiteral("12.5"));
    EXPECT_EQ(budgets("BV2"), (QStringList{"2024-04:20", "2025-03:12.5"}));
    // A text that is no amount stores nothing and keeps the cell.
    type(cell("BV2", TfrmBudget::BudgetColumn(2)), QStringLiteral("12*"));
    EXPECT_EQ(budgets("BV2"), (QStringList{"2024-04:20", "2025-03:12.5"}));
    EXPECT_EQ(cell("BV2", TfrmBudget::BudgetColumn(2)).data(Qt::EditRole).value<Money>(), m("12.5"));
}

TEST_F(BudgetViewTest, ARefusedAmountClosedByTabStaysInItsMonthForTheCorrection) {
    // The window must be active so that key clicks reach a focused widget and focusWidget() is not
    // null.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTreeView *v = view->Grid->View();
    // Falls back to the tree view while no widget holds focus, so the key clicks always have a
    // target.
    auto focused = [v] {
        QWidget *w = QApplication::focusWidget();
        return w ? w : v;
    };
    // April, the second month shown: "abc", Tab; then 130 and Return.
    const QModelIndex april = cell("BV1", TfrmBudget::BudgetColumn(2));
    v->setFocus();
    v->setCurrentIndex(april);
    // F2 opens the editor on the current April cell; Ctrl+A then selects its text.
    QTest::keyClick(v, Qt::Key_F2);
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused(), QStringLiteral("abc"));
    // Tab tries to commit "abc" and move on; the refusal has to keep the editor open in April.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QApplication::processEvents();
    QApplication::processEvents();
    // The refusal is reported through the road's error list, with the text quoted.
    ASSERT_FALSE(road.errors.isEmpty());
    EXPECT_EQ(road.errors.last(), QStringLiteral("\"abc\" is not an amount"));
    // The same April cell still has its editor, holding "abc" and keeping the focus.
    auto *editor = qobject_cast<TMoneyEdit *>(v->indexWidget(cell("BV1", TfrmBudget::BudgetColumn(2))));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "abc");
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClicks(focused(), QStringLiteral("130"));
    QTest::keyClick(focused(), Qt::Key_Return);
    QApplication::processEvents();
    // Return commits 130 into April; March's row is untouched and no second row appears.
    EXPECT_EQ(budgets("BV1"), (QStringList{"2024-03:100", "2024-04:130"}));
    // The accepted value adds no error to the one refusal.
    EXPECT_EQ(road.errors.size(), 1);
}

// An amount stored through the data module, whoever typed it, reaches the
// page by the module's notice: the month panels follow, the main window
// relays nothing.
TEST_F(BudgetViewTest, AnAmountStoredByTheDataModuleReachesThePageByItsNotice) {
    QList<Money> changes;
    // Collects the amount of each BudgetAmountStored notice the data module sends.
    QObject::connect(&form->DM.Notices, &TDataNotices::BudgetAmountStored, view, [&changes](Money c) { changes << c; });
    const QString before = view->Panels[2].Budgeted->text();
    kv::db::DataSet &t = form->DM.TableMem;
    ASSERT_TRUE(t.locate(QStringLiteral("CATID"), QStringLiteral("BV2")));
    // Editing the data module's row directly, as any writer would; BUDGET2 is month 2 of the view,
    // April 2024.
    t.edit();
    t.fieldByName(QStringLiteral("BUDGET2")).setCurrency(m("70"));
    t.post();
    EXPECT_EQ(budgets("BV2"), QStringList{"2024-04:70"});
    // The notice carries the change: 70 stored minus the 20 that was there gives 50.
    EXPECT_EQ(changes, QList<Money>{m("50")});
    EXPECT_NE(view->Panels[2].Budgeted->text(), before);
    // The panel now shows the total the engine computes from the file after the store.
    EXPECT_EQ(view->Panels[2].Budgeted->text(), form->Services().FormatCurrency(
                                                     budget::compute(budget::load(*db, QDate(2024, 3, 1)), QDate(2024, 3, 1)).totals.budget[2]));
}

TEST_F(BudgetViewTest, TheWebSavingTheSameCellAtOnceLeavesOneRow) {
    // Writers of one cell at the same moment: the grid and the web page.
    struct Case {
        const char *desk, *web;
    };
    // Different values, a zero from the grid against 5 from the web, and equal values; the cases
    // run in turn on the same May cell.
    const std::vector<Case> cases{{"150", "70"}, {"0", "5"}, {"33.3", "33.3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desk);
        // The web thread spins until go is set just before the grid's write, so the two writes
        // start at about the same moment.
        std::atomic<bool> go{false};
        QString refused;
        std::thread web([&] {
            while (!go) std::this_thread::yield();
            // The web saves "1_BV1" for May 2024, the cell that is Budget column 3 in the window.
            refused = TBudget().RunFramed(QString(), QStringLiteral("demo"), false, [&](::TDM &w) {
                return w.SaveBudgetFromVars(QString(), QString(), kv::pagetest::vars({QStringLiteral("1_BV1=") + QLatin1String(c.web)}),
                                            2024, 5, false, QString());
            });
        });
        go = true;
        view->Model()->setData(view->Model()->index(sourceRow("BV1"), TfrmBudget::BudgetColumn(3)),
                               QVariant::fromValue(m(c.desk)));
        web.join();
        // An empty string from RunFramed means the web page refused nothing.
        EXPECT_EQ(refused, QString());
        const auto rows = db->rows("SELECT AMOUNT FROM BUDGET WHERE CATID = 'BV1' AND TRANSDATE = ?",
                                   {QDateTime(QDate(2024, 5, 1), QTime(0, 0))});
        // Whichever writer wins, the month holds exactly one BV1 row.
        ASSERT_EQ(rows.size(), 1);
        const Money stored = rows[0].value(0).value<Money>();
        EXPECT_TRUE(stored == m(c.desk) || stored == m(c.web)) << stored.toString().toStdString();
    }
}

TEST_F(BudgetViewTest, PeriodButtonsMoveAcrossYearsAndStayAtTheEnds) {
    struct Case {
        int year, month;
        bool next;
        QDate to;
        bool enabled; // the pressed button afterwards
    };
    // With today in 2024 the year list runs from 1990 to 2040, so these cases sit at both of its
    // ends.
    const std::vector<Case> cases{{2024, 1, false, QDate(2023, 12, 1), true},
                                  {2024, 12, true, QDate(2025, 1, 1), true},
                                  {1990, 2, false, QDate(1990, 1, 1), false},
                                  {1990, 1, false, QDate(1990, 1, 1), false},
                                  {2040, 11, true, QDate(2040, 12, 1), false},
                                  {2040, 12, true, QDate(2040, 12, 1), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1-%2").arg(c.year).arg(c.month).toStdString());
        setPeriod(c.year, c.month);
        QAction *button = c.next ? view->btnRight : view->btnLeft;
        // A button is pressed only while it is enabled; at an end it is already disabled and the
        // period stays, e.g. 1990-01 stays 1990-01.
        if (button->isEnabled()) button->trigger();
        EXPECT_EQ(view->StartPeriod(), c.to);
        EXPECT_EQ(view->BarYear->currentText(), QString::number(c.to.year()));
        EXPECT_EQ(view->BarMonth->currentIndex(), c.to.month() - 1);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        // The first panel's caption is the English month name and the year of the new start.
        EXPECT_EQ(view->Panels[1].Caption->text(), QLocale(QLocale::English).monthName(c.to.month()) + u' ' +
                                                       QString::number(c.to.year()));
    }
    // Lists without a choice: today's month and year.
    view->BarMonth->setCurrentIndex(-1);
    view->BarYear->setCurrentIndex(-1);
    view->ChangeBudgetMonthYear();
    EXPECT_EQ(view->StartPeriod(), QDate(2024, 3, 1));
}

TEST_F(BudgetViewTest, MonthsShownFollowTheGridsWidth) {
    // Widths picked inside the ranges BudgetMonthsForWidth maps: 700 to 2 months, 1700 to 6, 300
    // to 1.
    for (const auto &[width, months] : std::vector<std::pair<int, int>>{{700, 2}, {1700, 6}, {300, 1}}) {
        SCOPED_TRACE(width);
        view->Grid->resize(width, 400);
        // Recomputes the months shown from the grid's new width.
        view->ShowBands();
        EXPECT_EQ(view->MonthsShown(), months);
        for (int k = 1; k <= 6; ++k) {
            // Month columns and panels past the months shown are hidden; those up to it show.
            EXPECT_EQ(view->Grid->View()->isColumnHidden(TfrmBudget::BalanceColumn(k)), k > months) << k;
            EXPECT_EQ(view->Panels[k].Panel->isVisibleTo(view), k <= months) << k;
        }
    }
}

TEST_F(BudgetViewTest, MonthDeleteAsksAndDeletesOnlyThatMonth) {
    // The scripted dialogs answer with the queued buttons in turn and record each question asked.
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    // A BV2 row in May gives the deleted month a neighbour that must survive.
    bud("BV2", QDate(2024, 5, 1), "7");
    const QStringList bv1 = budgets("BV1"), bv2 = budgets("BV2");
    // Rows outside April, which the delete must leave in place.
    const int others = db->scalar("SELECT COUNT(*) FROM BUDGET WHERE TRANSDATE < '2024-04-01' OR TRANSDATE >= '2024-05-01'").toInt();

    dialogs.buttons.push_back(QMessageBox::Cancel);
    // Month 2 of the view is April 2024; Cancel makes the call return false and change nothing.
    EXPECT_FALSE(view->DeleteMonthBudget(2));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, TMsgKind::Warning);
    EXPECT_TRUE(dialogs.asked[0].text.contains(QStringLiteral("April 2024")));
    EXPECT_EQ(budgets("BV1"), bv1);
    EXPECT_EQ(budgets("BV2"), bv2);

    dialogs.buttons.push_back(QMessageBox::Ok);
    // Ok deletes every April row, BV1's 10 and BV2's 20, and returns true.
    EXPECT_TRUE(view->DeleteMonthBudget(2));
    EXPECT_EQ(budgets("BV1"), QStringList{"2024-03:100"});
    EXPECT_EQ(budgets("BV2"), QStringList{"2024-05:7"});
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET WHERE TRANSDATE >= '2024-04-01' AND TRANSDATE < '2024-05-01'").toInt(), 0);
    // Every row outside April is still there.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET").toInt(), others);
    // The window shows it at once.
    EXPECT_EQ(cell("BV2", TfrmBudget::BudgetColumn(2)).data(Qt::EditRole).value<Money>(), Money());
}

TEST_F(BudgetViewTest, SpentAndBalanceCellsExplainThemselves) {
    QStringList shown;
    // Dialogs are recorded by title instead of being run, so the clicks do not block.
    form->ExecDialog = [&](QDialog &d) { shown << d.windowTitle(); };
    QTreeView *v = view->Grid->View();
    auto click = [&](int column) {
        const QModelIndex i = cell("BV1", column);
        // Scrolled into view first, since the click lands on the cell's visible centre.
        v->scrollTo(i);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(i).center());
        QApplication::processEvents();
    };
    // The category and budget column clicks open nothing; only Spent opens "Outflow" and Balance
    // opens "Balance".
    click(0);
    click(TfrmBudget::SpentColumn(1));
    click(TfrmBudget::BalanceColumn(1));
    click(TfrmBudget::BudgetColumn(2));
    EXPECT_EQ(shown, (QStringList{"Outflow", "Balance"}));
    // Clicking a column of month 2 makes it the current month.
    EXPECT_EQ(view->CurMonth, 2);
}

TEST_F(BudgetViewTest, NewCategoriesShowUnderTheirMainCategory) {
    // Stands in for the category window: it names the new row and returns true as if it had been
    // accepted.
    form->ShowCategoryWindow = [](TMainForm &, kv::db::DataSet &row, const std::function<void()> &) {
        row.fieldByName(QStringLiteral("CATEGORY")).setString(QStringLiteral("Envelope three"));
        return true;
    };
    // With BV2 current, the new category takes BV2's type and main category.
    view->Grid->SetCurrentSourceRow(sourceRow("BV2"), 0);
    view->btnNewCategory->trigger();
    // Read again after the add, as the new record can move BV2's source row.
    const int row = sourceRow("BV2");
    int added = -1;
    kv::db::DataSet &t = form->DM.TableMem;
    for (int i = 0; i < t.recordCount(); ++i)
        if (t.rowAt(i).value(t.fieldIndex(QStringLiteral("CATEGORY"))).toString() == u"Envelope three") added = i;
    ASSERT_GE(added, 0);
    const QModelIndex a = view->Grid->Grouping()->IndexOfSourceRow(added), b = view->Grid->Grouping()->IndexOfSourceRow(row);
    EXPECT_EQ(a.parent(), b.parent()); // both under "Expenses - Zeta"
    EXPECT_EQ(a.parent().data().toString(), QStringLiteral("Type : Expenses - Zeta"));

    // One written elsewhere (the web) shows at the next period change.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                "('BV4', 'Zeta', 'Envelope four', 'Expenses', 0)");
    // Changing the period reloads the categories, so BV4 appears.
    view->btnRight->trigger();
    EXPECT_GE(sourceRow("BV4"), 0);
}

namespace {

// True when some pixel of the label's picture has about the colour c (the
// inside of its glyphs).
bool drawnIn(QLabel *label, const QColor &c) {
    // The label is rendered into an image and every pixel checked.
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // A summed channel difference below 40 counts as the colour, allowing for smoothed
            // glyph edges, e.g. (130, 2, 0) against (128, 0, 0) differs by 4.
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40)
                return true;
        }
    return false;
}

} // namespace

TEST_F(BudgetViewTest, RowsAndEditsShowWhatAFillShows) {
    // An income category with wages in March and April, and a transfers category that must stay
    // out of the grid.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                "('BV3', 'Pay', 'Wages', 'Income', 0)");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                "('BVT', '[Budget test]', '[Budget test]', 'Transfers', 0)");
    trans("w1", "BV3", "3000", QDate(2024, 3, 1));
    trans("w2", "BV3", "3000", QDate(2024, 4, 1));
    // Refills the grid so that the new categories and transactions are loaded.
    view->PopulateGrid();
    // Every row shown (category and cells), group by group; the transfer
    // categories, the demo's too, are not among them: the web page lists none.
    TGroupingModel *g = view->Grid->Grouping();
    // One string per shown row, group by group: the display text of columns 0 to the last balance,
    // joined by '|'.
    auto shown = [&] {
        QStringList out;
        for (int i = 0; i < g->rowCount(); ++i) {
            const QModelIndex group = g->index(i, 0);
            for (int r = 0; r < g->rowCount(group); ++r) {
                QStringList cells;
                for (int c = 0; c <= TfrmBudget::BalanceColumn(6); ++c) cells << g->index(r, c, group).data().toString();
                out << cells.join(u'|');
            }
        }
        return out;
    };
    EXPECT_FALSE(g->IndexOfSourceRow(sourceRow("BVT")).isValid());
    ASSERT_TRUE(g->IndexOfSourceRow(sourceRow("BV3")).isValid());
    kv::db::DataSet &t = form->DM.TableMem;
    int listed = 0;
    for (int i = 0; i < t.recordCount(); ++i)
        listed += kv::budget::isListed(t.rowAt(i).value(t.fieldIndex(QStringLiteral("TYPEMAIN"))).toString());
    EXPECT_EQ(shown().size(), listed);
    // At least one record is not listed, so the check above excluded something.
    EXPECT_LT(listed, t.recordCount());

    // An amount typed into an income row: its balances stay empty, as a fill
    // shows them.
    type(cell("BV3", TfrmBudget::BudgetColumn(2)), QStringLiteral("100"));
    // The income amount is stored like any other, under April.
    EXPECT_EQ(budgets("BV3"), QStringList{"2024-04:100"});
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(cell("BV3", TfrmBudget::BalanceColumn(k)).data().toString(), QString()) << k;
    const QStringList afterEdit = shown();
    const QString available = view->Panels[2].BalanceTo->text();
    // A fresh fill must show exactly what the edit left on screen, cells and panels alike.
    view->PopulateGrid();
    EXPECT_EQ(shown(), afterEdit);
    EXPECT_EQ(view->Panels[2].BalanceTo->text(), available);
}

TEST_F(BudgetViewTest, GroupRowsReadAsCellsAndPanelsKeepTheirColours) {
    // March: BV1 spent 30, BV2 nothing: the group's Spent is BV1's, in the
    // cells' words.
    const QModelIndex spent = cell("BV1", TfrmBudget::SpentColumn(1));
    // The group row is the parent of the cell's row, read in the same column.
    const QModelIndex group = spent.parent().siblingAtColumn(TfrmBudget::SpentColumn(1));
    ASSERT_TRUE(group.isValid());
    // The group's Spent reads as BV1's, since BV2 spent nothing in March.
    EXPECT_EQ(group.data().toString(), spent.data().toString());
    EXPECT_EQ(spent.data().toString(), form->Services().FormatNoCurrency(m("-30")));
    const QModelIndex budgeted = cell("BV1", TfrmBudget::BudgetColumn(1));
    EXPECT_EQ(budgeted.parent().siblingAtColumn(TfrmBudget::BudgetColumn(1)).data().toString(), budgeted.data().toString());

    // The panels' values in maroon below 0 and green above, also after the
    // Budget group is opened again (which sets the panels' style sheets).
    auto coloured = [&] {
        // The totals are taken from the data module, the figures the panels are filled from.
        const budget::Totals totals = BudgetTotals(form->DM);
        int negative = 0, positive = 0;
        for (int k = 1; k <= 6; ++k) {
            const TfrmBudget::TMonthPanel &p = view->Panels[k];
            for (const auto &[label, value] :
                 std::vector<std::pair<QLabel *, Money>>{{p.BalanceFrom, totals.notBudget[k]}, {p.Overspent, totals.overspent[k]},
                                                         {p.Income, totals.income[k]}, {p.Budgeted, totals.budget[k]},
                                                         {p.BalanceTo, totals.available[k]}}) {
                // Zero values are skipped: they take neither colour.
                if (value.isZero()) continue;
                SCOPED_TRACE(label->objectName().toStdString());
                EXPECT_TRUE(drawnIn(label, value < Money() ? QColor(128, 0, 0) : QColor(0, 128, 0)));
                // The conditional chooses which counter is incremented.
                ++(value < Money() ? negative : positive);
            }
        }
        // At least one negative figure, so the maroon case is checked.
        EXPECT_GT(negative, 0);
    };
    coloured();
    // Switching to another group and back opens the Budget group again and sets the panels' style
    // sheets anew.
    form->NavBar()->SetActiveGroup(0);
    form->NavBar()->SetActiveGroup(2);
    QApplication::processEvents();
    coloured();
    view->CheckGroupTotals->setChecked(true);
    form->resize(1366, 768);
    QApplication::processEvents();
    // The folder is created before the picture is saved to it.
    QDir().mkpath(QDir::tempPath() + "/kv-shots");
    form->grab().save(QDir::tempPath() + "/kv-shots/budget-1366.png");
}

namespace {

TEST_F(BudgetViewTest, TheCategoryCommandsWorkAfterEditCategoriesIsClosed) {
    kv::db::Table &cat = form->DM.TableCategory;
    // The page shows only expense categories through the table's filter.
    ASSERT_TRUE(cat.filtered());
    // The category list closes at once, so the filter is put back straight after it.
    form->ExecCatList = [](TfrmCatList &) {}; // closed at once
    form->btnEditCategoriesClick();
    // The page's filter is back with its value: the commands that read the
    // categories again (Close, New Category, Edit) find the expense rows.
    EXPECT_TRUE(cat.filtered());
    EXPECT_EQ(cat.filterParams(), QVariantList{QStringLiteral("Expenses")});
    // Reading the table again must not fail with the restored filter.
    ASSERT_NO_THROW(cat.refresh());
    int rows = 0;
    // Every row read is an expense row, and there is at least one.
    for (cat.first(); !cat.eof(); cat.next(), ++rows)
        EXPECT_EQ(cat.fieldByName(QStringLiteral("TYPEMAIN")).asString(), "Expenses");
    EXPECT_GT(rows, 0);
}

} // namespace

namespace {
using kv::test::Contrast;
// The contrast of a widget as the window paints it (what lies under it
// included): its commonest colour against the pixel that differs most from it.
double PaintedContrast(QWidget *window, QWidget *w) {
    // Grabs the window's area under the widget, so the backgrounds drawn by its parents are
    // included.
    const QImage img = window->grab(QRect(w->mapTo(window, QPoint(0, 0)), w->size())).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    // The most frequent pixel colour is taken as the background.
    QRgb back = 0;
    for (auto i = counts.cbegin(); i != counts.cend(); ++i)
        if (i.value() > counts.value(back)) back = i.key();
    // Starts at 1, so a widget drawn in one colour returns no more than the contrast of that
    // colour with itself or 1.
    double best = 1;
    for (auto i = counts.cbegin(); i != counts.cend(); ++i) best = std::max(best, Contrast(QColor(back), QColor(i.key())));
    return best;
}
} // namespace

// In a light and in a dark skin every month's figures and the panels' texts
// stand out from what lies under them.
TEST_F(BudgetViewTest, MonthFiguresAndPanelTextsAreReadableInADarkSkin) {
    // The program directory is set to the built program's folder before skins are painted, and
    // unset at the end.
    const QString built = QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath();
    qputenv("KESTROVA_PROGRAM_DIR", built.toUtf8());
    for (const int skin : {28, 32}) { // London, darkside
        SCOPED_TRACE(skin);
        form->PaintColor(skin);
        QApplication::processEvents();
        const QPalette grid = view->Grid->View()->palette();
        int months = 0;
        for (int k = 1; k <= 6; ++k) {
            // Months whose columns are hidden are skipped, both cells and panel.
            if (view->Grid->View()->isColumnHidden(TfrmBudget::BudgetColumn(k))) continue;
            for (const char *cat : {"BV1", "BV2"})
                for (const int column : {TfrmBudget::BudgetColumn(k), TfrmBudget::SpentColumn(k), TfrmBudget::BalanceColumn(k)}) {
                    const QModelIndex i = cell(cat, column);
                    const QVariant back = i.data(Qt::BackgroundRole), fore = i.data(Qt::ForegroundRole);
                    // With no colour from the model, the view's palette Base and Text are what the
                    // view paints, so those are compared.
                    const QColor b = back.isValid() ? back.value<QColor>() : grid.color(QPalette::Base);
                    const QColor f = fore.isValid() ? fore.value<QColor>() : grid.color(QPalette::Text);
                    EXPECT_GE(Contrast(b, f), 4.5) << k << " " << cat << " " << b.name().toStdString() << " "
                                                   << f.name().toStdString();
                }
            // Counts the months checked.
            ++months;
            const TfrmBudget::TMonthPanel &p = view->Panels[k];
            for (QLabel *l : {p.Caption, p.BalanceFromText, p.OverspentText, p.IncomeText, p.BudgetedText, p.BalanceToText})
                EXPECT_GE(PaintedContrast(form.get(), l), 4.5) << k << " " << l->text().toStdString();
        }
        // At least two months were visible in each skin.
        EXPECT_GT(months, 1);
    }
    form->grab().save(QDir::tempPath() + "/kv-shots/budget-dark.png");
    // The skin is turned off again so later tests paint without it.
    Skins().Paint(kSkinsOff, built);
    qunsetenv("KESTROVA_PROGRAM_DIR");
}

// Sums of ten digits in every panel at the smallest screen: each shows whole
// or cut at its end with a visible mark and the whole figure on pointing,
// never cut at its left so that it reads as another number.
TEST_F(BudgetViewTest, LargePanelSumsShowWholeOrCutVisiblyWithTheWholeOnPointing) {
    // Large sums in March: a budget of ten digits and a large outflow.
    db->execute("UPDATE BUDGET SET AMOUNT = 9990000640 WHERE CATID = 'BV1' AND TRANSDATE = '2024-03-01'");
    trans("big", "BV2", "-9986980.82", QDate(2024, 3, 9));
    form->resize(1366, 768);
    view->ChangeBudgetMonthYear();
    // Several rounds of events so the resize and the reload have both been drawn.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    for (int k = 1; k <= 6; ++k) {
        const TfrmBudget::TMonthPanel &p = view->Panels[k];
        // Panels hidden at this width have nothing to check.
        if (!p.Panel->isVisible()) continue;
        for (QLabel *l : {p.BalanceFrom, p.Overspent, p.Income, p.Budgeted, p.BalanceTo}) {
            auto *a = dynamic_cast<TAmountLabel *>(l);
            ASSERT_TRUE(a) << l->objectName().toStdString();
            SCOPED_TRACE(l->objectName().toStdString() + " " + l->text().toStdString());
            // Grabbing paints the label, so ShownText is what the screen shows.
            a->grab(); // drawn as on the screen
            const QString shown = a->ShownText();
            // A whole figure must fit inside the label's contents.
            if (shown == l->text()) {
                EXPECT_GE(a->contentsRect().width(), a->fontMetrics().horizontalAdvance(shown));
                continue;
            }
            // A cut figure ends with the ellipsis character U+2026.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // The rest is the start of the full text, so the cut is at its right end.
            EXPECT_TRUE(l->text().startsWith(shown.chopped(1))) << shown.toStdString();
            // The tooltip begins with the whole figure.
            EXPECT_TRUE(l->toolTip().startsWith(l->text())) << l->toolTip().toStdString();
        }
    }
    view->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/budget-panels-large.png"));
    // The wide figure is in the panels to be shown or cut.
    EXPECT_TRUE(view->Panels[1].Budgeted->text().contains(QStringLiteral("9,990,000,")));
}

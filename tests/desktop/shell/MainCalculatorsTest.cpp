// The main window's calculator commands and the never-shown "Savings
// Calculator" and "Reconcile": each opens its window through ExecDialog.
#include "desktop/dialogs/reconcile/Reconcile.h"
#include "desktop/shell/Main.h"

#include "MainFormFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QDialog>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace kv::desktop::test {

// ExecDialog is replaced by a recorder, so no window runs modally. Every window passed in is
// logged by title. Only a TfrmReconcile goes further, because qobject_cast gives null for the
// calculator windows.
TEST_F(MainFormTest, CalculatorCommandsOpenTheirWindowsAndNeverShownOnesStayReachable) {
    Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    QStringList opened;
    int reconcileRows = -1;
    QStringList clearedBefore, clearedAfter;
    f->ExecDialog = [&](QDialog &d) {
        opened << d.windowTitle();
        auto *r = qobject_cast<TfrmReconcile *>(&d);
        if (!r) return;
        // Both panes are counted before the window is shown or clicked, so the check at the end
        // compares against the lists just as they were loaded.
        reconcileRows = r->Payments.Grid->rowCount() + r->Deposits.Grid->rowCount();
        // Ticking the demo file's first deposit: its sums follow.
        r->show();
        // processEvents lets the shown window lay out its grid, so visualRect below gives a real
        // on-screen cell to click.
        QApplication::processEvents();
        clearedBefore << r->Deposits.Cleared->text() << r->Deposits.Uncleared->text();
        QTableWidget *g = r->Deposits.Grid;
        // With no deposit row nothing is clicked, clearedAfter stays empty, and the size assertion
        // at the end fails the test.
        if (g->rowCount() == 0) return;
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, 2)).center());
        QApplication::processEvents();
        clearedAfter << r->Deposits.Cleared->text() << r->Deposits.Uncleared->text();
        // mkpath makes the folder first so the picture can be saved; nothing in the test checks
        // the picture.
        QDir().mkpath(QDir::tempPath() + QStringLiteral("/kv-shots"));
        r->grab().save(QDir::tempPath() + QStringLiteral("/kv-shots/reconcile-demo.png"));
    };
    const struct { const char *name, *caption, *title; bool visible; } commands[] = {
        {"btnMortgageCalculator", "Mortgage Loan Calculator", "Mortgage Calculator", true},
        {"btnLoanCalculator", "Loan Calculator", "Loan Calculator", true},
        {"btnVatCalculator", "Vat Calculator", "VAT Calculator", true},
        {"btnSavingsCalculator", "Savings Calculator", "Savings Calculator", false},
        {"dxBarButton57", "Reconcile", "Reconcile", false},
    };
    for (const auto &c : commands) {
        QAction *a = f->CommandAction(QString::fromLatin1(c.name));
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->iconText(), c.caption); // the menu's access key left out
        EXPECT_EQ(a->isVisible(), c.visible) << c.name;
        // trigger() runs an action even when it is not visible, which is how the two hidden
        // commands still open their windows.
        a->trigger();
        // takeLast removes the title it checks, so a command that opened nothing cannot pass on
        // the previous command's entry.
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_EQ(opened.takeLast(), c.title);
    }
    // Reconcile lists the current account's live rows, a row of 0 in both panes.
    const QString account = f->DM.TableAccounts.fieldByName(QStringLiteral("ACCOUNTID")).asString();
    // Every undeleted row counts once and each row with a zero amount counts a second time. For
    // example, 5 live rows with one of 0 give 6. A NULL DELETED counts as live.
    const int expected = userValue(QStringLiteral("SELECT COUNT(*) + SUM(CASE WHEN AMOUNT = 0 THEN 1 ELSE 0 END) FROM PERSONAL "
                                                  "WHERE ACCOUNTID = '%1' AND (DELETED IS NULL OR DELETED <> 1)").arg(account))
                             .toInt();
    EXPECT_GT(expected, 0);
    EXPECT_EQ(reconcileRows, expected);
    // A size of 2 proves the click branch ran, so the comparison below is not between two empty
    // lists.
    ASSERT_EQ(clearedAfter.size(), 2);
    EXPECT_NE(clearedAfter, clearedBefore); // the tick moved the row's amount between the sums
    EXPECT_TRUE(road.errors.isEmpty());
}

} // namespace kv::desktop::test

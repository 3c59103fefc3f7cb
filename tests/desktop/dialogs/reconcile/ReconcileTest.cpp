// The reconciliation window on a real data file: the two panes, the toggle
// of the "C" column by mouse, the sums and the difference.
#include "desktop/dialogs/reconcile/Reconcile.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/widgets/WindowServices.h"
#include "DemoSeed.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv::desktop;
using kv::Money;

namespace {

// Counts the data module's notices of posted register rows.
struct Host : TDMHost {
    // Raised by the RegisterRowPosted connection made in SetUp; a test compares it before and
    // after a click.
    int summaries = 0;
};

class ReconcileTest : public ::testing::Test {
protected:
    // Adds account A1 and seven PERSONAL rows to the demo file, then opens the data module on it.
    // Of the A1 rows, T6 is deleted and T7 belongs to A2; PAYTYPE 1 shows the check mark, while 0
    // and 2 show none.
    void SetUp() override {
        folder = kv::test::prepareDemoRoot(); // the demo data file
        auto c = connection();
        c->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE) VALUES ('A1', 'Cheque', 'Checking', 0)"));
        // Amounts are decimal strings parsed into Money, so the stored values are exact, and each
        // row has its own day in May 2024.
        const struct { const char *id, *account, *payee; const char *amount; int paytype, deleted, day; } rows[] = {
            {"T1", "A1", "Grocer", "-10.25", 0, 0, 1},  {"T2", "A1", "Rent", "-20.00", 1, 0, 2},
            {"T3", "A1", "Nothing", "0", 2, 0, 3},      {"T4", "A1", "Salary", "30.50", 1, 0, 4},
            {"T5", "A1", "Refund", "50.00", 0, 0, 5},   {"T6", "A1", "Deleted", "-99.00", 1, 1, 6},
            {"T7", "A2", "Other account", "70.00", 0, 0, 7},
        };
        for (const auto &r : rows)
            c->execute(QStringLiteral("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, PAYEE, AMOUNT, PAYTYPE, DELETED, TRANSDATE) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {r.id, r.account, r.payee, QVariant::fromValue(*Money::parse(QString::fromLatin1(r.amount))), r.paytype, r.deleted,
                        QDate(2024, 5, r.day)});
        // The host and the counter are in place before the tables open, so every posting after
        // SetUp is counted.
        dm.Host = &host;
        QObject::connect(&dm.Notices, &TDataNotices::RegisterRowPosted, [this] { ++host.summaries; });
        dm.IBDatabase1DataBasename = folder + QStringLiteral("/DATA.FDB");
        dm.OpenTables();
    }
    // Each call opens its own connection, so reads come from the stored file and not from the
    // window's grids.
    std::unique_ptr<kv::db::Connection> connection() { return kv::test::connectTo(folder + QStringLiteral("/DATA.FDB")); }
    int paytype(const char *id) {
        return connection()->scalar(QStringLiteral("SELECT PAYTYPE FROM PERSONAL WHERE TRANS_ID = ?"), {QString::fromLatin1(id)}).toInt();
    }
    // Looks the payee up in column 1; -1 when absent, which callers assert against.
    static int rowOf(QTableWidget *g, const char *payee) {
        for (int i = 0; i < g->rowCount(); ++i)
            if (g->item(i, 1)->text() == QLatin1String(payee)) return i;
        return -1;
    }
    static QStringList column(QTableWidget *g, int c) {
        QStringList l;
        for (int i = 0; i < g->rowCount(); ++i) l << g->item(i, c)->text();
        return l;
    }
    // Clicks the centre of the cell's visible rectangle, so the window must be shown and the cell
    // on screen. Processing events afterwards lets the handlers run before the checks.
    static void click(QTableWidget *g, int row, int col) {
        const QRect r = g->visualRect(g->model()->index(row, col));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }

    kv::test::TempRoot root;
    QString folder;
    Host host;
    kv::desktop::TDM dm;
    TWindowServices services{[](int, const QString &) {}};
};

} // namespace

// Payments show negatives as positive amounts, and the zero row T3 is listed in both panes.
TEST_F(ReconcileTest, PanesListTheAccountsLiveRowsWithTheirSums) {
    TfrmReconcile w(dm, QStringLiteral("A1"), services);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Reconcile");
    // An amount of 0 is listed in both panes; deleted rows and other accounts never.
    EXPECT_EQ(column(w.Payments.Grid, 1), QStringList({"Grocer", "Rent", "Nothing"}));
    EXPECT_EQ(column(w.Deposits.Grid, 1), QStringList({"Nothing", "Salary", "Refund"}));
    EXPECT_EQ(column(w.Payments.Grid, 3), QStringList({"10.25", "20.00", "0.00"}));
    // Dates show as month/day/year, so 1 May is 05/01/2024.
    EXPECT_EQ(column(w.Payments.Grid, 0).value(0), "05/01/2024");
    EXPECT_EQ(column(w.Deposits.Grid, 2), QStringList({"", QString(QChar(0x2713)), ""}));
    // Sums in the user's currency format.
    EXPECT_EQ(w.Payments.Cleared->text(), "$20.00");
    EXPECT_EQ(w.Payments.Uncleared->text(), "$10.25");
    EXPECT_EQ(w.Deposits.Cleared->text(), "$30.50");
    EXPECT_EQ(w.Deposits.Uncleared->text(), "$50.00");
    EXPECT_EQ(w.LblBeginning->text(), "$0.00");
    // The current balance is beginning 0 plus cleared deposits 30.50 less cleared payments 20.00,
    // giving 10.50. With no target the difference is -10.50, shown in parentheses.
    EXPECT_EQ(w.LblCurrent->text(), "$10.50");
    EXPECT_EQ(w.LblDifference->text(), "($10.50)");
    // The target is evaluated as 25.5, and 25.5 - 10.50 gives $15.00. Text that is not a number
    // blanks the difference.
    QTest::keyClicks(w.EdtTarget, "25+0.5");
    EXPECT_EQ(w.LblDifference->text(), "$15.00");
    w.EdtTarget->setText(QStringLiteral("abc"));
    EXPECT_EQ(w.LblDifference->text(), "");
    for (QPushButton *b : {w.BtnNew, w.BtnEdit, w.BtnDelete, w.BtnUnmarkAll, w.BtnFinishLater, w.BtnDone}) EXPECT_FALSE(b->isEnabled());
    // The splitter gives the payments pane half the window's width.
    EXPECT_EQ(w.Splitter->sizes().value(0), w.width() / 2);
}

TEST_F(ReconcileTest, ClicksInTheCColumnToggleTheStoredMark) {
    TfrmReconcile w(dm, QStringLiteral("A1"), services);
    // A large window keeps every cell visible for the clicks.
    w.resize(1000, 600);
    w.show();
    QApplication::processEvents();
    // PAYTYPE 0 and 2 become 1, and 1 becomes 0. After T1 is cleared, cleared payments are 10.25 +
    // 20.00 = 30.25, and the current balance is 30.50 - 30.25 = 0.25. The zero row T3 leaves every
    // sum unchanged.
    const struct { const char *id, *payee; bool payments; int before, after; const char *clearedPayments, *current; } cases[] = {
        {"T1", "Grocer", true, 0, 1, "$30.25", "$0.25"},   // 0 becomes 1
        {"T2", "Rent", true, 1, 0, "$10.25", "$20.25"},    // 1 becomes 0
        {"T3", "Nothing", false, 2, 1, "$10.25", "$20.25"}, // 2 becomes 1 (the 0 row, in the deposits pane)
        {"T3", "Nothing", true, 1, 0, "$10.25", "$20.25"},  // and back from the other pane
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.payments ? " payments" : " deposits"));
        QTableWidget *g = c.payments ? w.Payments.Grid : w.Deposits.Grid;
        const int row = rowOf(g, c.payee);
        ASSERT_GE(row, 0);
        ASSERT_EQ(paytype(c.id), c.before);
        const int summaries = host.summaries;
        click(g, row, 2);
        EXPECT_EQ(paytype(c.id), c.after);
        // Each toggle posts exactly one register-row notice.
        EXPECT_EQ(host.summaries, summaries + 1);
        EXPECT_EQ(g->item(row, 2)->text(), c.after == 1 ? QString(QChar(0x2713)) : QString());
        EXPECT_EQ(w.Payments.Cleared->text(), c.clearedPayments);
        EXPECT_EQ(w.LblCurrent->text(), c.current);
    }
    // The 0 row shows the same mark in both panes.
    EXPECT_EQ(w.Payments.Grid->item(rowOf(w.Payments.Grid, "Nothing"), 2)->text(),
              w.Deposits.Grid->item(rowOf(w.Deposits.Grid, "Nothing"), 2)->text());
    // A click in any other column changes nothing.
    for (int col : {0, 1, 3}) click(w.Deposits.Grid, rowOf(w.Deposits.Grid, "Refund"), col);
    // Clicks in the date, payee and amount columns left Refund's mark at 0.
    EXPECT_EQ(paytype("T5"), 0);
    // A row of another account or a deleted one is never toggled.
    EXPECT_FALSE(w.Toggle(QStringLiteral("T7")));
    EXPECT_FALSE(w.Toggle(QStringLiteral("T6")));
    EXPECT_EQ(paytype("T7"), 0);
    EXPECT_EQ(paytype("T6"), 1);
    // The account's balance stays the sum of its live rows.
    EXPECT_EQ(connection()->scalar(QStringLiteral("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'")).value<Money>().toFixed(2), "50.25");
    // The saved screenshot is only written to the temp folder; nothing is asserted on it.
    QDir().mkpath(QDir::tempPath() + "/kv-shots");
    w.grab().save(QDir::tempPath() + "/kv-shots/reconcile.png");
}

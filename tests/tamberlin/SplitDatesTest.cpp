// A split transaction moved to another date through each writer that moves
// a transaction's date takes its lines along, so that the reports (which
// read a split by its lines) count it in its new month.
#include "Connection.h"
#include "DBFuncs.h"
#include "PageTestText.h"
#include "Transaction.h"
#include "WebFixture.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ReportQueries.h"
#include "interface/uInterface.h"
#include <functional>
#include <gtest/gtest.h>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

QString call(const char *method, const QStringList &args) {
    TBudget b;
    return b.CallByName(QLatin1String(method), args);
}

} // namespace

// Each writer below starts from the same split and moves it. The test then checks that the row,
// its lines and the monthly spending report all agree on the new date.
TEST(SplitDates, EveryWriterThatMovesASplitsDateMovesItsLines) {
    WebRoot web;
    web.addDataFile(QStringLiteral("Shop"));
    // The register-row writer reaches the Shop data file through this path with its own TDM, while
    // the other writers go through TBudget.
    const QString file = GetAddrBooksPath() + QStringLiteral("Shop/DATA.FDB");
    auto db = web.dataFile(QStringLiteral("Shop"));
    // A1 takes part in the budget (BUDGETACC 1). C1 and C2 are the two live categories the lines
    // name, and their CATEGORY names are the names the spending report prints.
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES ('A1', 'Everyday', 'Checking', 0, 1, 0)");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Food', 'Dining Out', 'Expenses', 0)");

    // Each writer takes the transaction id and sets the date to 5 Jan 2027 its own way. The posted
    // date 01/05/2027 is month first, matching the phone form's separate fields Month=1, Day=5.
    const struct {
        const char *what;
        std::function<void(const QString &trans)> move; // to 5 Jan 2027
    } writers[] = {
        {"SaveTransaction",
         [](const QString &t) {
             // AMOUNTOUT 150 matches the split's -150, so the only change this writer asks for is
             // the date.
             call("SaveTransaction", {"Shop", vars({"transid=" + t, "accountid=A1", "transdate=01/05/2027", "AMOUNTOUT=150"})});
         }},
        {"PostTransaction",
         [](const QString &t) {
             // This form also posts catid C1, yet the checks after the move still expect CATID
             // --split--: moving the date must not turn the split into a plain row.
             EXPECT_EQ(call("PostTransaction", {"Shop", vars({"transdate=01/05/2027", "accounttype=A1", "transid=" + t, "catid=C1",
                                                              "amountout=150"}),
                                                ""}),
                       "Post success");
         }},
        {"MobSetDialog",
         [](const QString &t) {
             call("MobSetDialog", {"Shop", "Budget\\EditTransaction.htm",
                                   vars({"personal_trans_id=" + t, "personal_accountid=A1", "personal_amount=150",
                                         "personal_transdateMonth=1", "personal_transdateDay=5", "personal_transdateYear=2027"}),
                                   "", "", "English", "", "", "", "U2", ""});
         }},
        {"register row",
         [&file](const QString &t) {
             // This writer skips the web methods and edits PERSONAL.TRANSDATE itself through the
             // data module's table, inside one database transaction. The lines must still follow
             // it.
             TDM dm;
             SetParams(dm.IBDatabase1, file);
             kv::db::runInTransaction(dm.IBDatabase1, [&] {
                 kv::db::Table &p = dm.TablePersonal;
                 // The table is closed before the filter is set and opened after, so the open
                 // reads only the row with this TRANS_ID.
                 p.close();
                 p.setFilter(QStringLiteral("TRANS_ID = ?"), {t});
                 p.setFiltered(true);
                 p.open();
                 p.edit();
                 p.fieldByName(QStringLiteral("TRANSDATE")).setDate(QDate(2027, 1, 5));
                 p.post();
                 p.close();
             });
             dm.CloseTables();
         }},
    };
    // spending runs the SpendingByCategory report from the first of a month to one month later. It
    // renders each report line as name=first value, e.g. "Groceries=100" for L1's -100.
    auto spending = [&](const QDate &from) {
        QStringList out;
        for (const auto &l : kv::finance::ReportLines(*db, kv::finance::TReportKind::SpendingByCategory, {from, from.addMonths(1)}))
            out << l.name + u'=' + l.values.value(0).toString();
        return out;
    };
    int n = 0;
    for (const auto &w : writers) {
        SCOPED_TRACE(w.what);
        // Lines are deleted before their parent rows, and each writer starts from a clean slate so
        // an earlier case's moved rows cannot answer for this one.
        db->execute("DELETE FROM PERSONALSPLIT");
        db->execute("DELETE FROM PERSONAL");
        // Each writer gets its own id, T0 to T3.
        const QString t = QStringLiteral("T%1").arg(n++);
        // The parent is dated 20 Dec 2026 with the coded category --split-- and -150. Its two
        // lines, -100 groceries and -50 dining out, sum to that amount.
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DELETED) "
                    "VALUES ('A1', ?, DATE '2026-12-20', 'Market', -150, '--split--', '--split--', 0)",
                    {t});
        db->execute("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, TRANSDATE, AMOUNT, CATID, CATEGORY, DELETED) "
                    "VALUES ('L1', 'A1', ?, DATE '2026-12-20', -100, 'C1', 'Groceries', 0)",
                    {t});
        db->execute("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, TRANSDATE, AMOUNT, CATID, CATEGORY, DELETED) "
                    "VALUES ('L2', 'A1', ?, DATE '2026-12-20', -50, 'C2', 'Dining Out', 0)",
                    {t});
        // The end balance is set to the one row's -150 so the account agrees with its rows before
        // the move.
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = -150 WHERE ACCOUNTID = 'A1'");
        w.move(t);
        EXPECT_EQ(rowsOf(*db, "SELECT TRANSDATE, CATID, CAST(AMOUNT AS VARCHAR(30)) FROM PERSONAL"),
                  QStringList{"2027-01-05|--split--|-150.00"});
        // Both lines must carry the new date and be marked DIRTY = 1.
        EXPECT_EQ(rowsOf(*db, "SELECT SPLITID, TRANSDATE, DIRTY FROM PERSONALSPLIT ORDER BY 1"),
                  (QStringList{"L1|2027-01-05|1", "L2|2027-01-05|1"}));
        // January now counts both lines, and December must be empty: no line may be left at the
        // old date.
        EXPECT_EQ(spending(QDate(2027, 1, 1)), (QStringList{"Dining Out=50", "Groceries=100"}));
        EXPECT_EQ(spending(QDate(2026, 12, 1)), QStringList{});
    }
}

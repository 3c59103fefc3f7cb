// The account register through the method table on a small data file: the
// month, all-months and category views against golden pages, the month
// summary, deleting ticked rows and lists of transactions (split lines and
// end balances with them, in one transaction), and a transaction's flag and
// note. Unknown IDs and bad numbers change nothing.
#include "Clock.h"
#include "DataSet.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QFile>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;
using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

const QChar E(0xFF);
// A1 "Everyday" (checking) and A2 "Visa <b>" (credit card). In March 2024 A1
// has a cleared salary with a memo, a split payment with two lines and a long
// number, a transfer to A2 with a red flag and a note, a grocery row and a
// row marked deleted; February has one row. A2 has the other side of the
// transfer and a grocery row. ENDBALANCE holds each account's live sum.
void fill(kv::db::Connection &c) {
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('A1', 'Everyday', 'Checking', 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('A2', 'Visa <b>', 'CCard', 0)");
    auto row = [&](const char *acc, const char *id, const char *date, const char *num, const char *payee, const char *memo,
                   const char *catid, const char *category, QVariant paytype, const char *amount, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, NUM, PAYEE, MEMO, CATID, CATEGORY, PAYTYPE, AMOUNT, DELETED) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {acc, id, QDate::fromString(QLatin1String(date), Qt::ISODate), num, QString::fromUtf8(payee), memo, catid,
                   category, paytype, amount, deleted});
    };
    row("A1", "t0", "2024-02-20", "", "Shop", "", "c-food", "Food:Groceries", 0, "-10");
    row("A1", "t1", "2024-03-02", "1234567890", "Salary & co", "March | bonus", "c-inc", "Income:Salary", 1, "1500");
    row("A1", "t2", "2024-03-05", "12345678901", "WORKSHOP <tools>", "", "--split--", "--split--", 2, "-120.50");
    row("A1", "t3", "2024-03-10", "", "To Visa", "", "T2", "[Visa <b>]", QVariant(), "-200");
    row("A1", "t4", "2024-03-12", "", "Gone", "", "c-food", "Food:Groceries", 0, "-999", 1);
    row("A1", "t5", "2024-03-20", "", "Market", "", "c-food", "Food:Groceries", 0, "-30");
    row("A2", "v1", "2024-03-10", "", "From Everyday", "", "T1", "[Everyday]", 0, "200");
    row("A2", "v2", "2024-03-15", "", "Grocer", "", "c-food", "Food:Groceries", 0, "-45.50");
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, CATEGORY, AMOUNT) VALUES ('A1', 't2', 's1', 'c-food', "
              "'Food:Groceries', -100)");
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, CATEGORY, AMOUNT) VALUES ('A1', 't2', 's2', 'c-car', "
              "'Car:Fuel', -20.50)");
    c.execute("INSERT INTO NOTES (ACCOUNTID, TRANS_ID, FLAGNUM, NOTE) VALUES ('A1', 't3', 1, 'check')");
    c.execute("UPDATE ACCOUNTS A SET ENDBALANCE = (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
              "WHERE P.ACCOUNTID = A.ACCOUNTID AND P.DELETED = 0)");
}

} // namespace

class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        db = fresh(QStringLiteral("Shop"));
    }
    void TearDown() override { kv::Clock::reset(); }

    std::unique_ptr<kv::db::Connection> fresh(const QString &name) {
        web.addDataFile(name);
        auto c = web.dataFile(name);
        fill(*c);
        return c;
    }
    static QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // DataFromPath, Theme, mOption, MyMonth, MyYear, mdevice, MySesVars, View, MyQryVars, MyFrmVars
    static QString reg(const QString &file, const QString &acc, const QString &month, const QString &year, const QString &view,
                       const QString &qry = QString(), const QString &frm = QString()) {
        return call("PadGetTransactions", {file, "b", acc, month, year, "pad", "", view, qry, frm});
    }
    QStringList state(kv::db::Connection &c) {
        return rowsOf(c, "SELECT TRANS_ID FROM PERSONAL ORDER BY TRANS_ID") << "--"
               << rowsOf(c, "SELECT SPLITID FROM PERSONALSPLIT ORDER BY SPLITID") << "--"
               << rowsOf(c, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID") << "--"
               << rowsOf(c, "SELECT ACCOUNTID, TRANS_ID, FLAGNUM, NOTE, DIRTY FROM NOTES ORDER BY TRANS_ID");
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(Transactions, RegisterPagesMatchTheGoldenPages) {
    const struct {
        const char *golden, *acc, *month, *year, *view, *qry;
    } pages[] = {
        // March: a split, a transfer with a flag, a memo, a long number; no deleted row.
        {"register-month.html", "A1", "3", "2024", "list", ""},
        {"register-all.html", "A1", "undefined", "undefined", "all", ""},
        // One category in a month over both accounts, one heading per account.
        {"register-category.html", "A1", "1", "2020", "all", "catid=c-foodÿmonth=3ÿyear=2024ÿ"},
        // A month without rows: the bar, the message and the month summary.
        {"register-empty-month.html", "A1", "1", "2024", "list", ""},
        // The month view: only the summary, without the message.
        {"register-mon.html", "A1", "3", "2024", "mon", ""},
    };
    for (const auto &p : pages) {
        const QString page = reg("Shop", p.acc, p.month, p.year, p.view, QString::fromUtf8(p.qry));
        EXPECT_EQ(page, goldenText(p.golden, page)) << p.golden;
        EXPECT_FALSE(page.contains("Gone")) << p.golden;
    }
}

TEST_F(Transactions, RegisterChoosesTheAccountSearchesAndCountsExactly) {
    // No account given: the first in the order TYPE, NAME (CCard before Checking).
    EXPECT_TRUE(reg("Shop", "undefined", "3", "2024", "cat").endsWith("|A2|"));
    // The search is on the lower-cased payee.
    const QString found = reg("Shop", "A1", "3", "2024", "cat", vars({"search=Shop"}));
    EXPECT_TRUE(found.contains("WORKSHOP &lt;tools&gt;"));
    EXPECT_EQ(found.count("name=del"), 1);
    // Cents add up exactly over many rows: 1000 x 0.10 is 100.00.
    db->execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN INSERT INTO PERSONAL (ACCOUNTID, "
                "TRANS_ID, TRANSDATE, PAYEE, AMOUNT, DELETED) VALUES ('A2', 'm' || : I, DATE '2024-04-01', 'x', 0.10, 0); "
                "I = I + 1; END END");
    const QString april = reg("Shop", "A2", "4", "2024", "list");
    EXPECT_TRUE(april.contains("April 2024 : <font color=#00CC00>$100.00</font>")) << april.left(800).toStdString();

    // No accounts at all: the account stays empty.
    db->execute("DELETE FROM ACCOUNTS");
    EXPECT_EQ(reg("Shop", "undefined", "3", "2024", "cat", {}, vars({"myaction=x"})),
              "<p align=center><h3>There are no transactions for this account</h3></p>||x");
}

// A caller that takes the reply in parts gets the whole page's UTF-8 in them:
// the all-months register of a large account in several parts, the month
// view (its bar comes before the rows) whole.
TEST_F(Transactions, RegisterInPartsIsTheWholePage) {
    db->execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3000) DO BEGIN INSERT INTO PERSONAL (ACCOUNTID, "
                "TRANS_ID, TRANSDATE, PAYEE, AMOUNT, DELETED) VALUES ('A1', 'p' || : I, DATE '2024-03-01' + MOD(: I, 40), "
                "'x', -1.25, 0); I = I + 1; END END");
    db->execute("UPDATE PERSONAL SET PAYEE = ? || TRANS_ID WHERE PAYEE = 'x'", {QStringLiteral("Caf\u00e9 ")});
    for (const auto &[view, manyParts] : {std::pair{"all", true}, {"list", false}}) {
        const QString whole = reg("Shop", "A1", "3", "2024", view);
        TBudget b;
        QList<QByteArray> parts;
        b.ReplySink = [&](const QByteArray &part) { parts << part; };
        const QString rest = b.CallByName(QStringLiteral("PadGetTransactions"), {"Shop", "b", "A1", "3", "2024", "pad", "", view, "", ""});
        EXPECT_EQ(parts.size() > 1, manyParts) << view << " " << parts.size();
        EXPECT_EQ(parts.join() + rest.toUtf8(), whole.toUtf8()) << view;
        if (manyParts) EXPECT_EQ(whole.count("name=del"), 3005);
    }
}

TEST_F(Transactions, RegisterRefusesMonthsAndYearsThatAreNoNumbers) {
    const QStringList before = state(*db);
    for (const auto &[month, year] : {std::pair{"x", "2024"}, {"13", "2024"}, {"3", "20x4"}})
        EXPECT_THROW(reg("Shop", "A1", month, year, "list", {}, vars({"myaction=deleteallselected", "del=t1"})), EBudgetError)
            << month << " " << year;
    EXPECT_THROW(reg("Shop", "A1", "3", "2024", "list", vars({"catid=c-food", "month=March", "year=2024"})), EBudgetError);
    EXPECT_EQ(state(*db), before);
}

// Each case on a data file of its own: what is left, the split lines and
// every account's ENDBALANCE.
TEST_F(Transactions, DeletionsTakeSplitLinesAndRecomputeEveryBalance) {
    const struct {
        const char *name;
        bool viaRegister; // the register's ticked rows of A1, else PadDeleteTrans
        QString frm;
        QString reply;
        QStringList left, splits, balances;
    } cases[] = {
        {"plain", false, vars({"del=t1"}), "deleted", {"t0", "t2", "t3", "t4", "t5", "v1", "v2"}, {"s1", "s2"}, {"A1|-360.5", "A2|154.5"}},
        {"split", false, vars({"del=t2"}), "deleted", {"t0", "t1", "t3", "t4", "t5", "v1", "v2"}, {}, {"A1|1260", "A2|154.5"}},
        // The other side of a transfer is a row of its own account and stays.
        {"transfer", false, vars({"del=t3"}), "deleted", {"t0", "t1", "t2", "t4", "t5", "v1", "v2"}, {"s1", "s2"}, {"A1|1339.5", "A2|154.5"}},
        {"accounts", false, vars({"del=t2, v2,t5"}), "deleted", {"t0", "t1", "t3", "t4", "v1"}, {}, {"A1|1290", "A2|200"}},
        // Unknown IDs, a deleted row: nothing changes.
        {"unknown", false, vars({"del=nope,t4, ,"}), "deleted", {"t0", "t1", "t2", "t3", "t4", "t5", "v1", "v2"}, {"s1", "s2"}, {"A1|1139.5", "A2|154.5"}},
        {"nodel", false, vars({"other=t1"}), "A1", {"t0", "t1", "t2", "t3", "t4", "t5", "v1", "v2"}, {"s1", "s2"}, {"A1|1139.5", "A2|154.5"}},
        // The register deletes only ticked rows of the account shown.
        {"register", true, vars({"myaction=deleteallselected", "del=t2, v2"}), "", {"t0", "t1", "t3", "t4", "t5", "v1", "v2"}, {}, {"A1|1260", "A2|154.5"}},
    };
    for (const auto &c : cases) {
        auto conn = fresh(QString::fromLatin1(c.name));
        if (c.viaRegister) {
            const QString page = reg(c.name, "A1", "3", "2024", "list", {}, c.frm);
            EXPECT_TRUE(page.endsWith("|A1|deleteallselected")) << c.name;
            EXPECT_FALSE(page.contains("WORKSHOP")) << c.name; // the listing shows the state after the action
        } else {
            EXPECT_EQ(call("PadDeleteTrans", {c.name, c.frm, "A1"}), c.reply) << c.name;
        }
        EXPECT_EQ(rowsOf(*conn, "SELECT TRANS_ID FROM PERSONAL ORDER BY TRANS_ID"), c.left) << c.name;
        EXPECT_EQ(rowsOf(*conn, "SELECT SPLITID FROM PERSONALSPLIT ORDER BY SPLITID"), c.splits) << c.name;
        EXPECT_EQ(rowsOf(*conn, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"), c.balances) << c.name;
    }
    // A failure on the way (here the end balance cannot be written) leaves
    // every row and line in place and fails the call.
    {
        auto conn = fresh(QStringLiteral("failing"));
        conn->execute("CREATE EXCEPTION E_NO_BALANCE 'balances are locked'");
        conn->execute("CREATE TRIGGER T_NO_BALANCE FOR ACCOUNTS BEFORE UPDATE AS BEGIN EXCEPTION E_NO_BALANCE; END");
        conn->disconnect();
        conn = web.dataFile(QStringLiteral("failing"));
        const QStringList before = state(*conn);
        EXPECT_THROW(call("PadDeleteTrans", {"failing", vars({"del=t2,v2"}), "A1"}), EBudgetError);
        EXPECT_THROW(reg("failing", "A1", "3", "2024", "list", {}, vars({"myaction=deleteallselected", "del=t2"})), EBudgetError);
        EXPECT_EQ(state(*conn), before);
    }
    // A deleted transaction takes its flag and note with it.
    call("PadDeleteTrans", {"Shop", vars({"del=t3"}), "undefined"});
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM NOTES"), QStringList{"0"});
}

TEST_F(Transactions, DeleteListEndsAtItsValueAndKeepsTheVariablesAfterIt) {
    EXPECT_EQ(call("PadDeleteTrans", {"Shop", vars({"del=t1,t3", "myaction=x", "note=y"}), "undefined"}), "deleted");
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID FROM PERSONAL WHERE TRANS_ID IN ('t1', 't3')"), QStringList{});
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"), QStringList{"-160.5"});
    // The register reads its action after the list.
    reg("Shop", "A1", "3", "2024", "list", {}, vars({"del=t5", "myaction=deleteallselected"}));
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID FROM PERSONAL WHERE TRANS_ID = 't5'"), QStringList{});
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"), QStringList{"-130.5"});
}

TEST_F(Transactions, NotesAreSavedForLiveTransactionsOnly) {
    // A new note: the row is made with its flag, note and change markers.
    EXPECT_EQ(call("PadUpdateNote", {"Shop", "t1", vars({"accountid=A1", "select-flag=3", "note=Paid, at last\nthanks"})}), "Updated");
    EXPECT_EQ(rowsOf(*db, "SELECT FLAGNUM, NOTE, DIRTY, MODIFIED FROM NOTES WHERE TRANS_ID = 't1'"),
              QStringList{"3|Paid, at last\nthanks|1|2024-03-15 12:00:00"});
    // An existing note is changed in place.
    EXPECT_EQ(call("PadUpdateNote", {"Shop", "t3", vars({"accountid=A1", "select-flag=0", "note="})}), "Updated");
    EXPECT_EQ(rowsOf(*db, "SELECT FLAGNUM, NOTE, DIRTY FROM NOTES WHERE TRANS_ID = 't3'"), QStringList{"0||1"});
    // The register shows the flags.
    const QString page = reg("Shop", "A1", "3", "2024", "list");
    EXPECT_TRUE(page.contains("trans_id=t1\"  title=\"Tap to import\"><i style=\"color:#009F00\""));
    EXPECT_TRUE(page.contains("trans_id=t3\"  title=\"Tap to import\"><i style=\"color:#DDDDDD\""));

    // A flag that is no number, no transaction, a deleted one or one of
    // another account: refused, nothing written.
    const QStringList before = state(*db);
    const struct {
        const char *trans, *account, *flag;
    } refused[] = {{"t1", "A1", "red"}, {"t1", "A1", ""}, {"undefined", "A1", "1"}, {"nope", "A1", "1"}, {"t4", "A1", "1"}, {"v1", "A1", "1"}};
    for (const auto &r : refused)
        EXPECT_THROW(call("PadUpdateNote", {"Shop", r.trans, vars({QStringLiteral("accountid=") + r.account,
                                                                   QStringLiteral("select-flag=") + r.flag, "note=n"})}),
                     EBudgetError)
            << r.trans << " " << r.flag;
    EXPECT_EQ(state(*db), before);
}

// The rule of a split through every web writer that can touch one: the quick,
// phone and category-month forms, the split line editors, rules and new
// categories. After each write the data file agrees with itself: every row
// with lines is split, no row is split without lines, every CATID is a live
// category, no category or rule made by hand is coded, every end balance is
// its rows'. A split's amount is what the bank said: the lines never move it.
#include "Clock.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include "finance/ImportRules.h"
#include "interface/uInterface.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/SplitLines.h"
#include "SqlDataSet.h"
#include "TestSupport.h"
#include <thread>
#include <functional>
#include <gtest/gtest.h>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// A1 holds p1, a payment of 150.00 split into 100.00 groceries and 50.00
// rent, and p2, a plain payment of 40.00; U1 is the administrator.
void fill(kv::db::Connection &c) {
    // Every category whose CATID does not start with '--' is removed, so a category a previous
    // case made is gone. The coded categories stay, so rows and lines naming them still count as
    // naming a live category.
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Home', 'Rent', 'Expenses', 0)");
    // The end balance of -190 is p1's -150 plus p2's -40.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED, BUDGETACC) VALUES ('A1', 'Everyday', 'Checking', -190, 0, 1)");
    c.execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DELETED) VALUES ('U1', 'ann', 'Administrator', 'h', 0)");
    // p1 is split, with lines s1 -100 and s2 -50 summing to its -150. p2 is a plain row in C1.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
              "('A1', 'p1', DATE '2024-03-05', 'SuperStore', -150, '--split--', '--split--', 0, 0)");
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
              "('A1', 'p2', DATE '2024-03-07', 'Baker', -40, 'C1', 'Groceries', 0, 0)");
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, CATEGORY, AMOUNT, TRANSDATE, DIRTY, DELETED) "
              "VALUES ('A1', 'p1', 's1', 'C1', 'Food:Groceries', -100, DATE '2024-03-05', 0, 0)");
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, CATEGORY, AMOUNT, TRANSDATE, DIRTY, DELETED) "
              "VALUES ('A1', 'p1', 's2', 'C2', 'Home:Rent', -50, DATE '2024-03-05', 0, 0)");
}

// LIVE pastes a table alias into a condition that counts a NULL DELETED as live. For example,
// LIVE("P") becomes (P.DELETED IS NULL OR P.DELETED <> 1) by adjacent string literals.
#define LIVE(a) "(" a ".DELETED IS NULL OR " a ".DELETED <> 1)"

// Every way the data file could disagree with itself, each named with the
// rows that show it; empty when it agrees.
QStringList disagreements(kv::db::Connection &c) {
    // Each check selects the rows that break one rule. IS DISTINCT FROM makes a NULL CATID count
    // as not split, and COALESCE makes an account with no live rows need an end balance of 0.
    const struct {
        const char *what, *sql;
    } checks[] = {
        {"lines of a row not split",
         "SELECT P.TRANS_ID FROM PERSONAL P WHERE " LIVE("P") " AND EXISTS (SELECT 1 FROM PERSONALSPLIT S WHERE S.ACCOUNTID = "
         "P.ACCOUNTID AND S.TRANS_ID = P.TRANS_ID AND " LIVE("S") ") AND P.CATID IS DISTINCT FROM '--split--'"},
        {"split without lines",
         "SELECT P.TRANS_ID FROM PERSONAL P WHERE " LIVE("P") " AND P.CATID = '--split--' AND NOT EXISTS (SELECT 1 FROM "
         "PERSONALSPLIT S WHERE S.ACCOUNTID = P.ACCOUNTID AND S.TRANS_ID = P.TRANS_ID AND " LIVE("S") ")"},
        {"row of no live category",
         "SELECT P.TRANS_ID FROM PERSONAL P WHERE " LIVE("P") " AND P.CATID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM CATEGORY C "
         "WHERE C.CATID = P.CATID AND " LIVE("C") ")"},
        {"line of no live category",
         "SELECT S.SPLITID FROM PERSONALSPLIT S WHERE " LIVE("S") " AND NOT EXISTS (SELECT 1 FROM CATEGORY C "
         "WHERE C.CATID = S.CATID AND " LIVE("C") ")"},
        {"coded category made by hand",
         "SELECT CATID FROM CATEGORY WHERE (CATEGORY STARTING WITH '--' OR TYPE STARTING WITH '--') AND CATID NOT STARTING WITH '--'"},
        {"rule naming a coded category", "SELECT RULEID FROM IMPORTRULES WHERE CATID STARTING WITH '--' OR CATEGORY STARTING WITH '--'"},
        {"end balance unlike its rows",
         "SELECT A.ACCOUNTID FROM ACCOUNTS A WHERE " LIVE("A") " AND A.ENDBALANCE IS DISTINCT FROM (SELECT COALESCE(SUM(P.AMOUNT), 0) "
         "FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID AND " LIVE("P") ")"},
    };
    QStringList found;
    // Each offending row is reported as the check's name followed by the row, e.g. "split without
    // lines p1".
    for (const auto &check : checks)
        for (const QString &row : rowsOf(c, QString::fromLatin1(check.sql))) found << QLatin1String(check.what) + u' ' + row;
    return found;
}

class SplitRules : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is fixed at noon on 15 Mar 2024 and reset in TearDown, so later tests see the
        // real clock again.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        fill(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

public:
    // The method's reply, or "refused: " and the words of the failure.
    QString call(const char *method, QStringList args) {
        // A method that throws becomes a reply starting "refused: ". Cases can then look for the
        // refusal's words whether the writer throws or answers in words.
        try {
            return TBudget().CallByName(QLatin1String(method), args);
        } catch (const std::exception &e) {
            return QStringLiteral("refused: ") + QString::fromUtf8(e.what());
        }
    }
    QString quick(std::initializer_list<QString> posted) { return call("SaveTransaction", {"Shop", vars(posted)}); }
    // The phone form is called as U1, the administrator that fill inserts.
    QString phone(std::initializer_list<QString> posted) {
        return call("MobSetDialog", {"Shop", "Budget\\EditTransaction.htm", vars(posted), "", "", "English", "", "", "", "U1", ""});
    }
    QString month(std::initializer_list<QString> posted) { return call("PostTransaction", {"Shop", vars(posted), ""}); }
    // All five tables are snapshotted, each followed by "--". The rows of one table therefore
    // cannot pass for the next table's when two snapshots are compared.
    QStringList everything() {
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, PAYEE FROM PERSONAL ORDER BY TRANS_ID",
                                "SELECT TRANS_ID, SPLITID, CATID, AMOUNT FROM PERSONALSPLIT ORDER BY SPLITID",
                                "SELECT CATID, TYPE, CATEGORY FROM CATEGORY ORDER BY CATID", "SELECT RULEID, CATID FROM IMPORTRULES",
                                "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"})
            all << rowsOf(*db, QString::fromLatin1(sql)) << QStringLiteral("--");
        return all;
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

// Every writer without lines: a change of a split's amount or category, and
// a coded category chosen, are refused in words with nothing written; what
// keeps the rule is stored.
TEST_F(SplitRules, WritersWithoutLinesKeepTheRuleOrWriteNothing) {
    // This is p1's date, 5 Mar 2024, written month first.
    const QString date = QStringLiteral("transdate=03/05/2024");
    // With refusal nullptr, the write must succeed and change at least one row. Otherwise the
    // reply must hold these words and nothing may change.
    const struct {
        const char *name;
        std::function<QString(SplitRules &)> write;
        const char *refusal; // words of the refusal; nullptr: stored
    } cases[] = {
        {"quick: a split's amount", [](SplitRules &t) { return t.quick({"transid=p1", "AMOUNTOUT=160.00"}); }, "sum of its split lines, -150.00"},
        {"quick: a split made plain",
         [](SplitRules &t) { return t.quick({"transid=p1", "AMOUNTOUT=150", "chosen-select=C1"}); }, "its categories are in its split lines"},
        {"quick: a split's payee", [](SplitRules &t) { return t.quick({"transid=p1", "AMOUNTOUT=150", "PAYEE=Market"}); }, nullptr},
        {"quick: --split-- chosen", [](SplitRules &t) { return t.quick({"transid=p2", "AMOUNTOUT=40", "chosen-select=--split--"}); },
         "is kept by the system"},
        {"quick: a new row --uncategorized--",
         [](SplitRules &t) { return t.quick({"transid=new", "accountid=A1", "AMOUNTOUT=5", "chosen-select=--uncategorized--"}); },
         "\"--uncategorized--\" is kept by the system"},
        {"phone: a split's amount", [](SplitRules &t) { return t.phone({"personal_trans_id=p1", "personal_amount=160"}); },
         "sum of its split lines"},
        {"phone: a split made plain", [](SplitRules &t) { return t.phone({"personal_trans_id=p1", "personal_catid=C1"}); },
         "its categories are in its split lines"},
        {"phone: --split-- chosen", [](SplitRules &t) { return t.phone({"personal_trans_id=p2", "personal_catid=--split--"}); },
         "is kept by the system"},
        {"phone: a split's amount as it is", [](SplitRules &t) { return t.phone({"personal_trans_id=p1", "personal_amount=150", "personal_payee=Market"}); },
         nullptr},
        {"category month: a split's amount",
         [&date](SplitRules &t) {
             return t.month({date, "accounttype=A1", "transid=p1", "catid=C1", "PAYEE=SuperStore", "amountout=160"});
         },
         "sum of its split lines"},
        {"category month: a new row --split--",
         [&date](SplitRules &t) { return t.month({date, "accounttype=A1", "transid=new", "catid=--split--", "amountout=3"}); },
         "is kept by the system"},
        {"category month: a split keeps its lines' amount",
         [&date](SplitRules &t) { return t.month({date, "accounttype=A1", "transid=p1", "catid=C1", "PAYEE=Store", "amountout=150"}); },
         nullptr},
        {"rule naming --split--", [](SplitRules &t) { return t.call("SetRule", {"Shop", vars({"text-a=SHOP", "chosen-select=--split--"})}); },
         "is kept by the system"},
        {"new category --split--",
         [](SplitRules &t) {
             return t.call("PadNewCategory", {"Shop", vars({"maincat=Food", "subcategory=--split--", "selecttype=Expenses"})});
         },
         "is kept by the system"},
        {"new main category --uncategorized--",
         [](SplitRules &t) {
             return t.call("PadNewCategory", {"Shop", vars({"maincat=--uncategorized--", "subcategory=x", "selecttype=Expenses"})});
         },
         "is kept by the system"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // IMPORTRULES is cleared here, and CATEGORY is cleaned by fill itself, so a rule or
        // category made by one case cannot carry into the next.
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM PERSONALSPLIT");
        db->execute("DELETE FROM ACCOUNTS");
        db->execute("DELETE FROM USERS");
        db->execute("DELETE FROM IMPORTRULES");
        fill(*db);
        const QStringList before = everything();
        const QString reply = c.write(*this);
        if (c.refusal) {
            // The reply must contain the refusal's words, and every table must be exactly as
            // before.
            EXPECT_TRUE(reply.contains(QLatin1String(c.refusal))) << reply.toStdString();
            EXPECT_EQ(everything(), before);
        } else {
            // Stored means the reply starts with neither "refused" nor "Error" and something
            // differs from before.
            EXPECT_FALSE(reply.startsWith("refused") || reply.startsWith("Error")) << reply.toStdString();
            EXPECT_NE(everything(), before);
        }
        // Whether refused or stored, the data file must agree with itself after every write.
        EXPECT_EQ(disagreements(*db), QStringList());
    }
}

// The line editors write lines one at a time and never change the
// transaction's amount, nor so the end balance: a remainder is the user's to
// share out. The transaction is split while it has lines; the last line
// deleted leaves it uncategorised with its amount.
TEST_F(SplitRules, LineEditorsNeverChangeTheTransactionsAmount) {
    // p1 and p2 are the expected CATID|AMOUNT of each row. lines are all line amounts, smallest
    // first, joined by commas, so p1's own lines appear too.
    const struct {
        const char *name;
        std::function<void(SplitRules &)> write;
        const char *p1, *p2; // CATID|AMOUNT afterwards
        const char *lines;   // the lines' amounts afterwards, smallest first
    } cases[] = {
        {"a line added to a plain row",
         [](SplitRules &t) {
             // A line of -15 on p2 makes p2 split but leaves its -40, so -25 remains for the user
             // to share out.
             t.call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p2", "splitid=new", "amount=-15", "chosen-select=C2"})});
         },
         "--split--|-150", "--split--|-40", "-100,-50,-15"},
        {"a line's amount changed",
         [](SplitRules &t) {
             // With s2 at -60 the lines sum to -160, while p1 stays at -150.
             t.call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s2", "amount=-60", "chosen-select=C2"})});
         },
         "--split--|-150", "C1|-40", "-100,-60"},
        {"a phone line added",
         [](SplitRules &t) {
             t.call("PadSetItem", {"Shop", vars({"splitid=new", "accountid=A1", "transid=p1", "searchField=Rent : Home (Expenses)",
                                                 "myamount=-5"})});
         },
         "--split--|-150", "C1|-40", "-100,-50,-5"},
        {"a phone line changed",
         [](SplitRules &t) {
             t.call("PadSetItem", {"Shop", vars({"splitid=s1", "accountid=A1", "transid=p1", "searchField=Groceries : Food (Expenses)",
                                                 "myamount=-70"})});
         },
         "--split--|-150", "C1|-40", "-70,-50"},
        {"a line naming --split-- is refused",
         [](SplitRules &t) {
             // Through call, the refusal becomes a reply, and the case then expects p1 and its
             // lines untouched.
             t.call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=new", "amount=-5", "chosen-select=--split--"})});
         },
         "--split--|-150", "C1|-40", "-100,-50"},
        {"one line deleted",
         [](SplitRules &t) { t.call("PadDeleteItem", {"Shop", "s2", vars({"transid=p1", "accountid=A1"})}); },
         "--split--|-150", "C1|-40", "-100"},
        {"every line deleted",
         [](SplitRules &t) {
             // Once the last line is deleted, p1 becomes --uncategorized-- and keeps -150. The
             // empty string is the empty list of lines.
             t.call("PadDeleteItem", {"Shop", "s1", vars({"transid=p1", "accountid=A1"})});
             t.call("PadDeleteItem", {"Shop", "s2", vars({"transid=p1", "accountid=A1"})});
         },
         "--uncategorized--|-150", "C1|-40", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM PERSONALSPLIT");
        db->execute("DELETE FROM ACCOUNTS");
        db->execute("DELETE FROM USERS");
        fill(*db);
        c.write(*this);
        EXPECT_EQ(rowsOf(*db, "SELECT CATID, AMOUNT FROM PERSONAL WHERE TRANS_ID IN ('p1', 'p2') ORDER BY TRANS_ID"),
                  (QStringList{QLatin1String(c.p1), QLatin1String(c.p2)}));
        EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM PERSONALSPLIT ORDER BY AMOUNT").join(u','), QLatin1String(c.lines));
        // No line editor moves an amount, so the end balance stays at fill's -190 in every case.
        EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS"), QStringList{"-190"});
        EXPECT_EQ(disagreements(*db), QStringList());
    }
}

// A rule an earlier version stored naming a coded category categorises
// nothing when statements are staged.
TEST_F(SplitRules, AStoredRuleNamingACodedCategoryMatchesNothing) {
    // R1, naming --split--, is inserted directly. Both rules search for SHOP, and the match must
    // come back with R2's C1, so R1 takes no part in matching.
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, CATID, CATEGORY, SEARCHSTR, AMOUNT) VALUES ('I1', 'R1', '--split--', "
                "'--split--', 'SHOP', 0)");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, CATID, CATEGORY, SEARCHSTR, AMOUNT) VALUES ('I2', 'R2', 'C1', "
                "'Groceries', 'SHOP', 0)");
    const TImportRuleMatcher matcher(*db);
    const auto hit = matcher.match(QStringLiteral("The Shop"), kv::Money::fromInt(-3));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->catId, "C1");
}

// The desktop editor's save racing another program's line writer, each
// reading and locking while the other holds its first lock: the other's
// change is never lost. Either the editor's save came first (and the other
// change was made over it), or it is refused in words with nothing written.
TEST_F(SplitRules, TheDesktopEditorsSaveNeverLosesAnotherProgramsLineChange) {
    // dm opens the same Shop data file the web methods write, so the editor's save and the other
    // program's writer meet on one file.
    TDM dm;
    dm.DataFilePath = GetAddrBooksPath() + QStringLiteral("Shop");
    dm.OpenTables();
    const struct {
        const char *name, *method;
        QStringList args;
        // theirs yields "1" once the other change is stored. For the delete case, 1 - COUNT gives
        // 1 once s2 is gone.
        const char *theirs; // "1" once the other program's change is stored
    } cases[] = {
        {"a line's amount changed", "SetSplitItem",
         {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s2", "amount=-60", "chosen-select=C2"})},
         "SELECT COUNT(*) FROM PERSONALSPLIT WHERE SPLITID = 's2' AND AMOUNT = -60"},
        {"a line added", "SetSplitItem",
         {"Shop", vars({"accountid=A1", "transid=p1", "splitid=new", "amount=-5", "chosen-select=C2"})},
         "SELECT COUNT(*) FROM PERSONALSPLIT WHERE AMOUNT = -5"},
        {"a phone line added", "PadSetItem",
         {"Shop", vars({"splitid=new", "accountid=A1", "transid=p1", "searchField=Rent : Home (Expenses)", "myamount=-5"})},
         "SELECT COUNT(*) FROM PERSONALSPLIT WHERE AMOUNT = -5"},
        {"a line deleted", "PadDeleteItem", {"Shop", "s2", vars({"transid=p1", "accountid=A1"})},
         "SELECT 1 - COUNT(*) FROM PERSONALSPLIT WHERE SPLITID = 's2'"},
    };
    for (const auto &c : cases)
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM PERSONALSPLIT");
            db->execute("DELETE FROM ACCOUNTS");
            db->execute("DELETE FROM USERS");
            fill(*db);
            // The editor read p1 and made s1 -110.00; the user chose to adjust.
            const TSplitEditRead read = ReadSplitEdit(dm, QStringLiteral("A1"), QStringLiteral("p1"));
            QVector<TSplitEditLine> lines = read.Lines;
            // Raising s1 from -100 to -110 makes the lines sum -160, which a successful save
            // stores as p1's amount.
            for (TSplitEditLine &l : lines)
                if (l.SplitID == u"s1") l.Amount = kv::Money::fromInt(-110);
            QString editor, reply;
            {
                // Two parties, one per thread below. Each writer runs its write inside
                // barrier.run.
                kv::test::FirstLockBarrier barrier(2);
                const std::function<void()> save = [&] {
                    // Every other round the other program gets a head start,
                    // so that both orders are met; either order must hold.
                    if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    barrier.run([&] {
                        try {
                            SaveSplitLinesAsRead(dm, QStringLiteral("A1"), QStringLiteral("p1"), read, lines);
                            editor = QStringLiteral("saved");
                        } catch (const std::exception &e) {
                            editor = QString::fromUtf8(e.what());
                        }
                    });
                };
                const std::function<void()> other = [&] { barrier.run([&] { reply = call(c.method, c.args); }); };
                // std::jthread joins when it is destroyed at the end of this block, so editor and
                // reply are both set before the checks read them.
                std::jthread first(other);
                std::jthread second(save);
            }
            // The other program's write must never be refused, and its change must be stored in
            // every round.
            EXPECT_FALSE(reply.startsWith("refused") || reply.startsWith("Error")) << reply.toStdString();
            EXPECT_EQ(rowsOf(*db, QString::fromLatin1(c.theirs)), QStringList{"1"});
            // If the editor saved, it came first, and its s1 -110 and p1 -160 stand. Otherwise it
            // was refused with the shared message, and s1 and p1 are as fill left them.
            if (editor == u"saved") {
                EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM PERSONALSPLIT WHERE SPLITID = 's1'"), QStringList{"-110"});
                EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = 'p1'"), QStringList{"-160"});
            } else {
                EXPECT_EQ(editor, kv::db::RowChangedElsewhereMessage);
                EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM PERSONALSPLIT WHERE SPLITID = 's1'"), QStringList{"-100"});
                EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM PERSONAL WHERE TRANS_ID = 'p1'"), QStringList{"-150"});
            }
            // Either order must leave the data file in agreement with itself.
            EXPECT_EQ(disagreements(*db), QStringList());
        }
}

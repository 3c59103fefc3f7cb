// The split editors through the method table on a small data file: the split
// page against a golden file, the line look-ups, and editing as a table of
// cases that keep the unassigned remainder exact, the parent's amount and the
// account's end balance unchanged; IDs of another account or transaction and
// amounts that are no number change nothing.
#include "Clock.h"
#include "DataSet.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;
using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

// Drives the split editors of TBudget by method name against a small data file that fill() builds,
// with the clock fixed so written timestamps can be compared. Each call passes the data file name
// first, then the account, transaction and line IDs, either as plain arguments or packed by
// vars(). Each test checks the returned text or the rows left behind, which rowsOf reads back as
// '|'-joined strings. The editing test rebuilds the tables before each case, so no case sees
// another's writes. everything() snapshots the tables so a refused call can be shown to have
// written nothing.
const QChar E(0xFF);
// A1 holds p1 (a payment of 100.00 split into 30.00 groceries and 20.00 rent,
// plus a deleted line) and p2 (a deposit of 50.00 with a category); A2 holds
// p3. The end balances are the sums.
void fill(kv::db::Connection &c) {
    // Keeps only categories whose ID starts with '--', the form of the '--split--' and
    // '--uncategorized--' markers the rows use. The category lists then hold just these plus the
    // four inserted below, and rerunning fill never meets its own earlier categories.
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    // End balances equal the sums of each account's live amounts: -100 + 50 = -50 for A1 and -10
    // for A2. Every editing case expects both to stay as they are.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 'Checking', -50, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A2', 'Visa', 'CCard', -10, 0)");
    // Values are bound as parameters; deleted defaults to 0, so only the deleted category needs to
    // pass it.
    auto category = [&](const char *id, const char *type, const char *name, const char *main, int deleted = 0) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, ?)", {id, type, name, main, deleted});
    };
    category("C1", "Food", "Groceries", "Expenses");
    // A name with '&' and '<>', so the golden page and the option lists show how such text comes
    // out.
    category("C2", "Home", "Rent & <Bills>", "Expenses");
    category("C3", "Salary", "Pay", "Income");
    // C9 is deleted: the refusal checks expect an edit naming it, by text or by ID, to fail.
    category("C9", "Old", "Gone", "Expenses", 1);
    // p1 is the split parent: its CATID and CATEGORY hold the '--split--' marker, and its -100 is
    // what the lines share out.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
              "('A1', 'p1', DATE '2024-03-05', 'Shop & <Co>', -100, '--split--', '--split--', 0, 0)");
    // p2 starts unsplit with category C3; the first-line test turns it into a split parent.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
              "('A1', 'p2', DATE '2024-03-07', 'Employer', 50, 'C3', 'Pay', 0, 0)");
    // p3 sits in A2, so asking for p1 or its lines under A2 exercises the account check.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
              "('A2', 'p3', DATE '2024-03-09', 'Fuel', -10, 'C1', 'Groceries', 0, 0)");
    // Every line belongs to A1's p1 and carries p1's date; the amount is passed as text.
    auto line = [&](const char *id, const char *catid, const char *category, const char *amount, const char *memo, int deleted = 0) {
        c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, CATEGORY, AMOUNT, MEMO, TRANSDATE, DIRTY, DELETED) "
                  "VALUES ('A1', 'p1', ?, ?, ?, ?, ?, DATE '2024-03-05', 0, ?)",
                  {id, catid, category, amount, memo, deleted});
    };
    // The memo holds the '|' that separates fields in the editors' replies, so PadGetItem must
    // escape it as &#124; to keep three fields.
    line("s1", "C1", "Food:Groceries", "-30", "milk, eggs | bread");
    line("s2", "C2", "Home:Rent & <Bills>", "-20", "");
    // A deleted line is left out of the remainder and the look-ups, and the editing checks filter
    // it out with DELETED = 0.
    line("s9", "C1", "Food:Groceries", "-5", "deleted", 1);
}

} // namespace

class Splits : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed time is what MODIFIED must read after a write (2024-03-15 12:00:00 in the
        // checks). TearDown restores the real clock.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        // The data file is named "Shop", which every call passes as its first argument.
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        fill(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

public:
    // Builds a new TBudget for each call, dispatches the method by name and returns its reply text
    // unchanged.
    QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // The plain remainder at the end of the split page.
    QString remainder(const QString &account = "A1", const QString &trans = "p1") {
        // section with -1 takes the text after the last '|'. That is '-50' for p1 as filled, or
        // '0' when the account does not hold the transaction.
        return call("GetSplitDetails", {"Shop", account, trans}).section(u'|', -1);
    }
    // Snapshots both transaction tables and the balances, each block closed by '--'. DIRTY and
    // MODIFIED are included, so a write that keeps the values still shows as a difference.
    QStringList everything() {
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, DIRTY, MODIFIED FROM PERSONAL ORDER BY TRANS_ID",
                                "SELECT ACCOUNTID, TRANS_ID, SPLITID, CATID, CATEGORY, AMOUNT, MEMO, PAYEE, DIRTY FROM PERSONALSPLIT ORDER BY SPLITID",
                                "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"})
            all << rowsOf(*db, QString::fromLatin1(sql)) << QStringLiteral("--");
        return all;
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(Splits, SplitPageMatchesTheGoldenPage) {
    const QString page = call("GetSplitDetails", {"Shop", "A1", "p1"});
    EXPECT_EQ(page, goldenText("split-details.html", page));
    // The page ends with the plain remainder after a '|': -100 - (-30 + -20) = -50, with the
    // deleted -5 left out.
    EXPECT_TRUE(page.endsWith("|-50"));
    // Another account's ID reaches neither the transaction nor its lines.
    const QString other = call("GetSplitDetails", {"Shop", "A2", "p1"});
    EXPECT_FALSE(other.contains("Groceries"));
    EXPECT_TRUE(other.endsWith("|0"));
}

TEST_F(Splits, LineLookups) {
    // For "new", the amount offered is the remainder still to assign, written with two decimals,
    // and the four fields after it are empty.
    const QString fm50 = call("PadGetItem", {"Shop", "A1", "p1", "new"});
    EXPECT_TRUE(fm50.endsWith("50.00||||")) << fm50.toStdString();
    EXPECT_TRUE(fm50.startsWith("-")) << fm50.toStdString();
    const QStringList s1 = call("PadGetItem", {"Shop", "A1", "p1", "s1"}).split(u'|');
    // Exactly three fields prove that the '|' in s1's memo was escaped rather than splitting it.
    ASSERT_EQ(s1.size(), 3);
    EXPECT_TRUE(s1[0].contains("30.00"));
    // The category comes back as name, then type, the reverse of the stored 'Food:Groceries'.
    EXPECT_EQ(s1[1], "Groceries:Food");
    EXPECT_EQ(s1[2], "milk, eggs &#124; bread");
    // A line asked for under another transaction, account, or a deleted one: nothing.
    for (QStringList k : {QStringList{"A1", "p2", "s1"}, QStringList{"A2", "p1", "s1"}, QStringList{"A1", "p1", "s9"}})
        EXPECT_EQ(call("PadGetItem", {"Shop", k[0], k[1], k[2]}), "-|:|") << k.join(u'/').toStdString();
    // A new line for a transaction the account does not hold has no remainder after the '-'.
    EXPECT_EQ(call("PadGetItem", {"Shop", "A2", "p1", "new"}), "-||||");

    // The desktop editor's form: an empty first field, the amount as stored, and the category
    // options with the line's own category selected.
    const QStringList d = call("GetSplitItem", {"Shop", "A1", "p1", "s2"}).split(u'|');
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0], "");
    EXPECT_EQ(d[1], "-20");
    EXPECT_TRUE(d[2].contains("<option value=\"C2\"  selected   >")) << d[2].toStdString();
    const QStringList n = call("GetSplitItem", {"Shop", "A1", "p1", "new"}).split(u'|');
    // A new line starts with both fields empty and no option selected.
    EXPECT_EQ(n.mid(0, 2), (QStringList{"", ""}));
    EXPECT_FALSE(n[2].contains(" selected   >"));
}

// p1 leaves 50.00 to share out: every line written leaves its amount and the
// end balance as they are, and the page's remainder shows what is left.
TEST_F(Splits, EditingLeavesTheTransactionsAmountAndTheRemainderShowsTheRest) {
    using Steps = std::function<void(Splits &)>;
    // One entry per edit. The steps run on a freshly filled file, then the remainder, p1's live
    // lines, p1's parent row and A1's balance are compared with the expected texts.
    const struct {
        const char *name;
        Steps steps;
        const char *remainder;
        QStringList lines; // CATID|CATEGORY|AMOUNT|MEMO of p1's live lines
        const char *parent; // p1's CATID|CATEGORY|AMOUNT
        const char *balance; // A1's end balance
    } cases[] = {
        {"new line",
         [](Splits &t) {
             // Category text 'name : type (main)' is stored as 'type:name'. The remainder becomes
             // -100 - (-30 - 20 - 45.5) = -4.5.
             EXPECT_EQ(t.call("PadSetItem", {"Shop", vars({"splitid=new", "accountid=A1", "transid=p1", "mymemo=cheese, wine",
                                                          "searchField=Groceries : Food (Expenses)", "myamount=-45.5"})}),
                       "saved");
         },
         "-4.5",
         {"C1|Food:Groceries|-30|milk, eggs | bread", "C2|Home:Rent & <Bills>|-20|", "C1|Food:Groceries|-45.5|cheese, wine"},
         "--split--|--split--|-100", "-50"},
        {"edit a line, amount with a thousands separator",
         [](Splits &t) {
             // '-1,234.50' is read with ',' as the thousands separator, and chosen-select serves
             // as the category field just as searchField does. The remainder becomes -100 - (-30 -
             // 1234.5) = 1164.5.
             EXPECT_EQ(t.call("PadSetItem", {"Shop", vars({"splitid=s2", "accountid=A1", "transid=p1", "mymemo=",
                                                          "chosen-select=Pay : Salary (Income)", "myamount=-1,234.50"})}),
                       "saved");
         },
         "1164.5",
         {"C1|Food:Groceries|-30|milk, eggs | bread", "C3|Salary:Pay|-1234.5|"},
         "--split--|--split--|-100", "-50"},
        {"delete a line, the other stays",
         [](Splits &t) { EXPECT_EQ(t.call("PadDeleteItem", {"Shop", "s1", vars({"transid=p1", "accountid=A1"})}), "adeleted"); },
         "-80",
         {"C2|Home:Rent & <Bills>|-20|"},
         "--split--|--split--|-100", "-50"},
        {"delete the last line clears the split",
         [](Splits &t) {
             // With both lines removed, p1 returns to '--uncategorized--' with its -100 kept, and
             // the remainder is the whole -100.
             t.call("PadDeleteItem", {"Shop", "s1", vars({"transid=p1", "accountid=A1"})});
             t.call("PadDeleteItem", {"Shop", "s2", vars({"transid=p1", "accountid=A1"})});
         },
         "-100",
         {},
         "--uncategorized--|--uncategorized--|-100", "-50"},
        {"desktop editor: new line, then an edit by CATID",
         [](Splits &t) {
             // The reply has seven fields: account, transaction, the new line's 18-character ID,
             // the payee with '&' escaped, the memo, the category text as sent and the amount. The
             // commas survive because '|' is the separator.
             const QStringList r = t.call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=new", "payee=Smith, Jones & Co",
                                                                          "memo=a, b", "amount=-25", "chosen-select=Groceries : Food (Expenses)"})})
                                       .split(u'|');
             ASSERT_EQ(r.size(), 7);
             EXPECT_EQ(r[2].size(), 18);
             EXPECT_EQ(QStringList({r[0], r[1], r[3], r[4], r[5], r[6]}),
                       (QStringList{"A1", "p1", "Smith, Jones &amp; Co", "a, b", "Groceries : Food (Expenses)", "-25"}));
             // The category is given by ID. This editor stores only the category's name ('Pay',
             // 'Groceries'), not 'type:name'. The remainder becomes -100 - (-30 - 10 - 25) = -35.
             t.call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s2", "payee=", "memo=m", "amount=-10", "chosen-select=C3"})});
         },
         "-35",
         {"C1|Food:Groceries|-30|milk, eggs | bread", "C3|Pay|-10|m", "C1|Groceries|-25|a, b"},
         "--split--|--split--|-100", "-50"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same rows; fill itself resets CATEGORY.
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM PERSONALSPLIT");
        db->execute("DELETE FROM ACCOUNTS");
        fill(*db);
        c.steps(*this);
        EXPECT_EQ(remainder(), c.remainder);
        // Fixture lines (IDs starting with 's') come first, then new ones by their generated ID,
        // so the expected list has a fixed order.
        EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY, AMOUNT, MEMO FROM PERSONALSPLIT WHERE TRANS_ID = 'p1' AND DELETED = 0 "
                              "ORDER BY CASE WHEN SPLITID STARTING WITH 's' THEN 0 ELSE 1 END, SPLITID"),
                  c.lines);
        EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY, AMOUNT FROM PERSONAL WHERE TRANS_ID = 'p1'"), QStringList{c.parent});
        // A2's -10 must be untouched as well.
        EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"), (QStringList{c.balance, "-10"}));
        // Lines written carry the change markers and the transaction's date.
        EXPECT_EQ(rowsOf(*db, "SELECT DISTINCT DIRTY, MODIFIED, TRANSDATE FROM PERSONALSPLIT WHERE DIRTY = 1"),
                  rowsOf(*db, "SELECT DISTINCT 1, TIMESTAMP '2024-03-15 12:00:00', DATE '2024-03-05' FROM PERSONALSPLIT WHERE DIRTY = 1"));
    }
}

TEST_F(Splits, WrongIdsAndBadInputChangeNothing) {
    // Compared with a second snapshot at the end: none of the calls below may write anything.
    const QStringList before = everything();
    // Edits and deletes through IDs of another account or transaction.
    EXPECT_EQ(call("PadSetItem", {"Shop", vars({"splitid=s1", "accountid=A2", "transid=p1", "searchField=Pay : Salary", "myamount=1"})}), "saved");
    EXPECT_EQ(call("PadSetItem", {"Shop", vars({"splitid=s1", "accountid=A1", "transid=p2", "searchField=Pay : Salary", "myamount=1"})}), "saved");
    EXPECT_EQ(call("PadDeleteItem", {"Shop", "s1", vars({"transid=p1", "accountid=A2"})}), "adeleted");
    EXPECT_EQ(call("PadDeleteItem", {"Shop", "s1", vars({"transid=p2", "accountid=A1"})}), "adeleted");
    // SetSplitItem still answers with its seven fields (six separators).
    EXPECT_EQ(call("SetSplitItem", {"Shop", vars({"accountid=A2", "transid=p1", "splitid=s1", "amount=1", "chosen-select=C3"})}).count(u'|'), 6);
    // New lines for a transaction that is not there (or not in that account).
    for (const char *acc : {"A2", "nope"}) {
        // 'nope' is no account at all; a new line needs its parent to exist under the account
        // given.
        EXPECT_TRUE(call("PadSetItem", {"Shop", vars({"splitid=new", "accountid=" + QString::fromLatin1(acc), "transid=p1",
                                                      "searchField=Pay : Salary", "myamount=1"})})
                        .startsWith("Error: "));
        EXPECT_TRUE(call("SetSplitItem", {"Shop", vars({"accountid=" + QString::fromLatin1(acc), "transid=p1", "splitid=new", "amount=1",
                                                        "chosen-select=C3"})})
                        .startsWith("Error: "));
    }
    // No ":" in the category; a category that is not there (or deleted).
    EXPECT_EQ(call("PadSetItem", {"Shop", vars({"splitid=new", "accountid=A1", "transid=p1", "chosen-select=C1", "myamount=1"})}), "Error:");
    // One category that does not exist and one that is deleted, both named by text.
    for (const char *cat : {"Nothing : Food", "Gone : Old (Expenses)"})
        EXPECT_TRUE(call("PadSetItem", {"Shop", vars({"splitid=s1", "accountid=A1", "transid=p1", "searchField=" + QString::fromLatin1(cat),
                                                      "myamount=1"})})
                        .startsWith("Error: "))
            << cat;
    // The deleted C9 is refused when named by ID as well.
    EXPECT_TRUE(call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s1", "amount=1", "chosen-select=C9"})})
                    .startsWith("Error: "));
    // Amounts that are no number fail the call.
    for (const char *amount : {"abc", "", "12x"}) {
        // Empty and partly numeric text throw EBudgetError just as letters do.
        EXPECT_THROW(call("PadSetItem", {"Shop", vars({"splitid=new", "accountid=A1", "transid=p1", "searchField=Pay : Salary",
                                                       "myamount=" + QString::fromLatin1(amount)})}),
                     EBudgetError)
            << amount;
        EXPECT_THROW(call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s1", "chosen-select=C3",
                                                         "amount=" + QString::fromLatin1(amount)})}),
                     EBudgetError)
            << amount;
    }
    EXPECT_EQ(everything(), before);
}

// The line form shows its amount as the data file's locale writes it, and
// reads it back so: under German the amount shown saves as it stands, a
// decimal comma is a decimal, and an ambiguous text is refused.
TEST_F(Splits, LineAmountsAreReadAsTheDataFilesLocaleWritesThem) {
    // The locale is changed before any call, so both the form and the parsing below follow it.
    db->execute("UPDATE GLOBALS SET LOCALEID = 1031");
    // The form's first field is the amount as this locale writes it.
    const QString shown = call("PadGetItem", {"Shop", "A1", "p1", "s2"}).section(u'|', 0, 0);
    EXPECT_TRUE(shown.startsWith("-20,00")) << shown.toStdString();
    const auto amountOf = [&](const char *split) {
        return rowsOf(*db, "SELECT AMOUNT FROM PERSONALSPLIT WHERE SPLITID = ?", {QString::fromLatin1(split)});
    };
    const auto padSet = [&](const QString &amount) {
        return call("PadSetItem", {"Shop", vars({"splitid=s2", "accountid=A1", "transid=p1", "searchField=Rent & <Bills> : Home",
                                                 "myamount=" + amount})});
    };
    // Round trip: the text just shown saves back to the same -20.
    EXPECT_EQ(padSet(shown), "saved");
    EXPECT_EQ(amountOf("s2"), QStringList{"-20"});
    // A decimal comma is read as the decimal mark: -12,50 is stored as -12.5.
    EXPECT_EQ(padSet("-12,50"), "saved");
    EXPECT_EQ(amountOf("s2"), QStringList{"-12.5"});
    // '.' groups thousands and ',' marks the decimals, so -1.234,56 is stored as -1234.56.
    call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s1", "memo=m", "amount=-1.234,56", "chosen-select=C1"})});
    EXPECT_EQ(amountOf("s1"), QStringList{"-1234.56"});
    // Snapshot after the accepted edits; the two refusals below must leave it as is.
    const QStringList before = everything();
    // '-1.500' and '1,500' each have three digits after a single mark, so they are ambiguous and
    // refused.
    EXPECT_THROW(padSet("-1.500"), EBudgetError);
    EXPECT_THROW(call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p1", "splitid=s1", "amount=1,500", "chosen-select=C1"})}),
                 EBudgetError);
    EXPECT_EQ(everything(), before);
}

TEST_F(Splits, FirstLineMakesAPlainTransactionSplit) {
    // p2 had category C3. Its first line turns it into a split parent, keeps its 50 and marks it
    // dirty with the fixed clock's time.
    EXPECT_EQ(call("PadSetItem", {"Shop", vars({"splitid=new", "accountid=A1", "transid=p2", "searchField=Pay : Salary (Income)", "myamount=50"})}),
              "saved");
    EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY, AMOUNT, DIRTY, MODIFIED FROM PERSONAL WHERE TRANS_ID = 'p2'"),
              QStringList{"--split--|--split--|50|1|2024-03-15 12:00:00"});
    // 50 - 50 = 0: the one line takes the whole amount.
    EXPECT_EQ(remainder("A1", "p2"), "0");
    // The desktop-browser editor's first line splits its parent too, which
    // keeps its amount; deleting the line leaves it uncategorised with it.
    call("SetSplitItem", {"Shop", vars({"accountid=A2", "transid=p3", "splitid=new", "amount=-4", "chosen-select=C1"})});
    EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY, AMOUNT FROM PERSONAL WHERE TRANS_ID = 'p3'"), QStringList{"--split--|--split--|-10"});
    EXPECT_EQ(remainder("A2", "p3"), "-6");
    // The line's ID is generated, so it is read back for the delete.
    const QString line = db->scalar("SELECT SPLITID FROM PERSONALSPLIT WHERE TRANS_ID = 'p3'").toString();
    call("PadDeleteItem", {"Shop", line, vars({"transid=p3", "accountid=A2"})});
    // With its only line gone, the parent becomes '--uncategorized--' and is marked dirty; its
    // amount and A2's balance are unchanged.
    EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY, AMOUNT, DIRTY FROM PERSONAL WHERE TRANS_ID = 'p3'"),
              QStringList{"--uncategorized--|--uncategorized--|-10|1"});
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A2'"), QStringList{"-10"});
    // The count has no DELETED filter, so the line is removed outright, not just flagged.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONALSPLIT WHERE TRANS_ID = 'p3'"), QStringList{"0"});
}

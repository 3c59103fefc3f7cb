// The quick transaction form through the method table on a small data file:
// its fields as exact text (a live row, a missing one, a deleted one), and
// saves as a table of cases checking the stored row, its change markers and
// the end balances; every refused save leaves the data file as it was.
#include "Clock.h"
#include "DataSet.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QFile>
#include <gtest/gtest.h>

using kv::test::WebRoot;

namespace {

// The character written after every posted entry by vars; posted form text is parsed as entries
// ended by it.
const QChar E(0xFF);
// Every entry, the last one too, gets E after it, so {"a=1", "b=2"} becomes "a=1" E "b=2" E, and
// an empty list gives an empty string.
QString vars(const QStringList &entries) {
    QString s;
    for (const QString &e : entries) s += e + E;
    return s;
}

// With KV_UPDATE_GOLDEN set, the actual text is written first and then read back, so the
// comparison passes and the file is refreshed. Without it, a file that cannot be opened returns a
// marker naming the path, which fails the EXPECT_EQ instead of passing on empty text.
QString goldenText(const char *name, const QString &actual) {
    const QString path = QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name);
    if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDEN")) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(actual.toUtf8());
    }
    QFile golden(path);
    if (!golden.open(QIODevice::ReadOnly)) return QStringLiteral("<missing golden file %1>").arg(path);
    return QString::fromUtf8(golden.readAll());
}

// Each result row becomes one string of its cells joined by '|', with SQL NULL as "<null>", so a
// row (A1, NULL, 5) reads "A1|<null>|5" and whole rows compare as plain strings.
QStringList rowsOf(kv::db::Connection &c, const QString &sql, const QVariantList &params = {}) {
    QStringList out;
    for (const auto &r : c.rows(sql, params)) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

// Two accounts with stale end balances; a deposit and a payment in A1, a
// payment in A2, a deleted row in A1; two categories.
void fillRegister(kv::db::Connection &c) {
    // Only CATEGORY is cleared here, so the fixed CATIDs can be inserted again; PERSONAL and
    // ACCOUNTS are not, and callers that refill must delete them first.
    c.execute("DELETE FROM CATEGORY");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Work', 'Salary <&>', 'Income', 0)");
    // C9 and A9 are marked deleted so the save cases can show that deleted categories and accounts
    // are refused.
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C9', 'Old', 'Gone', 'Expenses', 1)");
    // Both ENDBALANCE values start at 0 while the live sums are A1 60 and A2 -10, so a recomputed
    // balance shows up as a changed number.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 0, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, ENDBALANCE, DELETED) VALUES ('A2', 'Card', 0, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, ENDBALANCE, DELETED) VALUES ('A9', 'Closed', 0, 1)");
    // Every row gets FITID 'F', CATEGORY 'Work', the date 2024-03-02 and DIRTY 0, so after a save
    // a DIRTY of 1 and a new MODIFIED show which row was written.
    auto row = [&](const char *acc, const char *id, const char *amount, const char *cat, const QString &payee,
                   const QString &memo, int deleted) {
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, AMOUNT, CATID, CATEGORY, PAYEE, MEMO, TRANSDATE, DIRTY, DELETED) "
                  "VALUES (?, ?, 'F', ?, ?, 'Work', ?, ?, DATE '2024-03-02', 0, ?)",
                  {acc, id, amount, cat, payee, memo, deleted});
    };
    // The payee holds '|' and the memo a CRLF, both of which must survive a save that does not
    // post them.
    row("A1", "t1", "100.00", "C2", "Salary <&> | co", "two\r\nlines", 0);
    row("A1", "t2", "-40.00", "C1", "Shop", "", 0);
    row("A2", "t3", "-10.00", "C1", "Fuel", "", 0);
    // tdel is deleted; its 999 must never enter a balance, and it reads as missing.
    row("A1", "tdel", "999.00", "C1", "Gone", "", 1);
}

} // namespace

class TransactionForms : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed clock makes the MODIFIED stamp "2024-03-15 12:00:00", a new row's default date
        // and the missing row's "03/15/2024" predictable.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        // This connection reads back what the calls wrote through their own TBudget.
        db = web.dataFile(QStringLiteral("Shop"));
        fillRegister(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    // A fresh TBudget per call, so only the data file carries state from one call to the next.
    QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // Every transaction row plus every account balance; comparing it before and after proves a
    // refused save wrote nothing.
    QStringList state() {
        return rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, FITID, AMOUNT, CATID, CATEGORY, PAYEE, MEMO, TRANSDATE, DIRTY, MODIFIED, DELETED "
                           "FROM PERSONAL ORDER BY TRANS_ID") +
               rowsOf(*db, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID");
    }

    // The four fixture rows other than id; a row a save adds is left out by the IN list, so this
    // holds for new rows too.
    QStringList others(const QString &id) {
        return rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, FITID, AMOUNT, CATID, PAYEE, MEMO, TRANSDATE, DIRTY, MODIFIED, DELETED "
                           "FROM PERSONAL WHERE TRANS_ID <> ? AND TRANS_ID IN ('t1', 't2', 't3', 'tdel') ORDER BY TRANS_ID",
                      {id});
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(TransactionForms, FieldsOfARowAndOfAMissingOneAreExactText) {
    const QString live = call("GetTransaction", {"Shop", "", "t1"});
    EXPECT_EQ(live, goldenText("transaction-fields.txt", live));
    const QString payment = call("GetTransaction", {"Shop", "", "t2"});
    // t2 is a payment of 40, shown at the end of the fields as both -40 and 40.
    EXPECT_TRUE(payment.endsWith("|Shop||-40|40|")) << payment.toStdString();

    const QString missing = call("GetTransaction", {"Shop", "", "nope"});
    EXPECT_EQ(missing, goldenText("transaction-fields-missing.txt", missing));
    // A missing row gives an empty form dated today from the fixed clock.
    EXPECT_TRUE(missing.startsWith("03/15/2024|"));
    EXPECT_FALSE(missing.contains("selected   >"));
    // A deleted row reads as missing.
    EXPECT_EQ(call("GetTransaction", {"Shop", "", "tdel"}), missing);
}

// A row as the form saved it: account, amount, CATID, PAYEE, MEMO, date, DIRTY, MODIFIED, DELETED.
struct SaveCase {
    const char *name;
    // Entries of the form "name=value", joined by vars before they are posted.
    QStringList posted;
    const char *transId;      // the row to look at afterwards; "" for the one new row
    const char *storedRow;    // "" when the save must fail
    const char *endBalances;  // A1|A2 afterwards
};

// Example: "deposit edited into a payment" turns t1 into -1234.5 (the thousands separator is
// accepted), A1 becomes -1234.5 - 40 = -1274.5, and A2 keeps its stale 0. Only the accounts a save
// touches are recomputed; a move recomputes both, giving A1 100 and A2 -10 - 40 = -50.
TEST_F(TransactionForms, SavesSetTheRowItsMarkersAndBothEndBalances) {
    // DIRTY, MODIFIED and DELETED as every successful save must leave the row.
    const char *stamped = "1|2024-03-15 12:00:00|0";
    const SaveCase cases[] = {
        {"deposit edited into a payment", {"transid=t1", "AMOUNTOUT=1,234.50", "AMOUNTIN="}, "t1",
         "A1|-1234.5|C2|Salary <&> | co|two\r\nlines|2024-03-02", "-1274.5|0"},
        {"payment edited into a deposit", {"transid=t2", "AMOUNTOUT=", "AMOUNTIN=40", "chosen-select=C2"}, "t2",
         "A1|40|C2|Shop||2024-03-02", "140|0"},
        {"a typed sign never overrides the field", {"transid=t1", "AMOUNTOUT=-5"}, "t1",
         "A1|-5|C2|Salary <&> | co|two\r\nlines|2024-03-02", "-45|0"},
        {"new payment with its own date and texts",
         {"transid=new", "accountid=A2", "transdate=02/29/2024", "PAYEE=Baker, Main St", "memo=a\r\nb",
          "chosen-select=C1", "AMOUNTOUT=12.5", "action=Save"},
         "", "A2|-12.5|C1|Baker, Main St|a\r\nb|2024-02-29", "0|-22.5"},
        {"new row without transid", {"accountid=A1", "AMOUNTIN=100"}, "", "A1|100|<null>|<null>|<null>|2024-03-15",
         "160|0"},
        {"moved to another account", {"transid=t2", "accountid=A2", "AMOUNTOUT=40", "chosen-select=C1"}, "t2",
         "A2|-40|C1|Shop||2024-03-02", "100|-50"},
        {"columns the form does not own are ignored",
         {"transid=t2", "DELETED=1", "DIRTY=0", "TRANS_ID=zz", "FITID=x", "AMOUNT=5", "MODIFIED=01/01/2020", "CATID=C2",
          "AMOUNTOUT=7", "chosen-select=C1"},
         "t2", "A1|-7|C1|Shop||2024-03-02", "93|0"},
        {"not a number", {"transid=t1", "AMOUNTIN=12abc"}, "t1", "", ""},
        {"no amount at all", {"transid=t1", "PAYEE=x"}, "t1", "", ""},
        {"more than two decimals", {"transid=t1", "AMOUNTIN=1.005"}, "t1", "", ""},
        {"impossible date", {"transid=t1", "transdate=02/30/2024", "AMOUNTIN=1"}, "t1", "", ""},
        {"date that is no date", {"transid=t1", "transdate=2024-03-01", "AMOUNTIN=1"}, "t1", "", ""},
        {"unknown transid", {"transid=nope", "accountid=A1", "AMOUNTIN=1"}, "t1", "", ""},
        {"deleted transid", {"transid=tdel", "AMOUNTIN=1"}, "t1", "", ""},
        {"new row without an account", {"transid=new", "AMOUNTIN=1"}, "t1", "", ""},
        {"account that does not exist", {"transid=t1", "accountid=A7", "AMOUNTIN=1"}, "t1", "", ""},
        {"deleted account", {"transid=new", "accountid=A9", "AMOUNTIN=1"}, "t1", "", ""},
        {"text longer than its column", {"transid=t1", "MEMO=" + QString(101, u'm'), "AMOUNTIN=1"}, "t1", "", ""},
        {"a category that does not exist", {"transid=t2", "AMOUNTOUT=1", "chosen-select=NOSUCHCAT"}, "t2", "", ""},
        {"a new row under a category that does not exist", {"transid=new", "accountid=A1", "AMOUNTIN=1", "chosen-select=NOSUCHCAT"},
         "t1", "", ""},
        {"a deleted category", {"transid=t2", "AMOUNTOUT=1", "chosen-select=C9"}, "t2", "", ""},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the fixture.
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM ACCOUNTS");
        fillRegister(*db);
        const QStringList before = state();
        // For a new row transId is "", so this takes all four fixture rows.
        const QStringList othersBefore = others(QLatin1String(c.transId));
        const QString posted = vars(c.posted);

        // An empty storedRow marks a refusal: the call must throw and leave every row and balance
        // as it was.
        if (!*c.storedRow) {
            EXPECT_THROW(call("SaveTransaction", {"Shop", posted}), EBudgetError);
            EXPECT_EQ(state(), before);
            continue;
        }
        QString reply;
        ASSERT_NO_THROW(reply = call("SaveTransaction", {"Shop", posted}));
        QString expectedReply;
        // The reply echoes each posted entry followed by CRLF, with a CRLF inside a value replaced
        // by QChar 0xFE, so "memo=a\r\nb" comes back as "memo=a", 0xFE, "b\r\n". Each e is a copy,
        // so c.posted itself is left unchanged.
        for (QString e : c.posted) expectedReply += e.replace("\r\n", QString(QChar(0xFE))) + "\r\n";
        EXPECT_EQ(reply, expectedReply);

        QString id = QLatin1String(c.transId);
        if (id.isEmpty()) {
            // The new row is the one TRANS_ID outside the fixture's four, and its generated ID
            // must be 18 characters long.
            const QStringList added = rowsOf(*db, "SELECT TRANS_ID FROM PERSONAL WHERE TRANS_ID NOT IN ('t1', 't2', 't3', 'tdel')");
            ASSERT_EQ(added.size(), 1);
            id = added[0];
            EXPECT_EQ(id.size(), 18);
        }
        EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, AMOUNT, CATID, PAYEE, MEMO, TRANSDATE FROM PERSONAL WHERE TRANS_ID = ?", {id}),
                  QStringList{QString::fromUtf8(c.storedRow)});
        EXPECT_EQ(rowsOf(*db, "SELECT DIRTY, MODIFIED, DELETED FROM PERSONAL WHERE TRANS_ID = ?", {id}),
                  QStringList{stamped});
        EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID IN ('A1', 'A2') ORDER BY ACCOUNTID").join(u'|'),
                  QLatin1String(c.endBalances));
        // The rows the save did not touch stay as they were.
        EXPECT_EQ(others(id), othersBefore);
    }
}

TEST_F(TransactionForms, ASavedRowLoadsBackExactly) {
    // Payee "A|B" must come back escaped as A&#124;B so it does not split the '|'-separated
    // fields, and 1/5/2024 comes back zero-padded as 01/05/2024.
    call("SaveTransaction", {"Shop", vars({"transid=t2", "AMOUNTOUT=12.50", "transdate=1/5/2024", "PAYEE=A|B"})});
    EXPECT_TRUE(call("GetTransaction", {"Shop", "", "t2"}).endsWith("|A&#124;B||-12.5|12.5|"));
    EXPECT_TRUE(call("GetTransaction", {"Shop", "", "t2"}).startsWith("01/05/2024|"));
}

// t4 is a split row with lines s1 and s2 in A1, while a line "other" with the same TRANS_ID is
// already in A2.
TEST_F(TransactionForms, AMovedSplitTransactionTakesItsLinesAlong) {
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) "
                "VALUES ('A1', 't4', -30, '--split--', '--split--', 0, 0)");
    db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, DIRTY, DELETED) VALUES ('A1', 't4', 's1', -10, 0, 0)");
    db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, DIRTY, DELETED) VALUES ('A1', 't4', 's2', -20, 0, 0)");
    db->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, DIRTY, DELETED) VALUES ('A2', 't4', 'other', -5, 0, 0)");
    call("SaveTransaction", {"Shop", vars({"transid=t4", "accountid=A2", "AMOUNTOUT=30"})});
    // All three lines end in A2, but only the two that moved are marked DIRTY.
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, SPLITID, DIRTY FROM PERSONALSPLIT ORDER BY SPLITID"),
              (QStringList{"A2|t4|other|0", "A2|t4|s1|1", "A2|t4|s2|1"}));
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, CATID, AMOUNT FROM PERSONAL WHERE TRANS_ID = 't4'"), QStringList{"A2|--split--|-30"});
    // Balances count only PERSONAL rows: A1 is 100 - 40 = 60, and A2 is -10 - 30 = -40, without
    // the split lines' amounts.
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID IN ('A1', 'A2') ORDER BY ACCOUNTID"),
              (QStringList{"60", "-40"}));
}

// The row's CATEGORY text is its category's name, whatever the form posts:
// set with chosen-select on a new row and an edit, kept by an edit that
// chooses none (the select's empty choice included), and read back as the
// form's third field.
TEST_F(TransactionForms, TheRowsCategoryTextFollowsItsCategory) {
    const struct {
        const char *name;
        QStringList posted;
        const char *transId; // "" for the one new row
        const char *stored;  // CATID|CATEGORY
    } cases[] = {
        {"new row", {"transid=new", "accountid=A1", "AMOUNTOUT=3", "chosen-select=C1", "CATEGORY=Whatever"}, "", "C1|Groceries"},
        {"edit to another category", {"transid=t1", "AMOUNTIN=100", "chosen-select=C1"}, "t1", "C1|Groceries"},
        {"edit choosing none", {"transid=t1", "AMOUNTIN=100", "chosen-select="}, "t1", "C2|Work"},
        {"edit without the select", {"transid=t1", "AMOUNTIN=100", "CATEGORY=Whatever"}, "t1", "C2|Work"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM PERSONAL");
        db->execute("DELETE FROM ACCOUNTS");
        fillRegister(*db);
        ASSERT_NO_THROW(call("SaveTransaction", {"Shop", vars(c.posted)}));
        QString id = QLatin1String(c.transId);
        if (id.isEmpty())
            id = rowsOf(*db, "SELECT TRANS_ID FROM PERSONAL WHERE TRANS_ID NOT IN ('t1', 't2', 't3', 'tdel')").value(0);
        EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = ?", {id}), QStringList{c.stored});
        // The form's third '|' field must equal the stored CATEGORY, the part of "CATID|CATEGORY"
        // after the '|'.
        EXPECT_EQ(call("GetTransaction", {"Shop", "", id}).split(u'|').value(2), QString::fromLatin1(c.stored).section(u'|', 1));
    }
}

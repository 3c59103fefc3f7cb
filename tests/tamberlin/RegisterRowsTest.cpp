// The register's one door on a real data file: what it writes (as given,
// with the one set of new-row defaults, unset columns NULL), what it refuses,
// and the end balance it keeps; the web's quick form, the phone form, the
// opening-balance rows and the statement posting all write the same row
// through it.
#include "Clock.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "PageTestText.h"
#include "Statement.h"
#include "TestSupport.h"
#include "Transaction.h"
#include "data/Datamod.h"
#include "data/RegisterRows.h"
#include "finance/ImportPosting.h"
#include "finance/TransactionForms.h"
#include "pages/PhonePages.h"
#include <functional>
#include <gtest/gtest.h>

using kv::Money;
using kv::pagetest::rowsOf;

namespace {

// The fixed clock that each test runs under: the new-row defaults and every door's MODIFIED stamp
// are compared with it, so results do not depend on when the tests run.
const QDateTime kNow(QDate(2024, 3, 20), QTime(8, 15));

// Each test gets a fresh data file. It holds A1 (live, a start balance of 40 from 2024-01-02, and
// a stale end balance of 0), the deleted A9, categories C1 and CT, and two PERSONAL rows of A1: a
// live 100 and a deleted 999. The test reads back through db what dm writes through its own
// connection.
class RegisterRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is fixed before the data file or dm exists, so every default stamp taken
        // during the test is kNow.
        kv::Clock::setFixed(kNow);
        const QString path = root.file(QStringLiteral("DATA.FDB"));
        kv::test::makeDatabase(path, {QStringLiteral("data")});
        db = kv::test::connectTo(path);
        // A1 with a live and a deleted row and a stale balance; A9 deleted.
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, STARTBALANCE, STARTDATE, ENDBALANCE, DELETED) "
                    "VALUES ('A1', 'Everyday', 'Checking', 40, '2024-01-02', 0, 0)");
        // A9 is marked deleted, so a row aimed at it must be refused like one aimed at an account
        // that does not exist.
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, ENDBALANCE, DELETED) VALUES ('A9', 'Closed', 0, 1)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
        // CT is the bracketed transfer category that the opening-balance door writes its row
        // under.
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) "
                    "VALUES ('CT', '[Everyday]', '[Everyday]', 'Transfers', 0)");
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('A1', 'old', 100, 0)");
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('A1', 'gone', 999, 1)");
        dm = std::make_unique<TDM>();
        // dm is pointed at the same file only after the setup rows are in, so its tables see them.
        SetParams(dm->IBDatabase1, path);
    }
    void TearDown() override {
        // dm's tables are closed before dm is released, and the clock is reset, so later tests run
        // on the real time.
        if (dm) dm->CloseTables();
        dm.reset();
        kv::Clock::reset();
    }
    QString balance(const char *account) {
        // value(0) gives an empty text when the account has no row, so a missing account fails the
        // comparison instead of crashing.
        return rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {account}).value(0);
    }

    kv::test::TempRoot root;
    std::unique_ptr<kv::db::Connection> db;
    std::unique_ptr<TDM> dm;
};

// Builds a fully set split parent for A1 whose keys all come from transId, so each call with a new
// transId gives distinct TRANS_ID, FITID and SPLITID values. Its stamp is set explicitly, so no
// defaults apply to it.
TRegisterRow splitTransaction(const QString &transId) {
    TRegisterRow r;
    r.AccountID = QStringLiteral("A1");
    r.TransID = transId;
    r.FitID = QStringLiteral("F-") + transId;
    r.Date = QDate(2024, 2, 29);
    r.Payee = QStringLiteral("Market");
    r.Memo = QString(); // set but empty: an empty text, not NULL
    r.CatID = QStringLiteral("--split--");
    r.Category = QStringLiteral("--split--");
    r.SplitID = QStringLiteral("S-") + transId;
    r.Amount = *Money::parse(QStringLiteral("-100.25"));
    r.Automatic = 1;
    r.Modified = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    return r;
}

QString vars(const QStringList &entries) {
    QString s;
    // Every entry, the last one included, is followed by U+00FF. For example, {"a=1", "b=2"}
    // becomes "a=1", U+00FF, "b=2", U+00FF.
    for (const QString &e : entries) s += e + QChar(0xFF);
    return s;
}

bool isUniqueId(const QString &id) {
    // Only the shape is checked: exactly 18 characters, all digits.
    if (id.size() != 18) return false;
    for (QChar c : id)
        if (!c.isDigit()) return false;
    return true;
}

} // namespace

TEST_F(RegisterRows, TransactionAndLinesWrittenAsGivenUnsetColumnsNullBalanceKept) {
    TSplitLine food;
    food.SplitID = QStringLiteral("L1");
    // The expected rows show that the line's own account is replaced by the transaction's A1, as
    // are its TRANS_ID, FITID and date. Its CATID, CATEGORY, MEMO and amount are kept.
    food.AccountID = QStringLiteral("elsewhere"); // a line goes with its transaction
    food.CatID = QStringLiteral("C1");
    food.Category = QStringLiteral("Food");
    food.Memo = QStringLiteral("bread");
    food.Amount = *Money::parse(QStringLiteral("-60.25"));
    food.Modified = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    TSplitLine rest = food;
    rest.SplitID = QStringLiteral("L2");
    // The memo is unset rather than empty, so this line's MEMO must read back as NULL.
    rest.Memo.reset();
    rest.Amount = *Money::parse(QStringLiteral("-40"));
    const TRegisterRow written = AddRegisterRow(*dm, splitTransaction(QStringLiteral("T1")), {food, rest});
    EXPECT_EQ(written.TransID, "T1");

    // Wrapping MEMO in brackets tells an empty text ("[]") apart from NULL, which would make the
    // whole cell <null>.
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, FITID, TRANSDATE, PAYEE, '[' || MEMO || ']', NUM, TAG, CATID, CATEGORY, "
                          "SPLITID, AMOUNT, AUTOMATIC, PAYTYPE, DIRTY, MODIFIED, DELETED, FLAG FROM PERSONAL WHERE TRANS_ID = 'T1'"),
              QStringList({"A1|T1|F-T1|2024-02-29|Market|[]|<null>|<null>|--split--|--split--|S-T1|-100.25|1|<null>|1|2024-03-01 09:30:00|0|<null>"}));
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANS_ID, SPLITID, FITID, TRANSDATE, CATID, CATEGORY, PAYEE, MEMO, AMOUNT, DIRTY, "
                          "DELETED FROM PERSONALSPLIT ORDER BY SPLITID"),
              QStringList({"A1|T1|L1|F-T1|2024-02-29|C1|Food|<null>|bread|-60.25|1|0",
                           "A1|T1|L2|F-T1|2024-02-29|C1|Food|<null>|<null>|-40|1|0"}));
    // The start balance of 40 and the split lines are not added; only live PERSONAL rows count.
    EXPECT_EQ(balance("A1"), "-0.25"); // 100 - 100.25, the deleted row left out

    // A line added alone is written as it stands; no date is NULL.
    TSplitLine alone = rest;
    alone.SplitID = QStringLiteral("L3");
    alone.TransID = QStringLiteral("T1");
    // Written directly on the connection, this line keeps its own account "elsewhere" and gets no
    // date from any transaction.
    InsertSplitLine(dm->IBDatabase1, alone);
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, TRANSDATE FROM PERSONALSPLIT WHERE SPLITID = 'L3'"), QStringList({"elsewhere|<null>"}));

    // Unset keys, date and stamp take the new-row defaults.
    TRegisterRow bare;
    bare.AccountID = QStringLiteral("A1");
    bare.Amount = Money::fromInt(5);
    const TRegisterRow b = AddRegisterRow(*dm, bare);
    EXPECT_TRUE(isUniqueId(b.TransID));
    ASSERT_TRUE(b.FitID);
    EXPECT_TRUE(isUniqueId(*b.FitID));
    EXPECT_NE(b.TransID, *b.FitID);
    EXPECT_EQ(rowsOf(*db, "SELECT FITID, TRANSDATE, PAYEE, CATID, MODIFIED, DIRTY, DELETED FROM PERSONAL WHERE TRANS_ID = ?", {b.TransID}),
              QStringList({*b.FitID + "|2024-03-20|<null>|<null>|2024-03-20 08:15:00|1|0"}));
    // Worked through: -0.25 + 5 = 4.75.
    EXPECT_EQ(balance("A1"), "4.75");
}

TEST_F(RegisterRows, ARowOfNoLiveAccountIsRefusedWritingNothing) {
    // Covers an empty account, a deleted one (A9) and one that does not exist.
    for (const char *account : {"", "A9", "nowhere"}) {
        TRegisterRow r = splitTransaction(QStringLiteral("T1"));
        r.AccountID = QLatin1String(account);
        EXPECT_THROW(AddRegisterRow(*dm, r), std::invalid_argument) << account;
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 2);
    // A refused row leaves even the stale end balance untouched.
    EXPECT_EQ(balance("A1"), "0");
}

TEST_F(RegisterRows, ManyRowsInTheCallersTransactionPreparedOnceBalancedOnceRolledBackWhole) {
    kv::db::Connection &c = dm->IBDatabase1;
    // Forces the connection to attach before the prepare count is read, so attach-time work is not
    // counted.
    c.execute("SELECT 1 FROM RDB$DATABASE"); // the connection attached
    {
        // The scope is left without a commit, and the counts after the block show that nothing in
        // it was kept.
        kv::db::TransactionScope tx(c);
        TRegisterWrite write(*dm);
        TSplitLine line;
        // preparesDone is a running count, so only the difference across the loop matters. Three
        // prepares for 40 rows shows the statements are reused.
        const long long before = kv::db::Statement::preparesDone();
        for (int i = 0; i < 40; ++i) {
            line.SplitID = QStringLiteral("L%1").arg(i);
            write.Add(splitTransaction(QStringLiteral("T%1").arg(i)), {line});
        }
        // The account checked once, one statement per table.
        EXPECT_EQ(kv::db::Statement::preparesDone() - before, 3);
        EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt(), 40);
        // Settle returns the new end balance and also stores it in ACCOUNTS, as the next check
        // reads back.
        EXPECT_EQ(write.Settle(), *Money::parse(QStringLiteral("-3910"))); // 100 - 40 x 100.25
        EXPECT_EQ(c.scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").value<Money>(),
                  *Money::parse(QStringLiteral("-3910")));
        // A taken key fails the row; the caller's work goes as a whole.
        EXPECT_THROW(write.Add(splitTransaction(QStringLiteral("T0")), {line}), kv::db::DbError);
    }
    // Back to the two setup rows: the 40 rows, their lines and the balance all went with the
    // scope.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt(), 0);
    EXPECT_EQ(balance("A1"), "0");
}

// The same transaction (A1, 5 March 2024, a payment of 12.50 to "Shop") through
// each door that adds one: the stored row, its keys and markers, and A1's end
// balance right after the write.
TEST_F(RegisterRows, EveryDoorWritesTheSameRowAndKeepsTheBalance) {
    struct Case {
        const char *door;
        std::function<void(TDM &)> write;
        const char *row; // ACCOUNTID|TRANSDATE|AMOUNT|PAYEE|NUM|CATID|CATEGORY|MEMO|TAG|SPLITID|AUTOMATIC|PAYTYPE|FLAG|ATTACHMENTS
        const char *balance;
    };
    // The statement comes first: a later one would be taken as already in the register.
    const Case cases[] = {
        {"statement posting",
         [](TDM &dm) {
             // One staged import row for A1. Its posted row carries AUTOMATIC 1 and PAYTYPE 2,
             // which the web and phone rows leave NULL.
             dm.IBDatabase1.execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, AMOUNT, CATID, CATEGORY, DUPLICATE) "
                                    "VALUES ('I1', 'A1', '2024-03-05', 'Shop', -12.50, 'C1', 'Groceries', 0)");
             kv::db::runInTransaction(dm.IBDatabase1, [&] { PostStagedRows(dm, QStringLiteral("A1"), 2); });
         },
         "A1|2024-03-05|-12.5|Shop|<null>|C1|Groceries|<null>|<null>|<null>|1|2|<null>|<null>", "87.5"},
        {"web quick form",
         [](TDM &dm) {
             // AMOUNTOUT 12.50 is stored as -12.5, and the month/day/year date 03/05/2024 is
             // stored as 2024-03-05.
             SaveTransactionForm(dm, QString(),
                                 vars({"transid=new", "accountid=A1", "transdate=03/05/2024", "AMOUNTOUT=12.50", "PAYEE=Shop",
                                       "chosen-select=C1", "CATEGORY=Groceries"}));
         },
         "A1|2024-03-05|-12.5|Shop|<null>|C1|Groceries|<null>|<null>|<null>|<null>|<null>|<null>|<null>", "75"},
        {"phone form",
         [](TDM &dm) {
             // The phone form sends no category name, yet the stored CATEGORY is Groceries, which
             // is C1's name.
             SaveMobileDialog(dm, QStringLiteral("Budget\\EditTransaction.htm"),
                              vars({"personal_trans_id=", "personal_accountid=A1", "personal_amount=12.50",
                                    "personal_payee=Shop", "personal_catid=C1", "personal_transdateMonth=3",
                                    "personal_transdateDay=5", "personal_transdateYear=2024"}));
         },
         "A1|2024-03-05|-12.5|Shop|<null>|C1|Groceries|<null>|<null>|<null>|<null>|<null>|<null>|<null>", "62.5"},
        {"opening balance",
         [](TDM &dm) {
             // UpdateOpeningBalance works on the accounts table's current row, so A1 must be
             // located first. The stored row takes A1's STARTDATE and STARTBALANCE (2024-01-02 and
             // 40), not the date passed in.
             dm.OpenTable(dm.TableAccounts);
             ASSERT_TRUE(dm.TableAccounts.locate(QStringLiteral("ACCOUNTID"), QStringLiteral("A1")));
             dm.UpdateOpeningBalance(QStringLiteral("CT"), QDate(2024, 3, 5), Money(), Money(), Money());
         },
         "A1|2024-01-02|40|Opening balance|1|CT|[Everyday]|<null>|<null>|<null>|<null>|1|<null>|<null>", "102.5"},
    };
    // Each door adds a TRANS_ID and a FITID. Four doors give eight keys, and a set of size 8 means
    // no two are equal.
    QSet<QString> ids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.door);
        // The new row is found by excluding the TRANS_IDs that were present before the write.
        const auto before = rowsOf(*db, "SELECT TRANS_ID FROM PERSONAL");
        c.write(*dm);
        const auto rows = db->rows("SELECT ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, NUM, CATID, CATEGORY, MEMO, TAG, SPLITID, AUTOMATIC, "
                                   "PAYTYPE, FLAG, ATTACHMENTS, TRANS_ID, FITID, DIRTY, DELETED, MODIFIED FROM PERSONAL "
                                   "ORDER BY TRANS_ID");
        ASSERT_EQ(rows.size(), before.size() + 1);
        for (const QVariantList &r : rows) {
            if (before.contains(r[14].toString())) continue;
            QStringList cells;
            // Only the first 14 columns are compared as text. The keys, markers and stamp that
            // follow differ per row and are checked one by one.
            for (int i = 0; i < 14; ++i) cells << (r[i].isNull() ? QStringLiteral("<null>") : kv::db::valueToString(r[i]));
            EXPECT_EQ(cells.join(u'|'), QLatin1String(c.row));
            EXPECT_TRUE(isUniqueId(r[14].toString()));
            EXPECT_TRUE(isUniqueId(r[15].toString()));
            ids << r[14].toString() << r[15].toString();
            EXPECT_EQ(r[16].toInt(), 1);
            EXPECT_EQ(r[17].toInt(), 0);
            EXPECT_EQ(r[18].toDateTime(), kNow);
        }
        // Balance trace: 100 becomes 87.5, 75 and 62.5 after each -12.5, then 102.5 after the
        // opening row of +40.
        EXPECT_EQ(balance("A1"), QLatin1String(c.balance));
    }
    EXPECT_EQ(ids.size(), 8); // every key its own
}

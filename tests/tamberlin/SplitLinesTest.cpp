// A transaction's split lines saved and cleared as a whole with what the
// transaction takes from them, on a real embedded data file.
#include "Clock.h"
#include "DBFuncs.h"
#include "DataSet.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/SplitLines.h"
#include "data/RegisterRows.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using kv::Money;

namespace {

// kAccount owns kTrans. Every helper below reads or writes that one transaction.
const QString kAccount = QStringLiteral("240101000000200001");
const QString kTrans = QStringLiteral("240101000000200010");

class SplitLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh data file and main file are built under the temporary root for each test, so
        // tests share no rows.
        const QString folder = root.file(QStringLiteral("Documents/Kestrova/Addrbooks/Split"));
        kv::test::makeDatabase(folder + QStringLiteral("/DATA.FDB"), {QStringLiteral("data"), QStringLiteral("data-seed")});
        kv::test::makeDatabase(GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB")),
                               {QStringLiteral("datamain"), QStringLiteral("datamain-seed")});
        // db is a separate connection used only to arrange rows and read results. The functions
        // under test work through dm.
        db = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
        // ENDBALANCE -40 equals the one row's -40, so the account starts in agreement with its
        // rows.
        db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED, ENDBALANCE) VALUES (?, 'Cash', 'Checking', 0, -40)"),
                    {kAccount});
        // The parent starts plain, as C0/Groceries at -40 dated 2 Mar 2026. Tests compare against
        // this category to show nothing was written.
        db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, CATID, CATEGORY, AMOUNT, DELETED, TRANSDATE)"
                                   " VALUES (?, ?, 'F1', 'C0', 'Groceries', -40, 0, '2026-03-02')"),
                    {kAccount, kTrans});
        // The lines' categories (a line names a live category).
        for (const char *cat : {"Food", "Home"})
            db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, 'Expenses', 0)"),
                        {QString::fromLatin1(cat), QString::fromLatin1(cat), QString::fromLatin1(cat)});
        // dm is given the folder, not the file, before its tables are opened.
        dm.DataFilePath = folder;
        dm.OpenTables();
    }
    // The binds go in order, kAccount then kTrans, so every query passed here must name ACCOUNTID
    // before TRANS_ID.
    QVariant value(const QString &sql) { return db->scalar(sql, {kAccount, kTrans}); }
    QString parentCategory() {
        return value(QStringLiteral("SELECT CATID || '/' || CATEGORY FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ?")).toString();
    }
    Money parentAmount() {
        return value(QStringLiteral("SELECT AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ?")).value<Money>();
    }
    int lineCount() {
        return value(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ?")).toInt();
    }
    Money endBalance() {
        return db->scalar(QStringLiteral("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {kAccount}).value<Money>();
    }
    // This builds a line dated 2 Mar 2026 with cat as both category id and name, and an empty
    // SplitID, unlike the lines read back. The amount is in units of which 10000 make one whole:
    // line("Food", -400000) leaves the parent at fromInt(-40).
    static TSplitEditLine line(const char *cat, int64_t units) {
        return {QString(), QDate(2026, 3, 2), QString(), QString(), QString::fromLatin1(cat), QString::fromLatin1(cat), QString(),
                Money::fromUnits(units)};
    }

    kv::test::TempRoot root;
    std::unique_ptr<kv::db::Connection> db;
    TDM dm;
};

TEST_F(SplitLinesTest, SavingLinesAdjustsTheTransactionAndBalanceTogether) {
    // The lines are -25.0000 and -15.0100, which sum to -400100 units (-40.01). The parent takes
    // --split-- and that sum, and the end balance moves from -40 to -40.01 with it.
    SaveSplitLines(dm, kAccount, kTrans, {line("Food", -250000), line("Home", -150100)});
    EXPECT_EQ(lineCount(), 2);
    EXPECT_EQ(parentCategory(), "--split--/--split--");
    EXPECT_EQ(parentAmount(), Money::fromUnits(-400100));
    EXPECT_EQ(endBalance(), Money::fromUnits(-400100));

    // Read back and saved again with one line changed and one gone: the set is replaced.
    QVector<TSplitEditLine> lines = ReadSplitLines(dm, kAccount, kTrans);
    // Lines read back carry their stored SplitID, so saving them again updates those lines rather
    // than adding copies.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].SplitID.isEmpty());
    // One line is dropped and the other set to -10. The saved set replaces the old one: one line,
    // with the amount and balance both -10.
    lines.removeLast();
    lines[0].Amount = Money::fromInt(-10);
    SaveSplitLines(dm, kAccount, kTrans, lines);
    EXPECT_EQ(lineCount(), 1);
    EXPECT_EQ(parentAmount(), Money::fromInt(-10));
    EXPECT_EQ(endBalance(), Money::fromInt(-10));
}

TEST_F(SplitLinesTest, NoLinesLeavesTheTransactionAsItWas) {
    // An empty list on a row that was never split leaves both amount and category as they were.
    // Compare the split row emptied at the end of ASplitIsItsLines….
    SaveSplitLines(dm, kAccount, kTrans, {});
    EXPECT_EQ(parentAmount(), Money::fromInt(-40));
    EXPECT_EQ(parentCategory(), "C0/Groceries");
}

TEST_F(SplitLinesTest, DeletedLinesAreNeitherReadNorSummed) {
    // S1 is live at -5 and S2 is marked deleted at -99. Only S1 is read, so the sum is -5, not
    // -104.
    db->execute(QStringLiteral("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('S1', ?, ?, -5, 0)"),
                {kAccount, kTrans});
    db->execute(QStringLiteral("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('S2', ?, ?, -99, 1)"),
                {kAccount, kTrans});
    const QVector<TSplitEditLine> lines = ReadSplitLines(dm, kAccount, kTrans);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(SplitLinesSum(lines), Money::fromInt(-5));
}

TEST_F(SplitLinesTest, ClearingKeepsTheAmountAndUncategorises) {
    // One line of -400000 units is -40, so the parent's amount is unchanged by the save.
    SaveSplitLines(dm, kAccount, kTrans, {line("Food", -400000)});
    EXPECT_EQ(parentAmount(), Money::fromInt(-40));
    // Clearing removes the lines, keeps -40, and marks the row --uncategorized--, since the row
    // can no longer be split.
    ClearSplitLines(dm, kAccount, kTrans);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(parentCategory(), "--uncategorized--/--uncategorized--");
    EXPECT_EQ(parentAmount(), Money::fromInt(-40));
}

TEST_F(SplitLinesTest, ATransactionOfAnotherAccountOrGoneWritesNothing) {
    // Both a wrong account and an empty one must throw before anything is written, which the
    // checks after the loop confirm.
    for (const QString &account : {QStringLiteral("240101000000299999"), QString()}) {
        EXPECT_THROW(SaveSplitLines(dm, account, kTrans, {line("Food", -10000)}), std::runtime_error);
        EXPECT_THROW(ClearSplitLines(dm, account, kTrans), std::runtime_error);
    }
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(parentCategory(), "C0/Groceries");
}

// Saved without lines, a split is split no more; a line naming a coded
// category, or a row marked split without lines, is refused with nothing
// written.
TEST_F(SplitLinesTest, ASplitIsItsLinesAndNoLineOrRowNamesACodedCategory) {
    // The split is made with one line of -25, then saved with none. It ends uncategorised but
    // keeps the -25 its line gave it.
    SaveSplitLines(dm, kAccount, kTrans, {line("Food", -250000)});
    SaveSplitLines(dm, kAccount, kTrans, {});
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(parentCategory(), "--uncategorized--/--uncategorized--");
    EXPECT_EQ(parentAmount(), Money::fromInt(-25));
    // A line naming either coded category throws invalid_argument, and the line count stays 0.
    for (const char *coded : {"--split--", "--uncategorized--"})
        EXPECT_THROW(SaveSplitLines(dm, kAccount, kTrans, {line(coded, -10000)}), std::invalid_argument) << coded;
    EXPECT_EQ(lineCount(), 0);
    // A new register row whose CatID is the split code is refused. The count of rows other than
    // kTrans stays 0, and the balance stays at -25.
    TRegisterRow row;
    row.AccountID = kAccount;
    row.CatID = kSplitCategory;
    row.Amount = Money::fromInt(-5);
    EXPECT_THROW(AddRegisterRow(dm, row), std::invalid_argument);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID <> ?")).toInt(), 0);
    EXPECT_EQ(endBalance(), Money::fromInt(-25));
}


// The editor's save over what it read: a change another program made
// meanwhile (to a line, to the set of lines, to the amount, to the
// transaction) is refused in words with nothing written, the other's change
// kept; with nothing changed meanwhile the editor's lines are stored.
TEST_F(SplitLinesTest, TheEditorsSaveIsRefusedWhenAnotherProgramChangedWhatItRead) {
    // Each case is a change another program makes between ReadSplitEdit and the save. In its SQL,
    // %1 stands for kAccount and %2 for kTrans (substituted below).
    const struct {
        const char *name;
        const char *sql; // another program's change; nullptr: none
    } cases[] = {
        {"nothing", nullptr},
        {"a line's amount", "UPDATE PERSONALSPLIT SET AMOUNT = -31 WHERE SPLITID = 'S1'"},
        {"a line's memo", "UPDATE PERSONALSPLIT SET MEMO = 'theirs' WHERE SPLITID = 'S2'"},
        {"a line's category", "UPDATE PERSONALSPLIT SET CATID = 'Home', CATEGORY = 'Home' WHERE SPLITID = 'S1'"},
        {"a line added", "INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('S3', '%1', '%2', -1, 0)"},
        {"a line deleted", "DELETE FROM PERSONALSPLIT WHERE SPLITID = 'S2'"},
        {"a line marked deleted", "UPDATE PERSONALSPLIT SET DELETED = 1 WHERE SPLITID = 'S2'"},
        {"the amount", "UPDATE PERSONAL SET AMOUNT = -41 WHERE TRANS_ID = '%2'"},
        {"the transaction deleted", "UPDATE PERSONAL SET DELETED = 1 WHERE TRANS_ID = '%2'"},
        {"the transaction moved", "UPDATE PERSONAL SET ACCOUNTID = '240101000000299999' WHERE TRANS_ID = '%2'"},
    };
    // These two snapshots of lines and parent are compared before and after a refused save.
    const QString stored = QStringLiteral("SELECT SPLITID, ACCOUNTID, AMOUNT, CATID, MEMO, DELETED FROM PERSONALSPLIT ORDER BY SPLITID");
    const QString parent = QStringLiteral("SELECT ACCOUNTID, AMOUNT, CATID, DELETED FROM PERSONAL");
    // Each row is rendered as its fields joined by '|' through valueToString, so whole tables
    // compare as string lists.
    auto rows = [this](const QString &sql) {
        QStringList out;
        for (const QVariantList &r : db->rows(sql)) {
            QStringList f;
            for (const QVariant &v : r) f << kv::db::valueToString(v);
            out << f.join(u'|');
        }
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset undoes whatever the previous case's SQL did: moved account, deleted flag,
        // amount and lines. Every case then reads the same split of -40 with S1 -30 and S2 -10.
        db->execute(QStringLiteral("DELETE FROM PERSONALSPLIT"));
        db->execute(QStringLiteral("UPDATE PERSONAL SET ACCOUNTID = ?, AMOUNT = -40, DELETED = 0, CATID = '--split--', CATEGORY = '--split--'"),
                    {kAccount});
        for (const auto &[id, amount] : {std::pair{"S1", -30}, std::pair{"S2", -10}})
            db->execute(QStringLiteral("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, CATID, CATEGORY, AMOUNT, DELETED, TRANSDATE)"
                                       " VALUES (?, ?, ?, 'Food', 'Food', ?, 0, '2026-03-02')"),
                        {QString::fromLatin1(id), kAccount, kTrans, amount});
        // The editor reads; S1 becomes -35, S2 goes, a new line of -5 comes.
        const TSplitEditRead read = ReadSplitEdit(dm, kAccount, kTrans);
        // The editor's read holds both live lines and the parent's amount of -40.
        ASSERT_EQ(read.Lines.size(), 2);
        EXPECT_EQ(read.Amount, Money::fromInt(-40));
        // The editor keeps the first line read, setting it to -35, drops the other, and adds a new
        // line of -50000 units (-5). The lines sum to -40, the read amount, which is why the
        // parent stays -40 on save.
        QVector<TSplitEditLine> lines{read.Lines[0], line("Food", -50000)};
        lines[0].Amount = Money::fromInt(-35);
        if (c.sql) db->execute(QString::fromLatin1(c.sql).replace(QStringLiteral("%1"), kAccount).replace(QStringLiteral("%2"), kTrans));
        // This snapshot is taken after the other program's change, so finding it unchanged after
        // the refusal shows both that their change survived and that none of the editor's lines
        // were written.
        const QStringList before = rows(stored) + rows(parent);
        // With no other change, the save stores the editor's set: -35 and -5 remain, and the
        // dropped line is gone.
        if (!c.sql) {
            SaveSplitLinesAsRead(dm, kAccount, kTrans, read, lines);
            EXPECT_EQ(rows(QStringLiteral("SELECT AMOUNT FROM PERSONALSPLIT ORDER BY AMOUNT")), (QStringList{"-35", "-5"}));
            EXPECT_EQ(parentAmount(), Money::fromInt(-40));
            continue;
        }
        try {
            SaveSplitLinesAsRead(dm, kAccount, kTrans, read, lines);
            ADD_FAILURE() << "saved over another's change";
        } catch (const ESplitChangedElsewhere &e) {
            EXPECT_STREQ(e.what(), "The record was changed or deleted by another user; nothing was saved.");
        }
        EXPECT_EQ(rows(stored) + rows(parent), before);
    }
}

} // namespace

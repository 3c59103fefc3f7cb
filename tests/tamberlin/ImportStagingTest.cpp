// Statement staging into IMPORT, the whole-QIF import and QIF category lists
// on real data files.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ImportStaging.h"
#include "finance/ImportPosting.h"
#include "finance/ImportRules.h"
#include "IniFile.h"
#include "data/ProfileVersion.h"
#include "finance/StatementMatch.h"
#include "finance/StatementStaging.h"
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using kv::db::Connection;

namespace {

// Acc1 gets ACCNO '1234' in SetUp and Acc2 gets no number, so statements for Acc2 have no account
// number to compare against.
const QString Acc1 = QStringLiteral("ACC000000000000001");
const QString Acc2 = QStringLiteral("ACC000000000000002");

// Creates the parent folders first, so a file can be written into an import folder that does not
// exist yet. ASSERT_TRUE inside a void helper only returns from this helper, so a failed open
// skips the write but the calling test keeps running.
void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Turns each result row into one "|"-joined line for whole-list comparison. A NULL cell becomes
// "-", so "-" in the expectations means NULL, while an empty string gives an empty cell, as in
// "I3|Same content|1||-".
QStringList texts(const QVector<QVariantList> &rows) {
    QStringList out;
    for (const auto &r : rows) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("-") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

// Builds a minimal SGML-style OFX bank statement with the ACCTID tag left open. The default
// account "12-34" differs from Acc1's '1234' only by the dash, and the plain staging tests take it
// as Acc1's own statement.
QString ofxOf(const QStringList &transactions, const QString &account = QStringLiteral("12-34")) {
    return QStringLiteral("OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><ACCTID>%1"
                          "</BANKACCTFROM><BANKTRANLIST>\n%2\n</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n")
        .arg(account, transactions.join(u'\n'));
}

// One STMTTRN block with the type fixed to OTHER. The payee goes through fromUtf8, so non-ASCII
// names such as "CAFÉ MÜNCHEN" reach the OFX text intact.
QString trn(const char *date, const char *amount, const char *fitid, const char *name) {
    return QStringLiteral("<STMTTRN><TRNTYPE>OTHER<DTPOSTED>%1<TRNAMT>%2<FITID>%3<NAME>%4</STMTTRN>")
        .arg(QLatin1String(date), QLatin1String(amount), QLatin1String(fitid), QString::fromUtf8(name));
}

// Fixture: a fresh data file under the "Home" address-book folder holding two live bank accounts.
// Direct SQL through `db` sets up and checks rows, while the code under test works through the TDM
// `dm`.
class Staging : public ::testing::Test {
protected:
    // The accounts are inserted through `db` before the TDM is made. SetParams then points the
    // TDM's database component at the same DATA.FDB, so both see the same rows.
    void SetUp() override {
        folder = GetAddrBooksPath() + QStringLiteral("Home");
        kv::test::makeDatabase(folder + QStringLiteral("/DATA.FDB"), {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(folder + QStringLiteral("/DATA.FDB"));
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, DELETED) VALUES (?, 'Checking', 'Bank', '1234', 0)",
                    {Acc1});
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, 'Savings', 'Bank', 0)", {Acc2});
        dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, folder + QStringLiteral("/DATA.FDB"));
    }
    // The TDM's tables are closed and the TDM destroyed before the direct connection. `root` is
    // declared first, so it is destroyed after both connections.
    void TearDown() override {
        if (dm) dm->CloseTables();
        dm.reset();
        db.reset();
    }
    // Each account has its own upload folder, <folder>/ImportFiles/<account>/final; staging reads
    // the statement waiting there.
    QString importFolder(const QString &acc = Acc1) {
        return folder + QStringLiteral("/ImportFiles/") + acc + QStringLiteral("/final");
    }
    // Empties the account's import folder before writing, so exactly one statement file waits when
    // stage() runs.
    void upload(const QString &name, const QByteArray &data, const QString &acc = Acc1) {
        QDir(importFolder(acc)).removeRecursively();
        writeFile(importFolder(acc) + u'/' + name, data);
    }
    // Stages the account's waiting statement into IMPORT for the "Home" data folder and returns
    // the report with counts and notes.
    TStagingReport stage(const QString &acc = Acc1) {
        return StageImportTransactionsReport(*dm, QStringLiteral("Home"), acc);
    }
    // Sorting by DUPLICATE last keeps rows of identical date, amount and payee in a fixed order, 0
    // before 1, as the content-matching test needs.
    QStringList staged(const QString &acc = Acc1) {
        return texts(db->rows("SELECT CAST(MDATE AS DATE), AMOUNT, PAYEE, NUM, DUPLICATE, CATEGORY FROM IMPORT "
                              "WHERE ACCOUNTID = ? ORDER BY MDATE, AMOUNT, PAYEE, DUPLICATE",
                              {acc}));
    }
    // What the save of the staged rows does to the register.
    void saveStaged(const QString &acc = Acc1) {
        // Only rows not marked as duplicates get into PERSONAL, and IMPORTID becomes TRANS_ID.
        // Restaging and saving the same file therefore adds nothing. The account's IMPORT rows are
        // then all dropped, duplicates included.
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, PAYEE, MEMO, NUM, AMOUNT, CATID, DELETED) "
                    "SELECT IMPORTID, ACCOUNTID, CAST(MDATE AS DATE), PAYEE, MEMO, NUM, AMOUNT, CATID, 0 FROM IMPORT "
                    "WHERE ACCOUNTID = ? AND DUPLICATE = 0",
                    {acc});
        db->execute("DELETE FROM IMPORT WHERE ACCOUNTID = ?", {acc});
    }
    // Returns the message of a StatementError thrown by f, or "no error" when f returns, so a
    // missing refusal shows up as a readable mismatch. Exceptions of any other type propagate and
    // fail the test.
    QString errorOf(const std::function<void()> &f) {
        try {
            f();
        } catch (const StatementError &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }

    // Declared before the connections so it is destroyed after them; the test folders resolved in
    // SetUp depend on it.
    kv::test::TempRoot root;
    QString folder;
    std::unique_ptr<Connection> db;
    std::unique_ptr<TDM> dm;
};

} // namespace

// A first staging of an OFX file stages all three rows as new. After a simulated save, restaging
// the same file marks every row DUPLICATE 1, and a second save adds nothing.
TEST_F(Staging, SavedStatementStagedAgainIsAllDuplicates) {
    upload("statement.ofx", ofxOf({trn("20240105", "-12.5", "F1", "COFFEE SHOP"), trn("20240106", "100", "F2", "SALARY"),
                                   trn("20240107", "-0.125", "F3", "FEE")})
                                .toUtf8());
    const TStagingReport first = stage();
    EXPECT_EQ(first.staged, 3);
    EXPECT_EQ(first.duplicates, 0);
    // -12.5 + 100 - 0.13 = 87.37: the total sums the amounts as staged, after rounding.
    EXPECT_EQ(first.total.toFixed(2), QStringLiteral("87.37"));
    // -0.125 is the one amount with three decimals; half away from zero rounds it to -0.13, as the
    // third staged row shows.
    EXPECT_EQ(first.note(), QStringLiteral("1 amount had more than two decimals and was rounded to cents (half away from zero)."));
    // Payees are staged capitalised ("COFFEE SHOP" becomes "Coffee Shop"), and each FITID lands in
    // NUM.
    EXPECT_EQ(staged(), QStringList({"2024-01-05|-12.5|Coffee Shop|F1|0|-", "2024-01-06|100|Salary|F2|0|-",
                                     "2024-01-07|-0.13|Fee|F3|0|-"}));
    EXPECT_EQ(dm->TableImport.recordCount(), 3); // left filtered to the account

    // Save the first staging, then stage the same file again; every FITID is now held by a live
    // register row of Acc1.
    saveStaged();
    stage();
    EXPECT_EQ(staged(), QStringList({"2024-01-05|-12.5|Coffee Shop|F1|1|-", "2024-01-06|100|Salary|F2|1|-",
                                     "2024-01-07|-0.13|Fee|F3|1|-"}));
    saveStaged(); // nothing saved twice
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?", {Acc1}).toInt(), 3);
}

TEST_F(Staging, LongStatementsLandWholeWhateverTheirLength) {
    // Rows are written in blocks: a statement of 37 rows exercises full
    // blocks and the rest, with texts beyond ASCII.
    QStringList trns;
    kv::Money sum;
    for (int i = 0; i < 37; ++i) {
        trns << trn("20240105", qPrintable(QString::number(-i - 1) + ".25"), qPrintable(QStringLiteral("F%1").arg(i)),
                    "CAFÉ MÜNCHEN");
        // One unit is a ten-thousandth: the first row's "-1.25" is -(0 + 1) * 10000 - 2500 =
        // -12500 units. The expected SUM is built the same way for all 37 rows.
        sum += kv::Money::fromUnits(-(i + 1) * 10000 - 2500);
    }
    upload("s.ofx", ofxOf(trns).toUtf8());
    const TStagingReport r = stage();
    EXPECT_EQ(r.staged, 37);
    // COUNT(DISTINCT NUM) = 37 shows no row was lost or doubled where blocks join. MIN and MAX
    // payee show the capitalised UTF-8 text kept whole in every row.
    EXPECT_EQ(texts(db->rows("SELECT COUNT(*), COUNT(DISTINCT NUM), SUM(AMOUNT), MIN(PAYEE), MAX(PAYEE) FROM IMPORT")),
              QStringList({"37|37|" + sum.toString() + "|Café München|Café München"}));
}

// Neither held row makes a staged row a duplicate. F1 is live but belongs to Acc2, and F2 belongs
// to Acc1 but is deleted.
TEST_F(Staging, FitidMatchesOnlyTheSameAccount) {
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, NUM, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('P1', ?, 'F1', 'Other account', -12.5, '2024-01-05', 0)",
                {Acc2});
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, NUM, PAYEE, AMOUNT, TRANSDATE, DELETED, CATID) VALUES "
                "('P2', ?, 'F2', 'Deleted', 1, '2024-01-05', 1, NULL)",
                {Acc1});
    upload("s.ofx", ofxOf({trn("20240105", "-12.5", "F1", "A"), trn("20240105", "1", "F2", "B")}).toUtf8());
    stage();
    EXPECT_EQ(staged(), QStringList({"2024-01-05|-12.5|A|F1|0|-", "2024-01-05|1|B|F2|0|-"}));
}

// A QIF file has no FITIDs, so rows match the register by content, each held row absorbing at most
// one file row. Acc1 holds one Coffee -3.2 and the file has two, so exactly one is a duplicate.
// The Bakery row held by Acc2 does not count.
TEST_F(Staging, RowsWithoutFitidMatchCountingMultiplicity) {
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, PAYEE, AMOUNT, TRANSDATE, DELETED, CATID) VALUES "
                "('P1', ?, 'Coffee', -3.2, '2024-03-01', 0, '--uncategorized--')",
                {Acc1});
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('P2', ?, 'Bakery', -5, '2024-03-01', 0)",
                {Acc2});
    upload("s.qif", "!Type:Bank\nD03/01/2024\nT-3.20\nPCOFFEE\n^\nD03/01/2024\nT-3.20\nPCOFFEE\n^\n"
                    "D03/01/2024\nT-5\nPBakery\n^\n");
    const TStagingReport r = stage();
    EXPECT_EQ(r.duplicates, 1);
    // Rows without a bank id carry the number both programs compute for them
    // (the repeat of one content numbered apart), with the digest of the
    // row's whole content as the file has it.
    const QString bakery = "~" + StatementDigest("2024-03-01|-5.00|bakery|"),
                  coffee = "~" + StatementDigest("2024-03-01|-3.20|coffee|");
    // Both Coffee rows share content; the second in the file is numbered apart with "#2". The
    // duplicate row takes the held row's category '--uncategorized--'. The new rows' CATEGORY
    // stays NULL.
    EXPECT_EQ(staged(), QStringList({"2024-03-01|-5|Bakery|26875061" + bakery + "|0|-",
                                     "2024-03-01|-3.2|Coffee|172013650#2" + coffee + "|0|-",
                                     "2024-03-01|-3.2|Coffee|172013650" + coffee + "|1|--uncategorized--"}));
}

// Rules categorise only rows that are not duplicates. F9 is held by P1 and is left uncategorised
// although R1 would match it. Only F1 and F3 are categorised, hence 2.
TEST_F(Staging, RulesCategoriseNewRowsOnly) {
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('CAT1', 'Food', 'Coffee', 'Expenses', 0)");
    db->execute("INSERT INTO IMPORTRULES (RULEID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY) VALUES "
                "('R0', '  ', NULL, 0, 'CAT9', 'never')"); // an empty search text never matches
    // The search texts are stored with surrounding spaces. F1 "Coffee Shop" matches R1 and F2
    // "Coffee Bar" does not, so a rule hits only when its second search text is found too.
    db->execute("INSERT INTO IMPORTRULES (RULEID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY) VALUES "
                "('R1', ' Coffee ', 'Shop', 0, 'CAT1', 'old text')");
    // A non-zero AMOUNT must equal the row's amount exactly: F3 at -900 matches R2, F4 at -901
    // does not.
    db->execute("INSERT INTO IMPORTRULES (RULEID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY) VALUES "
                "('R2', 'Rent', NULL, -900, 'CAT7', 'Housing')");
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, NUM, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('P1', ?, 'F9', 'Coffee Shop', -1, '2024-01-01', 0)",
                {Acc1});
    upload("s.ofx", ofxOf({trn("20240105", "-2", "F1", "COFFEE SHOP"), trn("20240105", "-2", "F2", "COFFEE BAR"),
                           trn("20240105", "-900", "F3", "RENT"), trn("20240105", "-901", "F4", "RENT"),
                           trn("20240101", "-1", "F9", "COFFEE SHOP")})
                         .toUtf8());
    EXPECT_EQ(stage().categorised, 2);
    // F1's CATEGORY is 'Coffee', the name of CAT1 in CATEGORY, not the rule's stored 'old text'.
    // F3 keeps R2's 'Housing', as no CAT7 row exists.
    EXPECT_EQ(texts(db->rows("SELECT NUM, DUPLICATE, CATID, CATEGORY, RULEID FROM IMPORT ORDER BY NUM")),
              QStringList({"F1|0|CAT1|Coffee|R1", "F2|0|-|-|-", "F3|0|CAT7|Housing|R2", "F4|0|-|-|-", "F9|1|-|-|-"}));
}

// Rules stored by either program match alike: without regard to case (the
// desktop stores its search texts upper-cased, the staging capitalises the
// payee), AMOUNT 0 for any amount, the oldest rule first; RULEID names the hit.
TEST_F(Staging, RulesMatchWithoutCaseOldestFirst) {
    // The three rules are inserted newest first, so only the IMPORTID ordering can make ROLD,
    // whose IMPORTID sorts lowest of the two name rules, win over RNEW.
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY) VALUES "
                "('260101000000000002', 'RNEW', 'GROCER', NULL, 0, 'C2', 'Newer')");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY) VALUES "
                "('250101000000000001', 'ROLD', 'FRESH GROCER', NULL, 0, 'C1', 'Older')");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY) VALUES "
                "('240101000000000001', 'RAMT', 'water', 'BOARD', -40, 'C3', 'Water')");
    // F1 "FRESH GROCER LTD" contains both GROCER texts and takes ROLD. F2 "corner grocer" matches
    // only RNEW, regardless of case. F3 fits RAMT's texts and amount. F4 fails on -41, and F5
    // lacks BOARD.
    upload("s.ofx", ofxOf({trn("20240105", "-2", "F1", "FRESH GROCER LTD"), trn("20240105", "-7", "F2", "corner grocer"),
                           trn("20240105", "-40", "F3", "WATER BOARD"), trn("20240105", "-41", "F4", "WATER BOARD"),
                           trn("20240105", "-1", "F5", "WATER")})
                         .toUtf8());
    EXPECT_EQ(stage().categorised, 3);
    EXPECT_EQ(texts(db->rows("SELECT NUM, CATID, CATEGORY, RULEID FROM IMPORT ORDER BY NUM")),
              QStringList({"F1|C1|Older|ROLD", "F2|C2|Newer|RNEW", "F3|C3|Water|RAMT", "F4|-|-|-", "F5|-|-|-"}));
}

// The desktop's posting of staged rows.
class Posting : public Staging {
protected:
    // P1 holds NUM F9, so staged rows numbered F9 count as already in the register. R1 is a
    // one-time rule, which the posting tests expect gone after a complete posting and kept after a
    // failed one.
    void SetUp() override {
        Staging::SetUp();
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, NUM, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                    "('P1', ?, 'F9', 'Old', 10, '2024-01-01', 0)",
                    {Acc1});
        db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, ONETIMEONLY) VALUES ('r1', 'R1', 'X', 1)");
        // The categories the staged rows name: a post names only live ones.
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Misc', 'Cat', 'Expenses', 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Misc', 'Shops', 'Expenses', 0)");
    }
    // IMPORTID, NUM, PAYEE, AMOUNT, CATID, DUPLICATE.
    void stageRow(const char *id, const char *num, const char *payee, const char *amount, const char *catId, int dup) {
        // Every row gets the same date and CATEGORY text 'Cat'. An empty catId is stored as ''
        // rather than NULL, so such rows show an empty cell in texts().
        db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, NUM, PAYEE, AMOUNT, CATID, CATEGORY, DUPLICATE) "
                    "VALUES (?, ?, '2024-02-01', ?, ?, ?, ?, 'Cat', ?)",
                    {QString::fromLatin1(id), Acc1, QString::fromLatin1(num), QString::fromUtf8(payee),
                     QString::fromLatin1(amount), QString::fromLatin1(catId), dup});
    }
    // Puts a placeholder statement in Acc1's import folder and records its native path in DL_FILE
    // as the file waiting to be posted.
    QString waitingFile() {
        const QString f = importFolder() + QStringLiteral("/s.ofx");
        writeFile(f, "x");
        db->execute("UPDATE ACCOUNTS SET DL_FILE = ? WHERE ACCOUNTID = ?", {QDir::toNativeSeparators(f), Acc1});
        return f;
    }
    // Posts Acc1's staged rows into the register, passing Acc1's import folder as the folder the
    // waiting file must be in to be removed.
    TImportPostCounts post() { return PostImportedStatement(*dm, Acc1, importFolder()); }
    // The first column tells the seeded row P1 ("True") from posted rows ("False"), whose TRANS_ID
    // the posting itself assigns.
    QStringList register_() {
        return texts(db->rows("SELECT TRANS_ID = 'P1', NUM, PAYEE, AMOUNT, CATID, PAYTYPE, AUTOMATIC FROM PERSONAL "
                              "ORDER BY NUM"));
    }
};

// A row the register holds by NUM is a duplicate, never "Categorized": it is
// not posted, and it keeps the file's own payee. Rule hits write RULEID;
// other categorised rows keep theirs.
TEST_F(Posting, RuleRunCountsNumMatchesAsDuplicates) {
    // R2 matches "Corner Shop" by "SHOP" regardless of case. It is the only rule that gives a
    // category.
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, AMOUNT, CATID, CATEGORY) VALUES "
                "('r2', 'R2', 'SHOP', 0, 'C2', 'Shops')");
    stageRow("I1", "F9", "Bank text", "-5", "", 0);
    stageRow("I2", "F1", "Corner Shop", "-6", "", 0);
    stageRow("I3", "F2", "Same content", "-7", "", 1);
    stageRow("I4", "F3", "Unknown", "-8", "", 0);
    stageRow("I5", "F4", "Earlier", "-9", "C1", 0);
    const TImportRuleRunCounts c = RunImportRules(*dm, Acc1);
    // Total 5. I1 (F9 held by P1) and I3 (already 1) are the 2 duplicates. I2 by rule and I5 with
    // C1 already set are the 2 categorised. I4 is the 1 left uncategorised.
    EXPECT_EQ(QList<int>({c.total, c.notCategorised, c.duplicates, c.categorised}), QList<int>({5, 1, 2, 2}));
    // I1 becomes DUPLICATE 1 and keeps "Bank text", not P1's payee. Only I2 gets a RULEID; I5
    // keeps C1 with RULEID NULL.
    EXPECT_EQ(texts(db->rows("SELECT IMPORTID, PAYEE, DUPLICATE, CATID, RULEID FROM IMPORT ORDER BY IMPORTID")),
              QStringList({"I1|Bank text|1|-|-", "I2|Corner Shop|0|C2|R2", "I3|Same content|1||-", "I4|Unknown|0||-",
                           "I5|Earlier|0|C1|-"}));
    // Of the five rows only the two categorised non-duplicates, I2 and I5, are posted.
    EXPECT_EQ(post().saved, 2);
}

// I2 (1) and I3 (2) are already marked, I4's F9 is in the register, and I5 repeats I1's F1. That
// leaves I1 as the only row posted, giving 4 duplicates.
TEST_F(Posting, PostsNewCategorisedRowsOnceAndCountsTheRest) {
    stageRow("I1", "F1", "Shop", "-5", "C1", 0);
    stageRow("I2", "F2", "Dup", "-6", "C1", 1);
    stageRow("I3", "F3", "Reached", "-7", "C1", 2);
    stageRow("I4", "F9", "In register", "-8", "C1", 0);
    stageRow("I5", "F1", "Shop again", "-5", "C1", 0);
    const QString file = waitingFile();
    const TImportPostCounts c = post();
    EXPECT_EQ(c.message(), "1 Imported\r\n4 Duplicates not Imported\r\n0 Not categorised not Imported");
    // The posted row gets its payee, amount and category from I1, with PAYTYPE 2 and AUTOMATIC 1;
    // P1 is untouched.
    EXPECT_EQ(register_(), QStringList({"False|F1|Shop|-5|C1|2|1", "True|F9|Old|10|-|-|-"}));
    // A complete posting empties IMPORT, deletes the one-time rule, removes the waiting file and
    // updates ENDBALANCE.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORTRULES").toInt(), 0);
    // ENDBALANCE is P1's 10 plus the posted -5, which gives 5.
    EXPECT_EQ(kv::db::valueToString(db->scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {Acc1})), "5");
    EXPECT_FALSE(QFile::exists(file));
    // A second posting finds nothing to add.
    EXPECT_EQ(post().message(), "0 Imported\r\n0 Duplicates not Imported\r\n0 Not categorised not Imported");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 2);
}

// A staged row naming a category that is gone (or deleted) is not
// categorised: it is not posted, and it stays staged with the others.
TEST_F(Posting, ARowWhoseCategoryIsGoneIsNotPosted) {
    // C3 exists but is deleted, and CGONE has no CATEGORY row at all; both count as not
    // categorised.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C3', 'Misc', 'Old', 'Expenses', 1)");
    stageRow("I1", "F1", "Shop", "-5", "C1", 0);
    stageRow("I2", "F2", "Gone", "-6", "CGONE", 0);
    stageRow("I3", "F3", "Deleted", "-7", "C3", 0);
    EXPECT_EQ(post().message(), "1 Imported\r\n0 Duplicates not Imported\r\n2 Not categorised not Imported");
    EXPECT_EQ(register_(), QStringList({"False|F1|Shop|-5|C1|2|1", "True|F9|Old|10|-|-|-"}));
    // All three rows stay in IMPORT, including I1, which was posted; an incomplete posting leaves
    // the batch staged.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT").toInt(), 3);
}

// The statement file goes only when every row was categorised, and only when
// it is the waiting file of the import folder, never a file chosen elsewhere.
TEST_F(Posting, RemovesOnlyTheWaitingFileOfACompletePosting) {
    // Each case says whether the waiting file lies in the import folder and whether an
    // uncategorised row remains. Only the first case, in the folder with nothing left, expects the
    // file removed.
    const struct { bool inFolder, uncategorisedLeft, removed; } cases[] = {
        {true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto &c : cases) {
        db->execute("DELETE FROM IMPORT");
        // Clears the previous case's posted row so each case starts from P1 alone.
        db->execute("DELETE FROM PERSONAL WHERE TRANS_ID <> 'P1'"); // the last case's posting
        stageRow("I1", "", "Shop", "-5", "C1", 0);
        if (c.uncategorisedLeft) stageRow("I2", "", "Unknown", "-1", "", 0);
        QString file = waitingFile();
        // Points DL_FILE at a file outside the import folder. The placeholder written by
        // waitingFile stays in the folder but is no longer the recorded file.
        if (!c.inFolder) {
            file = folder + QStringLiteral("/Downloads/s.ofx");
            writeFile(file, "x");
            db->execute("UPDATE ACCOUNTS SET DL_FILE = ? WHERE ACCOUNTID = ?", {file, Acc1});
        }
        const TImportPostCounts n = post();
        EXPECT_EQ(n.uncategorised, c.uncategorisedLeft ? 1 : 0);
        EXPECT_EQ(QFile::exists(file), !c.removed) << c.inFolder << c.uncategorisedLeft;
        // Rows left uncategorised stay staged; the posted one is marked.
        EXPECT_EQ(texts(db->rows("SELECT IMPORTID, DUPLICATE FROM IMPORT ORDER BY IMPORTID")),
                  c.uncategorisedLeft ? QStringList({"I1|1", "I2|0"}) : QStringList());
    }
}

// A trigger refuses the second row's insert, and the test checks that the first row's insert does
// not survive either.
TEST_F(Posting, AFailingRowPostsNothing) {
    db->execute("CREATE EXCEPTION E_REFUSED 'refused'");
    // The trigger raises E_REFUSED only for PAYEE 'Boom', so I1 ("Shop") is insertable on its own.
    db->execute("CREATE TRIGGER T_REFUSE FOR PERSONAL BEFORE INSERT AS BEGIN "
                "IF (NEW.PAYEE = 'Boom') THEN EXCEPTION E_REFUSED; END");
    stageRow("I1", "F1", "Shop", "-5", "C1", 0);
    stageRow("I2", "F2", "Boom", "-6", "C1", 0);
    const QString file = waitingFile();
    EXPECT_ANY_THROW(post());
    // Only P1 remains in PERSONAL. Both staged rows, the one-time rule and the waiting file are
    // all kept as before the call.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORTRULES").toInt(), 1);
    EXPECT_TRUE(QFile::exists(file));
}

// Once rows are staged, stage() reports loaded false and reads IMPORT rather than the file. It
// still checks the register again and marks F2 with 2, as P1 was added after staging.
TEST_F(Staging, LaterViewsReadTheStagedRowsAndMarkWhatTheRegisterGained) {
    upload("s.ofx", ofxOf({trn("20240105", "-2", "F1", "A"), trn("20240106", "-3", "F2", "B")}).toUtf8());
    stage();
    // The file is not read again: even a broken one changes nothing now.
    upload("s.ofx", "<OFX><STMTTRN><TRNAMT>1</STMTTRN>");
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, NUM, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('P1', ?, 'F2', -3, '2024-01-06', 0)",
                {Acc1});
    EXPECT_FALSE(stage().loaded);
    EXPECT_EQ(staged(), QStringList({"2024-01-05|-2|A|F1|0|-", "2024-01-06|-3|B|F2|2|-"}));
}

// P1 is the one register row whose count must not change. Each case is refused with its own
// message and leaves IMPORT empty.
TEST_F(Staging, RefusedFilesChangeNothing) {
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, AMOUNT, TRANSDATE, DELETED) VALUES ('P1', ?, 1, '2024-01-01', 0)",
                {Acc1});
    // Cases, in order: a CSV; an HTML error page named .ofx; an OFX with the impossible date
    // 20240231; two statements, neither for account 1234; and a QIF amount that is not a number.
    const struct { const char *name; QByteArray data; const char *error; } cases[] = {
        {"s.csv", "Date,Payee,Amount\n2024-01-01,Shop,-1.00\n",
         "The file s.csv is neither an OFX nor a QIF statement; nothing was staged."},
        {"s.ofx", "<html><body>Service unavailable</body></html>",
         "The file s.ofx is neither an OFX nor a QIF statement; nothing was staged."},
        {"s.ofx", ofxOf({trn("20240105", "-2", "F1", "A"), trn("20240231", "-3", "F2", "B")}).toUtf8(),
         "Transaction 2 of the statement (FITID F2) has the date \"20240231\", which is not a date; nothing was staged."},
        {"s.ofx",
         (ofxOf({trn("20240105", "-2", "F1", "A")}, QStringLiteral("9999")) +
          ofxOf({trn("20240105", "-3", "F2", "B")}, QStringLiteral("8888")))
             .toUtf8(),
         "The statement file holds no statement of this account (account number 1234); it holds the accounts 9999, 8888. "
         "Nothing was staged."},
        {"s.qif", "!Type:Bank\nD1/1/2024\nT-1\n^\nD1/2/2024\nTabc\n^\n",
         "Transaction 2 of the statement (line 5) has the amount \"abc\", which is not an amount; nothing was staged."},
    };
    for (const auto &c : cases) {
        upload(QString::fromLatin1(c.name), c.data);
        EXPECT_EQ(errorOf([&] { stage(); }), QString::fromLatin1(c.error)) << c.name;
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT").toInt(), 0) << c.name;
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 1) << c.name;
        // The refused file does not wait for the account's next upload.
        EXPECT_EQ(QDir(importFolder()).entryList(QDir::Files), QStringList{}) << c.name;
    }
    // With the folder gone there is no statement to stage, which is refused with its own message.
    QDir(importFolder()).removeRecursively();
    EXPECT_EQ(errorOf([&] { stage(); }),
              QStringLiteral("There is no statement file for this account; upload an OFX or QIF statement first."));
}

TEST_F(Staging, OneAccountsStatementIsStagedWhateverNumberItCarries) {
    // The person chose the account: a statement of one account is staged and
    // the number it carries is told when it is not the account's (a masked
    // number whose digits are the account's is its own).
    db->execute("UPDATE ACCOUNTS SET ACCNO = '4111111111111111' WHERE ACCOUNTID = ?", {Acc1});
    // A credit-card statement with no BANKACCTFROM block, so the file carries no account number at
    // all.
    const QString noAccount = QStringLiteral("OFXHEADER:100\n\n<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS>"
                                             "<BANKTRANLIST>%1</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>")
                                  .arg(trn("20240105", "-2", "F1", "A"));
    const struct {
        const char *what;
        QString file;
        const char *note;
    } cases[] = {
        {"another number", ofxOf({trn("20240105", "-2", "F1", "A")}, QStringLiteral("9999")),
         "The statement file carries the account number 9999, not this account's number."},
        {"a masked card number", ofxOf({trn("20240105", "-2", "F1", "A")}, QStringLiteral("XXXXXXXXXXXX1111")), ""},
        {"a short masked number", ofxOf({trn("20240105", "-2", "F1", "A")}, QStringLiteral("XXXX1111")), ""},
        {"a masked number of other digits", ofxOf({trn("20240105", "-2", "F1", "A")}, QStringLiteral("XXXX2222")),
         "The statement file carries the account number XXXX2222, not this account's number."},
        {"the same number written otherwise", ofxOf({trn("20240105", "-2", "F1", "A")}, QStringLiteral("4111-1111-1111-1111")),
         ""},
        {"no account block", noAccount, ""},
    };
    for (const auto &c : cases) {
        // Clears the previous case's staged row so stage() reads the newly uploaded file.
        db->execute("DELETE FROM IMPORT");
        upload("s.ofx", c.file.toUtf8());
        const TStagingReport r = stage();
        EXPECT_EQ(r.staged, 1) << c.what;
        EXPECT_EQ(r.accountNote(), QString::fromUtf8(c.note)) << c.what;
        EXPECT_EQ(staged(), QStringList{"2024-01-05|-2|A|F1|0|-"}) << c.what;
    }
}

// Folder and account names from requests must be plain single names. Parent references, either
// slash, an embedded NUL and the empty string are each refused for both arguments.
TEST_F(Staging, FolderNamesFromRequestsArePlainNames) {
    for (const QString &bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(".."),
                               QStringLiteral("a") + QChar(0), QString()}) {
        EXPECT_THROW(GetImportFileName(*dm, bad, Acc1), std::invalid_argument) << bad.toStdString();
        EXPECT_THROW(GetImportFileName(*dm, QStringLiteral("Home"), bad), std::invalid_argument) << bad.toStdString();
    }
    // A valid account with no waiting statement gets an empty name, and its import folder is
    // created.
    EXPECT_EQ(GetImportFileName(*dm, QStringLiteral("Home"), Acc2), QString());
    EXPECT_TRUE(QDir(importFolder(Acc2)).exists());
}

// A 36-character account number and a 255-character FITID are kept whole in ACCOUNTS, IMPORT and
// PERSONAL.
TEST_F(Staging, WideFitidsAndAccountNumbersKeptWhole) {
    const QString uuid = QStringLiteral("99999999-9999-9999-9999-999999999999");
    db->execute("UPDATE ACCOUNTS SET ACCNO = ? WHERE ACCOUNTID = ?", {uuid, Acc1});
    const QString fitid = QString(255, u'7');
    upload("s.ofx", ofxOf({trn("20240105", "-2", qPrintable(fitid), "A")}, uuid).toUtf8());
    stage();
    saveStaged();
    EXPECT_EQ(db->scalar("SELECT NUM FROM PERSONAL WHERE ACCOUNTID = ?", {Acc1}).toString(), fitid);
    EXPECT_EQ(db->scalar("SELECT ACCNO FROM ACCOUNTS WHERE ACCOUNTID = ?", {Acc1}).toString(), uuid);
    upload("s.ofx", ofxOf({trn("20240105", "-2", qPrintable(fitid), "A")}, uuid).toUtf8());
    // The restaged 255-character FITID matches the saved register row, so nothing was cut off on
    // either side.
    EXPECT_EQ(stage().duplicates, 1);
}

// ---- the whole-QIF import -----------------------------------------------------------

namespace {

// Categories ("T" marks tax-related, "TFalse" not, NoKind has no kind) and a class come first,
// then accounts Main and Savings. The Market transaction splits into -60, -25, -15 and 0.
// Transaction 4's amount "xyz" is not a number. Each account sends a transfer to the other.
const char *WholeFile =
    "!Type:Cat\nNGarden:Tools\nDShopping\nE\nT\n^\nNWages\nI\nTFalse\n^\nNNoKind\n^\n"
    "!Type:Class\nNHome\n^\n"
    "!Account\nNMain\nTBank\nDMy bank\n^\n"
    "!Type:Bank\n"
    "D12/30'2023\nT1,500.00\nPEmployer\nLWages\n^\n"
    "D1/2'24\nT-100.00\nPMarket\nMweekly\nLGarden:Tools/Home\nSGarden:Tools\nD1/9'24\n$-60.00\nEfood\n"
    "SPets:Cat food\n$-25.00\nSGarden:Tools\n$-15.00\nSGarden:Tools\n$0\n^\n"
    "D1/3'24\nT-200\nPTransfer\nL[Savings]\n^\n"
    "D1/4'24\nTxyz\nPBroken\n^\n"
    "!Account\nNSavings\nTBank\n^\n"
    "!Type:Bank\nD1/3'24\nT200\nPTransfer\nL[Main]\n^\n";

} // namespace

TEST_F(Staging, WholeQifImportedTwiceAddsNothingTheSecondTime) {
    writeFile(folder + "/ImportAcc/final/all.qif", WholeFile);
    const QString file = folder + "/ImportAcc/final/all.qif";
    // Main is made because no account has that name. Three of its four transactions are stored,
    // and the fourth is reported as skipped.
    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", file),
              QStringLiteral("The account \"Main\" was made, as no account of this data file has that name; 3 transactions "
                             "went into it. 1 record was skipped: transaction 4 (line 48): the amount \"xyz\" is not an "
                             "amount."));
    const QString main = db->scalar("SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = 'Main'").toString();
    const QString savings = db->scalar("SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = 'Savings'").toString();
    // Savings already exists as Acc2, so its record is reused instead of a second Savings being
    // made.
    EXPECT_EQ(savings, Acc2); // an existing account gets the transactions
    // ENDBALANCE 1200 = 1500 - 100 - 200; the skipped transaction adds nothing.
    EXPECT_EQ(texts(db->rows("SELECT TYPE, BANK, BUDGETACC, ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {main})),
              QStringList({"Bank|My bank|1|1200"}));
    // NoKind gets no row. Both transfer targets get a Transfers category named by the bracketed
    // account.
    EXPECT_EQ(texts(db->rows("SELECT TYPEMAIN, TYPE, CATEGORY, DESCRIPT, TAXRELATED FROM CATEGORY "
                             "WHERE TYPE IN ('Garden', 'Wages', 'NoKind', '[Savings]', '[Main]') ORDER BY TYPE")),
              QStringList({"Expenses|Garden|Tools|Shopping|1", "Income|Wages|Wages|-|0", "Transfers|[Main]|[Main]|-|0",
                           "Transfers|[Savings]|[Savings]|-|0"}));
    // The split transaction has CATID and CATEGORY '--split--', and its "/Home" class part lands
    // in TAG.
    EXPECT_EQ(texts(db->rows("SELECT P.TRANSDATE, P.AMOUNT, P.PAYEE, P.MEMO, P.TAG, P.CATID, P.CATEGORY, "
                             "IIF(P.SPLITID IS NULL, 'no split', 'split') FROM PERSONAL P WHERE P.ACCOUNTID = ? "
                             "ORDER BY P.TRANSDATE",
                             {main})),
              QStringList({"2023-12-30|1500|Employer|-|-|" +
                               db->scalar("SELECT CATID FROM CATEGORY WHERE TYPE = 'Wages'").toString() + "|Wages|no split",
                           "2024-01-02|-100|Market|weekly|Home|--split--|--split--|split",
                           "2024-01-03|-200|Transfer|-|-|" +
                               db->scalar("SELECT CATID FROM CATEGORY WHERE TYPE = '[Savings]'").toString() +
                               "|[Savings]|no split"}));
    // The $0 split leaves no row. "Pets:Cat food" names no category of the file, so its split is
    // uncategorised and keeps that text in MEMO. Each split takes the parent's date and payee.
    EXPECT_EQ(texts(db->rows("SELECT S.TRANSDATE, S.AMOUNT, S.CATID, S.CATEGORY, S.MEMO, S.PAYEE FROM PERSONALSPLIT S "
                             "JOIN PERSONAL P ON P.TRANS_ID = S.TRANS_ID ORDER BY S.AMOUNT")),
              QStringList({"2024-01-02|-60|" + db->scalar("SELECT CATID FROM CATEGORY WHERE TYPE = 'Garden'").toString() +
                               "|Tools|food|Market",
                           "2024-01-02|-25|--uncategorized--|--uncategorized--|Pets:Cat food|Market",
                           "2024-01-02|-15|" + db->scalar("SELECT CATID FROM CATEGORY WHERE TYPE = 'Garden'").toString() +
                               "|Tools|-|Market"}));
    // Savings' one transfer of 200 sets its ENDBALANCE.
    EXPECT_EQ(db->scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?", {Acc2}).value<kv::Money>().toFixed(2),
              QStringLiteral("200.00"));

    const int personal = db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt();
    const int splits = db->scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt();
    const int categories = db->scalar("SELECT COUNT(*) FROM CATEGORY").toInt();
    const int accounts = db->scalar("SELECT COUNT(*) FROM ACCOUNTS").toInt();
    // Four transactions are found already held: three in Main and one in Savings. The counts below
    // show that no transaction, split, category or account is added twice.
    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", file),
              QStringLiteral("4 transactions were already in the register and not imported again. 1 record was skipped: "
                             "transaction 4 (line 48): the amount \"xyz\" is not an amount."));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), personal);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt(), splits);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM CATEGORY").toInt(), categories);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ACCOUNTS").toInt(), accounts);
}

TEST_F(Staging, WholeQifWithoutAnAccountRecordIsRefused) {
    const QString file = folder + "/ImportAcc/final/t.qif";
    writeFile(file, "!Type:Cat\nNZeta\nE\n^\n!Type:Bank\nD2022-09-23\nPFIRST\nT-184.8\n^\n");
    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", file),
              QStringLiteral("Error: The file has transactions before any account record (line 6), so it does not say "
                             "which account they belong to; nothing was imported."));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 0);
    // The refusal also drops the file's category Zeta, so the whole file is refused, not only its
    // transactions.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = 'Zeta'").toInt(), 0);
    // Without a QIF header the file is refused by name.
    writeFile(file, "Date,Payee\n");
    EXPECT_EQ(ImportQIFAccounts(*dm, "Home", "", file),
              QStringLiteral("Error: The file t.qif is not a QIF file; nothing was imported."));
}

TEST_F(Staging, CategoryListAddsWhatIsMissingOnce) {
    const QString file = folder + "/ImportCat/final/cats.qif";
    // The list has no closing "^" after its last record. "Auto:Fuel:Diesel" keeps everything after
    // the first colon as its category name.
    const QByteArray list = "!Type:Cat\nNAuto:Fuel\nE\n^\nNBonus\nI\n^\nNNoKind\n^\nNAuto:Fuel:Diesel\nE\n^\n"
                            "NHome:[Savings]\nE";
    const int before = db->scalar("SELECT COUNT(*) FROM CATEGORY").toInt();
    // Imported twice: each round deletes the file and returns an empty string, and the second
    // round adds nothing.
    for (int round = 0; round < 2; ++round) {
        writeFile(file, list);
        EXPECT_EQ(ImportQIFCategoryList(*dm, "Home", "", file), QString());
        EXPECT_FALSE(QFile::exists(file));
    }
    // NoKind and the bracketed entry add no row; Auto's two subcategories and Bonus make the three
    // rows added.
    EXPECT_EQ(texts(db->rows("SELECT TYPEMAIN, TYPE, CATEGORY, TAXRELATED FROM CATEGORY WHERE TYPE IN ('Auto', 'Bonus', "
                             "'NoKind', '[Savings]') ORDER BY TYPE, CATEGORY")),
              QStringList({"Expenses|Auto|Fuel|0", "Expenses|Auto|Fuel:Diesel|0", "Income|Bonus|Bonus|0"}));
    // A bracketed name is an account's transfer category, made only with its
    // account: the list's "[Savings]" is refused, the rest is added.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM CATEGORY").toInt(), before + 3);
}

// ---- the duplicate rule ------------------------------------------------------------

TEST_F(Staging, DuplicateRuleCasesOnOneAccount) {
    // CAT1 gives the name "Coffee" that each matched row must carry.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('CAT1', 'Food', 'Coffee', 'Expenses', 0)");
    const char *insert = "INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, NUM, PAYEE, AMOUNT, TRANSDATE, DELETED, CATID) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
    // All held rows and file rows share one day, so only NUM, payee, amount, account and deletion
    // decide a match.
    const QDate day(2024, 3, 1);
    auto held = [&](const char *id, const QString &acc, const QVariant &num, const char *payee, const char *amount, int deleted,
                    const QVariant &catId = {}) {
        db->execute(insert, {id, acc, num, payee, QVariant::fromValue(*kv::Money::parse(amount)), day, deleted, catId});
    };
    held("P1", Acc1, "F1", "Bank row", "-1", 0, "CAT1");
    held("P2", Acc1, "F2", "Deleted", "-2", 1);
    held("P3", Acc2, "F3", "Other account", "-3", 0);
    // A live Acc1 row with NUM "1". The expected results show that neither a FITID "1" nor its
    // content makes a file row a duplicate of it.
    held("P4", Acc1, "1", "Opening balance", "1000", 0);
    held("P5", Acc1, {}, "Coffee", "-3.2", 0, "CAT1");
    // P5 and P6 have the same normalised content, so two file rows of that content can match; P7
    // is deleted and counts for none.
    held("P6", Acc1, {}, "coffee ", "-3.2", 0, "CAT1");
    held("P7", Acc1, {}, "Deleted coffee", "-3.2", 1);
    held("P8", Acc2, {}, "Bakery", "-5", 0);

    using C = TRegisterMatchCase;
    // For each file row: how it should match, the key it should get and the category it should
    // take. Content keys are the date, the amount to two decimals and the lower-cased, trimmed
    // payee, followed by "#" and the row's number among equal contents.
    const struct {
        const char *what, *payee, *amount, *fitId;
        C how;
        const char *key, *catId;
    } rows[] = {
        {"FITID held by the account", "Anything", "9", "F1", C::SameFitID, "F1", "CAT1"},
        {"FITID of a deleted row", "Deleted", "-2", "F2", C::New, "F2", ""},
        {"FITID of another account", "Other account", "-3", "F3", C::New, "F3", ""},
        {"the opening row's NUM", "Opening balance", "1000", "1", C::New, "1", ""},
        {"content of the opening row", "Opening balance", "1000", "", C::New, "2024-03-01|1000.00|opening balance#1", ""},
        {"a FITID row of held content", "Coffee", "-3.2", "F9", C::New, "F9", ""},
        {"content, first", "COFFEE", "-3.20", "", C::SameContent, "2024-03-01|-3.20|coffee#1", "CAT1"},
        {"content, second", " Coffee", "-3.2", "", C::SameContent, "2024-03-01|-3.20|coffee#2", "CAT1"},
        {"content, one more than held", "coffee", "-3.2", "", C::New, "2024-03-01|-3.20|coffee#3", ""},
        {"content of another account", "Bakery", "-5", "", C::New, "2024-03-01|-5.00|bakery#1", ""},
    };
    QList<TStatementRowRef> file;
    for (const auto &r : rows) file << TStatementRowRef{day, *kv::Money::parse(r.amount), r.payee, r.fitId, QString()};
    // Each read uses a fresh matcher over the same file, and both must give identical results, so
    // the keys do not depend on earlier reads.
    for (int read = 1; read <= 2; ++read) { // a second read of the file: the same keys
        const QList<TRegisterMatch> matches = TRegisterMatcher(*db, Acc1).matchFile(file);
        ASSERT_EQ(matches.size(), qsizetype(std::size(rows)));
        for (qsizetype i = 0; i < matches.size(); ++i) {
            const auto &r = rows[i];
            const TRegisterMatch &m = matches.at(i);
            EXPECT_EQ(m.how, r.how) << r.what;
            EXPECT_EQ(m.key, QLatin1String(r.key)) << r.what;
            EXPECT_EQ(m.catId, QLatin1String(r.catId)) << r.what;
            if (r.how != C::New) {
                EXPECT_EQ(m.category, QStringLiteral("Coffee")) << r.what;
            }
        }
    }
    // Of the staged references, those the account's register holds: a
    // deleted row, another account's row and the opening row's "1" hold none.
    int n = 0;
    // The same six NUM values are staged under both accounts, giving IMPORTIDs I1 to I12.
    for (const QString &acc : {Acc1, Acc2})
        for (const char *num : {"F1", "F2", "F3", "1", "F9", ""})
            db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, NUM, DUPLICATE) VALUES (?, ?, ?, 0)",
                        {QStringLiteral("I%1").arg(++n), acc, num});
    // For Acc1, F2 is deleted, F3 belongs to Acc2, "1" is the opening row's number, and F9 and ""
    // are not held; only F1 remains. For Acc2 only F3 is held.
    EXPECT_EQ(StagedFitIDsInRegister(*db, Acc1), QSet<QString>({"F1"}));
    EXPECT_EQ(StagedFitIDsInRegister(*db, Acc2), QSet<QString>({"F3"}));
}

// ---- the layout upgrade -----------------------------------------------------------

TEST(StatementColumns, UpgradeWidensFitidAndAccountNumberColumns) {
    // Builds a template database with its stamp and an old profile whose NUM, FITID and ACCNO
    // columns are narrow. CheckProfileVersion then upgrades it.
    kv::test::TempRoot root;
    const QString templ = GetAppPath(QStringLiteral("Data"));
    kv::test::makeDatabase(templ + "/DATA.FDB", {QStringLiteral("data"), QStringLiteral("data-seed")});
    kv::db::writeTemplateStamp(templ);
    const QString folder = GetAddrBooksPath() + QStringLiteral("Old");
    // NUM is VARCHAR(32), FITID VARCHAR(18) and ACCNO VARCHAR(30), each old row filling its column
    // to the limit.
    kv::test::makeDatabaseWith(folder + "/DATA.FDB", QStringLiteral(
        "CREATE TABLE PERSONAL (TRANS_ID VARCHAR(18), NUM VARCHAR(32), FITID VARCHAR(18));\n"
        "CREATE TABLE IMPORT (IMPORTID VARCHAR(18), NUM VARCHAR(32));\n"
        "CREATE TABLE ACCOUNTS (ACCOUNTID VARCHAR(18), ACCNO VARCHAR(30));\n"
        "INSERT INTO PERSONAL VALUES ('T1', '12345678901234567890123456789012', 'F1');\n"
        "INSERT INTO IMPORT VALUES ('I1', 'N1');\n"
        "INSERT INTO ACCOUNTS VALUES ('A1', '123456789012345678901234567890');\n"));
    kv::db::writeVersionStamp(folder, QStringLiteral("3.2.1.0"));
    ASSERT_TRUE(CheckProfileVersion(folder));
    auto db = kv::test::connectTo(folder + "/DATA.FDB");
    // The 32-character NUM written before the upgrade survives it intact.
    EXPECT_EQ(db->scalar("SELECT NUM FROM PERSONAL WHERE TRANS_ID = 'T1'").toString(),
              QStringLiteral("12345678901234567890123456789012"));
    const QString wide(255, u'x');
    db->execute("UPDATE PERSONAL SET NUM = ?, FITID = ?", {wide, wide});
    db->execute("UPDATE IMPORT SET NUM = ?", {wide});
    // After the upgrade NUM and FITID take 255 characters and ACCNO takes 64.
    db->execute("UPDATE ACCOUNTS SET ACCNO = ?", {QString(64, u'9')});
    EXPECT_EQ(db->scalar("SELECT NUM FROM IMPORT").toString(), wide);
    EXPECT_EQ(db->scalar("SELECT FITID FROM PERSONAL").toString(), wide);
    // A 65-character ACCNO is refused, so 64 is the column's exact width.
    EXPECT_THROW(db->execute("UPDATE ACCOUNTS SET ACCNO = ?", {QString(65, u'9')}), kv::db::DbError);
}

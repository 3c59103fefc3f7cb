// The statement-import pages on a small data file whose IMPORT rows are
// filled the way the staging writes them: the table against golden files, its
// views and bulk assignment, the one-row page, saving (one transaction) and
// discarding, the upload folders and the small page pieces.
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/FuncsWeb.h"
#include "Statement.h"
#include "WebFixture.h"
#include "interface/uImportPages.h"
#include "finance/StatementMatch.h"
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <barrier>
#include <mutex>
#include <thread>
#include <functional>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::Money;
using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;
using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

const QChar E(0xFF);
// Turns a decimal literal such as "-45.5" into Money. The parse result is dereferenced without a
// check, so callers pass only literals that parse.
Money m(const char *t) { return *Money::parse(QString::fromLatin1(t)); }

// Categories with 18-character CATIDs, as the data module makes them.
const QString Food = QStringLiteral("240101000000000001");
// The three CATIDs differ only in their last digit. BulkAssignmentByIdOrSearchText uses a fourth
// one ending in 99 to name a category that does not exist.
const QString Rent = QStringLiteral("240101000000000002");
const QString Salary = QStringLiteral("240101000000000003");

// One IMPORT row as stage() writes it. An empty date or catId becomes NULL in the table. The
// duplicate field goes straight into the DUPLICATE column, and the fixtures use only 0 and 1.
// Every row belongs to account A1 unless a test names another.
struct Staged {
    const char *id, *date, *payee, *amount, *catId, *category, *ruleId;
    int duplicate;
    const char *num = "";
    const char *account = "A1";
};

// Builds the register the staged rows are checked against: three categories, accounts A1 and A2,
// and one PERSONAL row in each. The PERSONAL rows' NUMs (F-OLD in A1, F-OTHER in A2) decide which
// staged references count as already saved.
void fillShop(kv::db::Connection &c) {
    // Inserts one live category (DELETED 0). The id is bound as given, and the three texts are
    // bound as strings.
    auto cat = [&](const QString &id, const char *type, const char *name, const char *typeMain) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, 0)",
                  {id, QString::fromUtf8(type), QString::fromUtf8(name), typeMain});
    };
    // TYPE keeps its trailing space. The bulk-assignment cases still expect "Groceries <&> : Food
    // (Expenses)", written without the space, to find this category. The "<&>" in the name checks
    // escaping in the pages.
    cat(Food, "Food ", "Groceries <&>", "Expenses");
    cat(Rent, "Housing", "Rent", "Expenses");
    cat(Salary, "Salary", "Salary", "Income");
    // The "<1>" in A1's name comes back escaped as "Checking &lt;1&gt;" in the last field of the
    // table reply.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Checking <1>', 'Checking', 0, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A2', 'Savings', 'Savings', 0, 0)");
    // p1 adds 100 to A1's register. Its NUM F-OLD makes a staged A1 row with that reference, such
    // as i8, count as already saved. The 100 also shows in the saved end balance: 100 - 45.5 +
    // 2000 - 5 = 2049.5.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, NUM, AMOUNT, TRANSDATE, DELETED) VALUES "
              "('A1', 'p1', 'F-OLD', 100, DATE '2024-02-01', 0)");
    // p2 holds F-OTHER in A2 only. A1 rows with that reference must still count as new, because a
    // match is looked for only in the same account.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, NUM, AMOUNT, TRANSDATE, DELETED) VALUES "
              "('A2', 'p2', 'F-OTHER', 5, DATE '2024-02-01', 0)");
}

// Writes a staged row in the layout the staging uses. MEMO is "memo " plus the id, which the
// saving test reads back. TAG is always empty. The date is stored at midnight, and an empty date
// string leaves MDATE NULL, which is how AFailedSaveChangesNothing builds a row that cannot be
// saved.
void stage(kv::db::Connection &c, const Staged &s) {
    c.execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, NUM, AMOUNT, CATID, CATEGORY, RULEID, DUPLICATE) "
              "VALUES (?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?)",
              {s.id, s.account, *s.date ? QVariant(QDateTime(QDate::fromString(s.date, Qt::ISODate), QTime(0, 0))) : QVariant(),
               QString::fromUtf8(s.payee), QStringLiteral("memo ") + s.id, s.num, QVariant::fromValue(m(s.amount)),
               *s.catId ? QVariant(QString::fromLatin1(s.catId)) : QVariant(), QString::fromUtf8(s.category), s.ruleId,
               s.duplicate});
}

// A1's statement: a rule-categorised row, a categorised one, two without a
// category and a duplicate; one row of A2.
void stageStatement(kv::db::Connection &c) {
    // Staged holds raw const char pointers, so the Latin-1 bytes of the CATIDs are kept in locals.
    // This keeps them alive for the whole loop.
    const QByteArray food = Food.toLatin1(), rent = Rent.toLatin1(), salary = Salary.toLatin1();
    // The dates do not follow IMPORTID order, so the date, description and amount views give three
    // different orders. i4 is staged as a duplicate with A1's register reference F-OLD, and i9
    // belongs to A2, so A1's pages must never show or count it.
    for (const Staged &s : {Staged{"i1", "2024-03-05", "Market", "-45.5", food, "Groceries <&>", "R1", 0, "F1"},
                            Staged{"i2", "2024-03-01", "Employer | Inc", "2000", salary, "Salary", "", 0, "F2"},
                            Staged{"i3", "2024-03-03", "Coffee <Shop>", "-3.20", "", "", "", 0, "F3"},
                            Staged{"i4", "2024-03-02", "Landlord", "-900", rent, "Rent", "", 1, "F-OLD"},
                            Staged{"i5", "2024-03-04", "Unknown", "0", "", "", "", 0, "F5"},
                            Staged{"i9", "2024-03-04", "Elsewhere", "7", "", "", "", 0, "F9", "A2"}})
        stage(c, s);
}

// The payees of the table's rows, in order.
QStringList payeesOf(const QString &table) {
    // Collects the payee cells of the table, in page order.
    QStringList out;
    // Matches the row's first cell, whose markup ends in "height=30>", and captures the text of
    // the cell after it as the payee. The pattern is static, so it is compiled once for all calls.
    static const QRegularExpression cell(QStringLiteral("height=30>[^<]*</td><td[^>]*>([^<]*)</td>"));
    // globalMatch walks the matches left to right, so the returned order is the rows' order on the
    // page.
    for (auto it = cell.globalMatch(table); it.hasNext();) out << it.next().captured(1);
    return out;
}

// The files under the data root but the databases.
QMap<QString, QString> filesOf(WebRoot &web) {
    // The snapshot maps each file under the data root to its state. The database files are dropped
    // because every write changes them; what is left is only the upload folders.
    QMap<QString, QString> m = web.snapshot();
    // erase() returns the iterator after the removed entry, so the loop advances only when it
    // keeps an entry.
    for (auto it = m.begin(); it != m.end();) it = it.key().endsWith(".FDB", Qt::CaseInsensitive) ? m.erase(it) : std::next(it);
    return m;
}

} // namespace

// Each test gets a fresh web root with the data file Shop built by fillShop and stageStatement,
// plus its own connection for reading and writing the tables directly.
class ImportPages : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the clock so saved rows carry MODIFIED "2024-03-15 12:00:00", as the saving test
        // expects. TearDown resets the clock so later tests see real time.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        // This connection is separate from the ones the pages open. The tests read what the pages
        // wrote through it, and prepare rows through it between calls.
        db = web.dataFile(QStringLiteral("Shop"));
        fillShop(*db);
        stageStatement(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    // ImportTablePage inside a frame on Shop.
    QString table(const QString &view, const QString &show, const QString &frm = {}, const QString &account = "A1") {
        // Renders the page through RunFramed on Shop. The reply is one string split on "|": the
        // page's HTML first, then the counts and the account name, as TableMatchesTheGoldenPages
        // reads them.
        TBudget b;
        return b.RunFramed(QString(), QStringLiteral("Shop"), false,
                           [&](TDM &dm) { return ImportTablePage(dm, view, account, frm, show); });
    }
    // A snapshot of every staged row in IMPORTID order. Tests compare it before and after a call
    // to prove the call wrote nothing to IMPORT.
    QStringList imports() {
        return rowsOf(*db, "SELECT IMPORTID, ACCOUNTID, CATID, CATEGORY, RULEID, DUPLICATE FROM IMPORT ORDER BY IMPORTID");
    }
    // The upload folder of A1's statement files under the data root. Saving and discarding look
    // here for the file they remove.
    QString statementFolder() { return GetAddrBooksPath() + QStringLiteral("Shop/ImportFiles/A1/final"); }
    // Writes a minimal OFX file. Its name comes back as the file field of the save reply,
    // "bank.ofx" by default. The ASSERT only ends this helper, not the calling test.
    void putStatement(const char *name = "bank.ofx") {
        QDir().mkpath(statementFolder());
        QFile f(statementFolder() + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<OFX></OFX>");
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(ImportPages, TableMatchesTheGoldenPages) {
    const QStringList byDate = table(QString(), QStringLiteral("all")).split(u'|');
    // Five fields: HTML, rows, uncategorised, categorised, account name.
    ASSERT_EQ(byDate.size(), 5);
    EXPECT_EQ(byDate[0], goldenText("import-table-date-all.html", byDate[0]));
    // Rows, uncategorised, categorised and the account's name (escaped):
    // rows of A2 never count.
    EXPECT_EQ(byDate.mid(1), (QStringList{"5", "2", "3", "Checking &lt;1&gt;"}));

    // The same reply shape for the category view restricted to active rows. Only its HTML is
    // checked against a golden file.
    const QStringList byCategory = table(QStringLiteral("category"), QStringLiteral("active")).split(u'|');
    ASSERT_EQ(byCategory.size(), 5);
    EXPECT_EQ(byCategory[0], goldenText("import-table-category-active.html", byCategory[0]));
}

// Each case gives a view and a show filter and lists the payees it expects, escaped as the page
// writes them.
TEST_F(ImportPages, ViewsSelectAndOrderTheRows) {
    const struct {
        const char *view, *show;
        QStringList payees;
    } cases[] = {
        // Duplicates (i4) leave the active and uncategorised views.
        {"amount", "uncat", {"Coffee &lt;Shop&gt;", "Unknown"}},
        {"description", "active", {"Coffee &lt;Shop&gt;", "Employer &#124; Inc", "Market", "Unknown"}},
        {"", "all", {"Employer &#124; Inc", "Landlord", "Coffee &lt;Shop&gt;", "Unknown", "Market"}},
        {"amount", "anything", {"Landlord", "Market", "Coffee &lt;Shop&gt;", "Unknown", "Employer &#124; Inc"}},
    };
    // section(0, 0) keeps only the HTML field of the reply.
    for (const auto &c : cases)
        EXPECT_EQ(payeesOf(table(c.view, c.show).section(u'|', 0, 0)), c.payees) << c.view << " " << c.show;
}

TEST_F(ImportPages, ViewsWriteNothing) {
    // A row whose bank reference is in another account's register is no
    // duplicate, and looking at the table never marks one.
    stage(*db, Staged{"i6", "2024-03-06", "Transfer", "-5", "", "", "", 0, "F-OTHER"});
    const QStringList before = imports();
    // Renders each show filter in the category view. The reply is thrown away; only the effect on
    // IMPORT is checked.
    for (const char *show : {"all", "active", "uncat"}) table(QStringLiteral("category"), show);
    EXPECT_EQ(imports(), before);
    // i6 still appears in the active view, and only once, so nothing marked it a duplicate while
    // it was shown.
    EXPECT_EQ(payeesOf(table(QString(), QStringLiteral("active")).section(u'|', 0, 0)).count("Transfer"), 1);
}

// Bulk assignment rides on the table request: "del" lists the rows, and either a CATID
// ("chosen-select") or the text "CATEGORY : TYPE (TYPEMAIN)" ("searchField") names the category.
TEST_F(ImportPages, BulkAssignmentByIdOrSearchText) {
    // The list mixes ", " and "," as separators, and " i5" with its leading space is still
    // expected to change.
    const QString ids = QStringLiteral("del=i3, i5,i9");
    const struct {
        QString frm;
        bool changes;
    } cases[] = {
        {vars({ids, "chosen-select=" + Food}), true},
        {vars({ids, "searchField=Groceries <&> : Food (Expenses)"}), true},
        // searchField wins over the select.
        {vars({ids, "searchField=Groceries <&> : Food (Expenses)", "chosen-select=" + Rent}), true},
        {vars({ids, "searchField=Groceries <&> : Food (Income)"}), false},
        {vars({ids, "chosen-select=240101000000000099"}), false},
    };
    for (const auto &c : cases) {
        // Resets the three rows before each case, so each case starts from the same uncategorised
        // state and an earlier success cannot hide a later failure.
        db->execute("UPDATE IMPORT SET CATID = NULL, CATEGORY = '' WHERE IMPORTID IN ('i3', 'i5', 'i9')");
        // Passing the form with the page request performs the assignment as a side effect of
        // rendering the table.
        table(QString(), QStringLiteral("all"), c.frm);
        // Only A1's listed rows change; A2's i9 never does through A1's page.
        const QStringList want =
            c.changes ? QStringList{"i3|" + Food + "|Groceries <&>", "i5|" + Food + "|Groceries <&>", "i9|<null>|"}
                      : QStringList{"i3|<null>|", "i5|<null>|", "i9|<null>|"};
        // rowsOf writes NULL as "<null>". i9 keeps NULL in every case, because A1's page leaves
        // A2's rows alone even when their ids are listed.
        EXPECT_EQ(rowsOf(*db, "SELECT IMPORTID, CATID, CATEGORY FROM IMPORT WHERE IMPORTID IN ('i3','i5','i9') ORDER BY 1"), want)
            << c.frm.toStdString();
    }
}

TEST_F(ImportPages, ApplyChosenCategoryMatchesTheSearchText) {
    TBudget b;
    // Calls ApplyChosenCategory directly for A1. The reply is "success" or a text starting "Error:
    // ".
    auto apply = [&](const QString &frm) {
        return b.RunFramed(QString(), QStringLiteral("Shop"), false,
                           [&](TDM &dm) { return ApplyChosenCategory(dm, QStringLiteral("A1"), frm); });
    };
    // The search text names the category by its texts, not by its CATID.
    EXPECT_EQ(apply(vars({"del=i3, i5", "searchField=Rent : Housing (Expenses)"})), "success");
    EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM IMPORT WHERE IMPORTID IN ('i3', 'i5')"), (QStringList{Rent, Rent}));
    // A text that names no category changes nothing and says so.
    EXPECT_TRUE(apply(vars({"del=i3", "searchField=Nothing : Here (Expenses)"})).startsWith("Error: "));
    // i3 still holds Rent from the first call, so the failed lookup left it untouched.
    EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM IMPORT WHERE IMPORTID = 'i3'"), QStringList{Rent});
    // Another account's rows stay as they are.
    EXPECT_EQ(apply(vars({"del=i9", "chosen-select=" + Food})), "success");
    EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM IMPORT WHERE IMPORTID = 'i9'"), QStringList{"<null>"});
}

TEST_F(ImportPages, OneRowToCategorise) {
    // PadGetUnassignedTable answers with 11 "|"-separated fields for one row: the HTML, the row's
    // details, the table's counts and the category select.
    TBudget b;
    // "undefined": the account's first uncategorised row.
    QStringList f = b.PadGetUnassignedTable("Shop", "undefined", "A1").split(u'|');
    ASSERT_EQ(f.size(), 11);
    EXPECT_EQ(f[0], goldenText("import-unassigned.html", f[0]));
    // -3.20 is shown as "-3.2". "5", "2" and "3" are the same row, uncategorised and categorised
    // counts the table gives. They turn into 5, 0, 5 below once every row has a category.
    EXPECT_EQ(f.mid(1, 9), (QStringList{"Coffee &lt;Shop&gt;", "", "-3.2", "i3", "5", "2", "3", "", "Coffee &lt;Shop&gt;"}));
    EXPECT_TRUE(f[10].startsWith("<select")) << f[10].toStdString();

    // A named row, categorised: its category is selected.
    f = b.PadGetUnassignedTable("Shop", "i1", "A1").split(u'|');
    // An explicit IMPORTID is shown even though i1 already has a category.
    EXPECT_EQ(f[4], "i1");
    // The option for i1's CATID carries the selected attribute, with exactly two spaces before it.
    EXPECT_TRUE(f[10].contains("value=\"" + Food + "\"  selected")) << f[10].toStdString();
    // Another account's row is never shown through A1.
    EXPECT_EQ(b.PadGetUnassignedTable("Shop", "i9", "A1").split(u'|')[4], "");
    // A "|" in a category's name never adds a field.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('cp', 'A|B', 'C|D', 'Expenses', 0)");
    f = b.PadGetUnassignedTable("Shop", "undefined", "A1").split(u'|');
    ASSERT_EQ(f.size(), 11);
    EXPECT_TRUE(f[10].contains("C&#124;D : A&#124;B")) << f[10].toStdString();
    // Removes the extra category so the remaining checks see the fixture's categories only.
    db->execute("DELETE FROM CATEGORY WHERE CATID = 'cp'");

    // Everything categorised: the alert, and no row.
    db->execute("UPDATE IMPORT SET CATID = ? WHERE ACCOUNTID = 'A1'", {Food});
    // An empty IMPORTID asks for the next uncategorised row, and there is none.
    f = b.PadGetUnassignedTable("Shop", "", "A1").split(u'|');
    EXPECT_EQ(f[4], "");
    // Fields 5 to 8: five rows, none uncategorised, five categorised, then the alert that replaces
    // the row.
    EXPECT_EQ(f.mid(5, 4), (QStringList{"5", "0", "5",
                                        "<div class=\"alert alert-danger\" role=\"alert\">All transactions are categorized - "
                                        "Press <b>Back to preview transactions</div>"}));
}

TEST_F(ImportPages, SavingMovesTheNewRowsInOneGo) {
    // Puts bank.ofx in A1's upload folder so the save reply can name the file.
    putStatement();
    // R1 is a one-time rule (ONETIMEONLY 1) and R2 is not. The save is expected to drop only R1.
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, ONETIMEONLY) VALUES ('r1', 'R1', 'x', 1)");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, ONETIMEONLY) VALUES ('r2', 'R2', 'y', 0)");
    // A row whose reference another account's register holds is new here;
    // a reference met twice in one statement is saved once.
    stage(*db, Staged{"i6", "2024-03-06", "Transfer", "-5", Rent.toLatin1(), "Rent", "", 0, "F-OTHER"});
    stage(*db, Staged{"i7", "2024-03-06", "Transfer again", "-5", Rent.toLatin1(), "Rent", "", 0, "F-OTHER"});
    stage(*db, Staged{"i8", "2024-03-07", "Old one", "-1", Rent.toLatin1(), "Rent", "", 0, "F-OLD"});

    TBudget b;
    // rows|file|saved|duplicates|uncategorised: i3 and i5 lack a category,
    // i4 was staged as a duplicate, i7 repeats i6, i8 is in the register.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", "A1"), "8|bank.ofx|3|3|2");
    // Saved rows keep the staged NUM, date, payee, memo, category and amount. They get the fixed
    // clock as MODIFIED, and 18-character TRANS_ID and FITID values.
    EXPECT_EQ(rowsOf(*db, "SELECT NUM, TRANSDATE, PAYEE, MEMO, CATID, CATEGORY, AMOUNT, AUTOMATIC, PAYTYPE, DIRTY, DELETED, "
                          "MODIFIED, CHAR_LENGTH(TRANS_ID), CHAR_LENGTH(FITID) FROM PERSONAL WHERE TRANS_ID NOT IN ('p1', 'p2') "
                          "ORDER BY NUM"),
              (QStringList{"F-OTHER|2024-03-06|Transfer|memo i6|" + Rent + "|Rent|-5|1|1|1|0|2024-03-15 12:00:00|18|18",
                           "F1|2024-03-05|Market|memo i1|" + Food + "|Groceries <&>|-45.5|1|1|1|0|2024-03-15 12:00:00|18|18",
                           "F2|2024-03-01|Employer | Inc|memo i2|" + Salary + "|Salary|2000|1|1|1|0|2024-03-15 12:00:00|18|18"}));
    // The end balance is the whole register of A1: p1's 100, plus -45.5, 2000 and -5, gives
    // 2049.5.
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"), QStringList{"2049.5"});
    // One-time rules go; the staged rows and the file stay while rows lack a
    // category, the saved ones marked so that they are never saved again.
    EXPECT_EQ(rowsOf(*db, "SELECT RULEID FROM IMPORTRULES"), QStringList{"R2"});
    // Saved rows now carry DUPLICATE 1, so a second save skips them. i7 and i8 stay at 0, yet they
    // are still counted as duplicates.
    EXPECT_EQ(rowsOf(*db, "SELECT IMPORTID, DUPLICATE FROM IMPORT WHERE ACCOUNTID = 'A1' ORDER BY 1"),
              (QStringList{"i1|1", "i2|1", "i3|0", "i4|1", "i5|0", "i6|1", "i7|0", "i8|0"}));
    EXPECT_TRUE(QFileInfo::exists(statementFolder() + "/bank.ofx"));

    // Once every row has a category the rest is saved, and the staged rows
    // and the statement go.
    db->execute("UPDATE IMPORT SET CATID = ?, CATEGORY = 'Rent' WHERE IMPORTID IN ('i3', 'i5')", {Rent});
    // Saved: i3 and i5. Duplicates: i1, i2, i4 and i6 by their flag, plus i7 and i8 again, making
    // 6. In this call the file field is empty, and the file is removed.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", "A1"), "8||2|6|0");
    // p1 plus the three rows of the first save and the two of the second.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1'"), QStringList{"6"});
    // Only A2's i9 stays staged; all of A1's rows go once the save completes.
    EXPECT_EQ(rowsOf(*db, "SELECT IMPORTID FROM IMPORT"), QStringList{"i9"});
    EXPECT_FALSE(QFileInfo::exists(statementFolder() + "/bank.ofx"));
    // The balance drops by i3's 3.20 (i5 is 0): 2049.5 - 3.20 = 2046.3.
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"), QStringList{"2046.3"});
}

TEST_F(ImportPages, SavingPreparesItsStatementsOnceWhateverTheRows) {
    // Each call on an attachment of its own, so each prepares what it runs.
    kv::db::Connection::setPooling(false);
    // Empties IMPORT so only the rows staged by prepares() are saved.
    db->execute("DELETE FROM IMPORT");
    const QByteArray rent = Rent.toLatin1();
    TBudget b;
    auto prepares = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            // The id, such as "n3-0", is both IMPORTID and NUM. It is unique across both runs, so
            // no row is taken for a duplicate.
            const QByteArray id = QStringLiteral("n%1-%2").arg(rows).arg(i).toLatin1();
            stage(*db, Staged{id.constData(), "2024-03-06", "Payee", "-1", rent.constData(), "Rent", "", 0, id.constData()});
        }
        const long long before = kv::db::Statement::preparesDone();
        // Field 2 of the reply is the saved count, which must equal the number staged.
        EXPECT_EQ(b.PadSaveImportTransactions("Shop", "A1").section(u'|', 2, 2), QString::number(rows));
        // The difference of the counter across the save is the number of prepares that save made.
        return kv::db::Statement::preparesDone() - before;
    };
    const long long few = prepares(3);
    // 200 rows cost exactly as many prepares as 3, so statements are prepared once per save, not
    // once per row.
    EXPECT_EQ(prepares(200), few);
    // p1, then 3 rows, then 200 rows: 204 in A1's register.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1'"), QStringList{"204"});
}

TEST_F(ImportPages, AFailedSaveChangesNothing) {
    putStatement();
    // Gives every NULL CATID a category (A2's i9 too), so uncategorised rows cannot stop the save
    // before it writes.
    db->execute("UPDATE IMPORT SET CATID = ? WHERE CATID IS NULL", {Rent});
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, ONETIMEONLY) VALUES ('r1', 'R1', 'x', 1)");
    // The last row in IMPORTID order cannot be saved: the rows before it
    // were already written when it fails.
    stage(*db, Staged{"iz", "", "No date", "-1", Rent.toLatin1(), "Rent", "", 0, "FZ"});
    const QStringList importBefore = imports();
    const QStringList personalBefore = rowsOf(*db, "SELECT TRANS_ID, AMOUNT FROM PERSONAL ORDER BY 1");
    // Database files are left out of the snapshot because the attempted writes change them; upload
    // files must not change.
    const auto filesBefore = filesOf(web);

    TBudget b;
    try {
        // The call must throw. Reaching the next line means the save went through.
        b.PadSaveImportTransactions("Shop", "A1");
        ADD_FAILURE() << "the save went through";
    } catch (const EBudgetError &e) {
        // The error names the failing row by its IMPORTID.
        EXPECT_TRUE(e.message().contains("iz")) << e.message().toStdString();
    }
    // Each check below shows the whole save was rolled back: staged rows, register, one-time rule,
    // end balance and the statement file.
    EXPECT_EQ(imports(), importBefore);
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, AMOUNT FROM PERSONAL ORDER BY 1"), personalBefore);
    EXPECT_EQ(rowsOf(*db, "SELECT RULEID FROM IMPORTRULES"), QStringList{"R1"});
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"), QStringList{"0"});
    EXPECT_EQ(filesOf(web), filesBefore);
}

TEST_F(ImportPages, CallsThatFailClearly) {
    TBudget b;
    // Each case pairs a call with a phrase its EBudgetError message must contain.
    const struct {
        std::function<QString()> call;
        const char *says;
    } cases[] = {
        {[&] { return b.PadSaveImportTransactions("Shop", "NOPE"); }, "no account"},
        {[&] { return b.PadSaveImportTransactions("Shop", "../A1"); }, "must not hold"},
        {[&] { return b.PadDiscardImportTransactions("Shop", "A1/.."); }, "must not hold"},
        {[&] { return b.PadGetImportCategories("Shop", "", ""); }, "No QIF category list has been uploaded"},
        {[&] { return b.PadGetImportAccounts("Shop", "", ""); }, "No QIF file has been uploaded"},
    };
    // Taken before the calls, to show none of them changed IMPORT.
    const QStringList before = imports();
    for (const auto &c : cases) {
        try {
            c.call();
            // Reached only if the call returned instead of throwing.
            ADD_FAILURE() << c.says;
        } catch (const EBudgetError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
        }
    }
    EXPECT_EQ(imports(), before);
}

TEST_F(ImportPages, DiscardingEmptiesTheAccountsImport) {
    putStatement();
    // A subfolder in the upload folder, which discarding must leave in place.
    QDir().mkpath(statementFolder() + "/keep");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, ONETIMEONLY) VALUES ('r1', 'R1', 'x', 1)");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, ONETIMEONLY) VALUES ('r2', 'R2', 'y', 0)");
    TBudget b;
    // Nothing saved, no file named and all counts zero.
    EXPECT_EQ(b.PadDiscardImportTransactions("Shop", "A1"), "0||0|0|0");
    // A1's staged rows go, and A2's i9 stays.
    EXPECT_EQ(rowsOf(*db, "SELECT IMPORTID FROM IMPORT"), QStringList{"i9"});
    // The one-time rule goes with the discarded import, as it does on a full save.
    EXPECT_EQ(rowsOf(*db, "SELECT RULEID FROM IMPORTRULES"), QStringList{"R2"});
    // bank.ofx is removed and the subfolder kept.
    EXPECT_EQ(QDir(statementFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
    // The register still holds only p1 and p2.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL"), QStringList{"2"});
}

TEST_F(ImportPages, UploadFolders) {
    TBudget b;
    const QString root = GetAddrBooksPath();
    // With an empty sub folder the answer is the data file's own final folder, and that folder is
    // created.
    EXPECT_EQ(b.GetFilesPath("Shop", "", "1", "0", ""), root + "Shop/final");
    EXPECT_TRUE(QFileInfo(root + "Shop/final").isDir());
    // "importfiles" in lower case still resolves to the ImportFiles folder of account A1.
    EXPECT_EQ(b.GetFilesPath("Shop", "A1", "1", "0", "importfiles"), root + "Shop/ImportFiles/A1/final");
    // With the fourth argument "1" the call returns a file, not a folder. Nothing has been
    // uploaded yet, so the answer is empty.
    EXPECT_EQ(b.GetFilesPath("Shop", "", "1", "1", "ImportCat"), "");

    // Three files: only the newest stays, and it is the answer.
    const QString cat = root + "Shop/ImportCat/final/";
    // Three QIF files, one with an upper-case extension, written 20 ms apart so their modification
    // times are in order.
    for (const char *name : {"a.qif", "b.QIF", "c.qif"}) {
        QFile f(cat + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("!Type:Cat\n");
        f.close();
        QThread::msleep(20);
    }
    // A file without the QIF extension, which the cleanup must leave alone.
    QFile ignored(cat + "notes.txt");
    ASSERT_TRUE(ignored.open(QIODevice::WriteOnly));
    ignored.close();
    // The newest file, c.qif, is the answer.
    EXPECT_EQ(b.GetFilesPath("Shop", "", "1", "1", "ImportCat"), cat + "c.qif");
    // a.qif and b.QIF are deleted, so the extension is matched regardless of case; notes.txt is
    // kept.
    EXPECT_EQ(QDir(cat).entryList(QDir::Files, QDir::Name), (QStringList{"c.qif", "notes.txt"}));
}

TEST_F(ImportPages, UploadFoldersRefuseUnsafeParts) {
    const struct {
        QString dataFile, account, subDir;
    } cases[] = {
        {"..", "", "ImportCat"},
        {"Shop/..", "", "ImportCat"},
        {"Shop", "../A1", "ImportFiles"},
        {"Shop", "A1\\..", "ImportFiles"},
        {"Shop", QStringLiteral("A1") + QChar(0) + "x", "ImportFiles"},
        {"Shop", "", "../ImportCat"},
        {"Shop", "", "Temp"},
        {"Nobody", "", "ImportCat"},
    };
    TBudget b;
    // The whole tree is snapshotted, so any folder created before a refusal would show up.
    const auto before = web.snapshot();
    for (const auto &c : cases)
        EXPECT_THROW(b.GetFilesPath(c.dataFile, c.account, "1", "0", c.subDir), EBudgetError) << c.subDir.toStdString();
    EXPECT_EQ(web.snapshot(), before);
}

TEST_F(ImportPages, SmallRoutines) {
    const struct {
        QString text;
        int width;
        QString fit;
    } cases[] = {
        {"abcdef", 16, "abcd"},
        {"abc", 400, "abc"},
        {"abc", 3, ""},
        {QStringLiteral("a") + QString::fromUtf8("\U0001F600") + "b", 8, "a"}, // a surrogate pair stays whole
        {QStringLiteral("a") + QString::fromUtf8("\U0001F600") + "b", 12, QStringLiteral("a") + QString::fromUtf8("\U0001F600")},
    };
    for (const auto &c : cases) EXPECT_EQ(FitWidth(c.text, c.width), c.fit) << c.width;

    // A throwaway folder for DeleteFolderFiles.
    const QString folder = web.root.file("del");
    QDir().mkpath(folder + "/sub");
    for (const char *n : {"a.ofx", ".hidden", "sub/inner.ofx"}) {
        QFile f(folder + u'/' + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Read-only files, one of them hidden, must still be deleted.
        f.setPermissions(QFileDevice::ReadOwner);
    }
    // The path ends in a backslash, which the call must accept.
    DeleteFolderFiles(folder + "\\");
    // Every file goes, including the hidden one; the subfolder stays.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
    // Files inside subfolders are not touched.
    EXPECT_TRUE(QFileInfo::exists(folder + "/sub/inner.ofx"));
    // A missing folder and a blank path must return without throwing.
    DeleteFolderFiles(web.root.file("missing"));
    DeleteFolderFiles("  ");
}

TEST_F(ImportPages, PagePieces) {
    TBudget b;
    // The field list of the import page, compared with its golden file.
    EXPECT_EQ(b.GetImportFields("Shop"), goldenText("import-fields.html", b.GetImportFields("Shop")));
    // An empty account id gives no select.
    EXPECT_EQ(b.GetImportAccounts("Shop", ""), "");
    const QString select = b.GetImportAccounts("Shop", "A2");
    EXPECT_EQ(select, goldenText("import-accounts.html", select));
}

// ---- with the staging ----------------------------------------------------------

TEST_F(ImportPages, StatementStagedSavedAndStagedAgain) {
    // Starts from an empty IMPORT, so only this statement's rows are staged.
    db->execute("DELETE FROM IMPORT");
    QDir().mkpath(statementFolder());
    // An OFX bank statement with ACCTID 1 and two transactions, FITIDs X1 and X2.
    const QByteArray statement("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD"
            "<BANKACCTFROM><BANKID>1<ACCTID>1<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"
            "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-45.50<FITID>X1<NAME>Market</STMTTRN>"
            "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240301<TRNAMT>2000<FITID>X2<NAME>Employer</STMTTRN>"
            "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n");
    // Writes the statement into A1's upload folder. It runs twice, because a complete save removes
    // the file.
    auto upload = [&] {
        QFile f(statementFolder() + "/bank.ofx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(statement);
    };
    upload();
    // Gives A1 the account number the statement carries.
    db->execute("UPDATE ACCOUNTS SET ACCNO = '1' WHERE ACCOUNTID = 'A1'");

    TBudget b;
    // Reading the import page stages the uploaded statement. Field 1 is the row count, 2 here.
    QStringList page = b.PadGetImportTransactions("Shop", "", "A1", "", "all").split(u'|');
    ASSERT_EQ(page.size(), 5);
    EXPECT_EQ(page[1], "2");
    // Categorises the staged rows so that the save can complete.
    db->execute("UPDATE IMPORT SET CATID = ? WHERE ACCOUNTID = 'A1'", {Food});
    // Both rows saved, no duplicates and none uncategorised.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", "A1"), "2||2|0|0");

    // The same statement again: every row is a duplicate, nothing is saved twice.
    upload();
    // Staging the same file again marks both rows as duplicates, so the active view lists no
    // payee.
    page = b.PadGetImportTransactions("Shop", "", "A1", "", "active").split(u'|');
    EXPECT_EQ(payeesOf(page[0]), QStringList{});
    db->execute("UPDATE IMPORT SET CATID = ? WHERE ACCOUNTID = 'A1'", {Food});
    // Nothing saved and both rows counted as duplicates.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", "A1"), "2||0|2|0");
}

namespace {

void writeBytes(const QString &path, const QByteArray &data) {
    // Creates the parent folders first, so any upload path can be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Wraps an account block and transactions in a credit-card OFX statement in SGML form.
QByteArray ofxStatement(const char *accountBlock, const char *transactions) {
    return QByteArray("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CURDEF>AUD") +
           accountBlock + "<BANKTRANLIST>" + transactions +
           "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>\n";
}

} // namespace

TEST_F(ImportPages, OpeningRowsNeverMatchStatementRows) {
    TBudget b;
    // A House made through the account page opens with an opening balance and
    // a balance adjustment, both with NUM "1".
    const QString acc = b.NewAccount("Shop", "Home", "Bank", "House", "1", "1000", "2013-12-15", "1500").section(u'|', 0, 0);
    // An 18-character id, like the CATIDs.
    ASSERT_EQ(acc.size(), 18);
    // Both opening rows carry NUM "1", the same reference as the bank's first transaction below.
    ASSERT_EQ(rowsOf(*db, "SELECT NUM, PAYEE, AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? ORDER BY PAYEE", {acc}),
              QStringList({"1|Balance adjustment|500", "1|Opening balance|1000"}));
    // The bank's transaction 1, and a row without a FITID that reads like the
    // opening row (matched by date, amount and payee; staged with the number
    // computed from its content, as the desktop stages it).
    const QByteArray statement = ofxStatement(
        "<CCACCTFROM><ACCTID>123456789</CCACCTFROM>",
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20131215<TRNAMT>-16.85<FITID>1<NAME>ALDI STORE</STMTTRN>"
        "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20131215<TRNAMT>1000<NAME>Opening balance</STMTTRN>");
    // The upload folder of the new account.
    const QString file = GetAddrBooksPath() + "Shop/ImportFiles/" + acc + "/final/suncorp.ofx";
    writeBytes(file, statement);
    // Stages the file; the reply itself is not checked.
    b.PadGetImportTransactions("Shop", "", acc, "", "all");
    // The FITID row keeps NUM "1" and is not a duplicate despite the opening rows' NUM "1". The
    // row without a FITID gets a number built from its date, its amount to two decimals and its
    // lower-cased payee, joined by "|". Both payees are title-cased.
    EXPECT_EQ(rowsOf(*db, "SELECT COALESCE(NUM, '-'), AMOUNT, PAYEE, DUPLICATE FROM IMPORT WHERE ACCOUNTID = ? ORDER BY AMOUNT", {acc}),
              QStringList({"1|-16.85|Aldi Store|0", "147913360~" + StatementDigest("2013-12-15|1000.00|opening balance|") + "|1000|Opening Balance|0"}));
    db->execute("UPDATE IMPORT SET CATID = ? WHERE ACCOUNTID = ?", {Food, acc});
    // Both rows are saved, and the statement file is removed.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", acc), "2||2|0|0");
    // 1000 + 500 - 16.85 + 1000 = 2483.15 over four rows.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*), SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = ?", {acc}), QStringList{"4|2483.15"});
    EXPECT_FALSE(QFile::exists(file));

    // The statement's own rows, once saved, do match.
    writeBytes(file, statement);
    b.PadGetImportTransactions("Shop", "", acc, "", "all");
    // Now both rows match their own saved copies and are staged as duplicates.
    EXPECT_EQ(rowsOf(*db, "SELECT COALESCE(NUM, '-'), DUPLICATE FROM IMPORT WHERE ACCOUNTID = ? ORDER BY AMOUNT", {acc}),
              QStringList({"1|1", "147913360~" + StatementDigest("2013-12-15|1000.00|opening balance|") + "|1"}));
    db->execute("UPDATE IMPORT SET CATID = ? WHERE ACCOUNTID = ?", {Food, acc});
    // Nothing saved twice.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", acc), "2||0|2|0");
    // The register still holds the four rows.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?", {acc}), QStringList{"4"});
}

TEST_F(ImportPages, CategorisingARowAlreadyInTheRegisterKeepsItOut) {
    // A QIF statement (no FITIDs) of one row the register holds and one it
    // does not; then the duplicate is given a category by hand.
    db->execute("DELETE FROM IMPORT");
    // Bakery on 2024-03-01 for -5 is already in A1's register.
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('A1', 'p3', 'Bakery', -5, DATE '2024-03-01', 0)");
    // A QIF statement: BAKERY matches p3 by date and amount, with its payee in different case;
    // Florist matches nothing.
    writeBytes(statementFolder() + "/bank.qif", "!Type:Bank\nD03/01/2024\nT-5.00\nPBAKERY\n^\nD03/02/2024\nT-7\nPFlorist\n^\n");
    TBudget b;
    b.PadGetImportTransactions("Shop", "", "A1", "", "all");
    // Ordered by date, so Bakery comes first.
    const auto ids = db->rows("SELECT IMPORTID, DUPLICATE FROM IMPORT WHERE ACCOUNTID = 'A1' ORDER BY MDATE");
    ASSERT_EQ(ids.size(), 2);
    // The statement's Bakery is staged as a duplicate.
    ASSERT_EQ(ids[0][1].toInt(), 1);
    for (const auto &r : ids)
        EXPECT_EQ(b.PadSetCategory("Shop", vars({"chosen-select=" + Food, "text-a=x", "thetab=one", "ImportID=" + r[0].toString()}), "A1"),
                  "saved");
    // Setting a category keeps Bakery marked as a duplicate.
    EXPECT_EQ(rowsOf(*db, "SELECT PAYEE, DUPLICATE FROM IMPORT WHERE ACCOUNTID = 'A1' ORDER BY MDATE"),
              QStringList({"Bakery|1", "Florist|0"}));
    // Florist is saved, and Bakery is counted as a duplicate instead of being saved again.
    EXPECT_EQ(b.PadSaveImportTransactions("Shop", "A1"), "2||1|1|0");
    // Each payee appears once in the register.
    EXPECT_EQ(rowsOf(*db, "SELECT PAYEE, COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1' AND PAYEE IS NOT NULL GROUP BY PAYEE"),
              QStringList({"Bakery|1", "Florist|1"}));
}

TEST_F(ImportPages, PageSaysWhichAccountNumberTheFileCarries) {
    db->execute("DELETE FROM IMPORT");
    // A 16-digit account number whose last four digits are 1111.
    db->execute("UPDATE ACCOUNTS SET ACCNO = '4111111111111111' WHERE ACCOUNTID = 'A1'");
    writeBytes(statementFolder() + "/card.qfx",
               ofxStatement("<CCACCTFROM><ACCTID>XXXX&amp;1111</CCACCTFROM>",
                            "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-4.50<FITID>C1<NAME>Kiosk</STMTTRN>"));
    TBudget b;
    const QString page = b.PadGetImportTransactions("Shop", "", "A1", "", "all");
    // The page starts with a note naming the file's account number, while the file's rows are
    // still staged below it.
    EXPECT_TRUE(page.startsWith("<p class=\"importnote\">The statement file carries the account number XXXX&amp;1111, not this "
                                "account" + kv::htmlEscape("'") + "s number.</p><div class=\"table-responsive\">"))
        << page.left(300).toStdString();
    EXPECT_EQ(rowsOf(*db, "SELECT NUM, AMOUNT FROM IMPORT WHERE ACCOUNTID = 'A1'"), QStringList{"C1|-4.5"});

    // A masked number whose digits are the account's: nothing to say.
    EXPECT_EQ(b.PadDiscardImportTransactions("Shop", "A1"), "0||0|0|0");
    // "XXXX1111" masks all but the last four digits, and those agree with A1's number.
    writeBytes(statementFolder() + "/card.qfx",
               ofxStatement("<CCACCTFROM><ACCTID>XXXX1111</CCACCTFROM>",
                            "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-4.50<FITID>C1<NAME>Kiosk</STMTTRN>"));
    const QString masked = b.PadGetImportTransactions("Shop", "", "A1", "", "all");
    // No note: the page starts directly with the table.
    EXPECT_TRUE(masked.startsWith("<div class=\"table-responsive\">")) << masked.left(300).toStdString();
    EXPECT_EQ(rowsOf(*db, "SELECT NUM, AMOUNT FROM IMPORT WHERE ACCOUNTID = 'A1'"), QStringList{"C1|-4.5"});
}

TEST_F(ImportPages, OverlongFitIdIsRefusedInPlainWords) {
    db->execute("DELETE FROM IMPORT");
    // A FITID of 300 characters.
    writeBytes(statementFolder() + "/card.qfx",
               ofxStatement("<CCACCTFROM><ACCTID>1111</CCACCTFROM>",
                            ("<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-4.50<FITID>" + QByteArray(300, 'f') +
                             "<NAME>Kiosk</STMTTRN>")
                                .constData()));
    TBudget b;
    try {
        b.PadGetImportTransactions("Shop", "", "A1", "", "all");
        ADD_FAILURE() << "the statement was staged";
    } catch (const EBudgetError &e) {
        // The message quotes the first 40 characters followed by "..." and gives both lengths, 300
        // and 255.
        EXPECT_EQ(e.message(), "Transaction 1 of the statement (FITID " + QString(40, u'f') +
                                   "...) has a FITID of 300 characters, longer than its field allows (255); nothing was "
                                   "staged.");
    }
    // The refusal leaves nothing staged.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM IMPORT"), QStringList{"0"});
}

TEST_F(ImportPages, RefusedQifFileSaysWhy) {
    writeBytes(GetAddrBooksPath() + "Shop/ImportAcc/final/t.qif", "!Type:Cat\nNZeta\nE\n^\n!Type:Bank\nD2022-09-23\nPFIRST\nT-184.8\n^\n");
    TBudget b;
    // The reply is an "Error: " text, not an exception.
    EXPECT_EQ(b.PadGetImportAccounts("Shop", "", ""),
              "Error: The file has transactions before any account record (line 6), so it does not say which account they "
              "belong to; nothing was imported.");
    // The category Zeta from the same file is not added, so the whole file is refused.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE TYPE = 'Zeta'"), QStringList{"0"});
}

namespace {

// Runs call on `writers` sessions of Shop at once; the replies, sorted, and
// the errors.
std::pair<QStringList, QStringList> atOnce(int writers, const std::function<QString(TBudget &)> &call) {
    // The two lists are shared by every thread, so both are written only while the mutex is held.
    QStringList replies, errors;
    std::mutex m;
    // Every thread waits at the barrier after making its TBudget, so the calls start together.
    std::barrier start(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            TBudget b;
            start.arrive_and_wait();
            try {
                const QString reply = call(b);
                std::lock_guard lock(m);
                replies << reply;
            } catch (const std::exception &e) {
                std::lock_guard lock(m);
                errors << QString::fromUtf8(e.what());
            }
        });
    for (auto &t : threads) t.join();
    // Sorted, so the expected replies do not depend on which thread finished first.
    replies.sort();
    return {replies, errors};
}

} // namespace

TEST_F(ImportPages, WholeQifImportsAtOnceAddEverythingOnce) {
    constexpr int Transactions = 300;
    // A category list, one account record (Main, Bank), then the bank transactions.
    QByteArray qif = "!Type:Cat\nNGarden:Tools\nE\n^\n!Account\nNMain\nTBank\n^\n!Type:Bank\n";
    for (int i = 0; i < Transactions; ++i) {
        // One transaction a day from 2023-01-01, written as M/D'YYYY.
        const QDate d = QDate(2023, 1, 1).addDays(i);
        // Amounts run -1.25, -2.25 and so on, with payees "Shop 1" and up, all in Garden:Tools.
        qif += QStringLiteral("D%1/%2'%3\nT-%4.25\nPShop %4\nLGarden:Tools\n^\n")
                   .arg(d.month()).arg(d.day()).arg(d.year()).arg(i + 1).toUtf8();
    }
    writeBytes(GetAddrBooksPath() + "Shop/ImportAcc/final/all.qif", qif);
    // The category count before the imports, to measure what they add.
    const int categories = rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY").value(0).toInt();

    // Three sessions import the same QIF file at the same time.
    const auto [replies, errors] = atOnce(3, [](TBudget &b) { return b.PadGetImportAccounts("Shop", "", ""); });
    EXPECT_EQ(errors, QStringList{});
    // One session creates Main and adds all 300 transactions; the other two find them all already
    // in the register. Sorted, the "300 …" replies come first.
    EXPECT_EQ(replies, QStringList({"300 transactions were already in the register and not imported again.",
                                    "300 transactions were already in the register and not imported again.",
                                    "The account \"Main\" was made, as no account of this data file has that name; 300 "
                                    "transactions went into it."}));
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM ACCOUNTS WHERE NAME = 'Main'"), QStringList{"1"});
    // Garden:Tools, and the new account's transfer category, each once.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY"), QStringList{QString::number(categories + 2)});
    // The transfer category is the account name in brackets, added once.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[Main]'"), QStringList{"1"});
    // Each of the 300 transactions appears once.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID WHERE A.NAME = 'Main'"),
              QStringList{"300"});
}

TEST_F(ImportPages, CategoryListsImportedAtOnceAddEachCategoryOnce) {
    QByteArray list = "!Type:Cat\n";
    // 200 categories, Home:Part 0 to Home:Part 199.
    for (int i = 0; i < 200; ++i) list += QStringLiteral("NHome:Part %1\nE\n^\n").arg(i).toUtf8();
    writeBytes(GetAddrBooksPath() + "Shop/ImportCat/final/cats.qif", list);
    const auto [replies, errors] = atOnce(3, [](TBudget &b) { return b.PadGetImportCategories("Shop", "", ""); });
    // A call that comes after the file was taken and removed says so.
    for (const QString &e : errors) EXPECT_TRUE(e.contains("cannot be read")) << e.toStdString();
    // At least one session must have done the import.
    EXPECT_FALSE(replies.isEmpty());
    // Each of the 200 categories appears exactly once, with no doubles from the concurrent runs.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*), COUNT(DISTINCT CATEGORY) FROM CATEGORY WHERE TYPE = 'Home'"), QStringList{"200|200"});
}

// A category list whose first run meets a writer of the same lock row runs
// again and still finds its file: the file goes only once the work is in.
TEST_F(ImportPages, CategoryListRunAgainAfterAClashStillReadsItsFile) {
    const QString file = GetAddrBooksPath() + "Shop/ImportCat/final/cats.qif";
    writeBytes(file, "!Type:Cat\nNHome:Again\nE\n^\n");
    // A second connection to Shop that holds the lock row while the import starts.
    auto blocker = web.dataFile(QStringLiteral("Shop"));
    blocker->startTransaction();
    // Updates the GLOBALS row inside an open transaction, so another writer of that row has to
    // wait or clash until the commit.
    blocker->execute("UPDATE GLOBALS SET FITID = FITID");
    QString reply, error;
    std::thread caller([&] {
        try {
            // The import runs on its own thread and session, so the test can release the lock
            // while the call is still running.
            TBudget b;
            reply = b.PadGetImportCategories("Shop", "", "");
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    // Gives the import time to meet the lock before the commit releases it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    blocker->commit();
    caller.join();
    // The clash is not reported: the import ran again and completed.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The category from the file is added exactly once.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE TYPE = 'Home' AND CATEGORY = 'Again'"), QStringList{"1"});
    // The file is removed only after the completed run.
    EXPECT_FALSE(QFile::exists(file));
}

// The category and import-rule methods through the method table on a small
// data file: the pages against golden files, deleting a category in use,
// the CSV import with non-ASCII names, categorising a staged row with and
// without a rule, the rules page, deleting rules and the demo data file.
#include "ColumnWidths.h"
#include "Clock.h"
#include "DataSet.h"
#include "data/Categories.h"
#include "data/Funcs.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "interface/uExports.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;
using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

const QChar E(0xFF);
// Every CATID here is 18 characters and begins with 2401; the CSV test uses that prefix to tell
// the fixture's rows from imported ones.
const QString Food = QStringLiteral("240101000000000001");
const QString Rent = QStringLiteral("240101000000000002");
const QString Salary = QStringLiteral("240101000000000003");
// Nothing in the fixture uses Spare, so it is the category that the delete and clean-up tests can
// remove.
const QString Spare = QStringLiteral("240101000000000004");
// Used only by the BUDGET row that fillCategories adds.
const QString Budgeted = QStringLiteral("240101000000000005");

// Adds seven categories, one account, two transactions and a split line that use Food and Rent, a
// budget on Cinema, and four staged import rows. Both data files get exactly this.
void fillCategories(kv::db::Connection &c) {
    auto cat = [&](const QString &id, const char *type, const char *name, const char *typeMain) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, 0)",
                  {id, QString::fromUtf8(type), QString::fromUtf8(name), typeMain});
    };
    // Empties the table first, coded rows included, so the set is exactly these seven.
    c.execute("DELETE FROM CATEGORY");
    cat(QStringLiteral("--uncategorized--"), "", "--uncategorized--", "Expenses");
    // The name holds markup characters and a "|", the separator of the select and category
    // replies, so the pages show how each is escaped.
    cat(Food, "Food", "Groceries <&>|x", "Expenses");
    cat(Rent, "Housing", "Rent", "Expenses");
    cat(Salary, "Salary", "Salary", "Income");
    cat(Spare, "Housing", "Spare", "Expenses");
    cat(Budgeted, "Fun", "Cinema", "Expenses");
    // A transfer row, its name in brackets after the account Everyday.
    cat(QStringLiteral("240101000000000009"), "[Everyday]", "[Everyday]", "Transfers");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES ('A1', 'Everyday', 'Checking', 0)");
    // p1's NUM F-OLD equals staged row i3's NUM, which makes i3 a duplicate; p1 and p2 are Food's
    // two transactions.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, NUM, AMOUNT, CATID, DELETED) VALUES ('A1', 'p1', 'F-OLD', -10, ?, 0)", {Food});
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, DELETED) VALUES ('A1', 'p2', -5, ?, 0)", {Food});
    // A split line whose transaction p9 is not in PERSONAL still counts as a use of Rent.
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, CATID, DELETED) VALUES ('A1', 'p9', 's1', -3, ?, 0)", {Rent});
    c.execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED) VALUES (?, TIMESTAMP '2024-03-01 00:00:00', 10, 0)", {Budgeted});
    auto staged = [&](const char *id, const char *payee, const char *amount, const char *num) {
        c.execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE, AMOUNT, NUM, DUPLICATE) VALUES (?, 'A1', ?, ?, ?, 0)",
                  {id, payee, amount, num});
    };
    // i1 and i2 both contain ACME MARKET; i4 has ACME but not MARKET, so a MARKET rule leaves it
    // uncategorised.
    staged("i1", "ACME MARKET 12", "-20", "F1");
    staged("i2", "ACME MARKET 99", "-30", "F2");
    staged("i3", "LANDLORD", "-900", "F-OLD");
    staged("i4", "ACME FUEL", "-40", "F4");
}

} // namespace

// Both data files get the same rows. db is Shop's connection; the demo file is opened where a test
// needs it.
class Categories : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        for (const char *name : {"Shop", "demo"}) {
            web.addDataFile(QLatin1String(name));
            fillCategories(*web.dataFile(QLatin1String(name)));
        }
        db = web.dataFile(QStringLiteral("Shop"));
    }
    void TearDown() override { kv::Clock::reset(); }

    QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    QStringList categories(kv::db::Connection &c) {
        return rowsOf(c, "SELECT CATID, TYPEMAIN, TYPE, CATEGORY FROM CATEGORY ORDER BY CATID");
    }
    QStringList imports() { return rowsOf(*db, "SELECT IMPORTID, CATID, CATEGORY, RULEID, DUPLICATE FROM IMPORT ORDER BY IMPORTID"); }
    QStringList rules() { return rowsOf(*db, "SELECT CATID, CATEGORY, SEARCHSTR, SEARCHSTR2, AMOUNT, REPLACESTR, ONETIMEONLY FROM IMPORTRULES ORDER BY SEARCHSTR"); }
    // Writes the bytes as cats.csv in the Shop file's ImportCategories/final folder under the
    // address-book path, which is the file the ImportCategories call then imports.
    void upload(const QByteArray &bytes) {
        const QString folder = GetAddrBooksPath() + QStringLiteral("Shop/ImportCategories/final");
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/cats.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(Categories, PagesMatchTheGoldenFiles) {
    const QString list = call("PadGetCategoriesList", {"Shop", vars({"tab=four"})});
    EXPECT_EQ(list, goldenText("categories-list.html", list));
    const QString selects = call("PadGetCategories", {"Shop", "i1"});
    EXPECT_EQ(selects, goldenText("categories-selects.html", selects));
    EXPECT_EQ(selects.count(u'|'), 1); // a "|" in a name adds no field
    const QString main = call("PadGetMainCatSelect", {"Shop"});
    EXPECT_EQ(main, goldenText("categories-main-select.html", main));
    // The tabs select by group; anything else shows all.
    EXPECT_EQ(call("PadGetCategoriesList", {"Shop", vars({"tab=one"})}).count("height=30>"), 1);
    EXPECT_EQ(call("PadGetCategoriesList", {"Shop", vars({"tab=three"})}).count("height=30>"), 1);
    EXPECT_EQ(call("PadGetCategoriesList", {"Shop", vars({"tab=zzz"})}).count("height=30>"), 7);
    // Returns the name, type and main group joined by "|". The name is escaped, its own "|"
    // written as &#124;, so the reply keeps three fields; an unknown id gives three empty ones.
    EXPECT_EQ(call("PadGetCategory", {"Shop", Food}), "Groceries &lt;&amp;&gt;&#124;x|Food|Expenses");
    EXPECT_EQ(call("PadGetCategory", {"Shop", "nope"}), "||");
}

TEST_F(Categories, ACategoryInUseIsNeverDeleted) {
    const QStringList before = categories(*db);
    // Food counts its two transactions p1 and p2, Rent its split line, and Cinema its budget;
    // coded and unknown ids get their own alerts.
    const struct {
        QString catId;
        const char *alert;
    } refused[] = {
        {Food, "Groceries &lt;&amp;&gt;|x is used by 2 transactions, split lines, budgets or rules and has not been deleted"},
        {Rent, "Rent is used by 1 transactions, split lines, budgets or rules and has not been deleted"},
        {Budgeted, "Cinema is used by 1 transactions, split lines, budgets or rules and has not been deleted"},
        {QStringLiteral("--uncategorized--"), "--uncategorized-- is a standard category and cannot be deleted"},
        {QStringLiteral("nope"), "nope does not exist"},
    };
    for (const auto &c : refused)
        EXPECT_TRUE(call("PadGetCategoriesList", {"Shop", vars({"tab=four", "action=delete", "catid=" + c.catId})})
                        .startsWith("<div class=\"alert alert-danger\" role=\"alert\">" + QString::fromUtf8(c.alert) + "</div><div"))
            << c.catId.toStdString();
    // No refusal deleted any row.
    EXPECT_EQ(categories(*db), before);

    // A rule naming a category counts as a use too.
    call("SetRule", {"Shop", vars({"text-a=ACME", "chosen-select=" + Spare})});
    // Spare's one use is the rule just made.
    EXPECT_TRUE(call("PadGetCategoriesList", {"Shop", vars({"action=delete", "catid=" + Spare})}).contains("Spare is used by 1"));
    // PadgetRules with a ruleid deletes that rule, after which Spare is free to delete.
    call("PadgetRules", {"Shop", vars({"ruleid=" + db->scalar("SELECT RULEID FROM IMPORTRULES").toString()})});
    const QString after = call("PadGetCategoriesList", {"Shop", vars({"action=delete", "catid=" + Spare})});
    // Success shows the list with no alert in front of it.
    EXPECT_TRUE(after.startsWith("<div class=\"table-responsive\">"));
    EXPECT_FALSE(after.contains(">Spare<"));
    EXPECT_EQ(categories(*db).size(), before.size() - 1);
}

// The demo data file refuses to delete all categories, one category or a rule, while Shop accepts
// the bulk delete.
TEST_F(Categories, DemoDeletesNothing) {
    auto demo = web.dataFile(QStringLiteral("demo"));
    call("SetRule", {"demo", vars({"text-a=ACME", "chosen-select=" + Rent})});
    // Ties i1 to the rule, so that a rule delete would have a row to un-categorise.
    demo->execute("UPDATE IMPORT SET RULEID = (SELECT RULEID FROM IMPORTRULES), CATID = ? WHERE IMPORTID = 'i1'", {Rent});
    const QStringList cats = categories(*demo), staged = rowsOf(*demo, "SELECT IMPORTID, CATID, RULEID FROM IMPORT ORDER BY IMPORTID");
    const QString ruleId = demo->scalar("SELECT RULEID FROM IMPORTRULES").toString();
    EXPECT_EQ(call("PadDelAllCategories", {"demo", ""}), "Not updated: the demo data file keeps its categories");
    EXPECT_TRUE(call("PadGetCategoriesList", {"demo", vars({"action=delete", "catid=" + Spare})})
                    .contains("Spare has not been deleted: the demo data file keeps its categories"));
    // Deletes first by staged row, then by rule id; on demo neither may change the categories or
    // the staged rows.
    call("PadDeleteRule", {"demo", "i1"});
    call("PadgetRules", {"demo", vars({"ruleid=" + ruleId})});
    EXPECT_EQ(categories(*demo), cats);
    EXPECT_EQ(rowsOf(*demo, "SELECT IMPORTID, CATID, RULEID FROM IMPORT ORDER BY IMPORTID"), staged);
    EXPECT_EQ(call("PadDelAllCategories", {"Shop", ""}), "Updated");
    // The bulk delete empties Shop's CATEGORY table, the coded row included.
    EXPECT_EQ(categories(*db), QStringList());
}

TEST_F(Categories, CsvImportKeepsNonAsciiNames) {
    // The first case has a header, CRLF line ends, quotes and an empty Category, which takes the
    // Type's name (Café|Café). The second is read as Windows-1252 because it is not UTF-8. The
    // third has only a header and imports none.
    const struct {
        QByteArray file;
        QStringList rows; // TYPEMAIN|TYPE|CATEGORY of the new rows
    } cases[] = {
        {"TypeMain,Type,Category\r\nExpenses,Caf\xC3\xA9,\r\n\"Income\",\"Sal\xC3\xBA\",Bonus\r\n",
         {QString::fromUtf8("Expenses|Café|Café"), QString::fromUtf8("Income|Salú|Bonus")}},
        // Not valid UTF-8: Windows-1252, where 0x80 is the euro sign.
        {"h\nExpenses,Caf\xE9,\x80 fees\n", {QString::fromUtf8("Expenses|Café|€ fees")}},
        {"TypeMain,Type,Category\n", {}},
    };
    for (const auto &c : cases) {
        // Removes every row not from the fixture, --uncategorized-- too, so only the case's own
        // rows are compared.
        db->execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '2401'");
        upload(c.file);
        EXPECT_EQ(call("ImportCategories", {"Shop"}), QStringLiteral("no error|%1 categories imported").arg(c.rows.size()));
        EXPECT_EQ(rowsOf(*db, "SELECT TYPEMAIN, TYPE, CATEGORY FROM CATEGORY WHERE CATID NOT STARTING WITH '2401' ORDER BY TYPEMAIN"), c.rows);
    }
    // After the header-only case, no imported row is left.
    EXPECT_EQ(rowsOf(*db, "SELECT BUDGETTYPE, BUDGET0, OUTFLOW6, BALANCE3, CHAR_LENGTH(CATID), CHAR_LENGTH(FITID) FROM CATEGORY "
                          "WHERE CATID NOT STARTING WITH '2401'"),
              QStringList());
    upload("h\nExpenses,Cafe,\n");
    call("ImportCategories", {"Shop"});
    // An imported row gets BUDGETTYPE Personal, zeros in the budget, outflow and balance columns,
    // and an 18-character CATID and FITID.
    EXPECT_EQ(rowsOf(*db, "SELECT BUDGETTYPE, BUDGET0, OUTFLOW6, BALANCE3, CHAR_LENGTH(CATID), CHAR_LENGTH(FITID) FROM CATEGORY "
                          "WHERE CATID NOT STARTING WITH '2401'"),
              QStringList{"Personal|0|0|0|18|18"});
    // A short line fails the call and imports none of the file.
    upload("h\nExpenses,A,B\nExpenses,Short\n");
    const QStringList before = categories(*db);
    // The short second line makes the whole file fail: the good first line is not kept either.
    EXPECT_THROW(call("ImportCategories", {"Shop"}), EBudgetError);
    EXPECT_EQ(categories(*db), before);
    // The second call, with no new upload, throws too.
    EXPECT_THROW(call("ImportCategories", {"Shop"}), EBudgetError); // nothing uploaded
}

// A field longer than its column (the widths read from the database) names
// its line and field in plain words and imports nothing; a field of the
// column's full width is imported whole.
TEST_F(Categories, CsvImportRefusesOverLongFieldsInPlainWords) {
    const QHash<QString, int> widths = kv::db::textColumnWidths(*db, QStringLiteral("CATEGORY"));
    // TYPEMAIN takes only the groups of the list, each short.
    const char *columns[] = {"TYPEMAIN", "TYPE", "CATEGORY"};
    // k runs over TYPE and CATEGORY; the TYPEMAIN field stays Expenses.
    for (int k = 1; k < 3; ++k) {
        const int width = widths.value(QLatin1String(columns[k]));
        ASSERT_GT(width, 0) << columns[k];
        // One character over the width is refused and exactly the width is taken. The limit counts
        // characters: a full-width field of é has twice as many bytes as the width and is still
        // imported.
        for (const int size : {width + 1, width}) {
            QStringList fields{QStringLiteral("Expenses"), QStringLiteral("Fees"), QStringLiteral("Bank")};
            fields[k] = QString(size, QChar(0xE9)); // two bytes each in UTF-8
            const QStringList before = categories(*db);
            upload((QStringLiteral("h\nExpenses,A,B\n") + fields.join(u',') + QStringLiteral("\n")).toUtf8());
            if (size > width) {
                try {
                    call("ImportCategories", {"Shop"});
                    ADD_FAILURE() << columns[k] << " was imported";
                } catch (const EBudgetError &e) {
                    // The message names the column in lower case and gives the width read from the
                    // database.
                    EXPECT_EQ(e.message(), QStringLiteral("Line 3 of the category file: the field %1 is longer than %2 characters")
                                               .arg(QString::fromLatin1(columns[k]).toLower())
                                               .arg(width));
                }
                EXPECT_EQ(categories(*db), before) << columns[k];
            } else {
                EXPECT_EQ(call("ImportCategories", {"Shop"}), QStringLiteral("no error|2 categories imported")) << columns[k];
            }
        }
    }
    // Any method's bound value longer than its column is refused so too.
    const std::string tooLong = "chosen-select=" + std::string(19, 'x');
    try {
        call("SetRule", {"Shop", vars({"text-a=ACME", tooLong.c_str()})});
        ADD_FAILURE() << "an over-long category id was taken";
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("A value is longer than its field allows; nothing was saved."));
    }
}

TEST_F(Categories, CategorisingAStagedRowStoresTheRuleAndAppliesIt) {
    // No category found: refused, nothing written (not the first category).
    const QStringList staged = imports();
    // A searchField naming no category and an unknown chosen-select both get "not found", and no
    // other category is used in their place.
    for (const QString &chosen : {QStringLiteral("searchField=Nothing : Here (Expenses)"), QStringLiteral("chosen-select=999999999999999999")})
        EXPECT_EQ(call("PadSetCategory", {"Shop", vars({chosen, "text-a=ACME", "ImportID=i1"}), "A1"}),
                  "Error: <div class=\"alert alert-danger\" role=\"alert\">Save failed - Category not found</div>");
    // With neither field, the reply is "not selected".
    EXPECT_EQ(call("PadSetCategory", {"Shop", vars({"text-a=ACME", "ImportID=i1"}), "A1"}),
              "Error: <div class=\"alert alert-danger\" role=\"alert\">Save failed - Category is not selected</div>");
    // An empty form gives an empty reply and writes nothing.
    EXPECT_EQ(call("PadSetCategory", {"Shop", "", "A1"}), "");
    EXPECT_EQ(imports(), staged);
    EXPECT_EQ(rules(), QStringList());

    // One row only: no rule.
    EXPECT_EQ(call("PadSetCategory", {"Shop", vars({"searchField=Rent : Housing (Expenses)", "text-a=LANDLORD", "ImportID=i3", "thetab=one"}), "A1"}),
              "saved");
    // Categorising only LANDLORD's row made no rule.
    EXPECT_EQ(rules(), QStringList());
    // The register holds i3's reference: a duplicate.
    EXPECT_EQ(imports()[2], "i3|" + Rent + "|Rent||2");

    // A rule (text-b empty takes text-a) that categorises the other matching rows at once.
    EXPECT_EQ(call("PadSetCategory", {"Shop", vars({"chosen-select=" + Food, "text-a= ACME MARKET ", "ImportID=i1", "thetab=all"}), "A1"}),
              "saved");
    // text-a was trimmed, the empty text-b took text-a, AMOUNT is 0, REPLACESTR is empty and
    // ONETIMEONLY is 0.
    EXPECT_EQ(rules(), QStringList{Food + "|Groceries <&>|x|ACME MARKET|ACME MARKET|0||0"});
    const QString ruleId = db->scalar("SELECT RULEID FROM IMPORTRULES").toString();
    // i2 matched the new rule and got it too; i4 (ACME FUEL) does not contain ACME MARKET and
    // stays null, and i3 keeps Rent as a duplicate.
    EXPECT_EQ(imports(), (QStringList{"i1|" + Food + "|Groceries <&>|x|" + ruleId + "|0", "i2|" + Food + "|Groceries <&>|x|" + ruleId + "|0",
                                      "i3|" + Rent + "|Rent||2", "i4|<null>|<null>|<null>|0"}));

    // Editing the rule found by its old texts; then deleting it un-categorises its rows.
    call("PadSetCategory", {"Shop", vars({"chosen-select=" + Spare, "text-a=ACME", "text-b=MARKET", "textorig-a=ACME MARKET", "ImportID=i1"}), "A1"});
    // textorig-a found the old rule, which was edited in place: there is still one rule.
    EXPECT_EQ(rules(), QStringList{Spare + "|Spare|ACME|MARKET|0||0"});
    // The rule to delete is named through staged row i2.
    call("PadDeleteRule", {"Shop", "i2"});
    EXPECT_EQ(rules(), QStringList());
    // The un-categorised rows hold empty strings, while i4, which never had values, keeps its
    // nulls.
    EXPECT_EQ(imports(), (QStringList{"i1|||" "|0", "i2|||" "|0", "i3|" + Rent + "|Rent||2", "i4|<null>|<null>|<null>|0"}));
}

// A rule's amount is read whole, as the data file's locale writes it (the
// import page shows amounts so): never cut at its comma, and refused with
// nothing written where it is no amount or ambiguous.
TEST_F(Categories, ARulesAmountIsReadAsTheDataFilesLocaleWritesIt) {
    const struct {
        int lcid;
        const char *typed, *stored; // the rule's AMOUNT, or the refusal
    } cases[] = {
        {1033, "1,234.50", "1234.5"},
        {1033, "-12.50", "-12.5"},
        {1033, "", "0"},
        {1031, "12,50", "12.5"},
        {1031, "1.234,50", "1234.5"},
        {1031, "1.500", "Save failed - the amount &quot;1.500&quot; is ambiguous"},
        {1033, "12,5", "Save failed - the amount &quot;12,5&quot; is not an amount"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.typed);
        db->execute("DELETE FROM IMPORTRULES");
        // The locale id in GLOBALS decides how the amount is read. Under 1033 the point marks
        // decimals and the comma groups thousands; under 1031 it is the other way round.
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {c.lcid});
        const QString reply = call("PadSetCategory", {"Shop", vars({"chosen-select=" + Food, "text-a=ACME",
                                                                    QStringLiteral("text-c=") + QLatin1String(c.typed), "thetab=all"}),
                                                      "A1"});
        // A refusal shows in the reply and leaves IMPORTRULES empty.
        if (QLatin1String(c.stored).startsWith(u"Save")) {
            EXPECT_TRUE(reply.contains(QLatin1String(c.stored))) << reply.toStdString();
            EXPECT_EQ(rules(), QStringList());
        } else {
            EXPECT_EQ(reply, "saved");
            // AMOUNT shows how the text was read: 1,234.50 under 1033 and 1.234,50 under 1031 both
            // store 1234.5, and an empty amount stores 0.
            EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM IMPORTRULES"), QStringList{QLatin1String(c.stored)});
        }
    }
}

TEST_F(Categories, RulesStoredListedDeletedAndInBulk) {
    // SetRule replies with an empty string on success; unlike PadSetCategory, it keeps an empty
    // text-b empty.
    EXPECT_EQ(call("SetRule", {"Shop", vars({"text-a=FUEL", "text-b=", "chosen-select=" + Rent})}), "");
    EXPECT_EQ(call("SetRule", {"Shop", vars({"text-a=<b>", "text-b=x|y", "chosen-select=" + Food})}), "");
    EXPECT_EQ(call("SetRule", {"Shop", vars({"text-a=Z", "chosen-select=nope"})}),
              "Error: <div class=\"alert alert-danger\" role=\"alert\">Save failed - Category not found</div>");
    // Ordered by SEARCHSTR, so "<b>" comes before FUEL; the "|" in x|y is stored as typed.
    EXPECT_EQ(rules(), (QStringList{Food + "|Groceries <&>|x|<b>|x|y|0||0", Rent + "|Rent|FUEL||0||0"}));
    QString page = call("PadgetRules", {"Shop", ""});
    const QString fuelRule = db->scalar("SELECT RULEID FROM IMPORTRULES WHERE SEARCHSTR = 'FUEL'").toString();
    // The RULEIDs are replaced by fixed names, so the golden file need not hold the stored ids.
    page.replace(fuelRule, "RULE1").replace(db->scalar("SELECT RULEID FROM IMPORTRULES WHERE SEARCHSTR = '<b>'").toString(), "RULE2");
    EXPECT_EQ(page, goldenText("rules-page.html", page));

    db->execute("UPDATE IMPORT SET CATID = ?, CATEGORY = 'Rent', RULEID = ? WHERE IMPORTID = 'i4'", {Rent, fuelRule});
    // Deleting the FUEL rule by id clears i4, which the rule had categorised.
    call("PadgetRules", {"Shop", vars({"ruleid=" + fuelRule})});
    EXPECT_EQ(rules().size(), 1);
    // i4's CATID, CATEGORY and RULEID are now empty.
    EXPECT_EQ(imports()[3], "i4||||0");

    // Bulk: the listed rows of the account get the chosen category.
    EXPECT_EQ(call("SetBulk", {"Shop", "A1", vars({"del=i1,i4"})}), "");
    // Without chosen-select the call above replied empty; with Salary chosen, exactly i1 and i4
    // are categorised.
    EXPECT_EQ(call("SetBulk", {"Shop", "A1", vars({"del=i1,i4", "chosen-select=" + Salary})}), "success");
    EXPECT_EQ(rowsOf(*db, "SELECT IMPORTID FROM IMPORT WHERE CATID = ? ORDER BY IMPORTID", {Salary}), (QStringList{"i1", "i4"}));

    // "undefined" selects nothing; a real CATID marks its one option as selected.
    EXPECT_EQ(call("GetCategoriesSelect2", {"Shop", "undefined"}).count(" selected "), 0);
    EXPECT_EQ(call("GetCategoriesSelect2", {"Shop", Rent}).count(" selected "), 1);
}

TEST_F(Categories, NewAndRenamedCategories) {
    EXPECT_EQ(call("PadNewCategory", {"Shop", vars({"subcategory=x"})}),
              "Error: <div class=\"alert alert-danger\" role=\"alert\">Post failed - No Main Category</div>");
    EXPECT_EQ(call("PadNewCategory", {"Shop", vars({"maincat=Food"})}),
              "Error: <div class=\"alert alert-danger\" role=\"alert\">Post failed - No Sub Category</div>");
    // The reply echoes the names escaped; the row keeps them as typed.
    EXPECT_EQ(call("PadNewCategory", {"Shop", vars({"maincat=Food", "subcategory=Bread, rolls & <more>", "selecttype=Expenses"})}),
              "Category created successfully: <br>Main Category: Food<br>Sub Category: Bread, rolls &amp; &lt;more&gt;<br>Type: Expenses");
    // A new category gets BUDGETTYPE personal, HIDE 0 and an 18-character CATID.
    EXPECT_EQ(rowsOf(*db, "SELECT TYPEMAIN, TYPE, BUDGETTYPE, HIDE, CHAR_LENGTH(CATID) FROM CATEGORY WHERE CATEGORY = 'Bread, rolls & <more>'"),
              QStringList{"Expenses|Food|personal|0|18"});
    EXPECT_EQ(call("PadUpdateCategory", {"Shop", Rent, vars({"category=Rent, flat"})}), "Updated");
    // An unknown CATID also replies Updated, yet no row named X is written.
    EXPECT_EQ(call("PadUpdateCategory", {"Shop", "nope", vars({"category=X"})}), "Updated");
    EXPECT_EQ(rowsOf(*db, "SELECT CATEGORY, TYPE FROM CATEGORY WHERE CATID = ?", {Rent}), QStringList{"Rent, flat|Housing"});
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE CATEGORY = 'X'"), QStringList{"0"});
    // Refused, nothing written: an empty name, a coded row, a transfer category.
    const QStringList before = categories(*db);
    // Refused: a name that is blank once trimmed, a coded row and a transfer row.
    const struct {
        QString catId;
        const char *name, *reply;
    } refused[] = {
        {Rent, "  ", "Update failed - No Sub Category"},
        {QStringLiteral("--uncategorized--"), "Other", "Update failed - Standard and transfer categories cannot be renamed"},
        {QStringLiteral("240101000000000009"), "Savings", "Update failed - Standard and transfer categories cannot be renamed"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(call("PadUpdateCategory", {"Shop", c.catId, vars({QStringLiteral("category=") + c.name})}),
                  "Error: <div class=\"alert alert-danger\" role=\"alert\">" + QString::fromUtf8(c.reply) + "</div>");
    EXPECT_EQ(categories(*db), before);
}

// The rename carries the new name into every row that keeps it beside the
// CATID, in one transaction: the register's rows and split lines read on
// another connection, the rules and staged rows, and the exports that print
// the stored name.
TEST_F(Categories, ARenameReachesEveryRowThatKeepsTheName) {
    // Every table that keeps a category name beside its CATID is given Food's name first, and a
    // rule is made on Food, so the rename has a row to carry into each one.
    db->execute("UPDATE PERSONAL SET CATEGORY = 'Groceries <&>|x'");
    db->execute("UPDATE PERSONALSPLIT SET CATID = ?, CATEGORY = 'Groceries <&>|x'", {Food});
    db->execute("UPDATE IMPORT SET CATID = ?, CATEGORY = 'Groceries <&>|x' WHERE IMPORTID = 'i1'", {Food});
    call("SetRule", {"Shop", vars({"text-a=ACME", "chosen-select=" + Food})});
    const QString other = QStringLiteral("Groceries, food & drink");
    // The name is trimmed before it is stored.
    EXPECT_EQ(call("PadUpdateCategory", {"Shop", Food, vars({"category= " + other + " "})}), "Updated");
    // A second connection reads the rows, so they show only once the rename is committed.
    auto reader = web.dataFile(QStringLiteral("Shop"));
    EXPECT_EQ(rowsOf(*reader, "SELECT TRANS_ID, CATEGORY FROM PERSONAL ORDER BY TRANS_ID"), (QStringList{"p1|" + other, "p2|" + other}));
    EXPECT_EQ(rowsOf(*reader, "SELECT CATEGORY FROM PERSONALSPLIT"), QStringList{other});
    EXPECT_EQ(rowsOf(*reader, "SELECT CATEGORY FROM IMPORTRULES"), QStringList{other});
    EXPECT_EQ(rowsOf(*reader, "SELECT IMPORTID, CATEGORY FROM IMPORT WHERE CATID = ?", {Food}), QStringList{"i1|" + other});
    TDM dm;
    // The export reads the same data file through its own data module.
    SetParams(dm.IBDatabase1, GetAddrBooksPath() + QStringLiteral("Shop/DATA.FDB"));
    // Every export row of A1 prints the new name.
    for (const TSheetRow &r : AccountExportRows(dm, QStringLiteral("A1"))) EXPECT_EQ(r.Category, other);
    dm.CloseTables();

    // The desktop's edit: name, main category and type at once.
    using kv::categories::RenameCategory;
    using kv::categories::TRenameResult;
    // RenameCategory sets TYPE and TYPEMAIN in the same call.
    EXPECT_EQ(RenameCategory(*db, Rent, "Rent", QStringLiteral("Home"), QStringLiteral("Income")), TRenameResult::Renamed);
    EXPECT_EQ(rowsOf(*reader, "SELECT TYPE, TYPEMAIN, CATEGORY FROM CATEGORY WHERE CATID = ?", {Rent}), QStringList{"Home|Income|Rent"});
    // A blank main category is refused as an empty name.
    EXPECT_EQ(RenameCategory(*db, Rent, "Rent", QStringLiteral(" "), QStringLiteral("Income")), TRenameResult::EmptyName);
    // A bracketed name, the form the transfer category takes, is refused as not editable.
    EXPECT_EQ(RenameCategory(*db, Rent, "[Everyday]"), TRenameResult::NotEditable);
    EXPECT_EQ(RenameCategory(*db, "nope", "X"), TRenameResult::NotFound);
}

// The clean-up offers only the categories nothing uses: not one used only by
// split lines, a budget or a rule, never a coded, deleted or transfer row.
// Deleting re-checks each row in one transaction.
TEST_F(Categories, CleanUpOffersOnlyCategoriesNothingUses) {
    // Salary is used only by this rule.
    call("SetRule", {"Shop", vars({"text-a=ACME", "chosen-select=" + Salary})});
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('240101000000000010', 'Fun', 'Unused', 'Expenses', 0)");
    // A deleted row, never offered.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('240101000000000011', 'Fun', 'Gone', 'Expenses', 1)");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('--split--', '', '--split--', 'Expenses', 0)");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('240101000000000012', 'Savings', 'Savings', 'Transfers', 0)");
    // Transfer categories that no live account names any more (an earlier
    // version's rename left them): offered when nothing uses them.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('240101000000000013', '[Old name]', '[Old name]', 'Transfers', 0)");
    // [Used name] is named by p7, so of the two transfer rows only [Old name] is offered.
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('240101000000000014', '[Used name]', '[Used name]', 'Transfers', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, DELETED) VALUES ('A1', 'p7', -1, '240101000000000014', 0)");
    QStringList offered;
    for (const auto &c : kv::categories::UnusedCategories(*db)) offered << c.CatID + u'|' + c.Category;
    // Rent, Budgeted and Salary are left out for their split line, budget and rule.
    // --uncategorized--, --split--, [Everyday], Savings and the deleted Gone are not offered
    // either.
    EXPECT_EQ(offered, (QStringList{Spare + "|Spare", "240101000000000010|Unused", "240101000000000013|[Old name]"}));

    // Rows not offered are kept even when asked for; a rule made meanwhile keeps Spare.
    call("SetRule", {"Shop", vars({"text-a=FUEL", "chosen-select=" + Spare})});
    const QStringList asked{"240101000000000010", Spare, Rent, Budgeted, Salary, "--uncategorized--", "--split--",
                            "240101000000000009", "240101000000000011", "240101000000000012", "240101000000000013",
                            "240101000000000014"};
    // Twelve ids are asked for and two deleted: Spare now has the FUEL rule, and every other id
    // was never offered.
    EXPECT_EQ(kv::categories::DeleteUnusedCategories(*db, asked), 2);
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE CATID IN ('240101000000000010', '240101000000000013')"),
              QStringList{"0"});
    // Seven fixture rows plus six inserted make 13; deleting two leaves 11.
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY"), QStringList{"11"});
}

// The account methods through the method table on a small data file: the list
// view and dropdown against golden files, creating an account with its
// opening balance and transfer category, editing, deleting with everything
// that names the account (one transaction), the look-ups and the bank list;
// unknown IDs change nothing and names never break the HTML or the "|" fields.
#include "Clock.h"
#include "DataSet.h"
#include "data/Categories.h"
#include "data/RC4.h"
#include "data/StoredSecret.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;
using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

const QChar E(0xFF);
// A1 (checking, two transactions, one split, a staged row, a transfer
// category with a budget and a rule), A2 (credit card, off budget, a name
// with markup and "|"), A3 (a house whose name is long), a deleted account.
void fillAccounts(kv::db::Connection &c) {
    auto account = [&](const char *id, const char *name, const char *type, const char *balance, QVariant budget, int deleted = 0) {
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, OFXUSERPASS, DELETED) VALUES (?, ?, ?, ?, ?, 'secret', ?)",
                  {id, QString::fromUtf8(name), type, balance, budget, deleted});
    };
    account("A1", "Everyday", "Checking", "150.25", 1);
    account("A2", "Visa <b>|x", "CCard", "-80", QVariant());
    account("A3", "Our house by the lake shore", "House", "0", 0);
    account("A9", "Gone", "Checking", "5", 1, 1);
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('T1', '[Everyday]', '[Everyday]', 'Transfers', 0)");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('T2', '[Visa <b>|x]', '[Visa <b>|x]', 'Transfers', 0)");
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, DELETED) VALUES ('A1', 'p1', 100, 'T1', 0)");
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, DELETED) VALUES ('A1', 'p2', 50.25, '--split--', 0)");
    c.execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT, DELETED) VALUES ('A1', 'p2', 's1', 50.25, 0)");
    // A transfer from A2 into A1 names A1's transfer category.
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, DELETED) VALUES ('A2', 'p3', -80, 'T1', '[Everyday]', 0)");
    c.execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE, AMOUNT) VALUES ('i1', 'A1', 'Shop', -3)");
    c.execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE, AMOUNT, CATID, CATEGORY, RULEID) VALUES ('i2', 'A2', 'Pay', 5, 'T1', '[Everyday]', 'R1')");
    c.execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED) VALUES ('T1', TIMESTAMP '2024-03-01 00:00:00', 10, 0)");
    c.execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, CATID, CATEGORY, SEARCHSTR) VALUES ('r1', 'R1', 'T1', '[Everyday]', 'Pay')");
}

} // namespace

class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        web.addDataFile(QStringLiteral("demo"));
        db = web.dataFile(QStringLiteral("Shop"));
        fillAccounts(*db);
        demo = web.dataFile(QStringLiteral("demo"));
        fillAccounts(*demo);
    }
    void TearDown() override { kv::Clock::reset(); }

    QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    QString newAccount(const QString &name, const QString &type, const QString &startbal, const QString &date,
                       const QString &est = QStringLiteral("undefined")) {
        return call("NewAccount", {"Shop", name, "Bank", type, "1", startbal, date, est});
    }
    // Every row of the tables an account reaches, as text.
    QStringList everything(kv::db::Connection &c) {
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, NAME, TYPE, BANK, BUDGETACC, ENDBALANCE, OFXUSERPASS, OFXURL FROM ACCOUNTS ORDER BY ACCOUNTID",
                                "SELECT ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY FROM PERSONAL ORDER BY TRANS_ID",
                                "SELECT SPLITID FROM PERSONALSPLIT ORDER BY SPLITID", "SELECT IMPORTID, CATID, RULEID FROM IMPORT ORDER BY IMPORTID",
                                "SELECT CATID FROM CATEGORY WHERE CATID NOT STARTING WITH '--' AND CATID NOT STARTING WITH '2401' ORDER BY CATID",
                                "SELECT CATID FROM BUDGET", "SELECT RULEID FROM IMPORTRULES"})
            all << rowsOf(c, QString::fromLatin1(sql)) << QStringLiteral("--");
        return all;
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db, demo;
};

TEST_F(Accounts, ListViewAndDropdownMatchTheGoldenPages) {
    EXPECT_EQ(call("PadGetAccounts", {"Shop", "b", "", "", "", "", "", ""}),
              goldenText("accounts-list.html", call("PadGetAccounts", {"Shop", "b", "", "", "", "", "", ""})));
    const QString dropdown = call("PadGetAccountsShort", {"Shop", "a2", "", "", "", ""});
    EXPECT_EQ(dropdown, goldenText("accounts-dropdown.html", dropdown));
    // An option that names no account is shown as given, escaped.
    EXPECT_TRUE(call("PadGetAccountsShort", {"Shop", "<x>", "", "", "", ""}).contains("<font size=\"6\">&lt;x&gt;&nbsp;"));
    db->execute("DELETE FROM ACCOUNTS");
    EXPECT_EQ(call("PadGetAccounts", {"Shop", "b", "", "", "", "", "", ""}), "No accounts exist");
    EXPECT_EQ(call("PadGetAccountsShort", {"Shop", "undefined", "", "", "", ""}), "There are no accounts");
}

TEST_F(Accounts, NewAccountOpensWithItsBalanceAndTransferCategory) {
    const struct {
        const char *type, *startbal, *est;
        QStringList rows; // PAYEE|AMOUNT of the account's transactions
        const char *endBalance;
    } cases[] = {
        {"Checking", "100.50", "undefined", {"Opening balance|100.5"}, "100.5"},
        {"House", "1000", "1500", {"Balance adjustment|500", "Opening balance|1000"}, "1500"},
        {"House", "1000", "undefined", {"Balance adjustment|-1000", "Opening balance|1000"}, "0"},
        {"Mortgage", "200", "undefined", {"Opening balance|-200"}, "-200"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString name = QStringLiteral("New %1").arg(++n);
        const QString reply = newAccount(name, c.type, c.startbal, "2024-02-29", c.est);
        const QString id = reply.section(u'|', 0, 0);
        ASSERT_EQ(id.size(), 18) << reply.toStdString();
        EXPECT_EQ(reply.section(u'|', 1), "<div class=\"alert alert-success\" role=\"alert\">" + name +
                                              " has been created. You can create another account or <br><a href=\"./accounts.asp\">click "
                                              "here</a> to go to <b>Banking -> Manage Banking accounts</b> to show a list of accounts</div>");
        EXPECT_EQ(rowsOf(*db, "SELECT PAYEE, AMOUNT FROM PERSONAL WHERE ACCOUNTID = ? ORDER BY PAYEE", {id}), c.rows) << c.type;
        EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE, TYPE, BANK, BUDGETACC FROM ACCOUNTS WHERE ACCOUNTID = ?", {id}),
                  QStringList{QStringLiteral("%1|%2|Bank|1").arg(c.endBalance, c.type)});
        // Every opening row names the account's transfer category.
        EXPECT_EQ(rowsOf(*db, "SELECT DISTINCT C.TYPEMAIN, C.TYPE FROM PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID WHERE P.ACCOUNTID = ?", {id}),
                  QStringList{"Transfers|[" + name + "]"});
    }
}

TEST_F(Accounts, NewAccountRefusesBadInputAndExistingNames) {
    const QStringList before = everything(*db);
    EXPECT_EQ(newAccount("", "Checking", "1", "2024-01-01"), "error|<font color=#ccc000000>Error: no account name specified</font><br>");
    for (const char *date : {"2024-2-3", "2024-02-30", "", "20240101"})
        EXPECT_EQ(newAccount("X", "Checking", "1", date), "error|<font color=#ccc000000>Error: Please enter a valid date</font><br>") << date;
    EXPECT_EQ(newAccount("Everyday", "Checking", "1", "2024-01-01"),
              "A1|<font color=#cc0000>Everyday already existed. <br>You can create another account or click on <b>Banking -> Manage "
              "Banking accounts</b> above to select</font><br>");
    EXPECT_THROW(newAccount("X", "Checking", "lots", "2024-01-01"), EBudgetError);
    EXPECT_EQ(everything(*db), before);
    // Letter case and blanks at either end make no other name (the two would
    // share one transfer category); a deleted account's name is free.
    for (const char *name : {"EVERYDAY", "  everyday "})
        EXPECT_TRUE(newAccount(name, "Checking", "", "2024-01-01").startsWith("A1|<font color=#cc0000>")) << name;
    EXPECT_EQ(everything(*db), before);
    EXPECT_EQ(newAccount("Gone", "Checking", "", "2024-01-01").section(u'|', 0, 0).size(), 18);
    // A rename onto another account's name is refused the same way; an
    // account keeps its own name in another letter case.
    EXPECT_EQ(call("UpdateAccount", {"Shop", "A3", " everyday", "B", "House", "0", vars({}), "", ""}),
              "A3|<div class=\"alert alert-danger\" role=\"alert\">Changes to  everyday could not be saved. Another account has "
              "this name.</div>");
    EXPECT_EQ(rowsOf(*db, "SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = 'A3'"), QStringList{"Our house by the lake shore"});
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A1", "EVERYDAY", "B", "Checking", "1", vars({}), "", ""}).contains("has been saved"));
}

TEST_F(Accounts, EditFormAndSaveKeepThePasswordAndIgnoreUnknownIds) {
    const QStringList fields = call("GetBankDetails", {"Shop", "A2"}).split(u'|');
    ASSERT_EQ(fields.size(), 19);
    EXPECT_EQ(fields[0], "Visa &lt;b&gt;&#124;x");
    EXPECT_EQ(fields[3], "<select class=\"form-control\" id=\"onbudget\" name=\"onbudget\" data-role=\"flipswitch\" data-mini=\"true\" >"
                         "<option value=\"0\"  selected>Off</option><option value=\"1\">On</option></select>");
    EXPECT_FALSE(fields[4].contains("selected")); // "CCard" is none of the form's types
    EXPECT_EQ(fields[7], ""); // the stored password never leaves the server
    EXPECT_TRUE(call("GetBankDetails", {"Shop", "A1"}).split(u'|')[4].contains("<option value=\"Checking\"  selected >Checking</option>"));

    // Unknown (or deleted) IDs: no other account's values, nothing written.
    const QStringList before = everything(*db);
    for (const char *id : {"nope", "A9"}) {
        EXPECT_EQ(call("GetBankDetails", {"Shop", id}), QString(18, u'|')) << id;
        EXPECT_EQ(call("UpdateAccount", {"Shop", id, "Renamed", "B", "Savings", "1", vars({"OFXURL=https://x"}), "", ""}),
                  QString::fromLatin1(id) + "|<div class=\"alert alert-danger\" role=\"alert\">Changes to Renamed could not be saved.</div>");
    }
    EXPECT_EQ(everything(*db), before);

    EXPECT_EQ(call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0", vars({"OFXURL=https://bank/ofx", "OFXUSERPASS="}), "123", "9"}),
              "A1|<div class=\"alert alert-success\" role=\"alert\">Daily has been saved.</div>");
    EXPECT_EQ(rowsOf(*db, "SELECT NAME, BANK, TYPE, BUDGETACC, ACCNO, BANKID, OFXURL, ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"),
              QStringList{"Daily|B2|Savings|0|123|9|https://bank/ofx|150.25"});
    // The kept password, stored in clear by an earlier version, is now sealed.
    const QString kept = db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString();
    EXPECT_TRUE(IsSealedSecret(kept)) << kept.toStdString();
    EXPECT_EQ(OpenSecret(kept), "secret");
    // A new bank password is stored sealed, never in clear; one longer than
    // 25 characters is refused, keeping the stored one.
    call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0", vars({"OFXUSERPASS=new"}), "", ""});
    const QString stored = db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString();
    EXPECT_TRUE(IsSealedSecret(stored)) << stored.toStdString();
    EXPECT_EQ(OpenSecret(stored), "new");
    try {
        call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0", vars({"OFXUSERPASS=abcdefghijklmnopqrstuvwxyz"}), "", ""});
        ADD_FAILURE() << "a 26-character password was taken";
    } catch (const EBudgetError &e) {
        // The request's own value: a 400, never a 500.
        EXPECT_EQ(e.code(), EBudgetError::InvalidArg);
        EXPECT_NE(std::string(e.what()).find("at most 25 characters"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString(), stored);
    // A password the bank's request cannot carry in its character set is
    // refused in words; one it can is stored whole.
    try {
        call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0", vars({QStringLiteral("OFXUSERPASS=\u65E5\u672Cpw")}), "", ""});
        ADD_FAILURE() << "a password outside Windows-1252 was taken";
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.code(), EBudgetError::InvalidArg);
        EXPECT_NE(std::string(e.what()).find("Windows-1252"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString(), stored);
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0", vars({QStringLiteral("OFXUSERPASS=p\u20ACss\u00E9")}), "", ""})
                    .contains("has been saved"));
    EXPECT_EQ(OpenSecret(db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString()), QStringLiteral("p\u20ACss\u00E9"));

    // The bank's settings are single values: a comma is part of them.
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0",
                                       vars({"OFXUSERPASS=s3cr,et!", "OFXURL=https://bank/ofx?acct=1,2", "OFXUSERID=ann,b",
                                             "OFXORG=Bank, N.A."}),
                                       "", ""})
                    .contains("has been saved"));
    EXPECT_EQ(rowsOf(*db, "SELECT OFXURL, OFXUSERID, OFXORG FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"),
              QStringList{"https://bank/ofx?acct=1,2|ann,b|Bank, N.A."});
    EXPECT_EQ(OpenSecret(db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString()), "s3cr,et!");

    // A save that posts part of the bank's settings writes that part: a box
    // posted empty is emptied, one not posted keeps what is stored.
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A1", "Daily", "B2", "Savings", "0", vars({"OFXORG="}), "", ""}).contains("has been saved"));
    EXPECT_EQ(rowsOf(*db, "SELECT OFXURL, OFXUSERID, OFXORG FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"),
              QStringList{"https://bank/ofx?acct=1,2|ann,b|"});
    EXPECT_EQ(OpenSecret(db->scalar("SELECT OFXUSERPASS FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toString()), "s3cr,et!");
}

// A renamed account keeps one live transfer category, under its new name,
// and every row that keeps the category's name beside its CATID follows. A
// live "[name]" left behind by a rename of an earlier version takes the
// account's rows when the account takes that name again.
TEST_F(Accounts, ARenameCarriesTheTransferCategoryAlong) {
    const char *named = "SELECT 'P', CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = 'p3' UNION ALL "
                        "SELECT 'I', CATID, CATEGORY FROM IMPORT WHERE IMPORTID = 'i2' UNION ALL "
                        "SELECT 'R', CATID, CATEGORY FROM IMPORTRULES WHERE RULEID = 'R1' UNION ALL "
                        "SELECT 'B', CATID, NULL FROM BUDGET";
    const char *transfers = "SELECT CATID, TYPE, CATEGORY, TYPEMAIN FROM CATEGORY WHERE TYPEMAIN = 'Transfers' AND DELETED = 0 ORDER BY CATID";
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A1", " Daily ", "B", "Checking", "1", vars({}), "", ""}).contains("has been saved"));
    EXPECT_EQ(rowsOf(*db, transfers), (QStringList{"T1|[Daily]|[Daily]|Transfers", "T2|[Visa <b>|x]|[Visa <b>|x]|Transfers"}));
    EXPECT_EQ(rowsOf(*db, named), (QStringList{"P|T1|[Daily]", "I|T1|[Daily]", "R|T1|[Daily]", "B|T1|<null>"}));

    // Saved again under the same name: nothing moves.
    const QStringList before = everything(*db);
    call("UpdateAccount", {"Shop", "A1", " Daily ", "B", "Checking", "1", vars({}), "", ""});
    EXPECT_EQ(everything(*db), before);

    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('T3', '[Old]', '[Old]', 'Transfers', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, DELETED) VALUES ('A3', 'p4', 7, 'T3', '[Old]', 0)");
    call("UpdateAccount", {"Shop", "A1", "Old", "B", "Checking", "1", vars({}), "", ""});
    EXPECT_EQ(rowsOf(*db, transfers), (QStringList{"T2|[Visa <b>|x]|[Visa <b>|x]|Transfers", "T3|[Old]|[Old]|Transfers"}));
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE CATID = 'T1'"), QStringList{"0"});
    EXPECT_EQ(rowsOf(*db, named), (QStringList{"P|T3|[Old]", "I|T3|[Old]", "R|T3|[Old]", "B|T3|<null>"}));
    EXPECT_EQ(rowsOf(*db, "SELECT CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = 'p4'"), QStringList{"T3|[Old]"});
    EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'"), QStringList{"150.25"});
}

TEST_F(Accounts, DeleteTakesEverythingThatNamesTheAccount) {
    EXPECT_EQ(call("DeleteBank", {"Shop", "A1, A2", ""}), "<font color=#00cc00>Everyday has been deleted</font></br>");
    EXPECT_EQ(everything(*db), (QStringList{
                                   // A2 and A3 stay; the deleted row A9 is not touched.
                                   "A2|Visa <b>|x|CCard|<null>|<null>|-80|secret|<null>", "A3|Our house by the lake shore|House|<null>|0|0|secret|<null>",
                                   "A9|Gone|Checking|<null>|1|5|secret|<null>", "--",
                                   // A2's transfer into A1 keeps its amount, uncategorised.
                                   "A2|p3|-80|--uncategorized--|--uncategorized--", "--",
                                   "--",
                                   // A2's staged row that A1's transfer category had set is uncategorised.
                                   "i2||", "--",
                                   "T2", "--", "--", "--"}));
    EXPECT_EQ(call("DeleteBank", {"Shop", "A1", ""}), "A1 does not exist");
    EXPECT_EQ(call("DeleteBank", {"Shop", "<A9>", ""}), "&lt;A9&gt; does not exist");
}

TEST_F(Accounts, DemoKeepsItsAccountsAndSaysSo) {
    const QStringList before = everything(*demo);
    EXPECT_EQ(call("DeleteBank", {"demo", "A1", ""}),
              "<font color=#cc0000>Everyday has not been deleted: the demo data file keeps its accounts</font></br>");
    EXPECT_EQ(everything(*demo), before);
}

TEST_F(Accounts, LookUps) {
    web.global()->execute("DELETE FROM BANKS");
    EXPECT_EQ(call("PadGetBanks", {"Shop"}), "");
    web.global()->execute("INSERT INTO BANKS (NAME) VALUES ('A')");
    web.global()->execute("INSERT INTO BANKS (NAME) VALUES ('B\"C')");
    const QString banks = call("PadGetBanks", {"Shop"});
    EXPECT_TRUE(banks == "\"A\",\"B\\x22C\"" || banks == "\"B\\x22C\",\"A\"") << banks.toStdString();

    const struct {
        const char *method;
        QStringList args;
        const char *reply;
    } cases[] = {
        {"PadGetFirstAccount", {"Shop", ""}, ""},
        {"PadGetFirstAccount", {"Shop", "A3"}, "A3"},
        {"PadGetFirstAccount", {"Shop", "undefined"}, "A2"}, // TYPE "CCard" sorts first
        {"PadGetAccountname", {"Shop", "A2"}, "Visa &lt;b&gt;|x"},
        {"PadGetAccountname", {"Shop", "A9"}, ""},
        {"PadGetBankname", {"Shop", "A1"}, "Everyday"},
        {"GetNumAccounts", {"Shop"}, "3"},
        {"NumOfAccounts", {"Shop"}, "3"},
        {"GetMessageAccounts", {"Shop"}, ""},
        {"NewAccountNameSuggest", {"Shop", "Checking"}, "Checking1"},
        {"GetAccountDetails", {"Shop", "A1"}, ""},
        {"GetBankFile", {"Shop", "A1"}, ""},
        {"GetAutoDownloadStatus", {"Shop", "A1"}, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(call(c.method, c.args), QString::fromUtf8(c.reply)) << c.method << " " << c.args.join(',').toStdString();

    db->execute("UPDATE ACCOUNTS SET NAME = 'Checking1' WHERE ACCOUNTID = 'A3'");
    EXPECT_EQ(call("NewAccountNameSuggest", {"Shop", "Checking"}), "Checking2");
    db->execute("UPDATE ACCOUNTS SET OFXERRORCODE = 404, OFXERRORMSG = 'Not <found>' WHERE ACCOUNTID = 'A1'");
    EXPECT_EQ(call("GetAutoDownloadStatus", {"Shop", "A1"}),
              "<div class=\"alert alert-default\" role=\"alert\"><b>Error</b>: The last download from your account gave error number "
              "404<br><br>Not &lt;found&gt;&nbsp;&nbsp;<button  onclick=\"location.href='./accounts.asp?clearerror=true'; \" "
              "class=\"btn btn-success\" type=\"button\">Clear error</button></div>");
    EXPECT_EQ(call("GetAutoDownloadStatus", {"Shop", "A2"}), ""); // not the first row's error
    EXPECT_EQ(call("ClearError", {"Shop", "A1"}), "");
    EXPECT_EQ(call("GetAutoDownloadStatus", {"Shop", "A1"}), "");
    db->execute("DELETE FROM ACCOUNTS");
    EXPECT_EQ(call("GetMessageAccounts", {"Shop"}), "<h2><font color= \"#00AA00\">No accounts exist</font></h2><br>");
    EXPECT_EQ(call("PadGetFirstAccount", {"Shop", "undefined"}), "");
}

// ---- a transfer category belongs to its own account ----

namespace {

// Every live row of a live account with its category, "TRANS_ID|CATID|live"
// (live: the category is a live row).
QStringList rowCategories(kv::db::Connection &c) {
    return rowsOf(c, "SELECT P.TRANS_ID, P.CATID, IIF(EXISTS (SELECT 1 FROM CATEGORY C WHERE C.CATID = P.CATID AND C.DELETED = 0), "
                     "'live', 'gone') FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND A.DELETED = 0 "
                     "WHERE P.DELETED = 0 ORDER BY P.TRANS_ID");
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each sequence through the methods on the fixture: a QIF account record
// that names an existing account in other letters and with another type, a
// second live account of one name (as an earlier version let be) deleted, a
// QIF file naming such a shared name, hand-made transfer categories and
// unknown groups. No live account's row loses its category, and "[Everyday]"
// stays one live row.
TEST_F(Accounts, ATransferCategoryBelongsToItsOwnAccount) {
    const QString qif = GetAddrBooksPath() + QStringLiteral("Shop/ImportAcc/final/file.qif");
    const QByteArray everydayFile = "!Account\nN everyday\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-5.00\nPCafe\nL[Visa <b>|x]\n^\n";
    const QString postFailed = QStringLiteral("Error: <div class=\"alert alert-danger\" role=\"alert\">Post failed - ");
    const QString madeWithAccounts = QStringLiteral("Transfer categories are made with their accounts: create the account instead</div>");
    const struct {
        const char *name;
        bool secondEveryday; // a second live account named Everyday (type Bank), A5
        std::function<QString()> act;
        QString reply;       // the reply, or how it begins
        bool written;        // whether the data file changed
    } cases[] = {
        {"QIF account record of another type, then any second account of that name deleted", false,
         [this] {
             writeFile(GetAddrBooksPath() + QStringLiteral("Shop/ImportAcc/final/file.qif"),
                       "!Account\nNEveryday\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-5.00\nPCafe\nL[Visa <b>|x]\n^\n");
             QString r = call("PadGetImportAccounts", {"Shop", "", ""});
             for (const QString &id : rowsOf(*db, "SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = 'Everyday' AND ACCOUNTID <> 'A1'"))
                 r += call("DeleteBank", {"Shop", id, ""});
             return r;
         },
         "", true},
        {"a second live account of one name deleted", true,
         [this] { return call("DeleteBank", {"Shop", "A5", ""}); },
         "<font color=#00cc00>Everyday has been deleted</font></br>", true},
        {"QIF account record naming two live accounts", true,
         [this] { return call("PadGetImportAccounts", {"Shop", "", ""}); },
         "Error: The account record \"everyday\" (line 2) names 2 accounts of this data file, so it does not say which one "
         "its transactions belong to; nothing was imported.",
         false},
        {"hand-made transfer category", false,
         [this] {
             return call("PadNewCategory", {"Shop", vars({"maincategory=[Visa Card]", "subcategory=[Visa Card]", "selecttype=Transfers"})});
         },
         postFailed + madeWithAccounts, false},
        {"transfer group in other letters", false,
         [this] { return call("PadNewCategory", {"Shop", vars({"maincat=Moves", "subcategory=Out", "selecttype= transfers"})}); },
         postFailed + madeWithAccounts, false},
        {"a bracketed name under Expenses", false,
         [this] { return call("PadNewCategory", {"Shop", vars({"maincat=Food", "subcategory=[Everyday]", "selecttype=Expenses"})}); },
         postFailed + madeWithAccounts, false},
        {"an unknown group", false,
         [this] { return call("PadNewCategory", {"Shop", vars({"maincat=Food", "subcategory=Bread", "selecttype=Bogus <b>"})}); },
         postFailed + "&quot;Bogus &lt;b&gt;&quot; is not a group of categories: choose Income or Expenses</div>", false},
    };
    const QStringList templateCategories = rowsOf(*db, "SELECT CATID FROM CATEGORY WHERE CATID NOT IN ('T1', 'T2')");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"ACCOUNTS", "PERSONAL", "PERSONALSPLIT", "IMPORT", "BUDGET", "IMPORTRULES"})
            db->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        db->execute(QStringLiteral("DELETE FROM CATEGORY WHERE CATID NOT IN ('") + templateCategories.join("','") + "')");
        fillAccounts(*db);
        if (c.secondEveryday)
            db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A5', 'Everyday', 'Bank', 0, 0)");
        writeFile(qif, everydayFile); // " everyday": A1's name in other letters
        const QStringList before = everything(*db);
        const QStringList rowsBefore = rowCategories(*db);

        const QString reply = c.act();
        EXPECT_EQ(reply, c.reply);
        if (!c.written) EXPECT_EQ(everything(*db), before);
        // No live account's row lost its category; a new row names a live one.
        const QStringList rowsAfter = rowCategories(*db);
        for (const QString &r : rowsBefore) EXPECT_TRUE(rowsAfter.contains(r)) << r.toStdString();
        for (const QString &r : rowsAfter) EXPECT_TRUE(r.endsWith("|live")) << r.toStdString();
        EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM CATEGORY WHERE TYPE = '[Everyday]' AND DELETED = 0"), QStringList{"T1"});
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM ACCOUNTS WHERE DELETED = 0 AND TRIM(NAME) = 'Everyday'"),
                  QStringList{c.secondEveryday && c.written ? "1" : c.secondEveryday ? "2" : "1"});
    }
    // The QIF's transaction went into the account it named: A1.
    db->execute("DELETE FROM ACCOUNTS WHERE ACCOUNTID = 'A5'");
    writeFile(qif, everydayFile);
    EXPECT_EQ(call("PadGetImportAccounts", {"Shop", "", ""}), "");
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, AMOUNT, CATID FROM PERSONAL WHERE PAYEE = 'Cafe'"), QStringList{"A1|-5|T2"});
}

// A QIF file's new account comes with its transfer category, as every other
// account; it goes with the account, and a group in other letters is stored
// as the list spells it.
TEST_F(Accounts, NewAccountsOfAQifFileAndHandMadeCategoriesFollowTheRules) {
    writeFile(GetAddrBooksPath() + QStringLiteral("Shop/ImportAcc/final/file.qif"),
              "!Account\nNHoliday fund\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-5.00\nPCafe\nL[Everyday]\n^\n");
    EXPECT_EQ(call("PadGetImportAccounts", {"Shop", "", ""}),
              "The account \"Holiday fund\" was made, as no account of this data file has that name; 1 transaction went into it.");
    const QString id = rowsOf(*db, "SELECT ACCOUNTID FROM ACCOUNTS WHERE NAME = 'Holiday fund'").value(0);
    EXPECT_EQ(rowsOf(*db, "SELECT TYPEMAIN, TYPE, CATEGORY FROM CATEGORY WHERE TYPE = '[Holiday fund]' AND DELETED = 0"),
              QStringList{"Transfers|[Holiday fund]|[Holiday fund]"});
    EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM PERSONAL WHERE ACCOUNTID = ?", {id}), QStringList{"T1"});
    EXPECT_EQ(call("DeleteBank", {"Shop", id, ""}), "<font color=#00cc00>Holiday fund has been deleted</font></br>");
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[Holiday fund]'"), QStringList{"0"});

    EXPECT_EQ(call("PadNewCategory", {"Shop", vars({"maincat=Bakery", "subcategory=Bread", "selecttype= income "})}),
              "Category created successfully: <br>Main Category: Bakery<br>Sub Category: Bread<br>Type:  income ");
    EXPECT_EQ(call("PadNewCategory", {"Shop", vars({"maincat=Bakery", "subcategory=Rolls"})}),
              "Category created successfully: <br>Main Category: Bakery<br>Sub Category: Rolls<br>Type: ");
    EXPECT_EQ(rowsOf(*db, "SELECT CATEGORY, TYPEMAIN FROM CATEGORY WHERE TYPE = 'Bakery' ORDER BY CATEGORY"),
              (QStringList{"Bread|Income", "Rolls|Expenses"}));
}

// Every way in that makes categories from a file or a form goes through the
// rule of a category made by hand: a transfer category comes only with its
// account, and only the list's groups are stored. A refused QIF category
// record is reported and the rest of the file goes on; a refused line of a
// category file refuses the file; nothing refused is written.
TEST_F(Accounts, EveryWayInToTheCategoriesFollowsTheRule) {
    const QString root = GetAddrBooksPath() + QStringLiteral("Shop/");
    const QString madeWithAccounts = QStringLiteral("Transfer categories are made with their accounts: create the account instead");
    auto tryCall = [this](const char *method, QStringList args) {
        try {
            return call(method, args);
        } catch (const std::exception &e) {
            return QStringLiteral("threw: ") + QString::fromUtf8(e.what());
        }
    };
    const struct {
        const char *name;
        std::function<QString()> act;
        QString reply;
        QStringList added;    // TYPEMAIN|TYPE|CATEGORY of the categories added
        QStringList imported; // PAYEE|its category's TYPE|CATEGORY|MEMO of the rows a QIF file added
    } cases[] = {
        {"QIF category records: the transfer one reported, the rest of the file imported",
         [&] {
             writeFile(root + "ImportAcc/final/f.qif", "!Type:Cat\nN[Visa Card]\nE\n^\nNBakery:Bread\nE\n^\nNFood:[Everyday]\nI\n^\n"
                                                       "!Account\nNEveryday\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-5.00\nPCafe\nLBakery:Bread\n^\n");
             return call("PadGetImportAccounts", {"Shop", "", ""});
         },
         "2 records were skipped: category 1 (line 2): " + madeWithAccounts + "; category 3 (line 8): " + madeWithAccounts + ".",
         {"Expenses|Bakery|Bread"}, {"Cafe|Bakery|Bread|<null>"}},
        {"QIF transactions naming accounts' transfer categories: of an account, of one the file makes, of none",
         [&] {
             writeFile(root + "ImportAcc/final/f.qif",
                       "!Account\nNEveryday\nTBank\n^\n!Type:Bank\nD03/01/2024\nT-5.00\nPOne\nL[ everyday ]\n^\n"
                       "D03/02/2024\nT-6.00\nPTwo\nL[Holiday fund]\n^\nD03/03/2024\nT-7.00\nPThree\nL[Nowhere]\nMcash\n^\n"
                       "!Account\nNHoliday fund\nTBank\n^\n");
             return call("PadGetImportAccounts", {"Shop", "", ""});
         },
         "The account \"Holiday fund\" was made, as no account of this data file has that name; 0 transactions went into it.",
         {"Transfers|[Holiday fund]|[Holiday fund]"},
         {"One|[Everyday]|[Everyday]|<null>", "Two|[Holiday fund]|[Holiday fund]|<null>",
          "Three|<null>|--uncategorized--|[Nowhere] - cash"}},
        {"QIF category list: a transfer category refused, the others added",
         [&] {
             writeFile(root + "ImportCat/final/c.qif", "!Type:Cat\nN[Visa Card]\nE\n^\nNBakery:Rolls\nE\n^\n");
             return call("PadGetImportCategories", {"Shop", "", ""});
         },
         "", {"Expenses|Bakery|Rolls"}, {}},
        {"category file: a transfer category refuses the file",
         [&] {
             writeFile(root + "ImportCategories/final/c.csv", "h\nExpenses,Bakery,Bread\nTransfers,[Visa Card],[Visa Card]\n");
             return tryCall("ImportCategories", {"Shop"});
         },
         "threw: Line 3 of the category file: " + madeWithAccounts + "; nothing was imported", {}, {}},
        {"category file: an unknown group refuses the file",
         [&] {
             writeFile(root + "ImportCategories/final/c.csv", "h\nBogus,Bakery,Bread\n");
             return tryCall("ImportCategories", {"Shop"});
         },
         "threw: Line 2 of the category file: \"Bogus\" is not a group of categories: choose Income or Expenses; nothing was imported",
         {}, {}},
        {"category file: groups in other letters stored as the list spells them",
         [&] {
             writeFile(root + "ImportCategories/final/c.csv", "h\n income ,Bakery,Bread\n,Bakery,Rolls\n");
             return tryCall("ImportCategories", {"Shop"});
         },
         "no error|2 categories imported", {"Expenses|Bakery|Rolls", "Income|Bakery|Bread"}, {}},
    };
    const QStringList templateCategories = rowsOf(*db, "SELECT CATID FROM CATEGORY WHERE CATID NOT IN ('T1', 'T2')");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *table : {"ACCOUNTS", "PERSONAL", "PERSONALSPLIT", "IMPORT", "BUDGET", "IMPORTRULES"})
            db->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        db->execute(QStringLiteral("DELETE FROM CATEGORY WHERE CATID NOT IN ('") + templateCategories.join("','") + "')");
        QDir(root + "ImportAcc").removeRecursively();
        fillAccounts(*db);
        const QStringList before = rowsOf(*db, "SELECT TYPEMAIN, TYPE, CATEGORY FROM CATEGORY WHERE CATID NOT STARTING WITH '--' ORDER BY 1, 2, 3");
        EXPECT_EQ(c.act(), c.reply);
        QStringList after = rowsOf(*db, "SELECT TYPEMAIN, TYPE, CATEGORY FROM CATEGORY WHERE CATID NOT STARTING WITH '--' ORDER BY 1, 2, 3");
        for (const QString &r : before) after.removeOne(r);
        EXPECT_EQ(after, c.added);
        // A transfer names its account's category; one to no account is
        // uncategorised and keeps its text.
        EXPECT_EQ(rowsOf(*db, "SELECT P.PAYEE, C.TYPE, P.CATEGORY, P.MEMO FROM PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID "
                              "WHERE P.TRANS_ID NOT STARTING WITH 'p' ORDER BY P.TRANSDATE"),
                  c.imported);
        // No row names a category that is not live.
        for (const QString &r : rowCategories(*db)) EXPECT_TRUE(r.endsWith("|live")) << r.toStdString();
    }
}

// A rename that names a group or a main category follows the same rule.
TEST_F(Accounts, ARenameKeepsToTheGroupsAndLeavesTransfersToTheirAccounts) {
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Bread', 'Expenses', 0)");
    using kv::categories::TRenameResult;
    const struct {
        const char *type, *typeMain;
        TRenameResult result;
        const char *stored;
    } cases[] = {
        {"Food", "Bogus", TRenameResult::NotEditable, "Expenses|Food|Bread"},
        {"[Visa Card]", "Expenses", TRenameResult::NotEditable, "Expenses|Food|Bread"},
        {"Moves", "Transfers", TRenameResult::NotEditable, "Expenses|Food|Bread"},
        {"Bakery", " income ", TRenameResult::Renamed, "Income|Bakery|Rolls"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typeMain);
        EXPECT_EQ(kv::categories::RenameCategory(*db, QStringLiteral("C1"), QStringLiteral("Rolls"), QString::fromUtf8(c.type),
                                                 QString::fromUtf8(c.typeMain)),
                  c.result);
        EXPECT_EQ(rowsOf(*db, "SELECT TYPEMAIN, TYPE, CATEGORY FROM CATEGORY WHERE CATID = 'C1'"), QStringList{c.stored});
    }
}

// ---- account names of up to 60 characters ----

namespace {

// A name of n characters (n >= 9), its last letter c.
QString nameOf(int n, char c) { return QStringLiteral("Account ") + QString(n - 8, QLatin1Char(c)); }

} // namespace

// Every name the account form takes (ACCOUNTS.NAME holds 60) is stored with
// its transfer category "[name]", new and renamed; a longer one is refused
// in plain words and writes nothing.
TEST_F(Accounts, NamesOfUpToSixtyCharactersComeWithTheirTransferCategory) {
    const char *transfer = "SELECT C.TYPE, C.CATEGORY, C.TYPEMAIN FROM PERSONAL P JOIN CATEGORY C ON C.CATID = P.CATID "
                           "WHERE P.ACCOUNTID = ? AND C.DELETED = 0";
    for (const int n : {29, 30, 31, 45, 60}) {
        SCOPED_TRACE(n);
        const QString name = nameOf(n, 'n'), renamed = nameOf(n, 'r');
        const QString reply = newAccount(name, "Checking", "10", "2024-02-01");
        const QString id = reply.section(u'|', 0, 0);
        ASSERT_EQ(id.size(), 18) << reply.toStdString();
        EXPECT_EQ(rowsOf(*db, "SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?", {id}), QStringList{name});
        EXPECT_EQ(rowsOf(*db, transfer, {id}), QStringList{"[" + name + "]|[" + name + "]|Transfers"});

        EXPECT_TRUE(call("UpdateAccount", {"Shop", id, renamed, "B", "Checking", "1", vars({}), "", ""}).contains("has been saved"));
        EXPECT_EQ(rowsOf(*db, transfer, {id}), QStringList{"[" + renamed + "]|[" + renamed + "]|Transfers"});
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE TYPE = ?", {"[" + name + "]"}), QStringList{"0"});
    }
    const QStringList before = everything(*db);
    try {
        newAccount(nameOf(61, 'x'), "Checking", "10", "2024-02-01");
        ADD_FAILURE() << "a name of 61 characters was taken";
    } catch (const EBudgetError &e) {
        EXPECT_EQ(e.message(), ValueTooLongMessage);
    }
    EXPECT_EQ(everything(*db), before);
}

// A data file of the layout before transfer categories of long names (TYPE
// 30 wide) gets the wider column through the upgrade its first call runs,
// keeping its rows; then a name of 60 characters is stored with its category.
TEST_F(Accounts, AnOlderDataFileTakesLongNamesOnceUpgraded) {
    const QString folder = GetAddrBooksPath() + QStringLiteral("Old");
    kv::test::makeDatabaseWith(folder + "/DATA.FDB", QStringLiteral(
        "CREATE TABLE ACCOUNTS (ACCOUNTID VARCHAR(18), NAME VARCHAR(60), TYPE VARCHAR(30), ENDBALANCE NUMERIC(18,2), "
        "DELETED SMALLINT);\n"
        "CREATE TABLE CATEGORY (CATID VARCHAR(18), TYPE VARCHAR(30), CATEGORY VARCHAR(120), TYPEMAIN VARCHAR(30), "
        "DELETED SMALLINT);\n"
        "INSERT INTO ACCOUNTS VALUES ('A1', 'Old', 'Checking', 0, 0);\n"
        "INSERT INTO CATEGORY VALUES ('T1', '[Old]', '[Old]', 'Transfers', 0);\n"));
    kv::db::writeVersionStamp(folder, QStringLiteral("3.2.5.0"));
    const QString name = nameOf(60, 'o');
    const QString reply = call("NewAccount", {"Old", name, "", "Savings", "1", "5", "2024-02-01", "undefined"});
    const QString id = reply.section(u'|', 0, 0);
    ASSERT_EQ(id.size(), 18) << reply.toStdString();
    auto old = kv::test::connectTo(folder + "/DATA.FDB");
    EXPECT_EQ(rowsOf(*old, "SELECT CATID, TYPE FROM CATEGORY WHERE TYPE STARTING WITH '[' ORDER BY CHAR_LENGTH(TYPE)"),
              (QStringList{"T1|[Old]", rowsOf(*old, "SELECT CATID FROM PERSONAL WHERE ACCOUNTID = ?", {id}).value(0) + "|[" + name + "]"}));
    EXPECT_EQ(rowsOf(*old, "SELECT ACCOUNTID, NAME FROM ACCOUNTS ORDER BY CHAR_LENGTH(NAME)"),
              (QStringList{"A1|Old", id + "|" + name}));
}

// Two live accounts of one name (an older data file can hold them) share a
// transfer category: renaming one gives it a category of its own, with its
// own rows, and leaves the other its category and the other accounts' rows.
TEST_F(Accounts, RenamingOneOfTwoSameNamedAccountsLeavesTheOthersCategory) {
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES ('A4', 'Everyday', 'Checking', 7, 1, 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, CATEGORY, PAYEE, DELETED) "
                "VALUES ('A4', 'p4', 7, 'T1', '[Everyday]', 'Opening balance', 0)");
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A4", "Dup Renamed", "B", "Checking", "1", vars({}), "", ""}).contains("has been saved"));
    EXPECT_EQ(rowsOf(*db, "SELECT CATID, TYPE, CATEGORY, TYPEMAIN FROM CATEGORY WHERE CATID = 'T1'"),
              QStringList{"T1|[Everyday]|[Everyday]|Transfers"});
    const QStringList renamed = rowsOf(*db, "SELECT CATID FROM CATEGORY WHERE TYPE = '[Dup Renamed]' AND CATEGORY = '[Dup Renamed]' "
                                            "AND TYPEMAIN = 'Transfers' AND DELETED = 0");
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID IN ('p1', 'p3', 'p4') ORDER BY TRANS_ID"),
              (QStringList{"p1|T1|<null>", "p3|T1|[Everyday]", "p4|" + renamed[0] + "|[Dup Renamed]"}));
    EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM IMPORTRULES"), QStringList{"T1"});
    EXPECT_EQ(rowsOf(*db, "SELECT CATID FROM BUDGET"), QStringList{"T1"});
    // The last of the name renamed takes the category along, as before.
    EXPECT_TRUE(call("UpdateAccount", {"Shop", "A1", "Main", "B", "Checking", "1", vars({}), "", ""}).contains("has been saved"));
    EXPECT_EQ(rowsOf(*db, "SELECT TYPE FROM CATEGORY WHERE CATID = 'T1'"), QStringList{"[Main]"});
}

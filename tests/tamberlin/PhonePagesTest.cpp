// The phone view through the method table: the search lists and the footer
// menu as exact text (names escaped), the phone dialog read only from the
// site's phone folder, and the phone save with both end balances right when
// a transaction moves between accounts.
#include "DialogFixture.h"
#include "pages/PhonePages.h"
#include <QDir>

using kv::test::DialogData;
using kv::test::goldenText;
using kv::test::rowsOf;

namespace {

// The separator that follows each posted variable in the strings the page methods read.
const QChar E(0xFF);
// Each entry is followed by E, the last one too, so {"a=1", "b=2"} gives "a=1" E "b=2" E, and an
// empty list gives an empty string.
QString vars(const QStringList &entries) {
    QString s;
    for (const QString &e : entries) s += e + E;
    return s;
}

// Adds to the base fixture's data a live row P3 whose payee holds HTML-special characters, a
// deleted row Pgone and the split line S1 of P1. It also wraps the three calls the tests repeat:
// the list search, the phone save and the reading of every account's end balance.
class PhonePages : public DialogData {
protected:
    void SetUp() override {
        DialogData::SetUp();
        budget.CloseSessionModule(dm, false);
        // The "<", "&" and quote in this payee are what the escaping checks of the lists and the
        // dialog look for.
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, PAYEE, TRANSDATE, DELETED) "
                    "VALUES ('A1', 'P3', 50, 'Pay <day> & \"co\"', '2024-03-04', 0)");
        // DELETED = 1: this row must stay out of the lists, and the dialog must answer that it no
        // longer exists.
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, PAYEE, TRANSDATE, DELETED) "
                    "VALUES ('A1', 'Pgone', 7, 'Gone', '2024-03-05', 1)");
        // The split line of P1; the move test checks that it follows P1 into its new account.
        db->execute("INSERT INTO PERSONALSPLIT (SPLITID, ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('S1', 'A1', 'P1', -50, 0)");
    }
    // MobGetTableSearchResults takes eleven positional arguments: the data file (the fixture's own
    // unless dataFile names another), the list type, then "English" in the fifth place, the folder
    // in the sixth and localID in the ninth. Every other place is empty.
    QString search(const QString &type, const QString &folder = {}, const QString &localID = {},
                   const QString &dataFile = {}) {
        return budget.CallByName(QStringLiteral("MobGetTableSearchResults"),
                                 {dataFile.isEmpty() ? file : dataFile, type, "", "", "English", folder, "", "", localID,
                                  "", ""});
    }
    // The posted fields are joined with vars() into the third argument. The default dialog is the
    // budget transaction page, and "U2" goes in the tenth place.
    QString save(const QStringList &posted, const QString &html = QStringLiteral("Budget\\EditTransaction.htm")) {
        return budget.CallByName(QStringLiteral("MobSetDialog"),
                                 {file, html, vars(posted), "", "", "English", "", "", "", "U2", ""});
    }
    // Ordered by account id so two snapshots can be compared as lists.
    QStringList balances() { return rowsOf(*db, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID"); }
};

// "AccountNotes.htm" gives "notes" rather than "accounts", and "TeamUsers.htm" gives "teams"
// rather than "users". So the earlier word in the lookup wins when a name holds two, and a name
// holding none of them falls back to "customer".
TEST(PhoneEntityWords, FirstMatchingWordWins) {
    const std::pair<const char *, const char *> cases[] = {
        {"Budget\\EditTransaction.htm", "customer"}, {"AccountNotes.htm", "notes"}, {"MyJournal.htm", "notes"},
        {"EditCall.htm", "calls"},   {"EditTask.htm", "tasks"},   {"EditAccount.htm", "accounts"},
        {"EditEvent.htm", "events"}, {"EMAIL.htm", "email"},      {"TeamUsers.htm", "teams"},
        {"EditUser.htm", "users"},   {"Options.htm", "global"},   {"Issue.htm", "issues"},
        {"Opportunity.htm", "oppor"}, {"Order.htm", "orders"},    {"Calendar.htm", "customer"},
    };
    for (const auto &[name, word] : cases)
        EXPECT_EQ(GetEntityTableName(QLatin1String(name)), QLatin1String(word)) << name;
}

// With KV_UPDATE_GOLDEN set, goldenText rewrites each golden file from the actual text, so the
// equality passes by itself. The contains checks are what still hold the output to the expected
// content then.
TEST_F(PhonePages, SearchListsAreExactTextWithNamesEscaped) {
    const QString accounts = search("Accounts");
    EXPECT_EQ(accounts, goldenText("phone-accounts.html", accounts));
    // "Cash & <co>" is HTML-escaped in the shown text and percent-encoded in the link's query: a
    // space becomes %20, "&" %26, "<" %3C and ">" %3E.
    EXPECT_TRUE(accounts.contains("Cash &amp; &lt;co&gt;")) << accounts.toStdString();
    EXPECT_TRUE(accounts.contains("accountname=Cash%20%26%20%3Cco%3E")) << accounts.toStdString();

    // The folder argument sets the relative prefix of each row's link. The account is passed as a
    // posted variable in the localID place.
    const QString transactions = search("AccountsList", "../../", vars({"accountid=A1"}));
    EXPECT_EQ(transactions, goldenText("phone-transactions.html", transactions));
    EXPECT_TRUE(transactions.contains("href=\"../DialogGet.asp?")) << transactions.toStdString();
    // The deleted row Pgone is left out of the list.
    EXPECT_FALSE(transactions.contains("Gone"));

    // Another account's list holds only its own rows; the other lists answer by their exact name.
    EXPECT_EQ(search("AccountsList", "", vars({"accountid=A2"})), "No data found");
    // The list type is matched exactly, so lower-case "accounts" finds nothing.
    EXPECT_EQ(search("accounts"), "No data found");
    // The same list asked of the second data file comes back empty, so rows never leak from one
    // file into another.
    EXPECT_EQ(search("Accounts", "", "", other), "No data found");
    EXPECT_FALSE(search("Budget").isEmpty());
}

TEST_F(PhonePages, FooterMenuIsExactText) {
    const QString footer = budget.CallByName(QStringLiteral("MobGetFooterButtons"), {file, "", "English"});
    EXPECT_EQ(footer, goldenText("phone-footer.html", footer));
    // Five centred cells: one per footer button.
    EXPECT_EQ(footer.count("<td align=\"center\""), 5);
}

// Each of these methods gives a fixed answer, whatever it is passed.
TEST_F(PhonePages, EmptyMethodsAndTheAddressSearch) {
    EXPECT_EQ(budget.CallByName("MobGetAddrSearchResults", {file, "NAME", "x", "", "English", "U1"}), "<p>No Contacts found</p>");
    EXPECT_EQ(budget.CallByName("GetMapLink", {"a", "b", "", ""}), "");
    EXPECT_EQ(budget.CallByName("GetMobEmailFromList", {file, "", "x", "", "U1"}), "");
    EXPECT_EQ(budget.CallByName("GetEmailViewSubj", {}), "");
}

// Moving P1 from A1 to A2 must recompute both end balances. A1 becomes 50, from P3's +50 alone. A2
// becomes -50, from P1 alone.
TEST_F(PhonePages, MovingATransactionSetsBothBalances) {
    // P1 is split into its one line S1.
    db->execute("UPDATE PERSONAL SET CATID = '--split--', CATEGORY = '--split--' WHERE TRANS_ID = 'P1'");
    // A posted 50 is stored as -50, because the phone shows a payment as a positive amount.
    ASSERT_EQ(save({"personal_trans_id=P1", "personal_accountid=A2", "personal_amount=50", "personal_transdateMonth=3",
                    "personal_transdateDay=9", "personal_transdateYear=2024"}),
              "<html><body>done</body></html>");
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID, AMOUNT, CATID, CATEGORY, TRANSDATE FROM PERSONAL WHERE TRANS_ID = 'P1'"),
              QStringList{"A2|-50|--split--|--split--|2024-03-09"});
    // A1 keeps P3 (+50) and P2 (no amount); A2 now holds the payment of 50.
    EXPECT_EQ(balances(), (QStringList{"A1|50", "A2|-50"}));
    // The split line is moved along with its transaction.
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID FROM PERSONALSPLIT WHERE SPLITID = 'S1'"), QStringList{"A2"});
}

// An empty trans id makes a new row. The server picks its TRANS_ID and FITID, and the posted fitid
// and deleted flag are not taken over. 29 February is accepted because 2024 is a leap year.
TEST_F(PhonePages, NewRowsOpeningBalancesAndRefusals) {
    save({"personal_trans_id=", "personal_accountid=A2", "personal_amount=12.5", "personal_payee=Baker",
          "personal_transdateMonth=2", "personal_transdateDay=29", "personal_transdateYear=2024",
          "personal_deleted=1", "personal_fitid=mine"});
    const auto added = db->rows("SELECT TRANS_ID, FITID, AMOUNT, PAYEE, TRANSDATE, DELETED FROM PERSONAL WHERE ACCOUNTID = 'A2'");
    ASSERT_EQ(added.size(), 1);
    EXPECT_FALSE(added[0][0].toString().isEmpty());
    EXPECT_NE(added[0][0].toString(), added[0][1].toString());
    EXPECT_NE(added[0][1].toString(), "mine");
    EXPECT_EQ(kv::db::valueToString(added[0][2]), "-12.5");
    EXPECT_EQ(added[0][3].toString(), "Baker");
    EXPECT_EQ(added[0][5].toInt(), 0);
    // Only A2 was written, so A1 keeps the end balance it had before.
    EXPECT_EQ(balances(), (QStringList{"A1|-50", "A2|-12.5"})); // A1 untouched

    // An opening balance keeps the posted sign.
    save({"personal_trans_id=P3", "personal_accountid=A1", "personal_amount=80", "trans_id=BBF"});
    EXPECT_EQ(balances(), (QStringList{"A1|30", "A2|-12.5"}));

    // Each refusal leaves the data file as it was; an unknown row writes nothing.
    const QStringList before = rowsOf(*db, "SELECT TRANS_ID, ACCOUNTID, AMOUNT, TRANSDATE FROM PERSONAL ORDER BY TRANS_ID") + balances();
    // Refused in turn: a month that is not a number, 30 February, an unknown account on an
    // existing row, and a new row in an unknown account.
    const QStringList refused[] = {
        {"personal_trans_id=P1", "personal_amount=1", "personal_transdateMonth=x", "personal_transdateYear=2024"},
        {"personal_trans_id=P1", "personal_amount=1", "personal_transdateMonth=2", "personal_transdateDay=30",
         "personal_transdateYear=2024"},
        {"personal_trans_id=P1", "personal_accountid=NOPE", "personal_amount=1"},
        {"personal_trans_id=", "personal_accountid=A9", "personal_amount=1"},
    };
    for (const QStringList &posted : refused) EXPECT_THROW(save(posted), EBudgetError) << posted.join(' ').toStdString();
    // An existing-row save naming a trans id that matches no row is refused as well.
    EXPECT_THROW(save({"personal_trans_id=nope", "personal_accountid=A1", "personal_amount=1"}), EBudgetError);
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, ACCOUNTID, AMOUNT, TRANSDATE FROM PERSONAL ORDER BY TRANS_ID") + balances(), before);
}

// Dialog templates come from <KESTROVA_WEBSITEFOLDER>/mobi only. The file is written in lower
// case, yet it is asked for as EditTransaction.htm with either slash.
TEST_F(PhonePages, DialogsComeOnlyFromThePhoneFolder) {
    const QString site = web.root.file(QStringLiteral("Site"));
    QDir().mkpath(site + QStringLiteral("/mobi/Budget"));
    QFile f(site + QStringLiteral("/mobi/Budget/edittransaction.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The leading spaces and trailing newline here are absent from the expected output, so the
    // shown text comes back trimmed.
    f.write("  <p>{personal_payee_val}</p>\n");
    f.close();
    qputenv("KESTROVA_WEBSITEFOLDER", site.toUtf8());
    // physPath, the twelfth argument, may name the site's own mobi folder; the "/tmp" case below
    // shows that any other folder is refused.
    auto get = [&](const QString &html, const QString &physPath) {
        return budget.CallByName(QStringLiteral("MobGetDialog"),
                                 {file, html, vars({"transid=P3"}), "", "A1", "Edit", "", "English", "", "U1", "", physPath});
    };
    EXPECT_EQ(get("Budget\\EditTransaction.htm", ""), "<p>Pay &lt;day&gt; &amp; &quot;co&quot;</p>");
    EXPECT_EQ(get("Budget/EditTransaction.htm", site + "/mobi"), "<p>Pay &lt;day&gt; &amp; &quot;co&quot;</p>");
    // Refused: a path climbing out with "..", a physical path outside the site, and a nested path
    // that does not exist.
    for (const auto &[html, phys] : {std::pair<QString, QString>{"..\\..\\x.htm", ""}, {"Budget\\EditTransaction.htm", "/tmp"},
                                     {"a\\b\\c.htm", ""}})
        EXPECT_THROW(get(html, phys), EBudgetError) << html.toStdString();
    // Cleared so that the folder does not carry over into later tests.
    qunsetenv("KESTROVA_WEBSITEFOLDER");
}

// The dialog shows and saves the row its link names, however it is named;
// a row deleted meanwhile is refused in words, on show and on save.
TEST_F(PhonePages, TheDialogShowsAndSavesTheNamedRow) {
    const QString site = web.root.file(QStringLiteral("Site"));
    QDir().mkpath(site + QStringLiteral("/mobi/Budget"));
    QFile f(site + QStringLiteral("/mobi/Budget/edittransaction.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("  <p>{personal_trans_id_val}|{personal_payee_val}</p>\n");
    f.close();
    qputenv("KESTROVA_WEBSITEFOLDER", site.toUtf8());
    // The row can be named three ways: by "transid" in the posted variables, by uniqueID, or by
    // localID.
    auto get = [&](const QString &myVars, const QString &uniqueID, const QString &localID, const QString &action) {
        return budget.CallByName(QStringLiteral("MobGetDialog"), {file, "Budget\\EditTransaction.htm", myVars, uniqueID,
                                                                 localID, action, "", "English", "", "U1", "", ""});
    };
    const QString p3 = QStringLiteral("<p>P3|Pay &lt;day&gt; &amp; &quot;co&quot;</p>");
    // A transid given beside another account still shows that transid's row. P2 has no payee, so
    // its slot is empty. The "new" action fills no field. A deleted or unknown row and a missing
    // name each give an error sentence instead of the page.
    const struct {
        QString myVars, uniqueID, localID, action, shown;
    } cases[] = {
        {vars({"transid=P3"}), "", "", "Edit", p3},   // the link's own form, without the account
        {vars({"transid=P3"}), "", "A2", "edit", p3}, // another account named beside it
        {"", "P3", "", "edit", p3},
        {"", "", "P3", "edit", p3},
        {vars({"transid=P2"}), "", "A1", "Edit", "<p>P2|</p>"},
        {vars({"transid=Pgone"}), "", "A1", "Edit", "Error: this transaction no longer exists"},
        {vars({"transid=nope"}), "", "", "Edit", "Error: this transaction no longer exists"},
        {"", "", "", "Edit", "Error: no transaction was named"},
        {"", "", "A1", "new", "<p>|</p>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get(c.myVars, c.uniqueID, c.localID, c.action), c.shown)
            << c.myVars.toStdString() << "/" << c.uniqueID.toStdString() << "/" << c.localID.toStdString();
    qunsetenv("KESTROVA_WEBSITEFOLDER");

    // The save goes to the row the dialog showed, and only to it.
    ASSERT_EQ(save({"personal_trans_id=P3", "personal_memo=for Pay"}), "<html><body>done</body></html>");
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, MEMO FROM PERSONAL WHERE DELETED = 0 ORDER BY TRANS_ID"),
              (QStringList{"P1|a {personal_memo_val} ÜÝ", "P2|<null>", "P3|for Pay"}));
    // Deleted between the dialog and its save: refused, nothing stored.
    db->execute("DELETE FROM PERSONAL WHERE TRANS_ID = 'P3'");
    try {
        save({"personal_trans_id=P3", "personal_memo=late"});
        ADD_FAILURE() << "a save of a deleted row was taken";
    } catch (const EBudgetError &e) {
        EXPECT_TRUE(e.message().contains("no longer exists")) << e.message().toStdString();
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE MEMO = 'late'").toInt(), 0);
}

} // namespace

// The phone save reads its amount as the data file's locale writes it, and
// stores a category id only of a live category, with its name; a refusal
// writes nothing.
TEST_F(PhonePages, AmountsAsTheLocaleWritesThemAndLiveCategoriesOnly) {
    // P1 plain here: a split line would hold its amount and category.
    db->execute("DELETE FROM PERSONALSPLIT");
    // catid "K3" names a deleted category, and "NOSUCH" no category at all. Both are refused, like
    // the amounts that do not parse under their locale.
    const struct {
        int lcid;
        const char *amount, *catid;
        const char *stored; // AMOUNT|CATID|CATEGORY of P1, nullptr: refused
    } cases[] = {
        {1031, "1,50", "K2", "-1.5|K2|Salary"},
        {1031, "1.234,50", "K1", "-1234.5|K1|Food"},
        {1033, "1,234.50", "K2", "-1234.5|K2|Salary"},
        {1031, "1.500", "K1", nullptr},
        {1033, "12,5", "K1", nullptr},
        {1033, "5", "NOSUCH", nullptr},
        {1033, "5", "K3", nullptr}, // deleted
        // The phone shows amounts as spending: a payment positive, an income
        // negative, and saves them so.
        {1033, "-5", "K1", "5|K1|Food"},
        {1033, "(5)", "K1", "5|K1|Food"},
        {1033, "+5", "K1", "-5|K1|Food"},
        {1031, "-1,50", "K1", "1.5|K1|Food"},
        {1033, "-0", "K1", nullptr},
    };
    const QString row = QStringLiteral("SELECT AMOUNT, CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = 'P1'");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.amount + " " + c.catid);
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {c.lcid});
        // P1 and the locale are reset before each case, so the snapshot and the stored values
        // never depend on the case before.
        db->execute("UPDATE PERSONAL SET AMOUNT = -50, CATID = 'K1', CATEGORY = 'Food' WHERE TRANS_ID = 'P1'");
        const QStringList before = rowsOf(*db, row) + balances();
        const QStringList posted{"personal_trans_id=P1", "personal_accountid=A1", QStringLiteral("personal_amount=") + c.amount,
                                 QStringLiteral("personal_catid=") + c.catid};
        // A refused save must leave both P1 and every account's end balance untouched.
        if (!c.stored) {
            EXPECT_THROW(save(posted), EBudgetError);
            EXPECT_EQ(rowsOf(*db, row) + balances(), before);
            continue;
        }
        save(posted);
        EXPECT_EQ(rowsOf(*db, row), QStringList{QLatin1String(c.stored)});
    }
}

// A row opened on the phone and saved with its amount box as shown keeps its
// AMOUNT, income or payment, in a US and a German file: the dialog shows an
// amount negated and the save negates it back; an opening balance ("BBF") is
// shown and saved as stored. New rows are typed as the phone shows amounts:
// "5.00" is a payment of 5, "-5.00" an income of 5.
TEST_F(PhonePages, AnAmountSavedAsShownKeepsItsSignAndNewRowsReadAsThePhoneShowsThem) {
    // Every stored amount is shown and saved back unchanged, in each locale and both as an
    // ordinary row and as an opening balance. Every new typed amount is then stored with its sign
    // flipped.
    const QString site = web.root.file(QStringLiteral("Site"));
    QDir().mkpath(site + QStringLiteral("/mobi/Budget"));
    QFile f(site + QStringLiteral("/mobi/Budget/edittransaction.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{personal_amount_val}\n");
    f.close();
    qputenv("KESTROVA_WEBSITEFOLDER", site.toUtf8());
    db->execute("DELETE FROM PERSONALSPLIT");
    const char *const stored[] = {"750", "-98.4", "0.01", "-1500", "1234567.89", "0"};
    for (int lcid : {1033, 1031}) {
        SCOPED_TRACE(lcid);
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {lcid});
        for (const char *amount : stored)
            for (const bool opening : {false, true}) {
                SCOPED_TRACE(std::string(amount) + (opening ? " BBF" : ""));
                const QString id = opening ? QStringLiteral("BBF") : QStringLiteral("R1");
                db->execute("DELETE FROM PERSONAL WHERE TRANS_ID IN ('R1', 'BBF')");
                db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, PAYEE, TRANSDATE, DELETED) VALUES ('A1', ?, ?, 'Northwind', "
                            "'2024-03-06', 0)",
                            {id, QString::fromLatin1(amount)});
                // ENDBALANCE is set to the sum of A1's live rows, so that a save leaving the
                // amount as it was must also leave the balance as it was.
                db->execute("UPDATE ACCOUNTS SET ENDBALANCE = (SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'A1' AND DELETED = 0) "
                            "WHERE ACCOUNTID = 'A1'");
                const QStringList before = balances();
                const QString shown = budget.CallByName(QStringLiteral("MobGetDialog"),
                                                        {file, "Budget\\EditTransaction.htm", vars({"transid=" + id}), "", "A1",
                                                         "Edit", "", "English", "", "U1", "", ""})
                                          .trimmed();
                // For example "750" is expected shown as -750 and "-98.4" as 98.4. "0" and the BBF
                // row are expected as stored.
                const QString negated = QString::fromLatin1(amount).startsWith(u'-') ? QString::fromLatin1(amount).mid(1)
                                                                                     : u'-' + QString::fromLatin1(amount);
                // The values are compared through Money::parse, not as text, so the locale's way
                // of writing the shown amount does not matter.
                EXPECT_EQ(kv::Money::parse(shown), kv::Money::parse(opening || QLatin1String(amount) == u"0" ? QString::fromLatin1(amount)
                                                                                                           : negated))
                    << shown.toStdString();
                ASSERT_EQ(save({"personal_trans_id=" + id, "personal_accountid=A1", "personal_amount=" + shown,
                                "personal_memo=only the memo"}),
                          "<html><body>done</body></html>");
                EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT, MEMO FROM PERSONAL WHERE TRANS_ID = ?", {id}),
                          QStringList{QString::fromLatin1(amount) + QStringLiteral("|only the memo")});
                EXPECT_EQ(balances(), before);
            }
        db->execute("DELETE FROM PERSONAL WHERE TRANS_ID IN ('R1', 'BBF')");
        // New rows, typed as the file writes amounts.
        const struct {
            const char *typed, *stored;
        } typed[] = {{"5.00", "-5"}, {"-5.00", "5"}, {"(5.00)", "5"}, {"+5.00", "-5"}};
        for (const auto &t : typed) {
            QString amount = QString::fromLatin1(t.typed);
            // Under 1031 the decimal point is typed as a comma: "5.00" becomes "5,00".
            if (lcid == 1031) amount.replace(u'.', u',');
            SCOPED_TRACE(amount.toStdString());
            db->execute("DELETE FROM PERSONAL WHERE PAYEE = 'Typed'");
            save({"personal_trans_id=", "personal_accountid=A2", "personal_amount=" + amount, "personal_payee=Typed",
                  "personal_transdateMonth=3", "personal_transdateDay=7", "personal_transdateYear=2024"});
            EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM PERSONAL WHERE PAYEE = 'Typed'"), QStringList{QLatin1String(t.stored)});
        }
    }
    qunsetenv("KESTROVA_WEBSITEFOLDER");
}

// A memo or payee holding the text of another field is only text: the save
// reads the row, its account and the opening-balance mark each from its own
// field, so a row saved as shown keeps its amount's sign and the balances
// stand; the opening-balance row still keeps its posted sign.
TEST_F(PhonePages, AFieldIsReadFromItsOwnEntryNeverFromAnotherFieldsText) {
    // BBF, the opening balance of A2, is stored positive. P3 is set to -1450, so the phone shows
    // it as 1450.00.
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, PAYEE, TRANSDATE, DELETED) "
                "VALUES ('A2', 'BBF', 1450, 'Opening balance', '2024-01-01', 0)");
    db->execute("UPDATE PERSONAL SET AMOUNT = -1450, PAYEE = 'Greenfield' WHERE TRANS_ID = 'P3'");
    // Every account's end balance is rebuilt from its live rows. COALESCE gives 0 to an account
    // with no such rows.
    db->execute("UPDATE ACCOUNTS A SET ENDBALANCE = (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
                "WHERE P.ACCOUNTID = A.ACCOUNTID AND P.DELETED = 0)");
    const QStringList before = balances();
    const QString others = QStringLiteral("SELECT TRANS_ID, ACCOUNTID, AMOUNT, PAYEE, MEMO FROM PERSONAL WHERE TRANS_ID <> ? ORDER BY TRANS_ID");
    const struct {
        const char *what, *row;
        QStringList posted;
        const char *stored; // AMOUNT|PAYEE|MEMO
    } cases[] = {
        {"a memo naming the opening balance", "P3",
         {"personal_trans_id=P3", "personal_accountid=A1", "personal_amount=1450.00", "personal_memo=trans_id=BBF"},
         "-1450|Greenfield|trans_id=BBF"},
        {"a payee naming it, before the row's own field", "P3",
         {"personal_payee=Greenfield trans_id=BBF", "personal_trans_id=P3", "personal_accountid=A1", "personal_amount=1450.00",
          "personal_memo="},
         "-1450|Greenfield trans_id=BBF|"},
        {"a memo naming another row and account on a line of its own", "P3",
         {"personal_memo=see\npersonal_trans_id=P1\npersonal_accountid=A2", "personal_payee=Greenfield", "personal_trans_id=P3",
          "personal_accountid=A1", "personal_amount=1450.00"},
         "-1450|Greenfield|see\npersonal_trans_id=P1\npersonal_accountid=A2"},
        {"the opening-balance row", "BBF",
         {"personal_trans_id=BBF", "personal_accountid=A2", "personal_amount=1450.00", "personal_memo=start"},
         "1450|Opening balance|start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows but the one saved are snapshotted first, so a save that wrote to the row or
        // account named in the memo would show up as a change.
        const QStringList untouched = rowsOf(*db, others, {QLatin1String(c.row)});
        ASSERT_EQ(save(c.posted), "<html><body>done</body></html>");
        EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT, PAYEE, MEMO FROM PERSONAL WHERE TRANS_ID = ?", {QLatin1String(c.row)}),
                  QStringList{QString::fromUtf8(c.stored)});
        EXPECT_EQ(rowsOf(*db, others, {QLatin1String(c.row)}), untouched);
        EXPECT_EQ(balances(), before);
    }
}

// The customer form, the contact searches and the business settings page
// through the method table on a small data file: saves that write only the
// form's columns, the form's fields and selects, JSON that stays valid
// whatever a name holds, the page's fields without its passwords, and
// numbering counters that may not go back below a number already used.
#include "DataSet.h"
#include "data/Datamod.h"
#include "DBFuncs.h"
#include "finance/GlobalSettings.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using kv::test::WebRoot;

namespace {

// Separator that vars appends after every entry, including the last.
const QChar E(0xFF);
// Packs posted name=value entries, e.g. {"a=1","b=2"} gives "a=1", E, "b=2", E.
QString vars(const QStringList &entries) {
    QString s;
    for (const QString &e : entries) s += e + E;
    return s;
}

// A parse error is a non-fatal failure that prints the text. An empty object comes back, so later
// value() checks fail instead of crashing.
QJsonObject json(const QString &text) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << "\n" << text.toStdString();
    return doc.object();
}

// Joins each row's cells with '|' and shows NULL as "<null>", so a NULL column and an empty text
// compare differently.
QStringList rowsOf(kv::db::Connection &c, const QString &sql, const QVariantList &params = {}) {
    QStringList out;
    for (const auto &r : c.rows(sql, params)) {
        QStringList cells;
        for (const QVariant &v : r) cells << (v.isNull() ? QStringLiteral("<null>") : kv::db::valueToString(v));
        out << cells.join(u'|');
    }
    return out;
}

} // namespace

class CustomerForms : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("Shop"), 1033);
        db = web.dataFile(QStringLiteral("Shop"));
        // Ann's name, surname and company hold '<', '|' and '&', and her address holds a CRLF
        // built with ASCII_CHAR, so every form test sees text that needs escaping.
        db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, STATUS, USERID, DEL, ADDRESS) "
                    "VALUES ('240101000000000001', 'dr', 'Ann <b>', 'Lee|Ray', 'Acme & Co', 'lead', 'U1', 0, "
                    "'1 Main St' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Springfield')");
    }
    QString call(const char *method, QStringList args) {
        // A fresh TBudget for each call; the method is chosen by its name.
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // Returns twelve fixed columns as one joined line, or an empty string when no contact has the
    // key.
    QString contact(const QString &key) {
        return rowsOf(*db, "SELECT UNIQUE_ID, NAME, SURNAME, COMPANY, MR_MS, STATUS, IDSTATUS, ADDRINV, USERID, DEL, "
                           "DISCPERC, CREATOR FROM ADDRBOOK WHERE UNIQUE_ID = ?",
                      {key})
            .value(0);
    }
    int contacts() { return db->scalar("SELECT COUNT(*) FROM ADDRBOOK").toInt(); }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(CustomerForms, SaveWritesOnlyTheFormsColumns) {
    const QString ann = "240101000000000001";
    // An edit: the form's own columns change, every other posted name
    // (keys, owner, flags, totals, buttons) is ignored.
    const QStringList posted{"unique_id=" + ann,   "NAME=Ann",      "surname=Lee",   "STATUS=customer",
                             "ADDRINV=PO Box 1\r\nTown", "USERID=U9", "DEL=1",         "DISCPERC=50",
                             "CREATOR=me",          "UNIQUE_ID=240101000000000009", "action=save", "submit=Save"};
    QString expectedReply;
    // The reply echoes each entry followed by CRLF. A CRLF inside a value becomes QChar(0xFE), so
    // "ADDRINV=PO Box 1\r\nTown" is echoed as "ADDRINV=PO Box 1", that character, then "Town\r\n".
    for (QString e : posted) expectedReply += e.replace("\r\n", QString(QChar(0xFE))) + "\r\n";
    EXPECT_EQ(call("SaveCust", {"Shop", vars(posted)}), expectedReply);
    // NAME, SURNAME, STATUS and ADDRINV take the posted values while COMPANY and MR_MS are
    // untouched. USERID stays U1, DEL stays 0, DISCPERC and CREATOR stay NULL, and the second,
    // upper-case key neither re-keys the row nor adds one.
    EXPECT_EQ(contact(ann), ann + "|Ann|Lee|Acme & Co|dr|customer|<null>|PO Box 1\r\nTown|U1|0|<null>|<null>");
    EXPECT_EQ(contacts(), 1);
    // MODIFIED is set by the save.
    EXPECT_FALSE(db->scalar("SELECT MODIFIED FROM ADDRBOOK WHERE UNIQUE_ID = ?", {ann}).isNull());

    // New contacts: without a key, or with "undefined", a new record key; a
    // record key that names no contact is kept; any other text is not a key.
    const struct {
        const char *key;
        bool keptAsKey;
    } fresh[] = {{nullptr, false}, {"undefined", false}, {"240101000000000002", true}, {"x' OR 1=1", false}};
    for (const auto &f : fresh) {
        SCOPED_TRACE(f.key ? f.key : "(none)");
        const int before = contacts();
        QStringList p{"NAME=New", "USERID=U9", "DEL=1"};
        if (f.key) p.prepend(QStringLiteral("unique_id=") + QLatin1String(f.key));
        call("SaveCust", {"Shop", vars(p)});
        ASSERT_EQ(contacts(), before + 1);
        // Each case marks its row SURNAME = 'seen' before the next case, so the one 'New' row
        // without the mark is the one just inserted.
        const QString key = rowsOf(*db, "SELECT FIRST 1 UNIQUE_ID FROM ADDRBOOK WHERE NAME = 'New' AND UNIQUE_ID NOT IN "
                                        "(SELECT UNIQUE_ID FROM ADDRBOOK WHERE SURNAME = 'seen')")
                                .value(0);
        // New keys have the same 18-character length as the fixture's keys.
        EXPECT_EQ(key.size(), 18);
        if (f.keptAsKey) EXPECT_EQ(key, QLatin1String(f.key));
        // Only NAME is stored; the posted USERID and DEL stay NULL.
        EXPECT_EQ(contact(key), key + "|New|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>");
        db->execute("UPDATE ADDRBOOK SET SURNAME = 'seen' WHERE UNIQUE_ID = ?", {key});
        // Saving again under the key updates the same row.
        call("SaveCust", {"Shop", vars({"unique_id=" + key, "COMPANY=Again"})});
        EXPECT_EQ(contacts(), before + 1);
        EXPECT_EQ(db->scalar("SELECT COMPANY FROM ADDRBOOK WHERE UNIQUE_ID = ?", {key}).toString(), "Again");
    }

    // A text longer than its column fails the call and writes nothing.
    const int before = contacts();
    // A 51-character NAME must raise EBudgetError. For Ann, the COMPANY posted with it must not be
    // written either, as checked below.
    EXPECT_THROW(call("SaveCust", {"Shop", vars({"unique_id=" + ann, "COMPANY=Kept?", "NAME=" + QString(51, u'n')})}),
                 EBudgetError);
    EXPECT_THROW(call("SaveCust", {"Shop", vars({"NAME=" + QString(51, u'n')})}), EBudgetError);
    EXPECT_EQ(contacts(), before);
    // Ann's row must be exactly as after the first save.
    EXPECT_EQ(contact(ann), ann + "|Ann|Lee|Acme & Co|dr|customer|<null>|PO Box 1\r\nTown|U1|0|<null>|<null>");
}

TEST_F(CustomerForms, FieldsOfAContactAndOfAMissingOne) {
    // The fields come back '|'-separated, so a '|' inside a value must be escaped for the count to
    // stay 16.
    const QStringList f = call("GetCust", {"Shop", "", "240101000000000001"}).split(u'|');
    ASSERT_EQ(f.size(), 16);
    // Values are HTML-escaped: '<' and '>' become entities, and '|' becomes &#124;.
    EXPECT_EQ(f[0], "Ann &lt;b&gt;");
    EXPECT_EQ(f[1], "Lee&#124;Ray");
    EXPECT_EQ(f[3], "Acme &amp; Co");
    // A select for MR_MS with the stored "dr" option marked selected and an empty first option.
    EXPECT_EQ(f[4], "<select name=MR_MS class=\"form-control\"><option value=\"\"  ></option><option value=\"mr\"  >mr</option>"
                    "<option value=\"mrs\"  >mrs</option><option value=\"ms\"  >ms</option><option value=\"me\"  >me</option>"
                    "<option value=\"dr\"  selected >dr</option><option value=\"prof\"  >prof</option>"
                    "<option value=\"rev\"  >rev</option></select>");
    EXPECT_TRUE(f[14].startsWith("<select name=STATUS class=\"form-control\"><option value=\"\"  ></option>"));
    EXPECT_TRUE(f[14].contains("<option value=\"lead\"  selected >lead</option>"));
    // The address keeps its CRLF rather than being turned into markup.
    EXPECT_EQ(f[10], "1 Main St\r\nSpringfield");

    const QStringList none = call("GetCust", {"Shop", "", "nobody"}).split(u'|');
    ASSERT_EQ(none.size(), 16);
    // With no matching contact every text field is empty.
    for (int i : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15}) EXPECT_EQ(none[i], "") << i;
    // Each of the four selects has only its empty option selected.
    for (int i : {4, 5, 13, 14}) {
        EXPECT_TRUE(none[i].contains("<option value=\"\"  selected ></option>")) << i;
        EXPECT_EQ(none[i].count("selected"), 1) << i;
    }
}

TEST_F(CustomerForms, ContactSearchAnswersValidJSONOfAtMostTwenty) {
    // 25 contacts share the company "Bolt Ltd". Keys end in the two-digit i, e.g. i = 3 gives
    // "240201000000000003".
    for (int i = 0; i < 25; ++i)
        db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, ADDRINV) VALUES (?, 'mr', ?, ' Smith ', 'Bolt Ltd', ?)",
                    {QStringLiteral("2402010000000000%1").arg(i, 2, 10, QChar(u'0')),
                     i == 3 ? QStringLiteral(" Jo \"Q\" \\ <i>") : QStringLiteral("Name %1").arg(i),
                     QStringLiteral("Line 1\r\nLine <2>")});
    const QJsonObject all = json(call("GetCustFromSelect", {"Shop", "", vars({"q=BOLT"})}));
    // The default of true makes a missing "hasMore" fail too.
    EXPECT_FALSE(all.value("hasMore").toBool(true));
    const QJsonArray result = all.value("result").toArray();
    // Only 20 of the 25 matches are returned.
    ASSERT_EQ(result.size(), 20);
    const QJsonObject jo = result[3].toObject();
    EXPECT_EQ(jo.keys().size(), 7);
    // The stored texts, escaped for JSON only.
    EXPECT_EQ(jo.value("name").toString(), "mr Jo \"Q\" \\ <i> Smith");
    // CRLF becomes "<br>", but "<2>" is not escaped.
    EXPECT_EQ(jo.value("addrinv").toString(), "Line 1<br>Line <2>");
    EXPECT_EQ(jo.value("addrdel").toString(), "");
    EXPECT_EQ(jo.value("unique_id").toString(), "240201000000000003");
    // Both id fields hold 321 whatever the row, one as text and one as a number.
    EXPECT_EQ(jo.value("id").toString(), "321");
    EXPECT_EQ(jo.value("ijob").toInt(), 321);

    // Matches in COMPANY, NAME or SURNAME in any letter case; q is a value only.
    const struct {
        const char *q;
        int found;
    } cases[] = {{"acme", 1}, {"RAY", 1}, {"jo \"q\"", 1}, {"x' OR '1'='1", 0}, {"zzz", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(json(call("GetCustFromSelect", {"Shop", "", vars({QStringLiteral("q=") + QString::fromUtf8(c.q)})}))
                      .value("result").toArray().size(),
                  c.found)
            << c.q;
    // The exact text of an empty answer.
    EXPECT_EQ(call("GetCustFromSelect", {"Shop", "", vars({"q=zzz"})}), "{\"result\":[],\"hasMore\":false}");
}

TEST_F(CustomerForms, SearchBoxSampleEchoesQAsJSON) {
    // The search box returns a fixed sample list and echoes q.
    const QJsonObject b = json(call("SearchCust", {"Shop", vars({"data[q]=b"})}));
    EXPECT_EQ(b.value("q").toString(), "b");
    EXPECT_EQ(b.value("results").toArray()[0].toObject().value("text").toString(), "Blabama");
    // The last q holds quotes and braces that would end the JSON string if pasted raw; the answer
    // must still parse and echo it unchanged.
    for (const char *q : {"a", "", "\"},{\"x\":\"\\"}) {
        const QJsonObject o = json(call("SearchCust", {"Shop", vars({QStringLiteral("data[q]=") + QString::fromUtf8(q)})}));
        EXPECT_EQ(o.value("q").toString(), QString::fromUtf8(q));
        EXPECT_EQ(o.value("results").toArray()[3].toObject().value("text").toString(), "Arkansas");
    }
    // The product methods answer an empty string.
    for (const char *m : {"SaveProduct", "GetProductList"}) EXPECT_EQ(call(m, {"Shop", vars({"NAME=x"})}), "") << m;
    EXPECT_EQ(call("GetProduct", {"Shop", "", "1"}), "");
}

// ---- the business settings page --------------------------------------------------------

TEST_F(CustomerForms, SettingsFieldsNeverShowThePasswords) {
    TBudget b;
    // Stores the settings through the page's own save, including both passwords and e-mail
    // options.
    b.SetLocaleID("Shop", "1033",
                  vars({"COMPANY=A|B & Co", "TAXRATE1=7.5", "EMAILPASSWORD=secret1", "EMAILAUTHPASS=secret2",
                        "EMAILUSERNAME=mailer", "EMAILSSL=on", "EMAILPORTNUMBER=587"}));
    // NULL counters are shown as "1"; NEXTEST's 12 is shown as stored.
    db->execute("UPDATE GLOBALS SET NEXTINV = NULL, NEXTEST = 12, NEXTPAY = NULL, NEXTCRED = NULL");
    const QString page = call("GetGlobalSettings", {"Shop"});
    const QStringList f = page.split(u'|');
    ASSERT_EQ(f.size(), 34) << page.toStdString();
    // Only '|' is escaped here; '&' stays as stored.
    EXPECT_EQ(f[0], "A&#124;B & Co");
    EXPECT_EQ(f[8], "7.5");
    EXPECT_EQ(f[15], "1");
    EXPECT_EQ(f[17], "12");
    EXPECT_EQ(f[19], "1");
    EXPECT_EQ(f[21], "1");
    EXPECT_EQ(f[25], "mailer");
    // The password positions are blank on the page, though the column still holds a value, as
    // checked at the end of this test.
    EXPECT_EQ(f[26], "");
    EXPECT_EQ(f[28], "");
    EXPECT_EQ(f[30], "587");
    EXPECT_EQ(f[31], "1");
    EXPECT_EQ(f[32], "0");
    EXPECT_FALSE(page.contains("secret"));
    EXPECT_FALSE(db->scalar("SELECT EMAILPASSWORD FROM GLOBALS").toString().isEmpty());
}

// The page fills its boxes with the fields as they stand: saved back
// unchanged, every setting stays what it was, however often.
TEST_F(CustomerForms, SettingsFieldsSavedBackUnchangedStayTheSame) {
    TBudget b;
    // Quotes, apostrophes, '<' and '&' must come back unescaped from the page, or saving them back
    // would change them.
    const QString texts = QStringLiteral("O'Brien & \"Sons\" <Ltd>");
    b.SetLocaleID("Shop", "1033",
                  vars({"COMPANY=" + texts, "ADDRESS1=1 <Main> St & Co", "TAXNAME1=VAT \"A\"", "INVHEAD=Tax & invoice",
                        "INVPREFIX=I&V", "EMAILNAME=Jo's shop", "EMAILEMAIL=o'brien+inv&co@example.test",
                        "EMAILSMTPSERVER=127.0.0.1", "EMAILPORTNUMBER=25"}));
    const QString first = call("GetGlobalSettings", {"Shop"});
    QStringList f = first.split(u'|');
    ASSERT_EQ(f.size(), 34);
    EXPECT_EQ(f[0], texts);
    EXPECT_EQ(f[24], "o'brien+inv&co@example.test");
    for (int round = 0; round < 2; ++round) {
        QStringList posted;
        // Each field is paired by index with GlobalSettingsPageColumns. The secret columns and the
        // EMAILSSL and EMAILTLS fields are skipped, and everything else is posted back as shown.
        for (int i = 0; i < f.size(); ++i)
            if (!GlobalSettingsSecretColumns().contains(GlobalSettingsPageColumns()[i]) &&
                GlobalSettingsPageColumns()[i] != u"EMAILSSL" && GlobalSettingsPageColumns()[i] != u"EMAILTLS")
                posted << GlobalSettingsPageColumns()[i] + u'=' + f[i];
        EXPECT_EQ(b.SetLocaleID("Shop", "1033", vars(posted)),
                  "<div class=\"alert alert-success\" role=\"alert\">Shop settings has been saved</div>");
        // After each of two saves the page must match the first one exactly.
        EXPECT_EQ(call("GetGlobalSettings", {"Shop"}), first);
        f = first.split(u'|');
    }
    EXPECT_EQ(rowsOf(*db, "SELECT COMPANY, ADDRESS1, INVPREFIX FROM GLOBALS"),
              QStringList{texts + QStringLiteral("|1 <Main> St & Co|I&V")});
}

TEST_F(CustomerForms, CountersMayNotGoBackToANumberInUse) {
    // Invoices use "INV" with next number 8, and payments use "PAY" with next number 3.
    db->execute("UPDATE GLOBALS SET INVPREFIX = 'INV', NEXTINV = 8, PAYPREFIX = 'PAY', NEXTPAY = 3, COMPANY = 'Kept'");
    auto order = [&](const char *id, const char *type, const char *invoiceId, const char *transId, int isVoid) {
        db->execute("INSERT INTO ORDERS (OTRANS_ID, TRANS_TYPE, INVOICE_ID, TRANS_ID, VOID) VALUES (?, ?, ?, ?, ?)",
                    {id, type, invoiceId, transId, isVoid});
    };
    order("o1", "Invoice", "INV00007", nullptr, 1); // void rows keep their numbers
    order("o2", "Invoice", "OLD00042", nullptr, 0); // another prefix
    order("o3", "Payment", nullptr, "PAY00002", 0);
    // This number counts only for estimates; were it taken as an invoice number, NEXTINV = 8 would
    // be refused below.
    order("o4", "Estimate", "INV00900", nullptr, 0); // not an invoice number

    const struct {
        QStringList posted;
        const char *refusedWith; // "" when stored
    } cases[] = {
        {{"NEXTINV=5", "COMPANY=New"}, "The next invoice number cannot be 5: INV00007 is already used. Enter 8 or more"},
        {{"NEXTINV=7", "COMPANY=New"}, "The next invoice number cannot be 7"},
        {{"nextpay=2", "COMPANY=New"}, "The next payment number cannot be 2: PAY00002 is already used. Enter 3 or more"},
        {{"INVPREFIX=OLD", "NEXTINV=40", "COMPANY=New"}, "The next invoice number cannot be 40: OLD00042"},
        {{"NEXTINV=8", "NEXTPAY=3", "COMPANY=New"}, ""},
        {{"INVPREFIX=2025-", "NEXTINV=1", "COMPANY=New"}, ""},
        {{"NEXTEST=1", "NEXTCRED=1", "COMPANY=New"}, ""},
    };
    TBudget b;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.posted.join(u' ').toStdString());
        // Every case starts from the same counters and company, so each refusal can be checked
        // against "INV|8|3|Kept".
        db->execute("UPDATE GLOBALS SET INVPREFIX = 'INV', NEXTINV = 8, NEXTPAY = 3, COMPANY = 'Kept'");
        const QString answer = b.SetLocaleID("Shop", "1033", vars(c.posted));
        const QString says = QString::fromUtf8(c.refusedWith);
        if (says.isEmpty()) {
            EXPECT_EQ(answer, "<div class=\"alert alert-success\" role=\"alert\">Shop settings has been saved</div>");
            EXPECT_EQ(db->scalar("SELECT COMPANY FROM GLOBALS").toString(), "New");
        } else {
            // A refusal answers a danger alert that starts with the reason and ends in "; nothing
            // has been saved". The COMPANY posted with it is not stored either.
            EXPECT_TRUE(answer.startsWith("<div class=\"alert alert-danger\" role=\"alert\">" + says)) << answer.toStdString();
            EXPECT_TRUE(answer.endsWith("; nothing has been saved</div>")) << answer.toStdString();
            EXPECT_EQ(rowsOf(*db, "SELECT INVPREFIX, NEXTINV, NEXTPAY, COMPANY FROM GLOBALS"), QStringList{"INV|8|3|Kept"});
        }
    }

    // The e-mail settings page stores through the same check, before any mail.
    db->execute("UPDATE GLOBALS SET INVPREFIX = 'INV', NEXTINV = 8, NEXTPAY = 3, COMPANY = 'Kept'");
    // NEXTINV = 5 must be refused here too, leaving GLOBALS unchanged.
    const QString mailAnswer = b.SetEmailSettings("Shop", vars({"NEXTINV=5", "COMPANY=New"}));
    EXPECT_TRUE(mailAnswer.contains("The next invoice number cannot be 5")) << mailAnswer.toStdString();
    EXPECT_EQ(rowsOf(*db, "SELECT INVPREFIX, NEXTINV, NEXTPAY, COMPANY FROM GLOBALS"), QStringList{"INV|8|3|Kept"});

    // The worker's own save refuses the same way.
    TDM dm;
    SetParams(dm.IBDatabase1, GetAddrBooksPath() + "Shop/DATA.FDB");
    // Called directly on a connection, the save throws std::invalid_argument instead of answering
    // an alert.
    EXPECT_THROW(SaveGlobalSettings(dm.IBDatabase1, vars({"NEXTINV=3"})), std::invalid_argument);
    EXPECT_EQ(rowsOf(*db, "SELECT INVPREFIX, NEXTINV, NEXTPAY, COMPANY FROM GLOBALS"), QStringList{"INV|8|3|Kept"});
}

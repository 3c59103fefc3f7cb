// Dialog templates: a small template of every token family filled from the
// fixture rows against a golden page; administrator sections, preset ranges,
// include files kept inside the web data folder, the phrase grid (which only
// reads), missing list tables, and the readers.
#include "DialogFixture.h"
#include "pages/DialogTemplates.h"
#include <QDir>

using kv::test::DialogData;

namespace {

class Templates : public DialogData {
protected:
    void SetUp() override {
        DialogData::SetUp();
        // The web data folder holds inc/part.inc and Logout.inc, while secret.inc sits one level
        // above it in the web root.
        dataFolder = web.root.file(QStringLiteral("webdata"));
        QDir().mkpath(dataFolder + QStringLiteral("/inc"));
        writeFile(dataFolder + QStringLiteral("/inc/part.inc"), "<p>included {not_a_token_val}</p>");
        writeFile(dataFolder + QStringLiteral("/Logout.inc"), "<a href=\"/logout\">Log out</a>");
        writeFile(web.root.file(QStringLiteral("secret.inc")), "secret");
        // Include files and the logout menu are read only under the folder this variable names.
        qputenv("KESTROVA_WEBCONTROLDATAPATH", dataFolder.toUtf8());
    }
    void TearDown() override {
        qunsetenv("KESTROVA_WEBCONTROLDATAPATH");
        DialogData::TearDown();
    }
    static void writeFile(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString fill(const QByteArray &templ, const QString &myVars, const QString &op = QStringLiteral("Edit"),
                 const QString &userID = QStringLiteral("U2"), const QString &uniqueID = QStringLiteral("UQ1"),
                 const QString &tableName = QStringLiteral("events"), const QString &readOnly = QString()) {
        // Each fill overwrites the same Dialog.htm in the web root before it is filled.
        const QString path = web.root.file(QStringLiteral("Dialog.htm"));
        writeFile(path, templ);
        QStringList lines;
        FillDialogTemplate(*dm, path, lines, QStringLiteral("act"), op, uniqueID, tableName, QStringLiteral("DefaultFields"),
                           QStringLiteral("blue<"), QString(), userID, readOnly, myVars, QStringLiteral("A1"),
                           QStringLiteral("Edit\"Event"), QStringLiteral("Empty"));
        QString out;
        // Every output line, the last included, ends in CRLF, so single-line templates compare
        // against text ending in "\r\n".
        for (const QString &l : lines) out += l + QStringLiteral("\r\n");
        return out;
    }
    QString dataFolder;
};

// The template mixes LF and CRLF line ends, padded first-line text, lone closing braces, repeated
// tokens, a Latin-1 byte and the same include twice. The golden page fixes how each is handled.
const QByteArray kEveryFamily =
    "   <html>   \n"
    "<form action=\"x\" data-op=\"{operation}\" {readonly}>\r\n"
    "  <input name=\"unique_id\" value=\"{unique_id}\"> {vars_thetype} {vars_transfilter}\n"
    "{select_trans}\n"
    "<script>{InsertCities}\n"
    "{validate_messages}\n"
    "</script>\n"
    "<b {buttonhidden}>{owncurrency} {owncurrency} {language_dir}</b>\n"
    "{ADMIN START}\n"
    "<p>administrators only</p>\n"
    "{ADMIN END}\n"
    "{Foo} {Foo_Bar} {customer_first_name} {0} {Save_lan} {skin} <li{DefaultFields}> <li{CustomFields}>\n"
    "} {personal_memo_val}\n"
    "{personal_payee_val} } {personal_memo_val}\n"
    "<input value=\"{personal_amount_val}\"> <input value=\"{users_password_val}{users_mpassword_val}\"> {events_caption_val}\n"
    "{events_caption_val} and again {events_caption_val}\n"
    "<span>caf\xe9</span> {personal_onoff_paytype} ignored\n"
    "{includefile_inc/part.inc}\n"
    "{includefile_inc/part.inc}\n";

TEST_F(Templates, EveryTokenFamilyMatchesTheGoldenPage) {
    const QString vars = kv::test::vars({"transid=P1", "a=1", "b=2", "transfilter=Receipt"});
    // unique_id=<x> is added after the other variables with its own U+00FF separator.
    const QString page = fill(kEveryFamily, vars + QStringLiteral("unique_id=<x>") + QChar(0xFF));
    // goldenText returns the stored page named here for comparison with what was produced.
    EXPECT_EQ(page, kv::test::goldenText("dialog-every-family.html", page));
}

TEST_F(Templates, ATransactionWithoutAmountOrDate) {
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('A1', 'BBF', 120, 0)");
    // The row is inserted straight into the data file; a fresh module is opened so the fill reads
    // it.
    reopen();
    // P2 has no amount and no date, so the amount shows as 0.00 and the date as empty text.
    EXPECT_EQ(fill("{personal_amount_val}|{personal_transdate_val}|{personal_trans_id_val}", kv::test::vars({"transid=P2"})),
              QStringLiteral("0.00||P2\r\n"));
    // The opening balance shows as stored; other rows with the sign turned.
    EXPECT_EQ(fill("{personal_amount_val}", kv::test::vars({"transid=BBF"})), QStringLiteral("120.00\r\n"));
    // P1 is stored as -50 and shown as 50.00.
    EXPECT_EQ(fill("{personal_amount_val}", kv::test::vars({"transid=P1"})), QStringLiteral("50.00\r\n"));
    // The mark is the shown row's id, never text of another variable.
    EXPECT_EQ(fill("{personal_amount_val}", kv::test::vars({"transid=P1", "accountname=my transid=BBF"})),
              QStringLiteral("50.00\r\n"));
}

TEST_F(Templates, AdministratorSectionsAndTheirLines) {
    const QByteArray templ = "a\n{ADMIN START}x\nsecret\ny{ADMIN END}\nb\n{ADMIN START}\nopen to the end\n";
    // For the administrator the marker text is dropped and the section's own lines stay. A marker
    // alone on its line leaves an empty line, and a section never closed runs to the end.
    EXPECT_EQ(fill(templ, QString(), QStringLiteral("Edit"), QStringLiteral("U1")),
              QStringLiteral("a\r\nx\r\nsecret\r\ny\r\nb\r\n\r\nopen to the end\r\n"));
    // For a plain user each line of a section becomes empty, so the page keeps its line count: a,
    // three blanks, b, two blanks.
    EXPECT_EQ(fill(templ, QString(), QStringLiteral("Edit"), QStringLiteral("U2")), QStringLiteral("a\r\n\r\n\r\n\r\nb\r\n\r\n\r\n"));
    // An unknown user is handled like a plain user.
    EXPECT_EQ(fill(templ, QString(), QStringLiteral("Edit"), QStringLiteral("nobody")), QStringLiteral("a\r\n\r\n\r\n\r\nb\r\n\r\n\r\n"));
}

TEST_F(Templates, PresetRangeFromTwoPairsOnly) {
    const QByteArray templ = "{events_fstart_val}|{events_finish_val}";
    struct Case { QString vars, text; };
    // With both dates valid, fstart takes the start date 2013-03-05 while finish shows the fixed
    // clock's date. "undefined" values or any third variable leave both at the clock's date.
    const Case cases[] = {
        {kv::test::vars({"start=2013-03-05 10:30", "end=2013-03-05 11:00"}), "2013-03-05|2026-06-15\r\n"},
        {kv::test::vars({"start=undefined", "end=undefined"}), "2026-06-15|2026-06-15\r\n"},
        {kv::test::vars({"start=2013-03-05 10:30", "end=2013-03-05 11:00", "x=1"}), "2026-06-15|2026-06-15\r\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(fill(templ, c.vars, QStringLiteral("new")), c.text) << c.vars.toStdString();
    // 30 February is no date, and the fill throws instead of falling back to the clock.
    EXPECT_THROW(fill(templ, kv::test::vars({"start=2013-02-30 10:30", "end=x"}), QStringLiteral("new")), std::exception);
}

TEST_F(Templates, IncludesStayInsideTheWebDataFolder) {
    // A path leaving the folder, an absolute path and a missing file all leave the token in the
    // page unchanged.
    for (const char *name : {"{includefile_../secret.inc}", "{includefile_/etc/passwd}", "{includefile_inc/none.inc}"}) {
        const QByteArray templ = QByteArray(name) + "\n";
        EXPECT_EQ(fill(templ, QString()), QString::fromLatin1(name) + QStringLiteral("\r\n")) << name;
    }
    EXPECT_EQ(fill("{logoutMenu}", QString()), QStringLiteral("<a href=\"/logout\">Log out</a>\r\n"));
    // Pointing the data folder where Logout.inc does not exist makes the logout menu throw.
    qputenv("KESTROVA_WEBCONTROLDATAPATH", web.root.file(QStringLiteral("nowhere")).toUtf8());
    EXPECT_THROW(fill("{logoutMenu}", QString()), std::exception);
}

TEST_F(Templates, ThePhraseGridOnlyReads) {
    // The global database is shared by the whole suite, so its LANGUAGE table is emptied before
    // the three rows are written.
    auto &g = *web.global();
    g.execute("DELETE FROM LANGUAGE");
    g.execute("INSERT INTO LANGUAGE (ENGLISH, GERMAN) VALUES ('', 'leer')");
    g.execute("INSERT INTO LANGUAGE (ENGLISH, GERMAN) VALUES ('Save', 'Speichern')");
    g.execute("INSERT INTO LANGUAGE (ENGLISH, GERMAN) VALUES ('a<b\"', 'c\"d')");
    // The unique id German names the language column to fill.
    const QString page = fill("{translanguage}\n{languageGrid}\n", QString(), QStringLiteral("Edit"), QStringLiteral("U1"),
                              QStringLiteral("German"), QStringLiteral("language"));
    // Filling the grid must leave all three rows in place.
    EXPECT_EQ(g.scalar("SELECT COUNT(*) FROM LANGUAGE").toInt(), 3);
    EXPECT_TRUE(page.contains(u"<tr><td>a&lt;b&quot;</td><td><input input-sm class=\"form-control\" name=\"a&lt;b&quot;\" size=\"45\" maxlength=\"150\" value=\"c&quot;d\"></td><tr>"));
    EXPECT_TRUE(page.contains(u"<span>Save</span>"));
    EXPECT_TRUE(page.contains(u"thetype=ModifyLanguage&unique_id=German&local_id=Error! Table:teams"));
    // An empty unique id gives an empty grid line.
    EXPECT_EQ(fill("{languageGrid}\n", QString(), QStringLiteral("Edit"), QStringLiteral("U1"), QString()), QStringLiteral("\r\n"));
    // A unique id that is not a bare column name throws.
    EXPECT_THROW(fill("{languageGrid}\n", QString(), QStringLiteral("Edit"), QStringLiteral("U1"), QStringLiteral("ENGLISH=1")),
                 std::exception);
}

TEST(TemplateReaders, SplitVarsAndTheOthers) {
    QStringList names, values;
    // Entries split at U+00FF, '&' and a lone CR. An entry without '=' has an empty name and keeps
    // its whole text as the value, and CRLF inside a value becomes the literal text CRLF.
    SplitVars(QStringLiteral("a=1\r\n2\u00FFb&c=3\rnoeq\u00FFd=undefined\u00FF"), names, values);
    EXPECT_EQ(names, (QStringList{"a", "", "c", "", "d"}));
    EXPECT_EQ(values, (QStringList{"1CRLF2", "b", "3", "noeq", "undefined"}));
    // The name matches the end of a variable name, so x_ounique_id answers for ounique_id.
    EXPECT_EQ(GetTemplateVar(QStringLiteral("ounique_id"), QStringLiteral("x_ounique_id=7\u00FFy=1")), QStringLiteral("7"));
    EXPECT_EQ(GetTemplateVar(QStringLiteral("none"), QStringLiteral("x=1\u00FF")), QString());
    // The suffix rule holds here too: mytransid answers for transid.
    EXPECT_EQ(GetVarLineValue(QStringLiteral("a=1\u00FFmytransid=5\u00FF"), QStringLiteral("transid")), QStringLiteral("5"));
    EXPECT_EQ(ParseDateTimeText(QStringLiteral("2013-03-05 10:30")), QDateTime(QDate(2013, 3, 5), QTime(10, 30)));
    // Single-digit fields, wrong separators, trailing text and a signed year all throw.
    for (const char *bad : {"2013-3-5", "2013x03y05 10:30", "2013-03-05 10:30 and more", "+013-03-05 10:30"})
        EXPECT_THROW(ParseDateTimeText(QString::fromLatin1(bad)), std::exception) << bad;
    struct Case { const char *in, *out; };
    // A one-part name is kept as it is, other names are trimmed and lowercased, and a three-part
    // name loses its trailing _name while a four-part one keeps it.
    const Case cases[] = {{"Foo", "Foo"}, {"Foo_Bar", "foo_bar"}, {"customer_first_name", "customer_first"},
                          {"a_b_c_name", "a_b_c_name"}, {" X_Y ", "x_y"}, {"", ""}};
    for (const Case &c : cases) EXPECT_EQ(NormalizeTokenName(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

} // namespace

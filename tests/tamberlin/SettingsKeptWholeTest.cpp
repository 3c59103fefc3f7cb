// Settings kept whole: every writer of part of a data file's settings row
// (the locale, the mail and business settings, the settings record dialog,
// the counters' reset, the desktop's locale) writes what it was given and
// leaves every other setting as it was, read back with SQL; the page that
// shows a check box still turns it off when it is unticked, and only a box's
// own field ticks it.
#include "Clock.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include "data/DataFileLocale.h"
#include "data/SettingsRow.h"
#include "data/StoredSecret.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>

using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// The settings the tests read back, with the row count and DIRTY.
const char *const kColumns[] = {"LOCALEID",  "COMPANY",       "TAXNAME1",        "TAXRATE1",        "TAXINCLEXCL",
                                "INVPREFIX", "NEXTINV",       "NEXTPAY",         "EMAILNAME",       "EMAILEMAIL",
                                "EMAILUSERNAME", "EMAILAUTHUSER", "EMAILPASSWORD", "EMAILSMTPSERVER", "EMAILPORTNUMBER",
                                "EMAILSSL",  "EMAILTLS",      "SHOWADVISE",      "TAXINCLUDE",      "WEBSITE",
                                "DEFINVLANG", "DIRTY"};

class SettingsKeptWhole : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        web.addDataFile(file, 1036); // French, as made on the desktop
        db = web.dataFile(file);
        db->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DIRTY, DELETED) "
                    "VALUES ('U1', 'ann', 'Administrator', 'h1', 0, 0)");
        reset();
    }
    void TearDown() override {
        qunsetenv("KESTROVA_WEBSITEFOLDER");
        kv::Clock::reset();
    }
    // Every setting away from its default; the list's copy of the locale with it.
    void reset() {
        web.global()->execute("UPDATE QSITE SET LOCALEID = 1036 WHERE NAME = ?", {file});
        db->execute("UPDATE GLOBALS SET LOCALEID = 1036, COMPANY = 'Keep & Co', TAXNAME1 = 'TVA', TAXRATE1 = 17.5, "
                    "TAXINCLEXCL = 'Incl', INVPREFIX = 'K-', NEXTINV = 42, NEXTPAY = 7, EMAILNAME = 'Keeper', "
                    "EMAILEMAIL = 'office@keep.test', EMAILUSERNAME = 'keeper', EMAILAUTHUSER = 'keeper', EMAILPASSWORD = ?, "
                    "EMAILSMTPSERVER = '127.0.0.1', EMAILPORTNUMBER = ?, EMAILSSL = 1, EMAILTLS = 1, SHOWADVISE = 1, "
                    "TAXINCLUDE = 1, WEBSITE = 'http://keep.test', DEFINVLANG = 'French', DIRTY = 0",
                    {SealSecret(QStringLiteral("kept pw")), QString::number(kv::test::closedPort())});
    }
    QMap<QString, QString> settings() {
        QStringList names;
        for (const char *c : kColumns) names << QLatin1String(c);
        const QStringList row = kv::pagetest::rowsOf(*db, "SELECT " + names.join(u',') + " FROM GLOBALS");
        QMap<QString, QString> out;
        out.insert(QStringLiteral("rows"), QString::number(row.size()));
        const QStringList cells = row.value(0).split(u'|');
        for (int i = 0; i < names.size(); ++i) out.insert(names[i], cells.value(i));
        return out;
    }
    // "COLUMN=value" lines, for a failure that names what changed.
    static QStringList lines(const QMap<QString, QString> &m) {
        QStringList out;
        for (auto it = m.begin(); it != m.end(); ++it) out << it.key() + u'=' + it.value();
        return out;
    }
    static QString call(const char *method, const QStringList &args) { return TBudget().CallByName(QLatin1String(method), args); }
    QString dialogSet(const QString &html, const QString &posted) {
        return call("DialogSet", {file, html, posted, "", "", "ModifyGlobals", "Edit", "", "U1", "English"});
    }
    // The whole mail section of the settings page, its check boxes unticked.
    static QStringList mailSection() {
        return {"EMAILNAME=Keeper", "EMAILEMAIL=office@keep.test", "EMAILUSERNAME=keeper", "EMAILPASSWORD=",
                "EMAILAUTHUSER=keeper", "EMAILAUTHPASS=", "EMAILSMTPSERVER=127.0.0.1",
                "EMAILPORTNUMBER=" + QString::number(kv::test::closedPort())};
    }
    static QString posted(const QStringList &entries) {
        QString s;
        for (const QString &e : entries) s += vars({e});
        return s;
    }

    WebRoot web;
    const QString file = QStringLiteral("Shop");
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

// Each writer with every other setting away from its default: it changes what
// it was given (and marks the row changed, the desktop's locale aside), and
// nothing else. Saving the locale, also the same one again, keeps the mail's
// SSL and STARTTLS on.
TEST_F(SettingsKeptWhole, EachWriterWritesOnlyWhatItWasGiven) {
    const int port = kv::test::closedPort();
    const struct {
        const char *writer;
        std::function<void()> write;
        QMap<QString, QString> changes;
    } cases[] = {
        {"SetLocaleID, the same locale again", [&] { call("SetLocaleID", {file, "1036", ""}); }, {}},
        {"SetLocaleID, the locale's own field",
         [&] { call("SetLocaleID", {file, "1036", vars({"locale=1036", "action=save"})}); }, {}},
        {"SetLocaleID, another locale",
         [&] { call("SetLocaleID", {file, "1031", vars({"locale=1031"})}); },
         {{"LOCALEID", "1031"}, {"DIRTY", "1"}}},
        {"SetLocaleID, part of the page",
         [&] { call("SetLocaleID", {file, "1036", vars({"COMPANY=Nouvelle & Co", "TAXRATE1=19,6"})}); },
         {{"COMPANY", "Nouvelle & Co"}, {"TAXRATE1", "19.6"}, {"DIRTY", "1"}}},
        {"SetEmailSettings, the port alone",
         [&] { call("SetEmailSettings", {file, vars({"EMAILPORTNUMBER=" + QString::number(port + 1)})}); },
         {{"EMAILPORTNUMBER", QString::number(port + 1)}, {"DIRTY", "1"}}},
        {"SetEmailSettings, a ticked box", [&] { call("SetEmailSettings", {file, vars({"EMAILSSL=on"})}); }, {}},
        {"the settings record dialog without its template",
         [&] { dialogSet("closeifok", vars({"globals_company=Dialog Co"})); },
         {{"COMPANY", "Dialog Co"}, {"DIRTY", "1"}}},
        {"StartFreshBusiness, the documents",
         [&] { call("StartFreshBusiness", {file, vars({"deletealltrans=on"})}); },
         {{"NEXTINV", "1"}, {"NEXTPAY", "1"}, {"DIRTY", "1"}}},
        {"the desktop's locale choice",
         [&] { AlignDataFileLocaleAt(GetAddrBooksPath() + file + QStringLiteral("/DATA.FDB"), 1033); },
         {{"LOCALEID", "1033"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer);
        reset();
        QMap<QString, QString> expected = settings();
        ASSERT_EQ(expected.value("EMAILSSL"), "1");
        ASSERT_EQ(expected.value("EMAILTLS"), "1");
        c.write();
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it) expected[it.key()] = it.value();
        EXPECT_EQ(lines(settings()), lines(expected));
    }
    // The data-file list's copy goes with a saved locale.
    reset();
    call("SetLocaleID", {file, "1031", ""});
    EXPECT_EQ(web.global()->scalar("SELECT LOCALEID FROM QSITE WHERE NAME = ?", {file}).toInt(), 1031);
}

// The page that shows the mail settings posts their text boxes: there an
// unticked box is off, a ticked one on. Only a box's own field ticks it,
// never its name inside another field; the record dialog turns off only the
// boxes its template shows.
TEST_F(SettingsKeptWhole, ThePageThatShowsABoxStillTurnsItOff) {
    auto boxes = [&] {
        const QMap<QString, QString> s = settings();
        return s.value("EMAILSSL") + u'/' + s.value("EMAILTLS") + u'/' + s.value("SHOWADVISE") + u'/' + s.value("TAXINCLUDE");
    };
    const struct {
        const char *post;
        std::function<void()> write;
        const char *after; // EMAILSSL/EMAILTLS/SHOWADVISE/TAXINCLUDE
    } cases[] = {
        {"SetLocaleID with the mail section, both unticked",
         [&] { call("SetLocaleID", {file, "1036", posted(mailSection())}); }, "0/0/1/1"},
        {"SetLocaleID with the mail section, SSL ticked",
         [&] { call("SetLocaleID", {file, "1036", posted(mailSection() << "EMAILSSL=on")}); }, "1/0/1/1"},
        {"SetEmailSettings with the mail section, both unticked",
         [&] { call("SetEmailSettings", {file, posted(mailSection())}); }, "0/0/1/1"},
        {"the page, a name of a box inside another field",
         [&] { call("SetLocaleID", {file, "1036", posted(QStringList{"EMAILNAME=EMAILSSL and EMAILTLS"} + mailSection().mid(1))}); },
         "0/0/1/1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.post);
        reset();
        c.write();
        EXPECT_EQ(boxes(), QLatin1String(c.after));
    }
    // A box's name inside another field never ticks it, on a part of the page either.
    reset();
    db->execute("UPDATE GLOBALS SET EMAILSSL = 0, EMAILTLS = 0");
    call("SetLocaleID", {file, "1036", vars({"COMPANY=EMAILSSL EMAILTLS Ltd"})});
    EXPECT_EQ(boxes(), "0/0/1/1");

    // The record dialog whose template shows the SSL box turns that box off
    // when it is not posted, and no box it does not show.
    const QString site = web.root.file(QStringLiteral("Site"));
    QDir().mkpath(site + QStringLiteral("/mobi"));
    QFile t(site + QStringLiteral("/mobi/Options.htm"));
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("{globals_company_val} {globals_emailssl_tf}\n");
    t.close();
    qputenv("KESTROVA_WEBSITEFOLDER", site.toUtf8());
    reset();
    dialogSet("Options.htm", vars({"globals_company=Shown Co"}));
    EXPECT_EQ(boxes(), "0/1/1/1");
    EXPECT_EQ(settings().value("COMPANY"), "Shown Co");
}

// The one writer of the row's parts: a column given twice takes its last
// value, a value its column cannot take and the row's own markers are
// skipped, and a file without a live row gets one.
TEST_F(SettingsKeptWhole, TheOneWriterOfTheRowsParts) {
    const QMap<QString, QString> before = settings();
    EXPECT_TRUE(StoreSettingsFields(*db, {{"company", "First"}, {"NEXTINV", "not a number"}, {"COMPANY", "Last"},
                                          {"FITID", "mine"}, {"NOSUCHCOLUMN", "x"}}));
    QMap<QString, QString> expected = before;
    expected["COMPANY"] = "Last";
    expected["DIRTY"] = "1";
    EXPECT_EQ(lines(settings()), lines(expected));
    EXPECT_NE(db->scalar("SELECT FITID FROM GLOBALS").toString(), "mine");
    // Nothing differs: nothing is written.
    EXPECT_FALSE(StoreSettingsFields(*db, {{"COMPANY", "Last"}}));

    db->execute("UPDATE GLOBALS SET DELETED = 1");
    EXPECT_TRUE(StoreSettingsFields(*db, {{"COMPANY", "New row"}}));
    EXPECT_EQ(kv::pagetest::rowsOf(*db, "SELECT COMPANY, DIRTY, CHAR_LENGTH(FITID) FROM GLOBALS WHERE DELETED = 0"),
              QStringList{"New row|1|18"});
}

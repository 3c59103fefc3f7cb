// Numbers typed into the web's forms, on a German and a US data file: tax
// rates read as the file's locale writes a decimal (the settings page, the
// settings record dialog), shown as they are read back, refused in words and
// never "saved" for nothing; the record dialog's locale written with the
// data-file list's copy; years of four digits, or two for the nearest
// century, on every form that takes a date, a shorter year written with
// leading zeros refused.
#include "Clock.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "DateText.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include "data/FormReaders.h"
#include "data/Funcs.h"
#include "interface/uInterface.h"
#include <functional>
#include <gtest/gtest.h>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

class TypedNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new WebRoot; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2026, 6, 15), QTime(9, 30)));
        static int n = 0;
        ++n;
        for (const auto &[name, lcid] : {std::pair{QStringLiteral("De%1").arg(n), 1031}, std::pair{QStringLiteral("Us%1").arg(n), 1033}}) {
            web.addDataFile(name, lcid);
            auto db = web.dataFile(name);
            db->execute("UPDATE GLOBALS SET LOCALEID = ?, TAXRATE1 = 19", {lcid});
            db->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DIRTY, DELETED, DCALENDAR) "
                        "VALUES ('U1', 'ann', 'Administrator', 'h1', 0, 0, 1)");
            db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES ('A1', 'Giro', 'Checking', 0, 1, 0)");
            db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
        }
        de = QStringLiteral("De%1").arg(n);
        us = QStringLiteral("Us%1").arg(n);
    }
    void TearDown() override { kv::Clock::reset(); }
    static QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    QString rate(const QString &file) {
        return rowsOf(*web.dataFile(file), "SELECT CAST(TAXRATE1 AS VARCHAR(30)) FROM GLOBALS").join(u',');
    }

    static inline WebRoot *shared = nullptr;
    WebRoot &web = *shared;
    QString de, us;
};

} // namespace

// A typed tax rate on each door that stores it, German and US files: stored
// as meant, or refused in words with nothing stored.
TEST_F(TypedNumbers, TaxRatesAreReadInTheFilesLocale) {
    using Door = std::function<QString(const QString &file, int lcid, const QString &text)>;
    const Door settingsPage = [](const QString &file, int lcid, const QString &text) {
        return call("SetLocaleID", {file, QString::number(lcid), vars({"TAXNAME1=VAT", "TAXRATE1=" + text})});
    };
    const Door recordDialog = [](const QString &file, int, const QString &text) {
        return call("DialogSet", {file, "", vars({"globals_taxrate1=" + text}), "", "", "ModifyGlobals", "Edit", "", "U1", "English"});
    };
    const struct {
        bool german;
        const char *typed;
        const char *stored; // empty: refused
        const char *words;
    } cases[] = {
        {true, "7,5", "7.50", ""},
        {true, "1,500", "1.50", ""},
        {true, " 16 ", "16.00", ""},
        {true, "7.5", "", "&quot;7.5&quot; is not a number: write it as in 4,5"},
        {true, "1.500", "", "&quot;1.500&quot; is not a number: write it as in 4,5"},
        {true, "abc", "", "&quot;abc&quot; is not a number: write it as in 4,5"},
        {true, "7,125", "", "&quot;7,125&quot; has more than two decimals"},
        {false, "7.5", "7.50", ""},
        {false, "1,500", "", "&quot;1,500&quot; is not a number: write it as in 4.5"},
        {false, "abc", "", "&quot;abc&quot; is not a number: write it as in 4.5"},
    };
    for (const auto &[doorName, door] : {std::pair{"settings page", settingsPage}, std::pair{"record dialog", recordDialog}})
        for (const auto &c : cases) {
            const QString file = c.german ? de : us;
            SCOPED_TRACE(std::string(doorName) + " " + file.toStdString() + " " + c.typed);
            web.dataFile(file)->execute("UPDATE GLOBALS SET TAXRATE1 = 19");
            const QString answer = door(file, c.german ? 1031 : 1033, QString::fromUtf8(c.typed));
            const bool stored = *c.stored != 0;
            EXPECT_EQ(rate(file), stored ? QString::fromUtf8(c.stored) : QStringLiteral("19.00"));
            if (stored) {
                EXPECT_TRUE(answer.contains("settings has been saved") || answer.contains("\"replyText\":\"Ok\"")) << answer.toStdString();
            } else {
                EXPECT_TRUE(answer.contains(QString::fromUtf8(c.words)) || answer.contains(QString::fromUtf8(c.words).replace("&quot;", "\\\"")))
                    << answer.toStdString();
                EXPECT_FALSE(answer.contains("settings has been saved") || answer.contains("\"replyText\":\"Ok\"")) << answer.toStdString();
            }
        }
    // The page shows the rate as the save reads it back.
    web.dataFile(de)->execute("UPDATE GLOBALS SET TAXRATE1 = 7.5");
    web.dataFile(us)->execute("UPDATE GLOBALS SET TAXRATE1 = 7.5");
    EXPECT_EQ(call("GetGlobalSettings", {de}).section(u'|', 8, 8), "7,5");
    EXPECT_EQ(call("GetGlobalSettings", {us}).section(u'|', 8, 8), "7.5");
    // The e-mail settings page refuses the same way before it sends anything.
    const QString mail = call("SetEmailSettings", {de, vars({"TAXRATE1=abc", "EMAILEMAIL=a@b.example"})});
    EXPECT_TRUE(mail.contains("is not a number: write it as in 4,5; nothing has been saved")) << mail.toStdString();
    EXPECT_EQ(rowsOf(*web.dataFile(de), "SELECT COALESCE(EMAILEMAIL, '-') FROM GLOBALS"), QStringList{"-"});
}

// The record dialog sets the data file's locale in both places, the file's
// own value and the data-file list's copy; a locale no one knows is refused.
TEST_F(TypedNumbers, TheRecordDialogsLocaleIsWrittenWithTheListsCopy) {
    const QString ok = call("DialogSet", {de, "", vars({"globals_localeid=1033"}), "", "", "ModifyGlobals", "Edit", "", "U1", "English"});
    EXPECT_TRUE(ok.contains("\"replyText\":\"Ok\"")) << ok.toStdString();
    EXPECT_EQ(rowsOf(*web.dataFile(de), "SELECT LOCALEID FROM GLOBALS"), QStringList{"1033"});
    EXPECT_EQ(rowsOf(*web.global(), "SELECT LOCALEID FROM QSITE WHERE NAME = ?", {de}), QStringList{"1033"});
    const QString refused =
        call("DialogSet", {de, "", vars({"globals_localeid=99999"}), "", "", "ModifyGlobals", "Edit", "", "U1", "English"});
    EXPECT_TRUE(refused.startsWith("{\"replyCode\":400")) << refused.toStdString();
    EXPECT_EQ(rowsOf(*web.dataFile(de), "SELECT LOCALEID FROM GLOBALS"), QStringList{"1033"});
    EXPECT_EQ(rowsOf(*web.global(), "SELECT LOCALEID FROM QSITE WHERE NAME = ?", {de}), QStringList{"1033"});
}

// Years on every form that takes one (today 15 June 2026): four digits as
// typed, two for the nearest century; one, three, or a shorter year with
// leading zeros refused, nothing stored.
TEST_F(TypedNumbers, YearsAreFourDigitsOrTheNearestCentury) {
    // The one reader, and the date readers that use it.
    const struct {
        const char *text;
        int year; // 0: refused
    } years[] = {{"2026", 2026}, {"26", 2026}, {" 77 ", 1977}, {"1999", 1999}, {"0026", 0}, {"026", 0}, {"6", 0},
                 {"0999", 0},    {"20266", 0}, {"2O26", 0}};
    for (const auto &y : years) {
        EXPECT_EQ(kv::typedYear(QString::fromUtf8(y.text), 2026).value_or(0), y.year) << y.text;
        const QString us = QStringLiteral("12/14/") + QString::fromUtf8(y.text).trimmed();
        const QString de = QStringLiteral("14.12.") + QString::fromUtf8(y.text).trimmed();
        const QDate meant = y.year ? QDate(y.year, 12, 14) : QDate();
        EXPECT_EQ(kv::monthDayYearDate(us).value_or(QDate()), meant) << us.toStdString();
        EXPECT_EQ(ReadFormDate(TFormatSettings::ForLocale(1033), us, QDate(2026, 6, 15)).value_or(QDate()), meant) << us.toStdString();
        EXPECT_EQ(ReadFormDate(TFormatSettings::ForLocale(1031), de, QDate(2026, 6, 15)).value_or(QDate()), meant) << de.toStdString();
    }
    EXPECT_EQ(ReadFormDate(TFormatSettings::ForLocale(1033), "12140026", QDate(2026, 6, 15)), std::nullopt);
    EXPECT_EQ(ReadFormDate(TFormatSettings::ForLocale(1033), "121426", QDate(2026, 6, 15)), QDate(2026, 12, 14));

    // The forms, on both files: the date stored, or the form refused.
    using Form = std::function<void(const QString &file, const QString &year)>;
    const struct {
        const char *what;
        Form post;
        const char *stored; // the SQL of the stored date
    } forms[] = {
        {"quick form",
         [](const QString &file, const QString &year) {
             call("SaveTransaction", {file, vars({"transid=new", "accountid=A1", "transdate=12/14/" + year, "AMOUNTOUT=5"})});
         },
         "SELECT CAST(MAX(TRANSDATE) AS DATE) FROM PERSONAL"},
        {"category-month form",
         [](const QString &file, const QString &year) {
             const QString a = call("PostTransaction", {file, vars({"transdate=12/14/" + year, "accounttype=A1", "transid=new",
                                                                    "catid=C1", "amountout=5"}),
                                                        ""});
             if (a != "Post success") throw std::invalid_argument(a.toStdString());
         },
         "SELECT CAST(MAX(TRANSDATE) AS DATE) FROM PERSONAL"},
        {"phone form",
         [](const QString &file, const QString &year) {
             call("MobSetDialog", {file, "Budget\\EditTransaction.htm",
                                   vars({"personal_trans_id=", "personal_accountid=A1", "personal_amount=5",
                                         "personal_transdateMonth=12", "personal_transdateDay=14", "personal_transdateYear=" + year}),
                                   "", "", "English", "", "", "", "U1", ""});
         },
         "SELECT CAST(MAX(TRANSDATE) AS DATE) FROM PERSONAL"},
        {"budget form",
         [](const QString &file, const QString &year) {
             TBudget b;
             b.GetBudgetDetails(file, vars({"myaction=update"}),
                                vars({"txtmonth=12", "txtyear=" + year, "cMonth=12", "cYear=" + year, "1_C1=40"}),
                                vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
         },
         "SELECT CAST(MAX(TRANSDATE) AS DATE) FROM BUDGET"},
    };
    for (const QString &file : {de, us})
        for (const auto &f : forms)
            for (const auto &[typed, meant] : {std::pair{"26", "2026-12-14"}, std::pair{"0026", ""}, std::pair{"2027", "2027-12-14"}}) {
                SCOPED_TRACE(file.toStdString() + " " + f.what + " " + typed);
                auto db = web.dataFile(file);
                db->execute("DELETE FROM PERSONAL");
                db->execute("DELETE FROM BUDGET");
                bool refused = false;
                try {
                    f.post(file, QString::fromLatin1(typed));
                } catch (const std::exception &) {
                    refused = true;
                }
                QString expected = QString::fromLatin1(meant);
                if (!expected.isEmpty() && QString::fromLatin1(f.stored).contains("BUDGET")) expected.replace("-14", "-01");
                EXPECT_EQ(refused, expected.isEmpty());
                EXPECT_EQ(rowsOf(*db, QString::fromLatin1(f.stored)), QStringList{expected.isEmpty() ? "<null>" : expected});
            }
}

// The web forms that store a transaction or an account, through the method
// table: each reads its amounts as the data file's locale writes them (one
// reader for every form), and a row stored from a category id names a live
// category and carries its name. A refusal writes nothing.
#include "Clock.h"
#include "DataSet.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <functional>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::rowsOf;
using kv::pagetest::vars;

// Category ids are 18 characters, as the category-month key needs.
const QString kFood = QStringLiteral("CATFOOD00000000001");
const QString kGone = QStringLiteral("CATGONE00000000002");

class FormAmounts : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
    }
    void TearDown() override { kv::Clock::reset(); }

    void reset(int lcid) {
        for (const char *table : {"ACCOUNTS", "PERSONAL", "PERSONALSPLIT"})
            db->execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        db->execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 'Checking', 0, 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'Food', 'Groceries', 'Expenses', 0)", {kFood});
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, 'Food', 'Gone', 'Expenses', 1)", {kGone});
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {lcid});
    }
    // The reply, or "threw: " and the failure.
    QString call(const char *method, QStringList args) {
        try {
            TBudget b;
            return b.CallByName(QLatin1String(method), args);
        } catch (const std::exception &e) {
            return QStringLiteral("threw: ") + QString::fromUtf8(e.what());
        }
    }
    QStringList everything() {
        QStringList all;
        for (const char *sql : {"SELECT ACCOUNTID, NAME, STARTBALANCE, ENDBALANCE FROM ACCOUNTS ORDER BY ACCOUNTID",
                                "SELECT ACCOUNTID, AMOUNT, CATID, CATEGORY, PAYEE FROM PERSONAL ORDER BY TRANS_ID",
                                "SELECT CATID FROM CATEGORY ORDER BY CATID"})
            all << rowsOf(*db, QString::fromLatin1(sql)) << QStringLiteral("--");
        return all;
    }

    // The forms: each posts an outflow (or an opening balance) of the
    // text typed and the category id chosen, and says what it stored.
    struct Form {
        const char *name;
        std::function<QString(const QString &amount, const QString &catId)> post;
        const char *stored; // the query of what it stored: amount, CATID, CATEGORY
    };
    std::vector<Form> forms() {
        return {
            {"quick form",
             [this](const QString &amount, const QString &catId) {
                 return call("SaveTransaction", {"Shop", vars({"transid=new", "ACCOUNTID=A1", "PAYEE=F", "AMOUNTOUT=" + amount,
                                                               "chosen-select=" + catId})});
             },
             "SELECT -AMOUNT, CATID, CATEGORY FROM PERSONAL WHERE PAYEE = 'F'"},
            {"category month",
             [this](const QString &amount, const QString &catId) {
                 return call("PostTransaction", {"Shop",
                                                 vars({"transdate=03/15/2024", "accounttype=A1", "transid=new", "catid=" + catId,
                                                       "PAYEE=F", "amountout=" + amount}),
                                                 ""});
             },
             "SELECT -AMOUNT, CATID, CATEGORY FROM PERSONAL WHERE PAYEE = 'F'"},
            {"new account's opening balance",
             [this](const QString &amount, const QString &) {
                 return call("NewAccount", {"Shop", "Savings", "Bank", "Savings", "1", amount, "2024-03-01", "undefined"});
             },
             "SELECT STARTBALANCE, NULL, NULL FROM ACCOUNTS WHERE NAME = 'Savings'"},
        };
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

bool refused(const QString &reply) { return reply.startsWith(u"threw: ") || reply.startsWith(u"Error"); }

} // namespace

// "1,50" in a German data file is one euro fifty, never 150; an English one
// keeps "1,234.50"; a text the two readings make different amounts of is
// refused, never guessed.
TEST_F(FormAmounts, EveryFormReadsAmountsAsTheDataFilesLocaleWritesThem) {
    const struct {
        int lcid;
        const char *typed, *stored; // nullptr: refused
    } cases[] = {
        {1033, "1,234.50", "1234.5"}, {1033, "12.5", "12.5"},      {1033, "12,5", nullptr},
        {1031, "1,50", "1.5"},        {1031, "1.234,50", "1234.5"}, {1031, "12.50", "12.5"},
        {1031, "1.500", nullptr},     {1031, "1,500", nullptr},     {1031, "zwei", nullptr},
        // No one groups a leading zero: under English it is a decimal comma
        // of another locale, refused as ambiguous; under German a decimal.
        {1033, "0,500", nullptr},     {1033, "00,500", nullptr},    {1033, "0,050", nullptr},
        {1031, "0,500", "0.5"},       {1031, "0.500", nullptr},     {1033, "0.50", "0.5"},
        // A zero has no sign; a currency sign is the file's own or refused.
        {1033, "-0", nullptr},        {1031, "-0,00", nullptr},     {1033, "(0)", nullptr},
        {1031, "$2", nullptr},        {1033, "\u20ac2", nullptr},   {1031, "2 \u20ac", "2"},
        {1033, "$2", "2"},
        // French: blanks between thousands.
        {1036, "1 234,50", "1234.5"}, {1036, "1,50", "1.5"},
    };
    for (const Form &f : forms())
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.lcid) + " " + c.typed);
            reset(c.lcid);
            const QStringList before = everything();
            const QString reply = f.post(QString::fromUtf8(c.typed), kFood);
            if (!c.stored) {
                EXPECT_TRUE(refused(reply)) << reply.toStdString();
                EXPECT_EQ(everything(), before);
                continue;
            }
            EXPECT_FALSE(refused(reply)) << reply.toStdString();
            EXPECT_EQ(rowsOf(*db, QString::fromLatin1(f.stored)).value(0).section(u'|', 0, 0), QLatin1String(c.stored));
        }
}

// A row stored from a category id names a live category and carries its
// name; an id of no category, or of a deleted one, is refused.
TEST_F(FormAmounts, ARowFromACategoryIdNamesALiveCategory) {
    const struct {
        QString catId;
        const char *stored; // CATID|CATEGORY, nullptr: refused
    } cases[] = {
        {kFood, "CATFOOD00000000001|Groceries"},
        {QStringLiteral("NOSUCHCAT000000009"), nullptr},
        {kGone, nullptr},
    };
    for (const Form &f : forms()) {
        if (QLatin1String(f.name).startsWith(u"new account")) continue;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.catId.toStdString());
            reset(1033);
            const QStringList before = everything();
            const QString reply = f.post(QStringLiteral("5"), c.catId);
            if (!c.stored) {
                EXPECT_TRUE(refused(reply)) << reply.toStdString();
                EXPECT_TRUE(reply.contains(u"category does not exist")) << reply.toStdString();
                EXPECT_EQ(everything(), before);
                continue;
            }
            EXPECT_EQ(rowsOf(*db, QString::fromLatin1(f.stored)), QStringList{"5|" + QLatin1String(c.stored)});
        }
    }
}

// An "amount out" box means one thing on every form: its size goes out, a
// sign or brackets typed with it change nothing.
TEST_F(FormAmounts, ASignInAnAmountOutBoxMeansTheSameOnEveryForm) {
    for (const Form &f : forms()) {
        if (QLatin1String(f.name).startsWith(u"new account")) continue;
        for (const char *typed : {"5", "-5", "(5)", "5-"}) {
            SCOPED_TRACE(std::string(f.name) + " " + typed);
            reset(1033);
            const QString reply = f.post(QString::fromLatin1(typed), kFood);
            EXPECT_FALSE(refused(reply)) << reply.toStdString();
            EXPECT_EQ(rowsOf(*db, QString::fromLatin1(f.stored)).value(0).section(u'|', 0, 0), QStringLiteral("5"));
        }
    }
}

// The forms' dates are month/day/year; a two-digit year is the one of the
// century nearest today (2024 here); a text that is no date is refused and
// nothing is stored.
TEST_F(FormAmounts, DatesWithTwoDigitYearsAreReadToTheNearestCentury) {
    const struct {
        const char *typed, *stored; // nullptr: refused
    } cases[] = {
        {"12/14/26", "2026-12-14"}, {"1/2/99", "1999-01-02"}, {"03/15/2024", "2024-03-15"}, {"3/1/74", "2074-03-01"},
        {"3/1/75", "1975-03-01"},   {"13/45/2026", nullptr},  {"12/14/026", nullptr},       {"14.12.26", nullptr},
        {"12/14", nullptr},
    };
    auto quick = [this](const QString &date) {
        return call("SaveTransaction", {"Shop", vars({"transid=new", "ACCOUNTID=A1", "PAYEE=F", "AMOUNTOUT=5",
                                                      "chosen-select=" + kFood, "TRANSDATE=" + date})});
    };
    auto month = [this](const QString &date) {
        return call("PostTransaction", {"Shop",
                                        vars({"transdate=" + date, "accounttype=A1", "transid=new", "catid=" + kFood,
                                              "PAYEE=F", "amountout=5"}),
                                        ""});
    };
    for (const auto &post : {std::function<QString(const QString &)>(quick), std::function<QString(const QString &)>(month)})
        for (const auto &c : cases) {
            SCOPED_TRACE(c.typed);
            reset(1033);
            const QStringList before = everything();
            const QString reply = post(QString::fromLatin1(c.typed));
            if (!c.stored) {
                EXPECT_TRUE(refused(reply)) << reply.toStdString();
                EXPECT_TRUE(reply.contains(QLatin1String(c.typed))) << reply.toStdString();
                EXPECT_EQ(everything(), before);
                continue;
            }
            EXPECT_FALSE(refused(reply)) << reply.toStdString();
            EXPECT_EQ(db->scalar("SELECT CAST(TRANSDATE AS DATE) FROM PERSONAL WHERE PAYEE = 'F'").toDate(),
                      QDate::fromString(QLatin1String(c.stored), Qt::ISODate));
        }
}

// A data file listed in one locale and kept in another (the desktop's Create
// and Edit File wrote only the list's copy) reads amounts and writes money
// texts by the list's value, and is put right by it, nothing else changed.
TEST_F(FormAmounts, AFileListedInOneLocaleAndKeptInAnotherIsReadByTheList) {
    const QString folder = GetAddrBooksPath() + QStringLiteral("Shop");
    for (int lcid : {1031, 1036}) {
        SCOPED_TRACE(lcid);
        reset(1033);
        web.global()->execute("DELETE FROM QSITE WHERE NAME = 'Shop'");
        web.global()->execute("INSERT INTO QSITE (NAME, PATHNAME, LOCALEID) VALUES ('Shop', ?, ?)", {folder, lcid});
        const QString globalsBefore = rowsOf(*db, "SELECT COMPANY, CURRCODE, CURSYMBOL, MODIFIED, DIRTY FROM GLOBALS").join(u'\n');
        for (const Form &f : forms()) {
            SCOPED_TRACE(f.name);
            db->execute("DELETE FROM PERSONAL");
            db->execute("DELETE FROM ACCOUNTS WHERE NAME = 'Savings'");
            db->execute("UPDATE GLOBALS SET LOCALEID = 1033");
            const QString reply = f.post(lcid == 1031 ? QStringLiteral("1.234,50") : QStringLiteral("1 234,50"), kFood);
            EXPECT_FALSE(refused(reply)) << reply.toStdString();
            EXPECT_EQ(rowsOf(*db, QString::fromLatin1(f.stored)).value(0).section(u'|', 0, 0), QStringLiteral("1234.5"));
            EXPECT_EQ(db->scalar("SELECT LOCALEID FROM GLOBALS").toInt(), lcid);
        }
        EXPECT_EQ(rowsOf(*db, "SELECT COMPANY, CURRCODE, CURSYMBOL, MODIFIED, DIRTY FROM GLOBALS").join(u'\n'), globalsBefore);
        // Money texts in the file's format: euros, its own separators.
        TBudget b;
        const QString answer =
            b.GetMortgageLoan(QStringLiteral("Shop"), vars({"loanamount=1200", "term=1", "intrate=0"}), QString());
        EXPECT_TRUE(answer.startsWith(QStringLiteral("100,00")) && answer.section(u'|', 0, 0).contains(QChar(0x20AC)))
            << answer.toStdString();
    }
}

// A column that keeps cents takes an amount typed with more than two
// decimals on no form: each refuses it in words, none rounds it silently.
TEST_F(FormAmounts, AnAmountWithMoreThanTwoDecimalsIsRefusedOnEveryForm) {
    std::vector<Form> all = forms();
    all.push_back({"phone form",
                   [this](const QString &amount, const QString &) {
                       return call("MobSetDialog", {"Shop", "Budget\\EditTransaction.htm",
                                                    vars({"personal_trans_id=", "personal_accountid=A1", "personal_amount=" + amount,
                                                          "personal_payee=F", "personal_transdateMonth=3",
                                                          "personal_transdateDay=15", "personal_transdateYear=2024"}),
                                                    "", "", "English", "", "", "", "U2", ""});
                   },
                   "SELECT -AMOUNT, NULL, NULL FROM PERSONAL WHERE PAYEE = 'F'"});
    all.push_back({"budget",
                   [this](const QString &amount, const QString &catId) {
                       const QString reply = call("GetBudgetDetails",
                                                  {"Shop", vars({"myaction=update"}),
                                                   vars({"txtmonth=3", "txtyear=2024", "cMonth=3", "cYear=2024", "1_" + catId + "=" + amount}),
                                                   vars({"ScreenWidth=1366"}), "", "", "", "", ""});
                       // The page's alert, its quotes unescaped.
                       const qsizetype end = reply.indexOf(u"no budget was saved");
                       return end < 0 ? reply : QStringLiteral("Error: ") + reply.left(end).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
                   },
                   "SELECT AMOUNT, CATID, NULL FROM BUDGET"});
    const struct {
        int lcid;
        const char *typed, *stored; // nullptr: refused
    } cases[] = {
        {1031, "12,3456", nullptr}, {1031, "1.234,567", nullptr}, {1033, "12.345", nullptr},
        {1031, "12,30", "12.3"},    {1033, "12.30", "12.3"},
    };
    for (const Form &f : all)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.lcid) + " " + c.typed);
            reset(c.lcid);
            db->execute("DELETE FROM BUDGET");
            const QStringList before = everything();
            const QString reply = f.post(QString::fromUtf8(c.typed), kFood);
            if (!c.stored) {
                EXPECT_TRUE(refused(reply)) << reply.left(300).toStdString();
                EXPECT_TRUE(reply.contains(QStringLiteral("\"%1\" has more than two decimals").arg(QString::fromUtf8(c.typed))))
                    << reply.left(300).toStdString();
                EXPECT_EQ(everything(), before);
                EXPECT_EQ(rowsOf(*db, "SELECT AMOUNT FROM BUDGET"), QStringList());
                continue;
            }
            EXPECT_FALSE(refused(reply)) << reply.left(300).toStdString();
            EXPECT_EQ(rowsOf(*db, QString::fromLatin1(f.stored)).value(0).section(u'|', 0, 0), QLatin1String(c.stored));
        }
}

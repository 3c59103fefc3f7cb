// Pages and reports that sum amounts, on a data file whose sums leave the
// range of amounts (two accounts of 900,000,000,000,000 each): each answers
// with the rest of its page and says "Outside the range of amounts" where a
// sum does not fit, never failing.
#include "Clock.h"
#include "Connection.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include "data/Funcs.h"
#include "interface/uInterface.h"
#include <gtest/gtest.h>

using kv::pagetest::vars;
using kv::test::WebRoot;

TEST(OutOfRangePages, EveryPageThatSumsSaysSoAndAnswers) {
    kv::Clock::setFixed(QDateTime(QDate(2026, 6, 15), QTime(9, 30)));
    WebRoot web;
    web.addDataFile(QStringLiteral("Big"));
    auto db = web.dataFile(QStringLiteral("Big"));
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('I1', 'Pay', 'Salary', 'Income', 0)");
    for (const char *id : {"A1", "A2"}) {
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) "
                    "VALUES (?, ?, 'Checking', 900000000000000, 1, 0)",
                    {QString::fromLatin1(id), QStringLiteral("Bank ") + QLatin1String(id)});
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, PAYEE, CATID, CATEGORY, AMOUNT, DELETED) "
                    "VALUES (?, ?, DATE '2026-06-02', 'Opening balance', 'I1', 'Salary', 900000000000000, 0)",
                    {QStringLiteral("T") + QLatin1String(id), QString::fromLatin1(id)});
    }
    TBudget b;
    const struct {
        const char *what;
        QString method;
        QStringList args;
    } pages[] = {
        {"accounts page", "PadGetAccounts", {"Big", "a", "", "", "", "", "", ""}},
        {"account summary", "PadGetGraphScriptNew", {"Big", "BankingSummary", "", "", "alldates", ""}},
        {"net worth", "PadGetGraphScriptNew", {"Big", "NetWorth", "", "", "alldates", ""}},
        {"income and expenses", "PadGetGraphScriptNew", {"Big", "IncomeandExpensesbyCategory", "", "", "alldates", ""}},
        {"net income", "PadGetGraphScriptNew", {"Big", "NetIncomeoverTime", "", "", "alldates", ""}},
        {"monthly summary", "GetMonthlySummary",
         {"Big", vars({"datefrom=06/01/2026", "dateto=06/30/2026"}), "", vars({"ScreenWidth=1280"}), "", "", "", "", ""}},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.what);
        QString answer;
        try {
            answer = b.CallByName(p.method, p.args);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(answer.contains("Outside the range of amounts")) << answer.left(3000).toStdString();
        EXPECT_FALSE(answer.contains("overflow", Qt::CaseInsensitive)) << answer.left(3000).toStdString();
    }
    // The rest of the page is there: each account with its balance.
    const QString accounts = b.CallByName("PadGetAccounts", {"Big", "a", "", "", "", "", "", ""});
    EXPECT_EQ(accounts.count("$900,000,000,000,000.00"), 4) << accounts.toStdString(); // two cards per account
    const QString summary = b.CallByName("GetMonthlySummary", {"Big", vars({"datefrom=06/01/2026", "dateto=06/30/2026"}), "",
                                                                vars({"ScreenWidth=1280"}), "", "", "", "", ""});
    EXPECT_TRUE(summary.contains("Bank A1") && summary.contains("Bank A2")) << summary.left(3000).toStdString();
    kv::Clock::reset();
}

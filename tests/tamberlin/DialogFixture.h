#pragma once
// A data file with a few calendar, task, transaction and user rows, and a
// session data module on it, for the field tokens, the dialog templates and
// the record dialogs.
#include "Clock.h"
#include "DataSet.h"
#include "data/Datamod.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include "PageTestText.h"
#include <gtest/gtest.h>

namespace kv::test {

using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;

// Rows: events E1 (5 March 2013 14:07 to 6 March 10:00, COMPLETED 2, a
// caption with markup, a message holding a token) and E2 (no dates);
// calendars C1 and C2; task T1; users U1 (administrator) and U2; accounts
// A1 and A2 with transactions P1 (a payment of 50), P2 (no amount, no date)
// and a deleted category.
class DialogData : public ::testing::Test {
protected:
    // One data root for the suite (its global database and template are slow
    // to build); a fresh data file pair per test.
    static void SetUpTestSuite() { shared = new WebRoot; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2026, 6, 15), QTime(9, 30)));
        static int n = 0;
        ++n;
        file = QStringLiteral("alpha%1").arg(n);
        other = QStringLiteral("beta%1").arg(n);
        web.addDataFile(file);
        web.addDataFile(other);
        db = web.dataFile(file);
        auto &c = *db;
        c.execute("INSERT INTO EVENTS (EVENTID, CALID, FSTART, FINISH, CAPTION, COMPLETED, REMPOPUP, REMPOPMIN, MESS, "
                  "UNIQUE_ID, USERID) VALUES ('E1', 'C1', '2013-03-05 14:07:00', '2013-03-06 10:00:00', "
                  "'Lunch <b>& \"x\"', 2, 1, 15, 'see {personal_memo_val}', 'UQ1', 'U2')");
        c.execute("INSERT INTO EVENTS (EVENTID, CAPTION, USERID) VALUES ('E2', 'Open', 'U2')");
        c.execute("INSERT INTO RESOURCE (CALID, RESNAME, RESID, USERID, ACTIVE) VALUES ('C1', 'Home', 1, 'U1', 1)");
        c.execute("INSERT INTO RESOURCE (CALID, RESNAME, RESID, USERID, ACTIVE) VALUES ('C2', 'Work <x>', 2, 'U2', 0)");
        c.execute("INSERT INTO TASKPAD (TASK_ID, SUBJECT, PRIORITY, COMPLETED, USERID) VALUES ('T1', 'File taxes', 2, 1, 'U2')");
        c.execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DIRTY, DELETED, DCALENDAR) "
                  "VALUES ('U1', 'ann', 'Administrator', 'h1', 0, 0, 1)");
        c.execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, DIRTY, DELETED, DCALENDAR) "
                  "VALUES ('U2', 'bob', 'User', 'h2', 0, 0, 1)");
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 'Checking', -50, 0)");
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A2', 'Cash & <co>', 'Cash', 0, 0)");
        c.execute("INSERT INTO CATEGORY (CATID, CATEGORY, TYPE, TYPEMAIN, DELETED) VALUES ('K1', 'Food', 'Food', 'Expense', 0)");
        c.execute("INSERT INTO CATEGORY (CATID, CATEGORY, TYPE, TYPEMAIN, DELETED) VALUES ('K2', 'Salary', 'Wages', 'Income', 0)");
        c.execute("INSERT INTO CATEGORY (CATID, CATEGORY, TYPE, TYPEMAIN, DELETED) VALUES ('K3', 'Old', 'Old', 'Expense', 1)");
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, CATID, MEMO, TRANSDATE, PAYTYPE, DELETED) "
                  "VALUES ('A1', 'P1', -50, 'K1', 'a {personal_memo_val} ÜÝ', '2024-02-29', 0, 0)");
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, DELETED) VALUES ('A1', 'P2', 0)");
        dm = budget.OpenSessionModule(QString(), file, false);
        ASSERT_TRUE(dm);
    }
    void TearDown() override {
        if (dm) budget.CloseSessionModule(dm, false);
        kv::Clock::reset();
    }
    // The module's work so far committed, and a fresh module opened.
    void reopen() {
        budget.CloseSessionModule(dm, true);
        dm = budget.OpenSessionModule(QString(), file, false);
    }

    static inline WebRoot *shared = nullptr;
    WebRoot &web = *shared;
    QString file, other;
    std::unique_ptr<kv::db::Connection> db;
    TBudget budget;
    std::unique_ptr<TDM> dm;
};

} // namespace kv::test

// Writers through the method table at once, on threads against one data file:
// every save of a register or a budget lands and the end balance is the sum;
// a generated ID that another writer took is drawn anew; split lines added
// while their transaction is deleted or moved never stay behind; and a call
// whose every try meets a held row answers in plain words, having saved
// nothing; and a save that ran again counts its rows once.
#include "Clock.h"
#include "Connection.h"
#include "Money.h"
#include "PageTestText.h"
#include "Transaction.h"
#include "UniqueId.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <barrier>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>

using kv::Money;
using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// Two accounts, two categories, one split payment p0 in A1.
void fill(kv::db::Connection &c) {
    c.execute("DELETE FROM CATEGORY");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
    c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Home', 'Rent', 'Expenses', 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Everyday', 'Checking', -100, 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A2', 'Visa', 'CCard', 0, 0)");
    c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) VALUES "
              "('A1', 'p0', DATE '2024-03-05', 'Shop', -100, '--split--', '--split--', 0, 0)");
}

class ConcurrentMethods : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        fill(*db);
    }

    static QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }

    // Runs writer(w, i) for i in [0, calls) on each of `writers` threads, all
    // starting at once; the failures and the answers of the calls.
    struct Outcome {
        QStringList failures, answers;
    };
    static Outcome together(int writers, int calls, const std::function<QString(int, int)> &writer) {
        Outcome out;
        std::mutex m;
        std::barrier start(writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int i = 0; i < calls; ++i) {
                    try {
                        const QString answer = writer(w, i);
                        std::lock_guard lock(m);
                        out.answers << answer;
                    } catch (const std::exception &e) {
                        std::lock_guard lock(m);
                        out.failures << QString::fromUtf8(e.what());
                    }
                }
            });
        for (auto &t : threads) t.join();
        return out;
    }

    // Split lines whose transaction is gone, or that sit in another account
    // than their transaction.
    QStringList strayLines() {
        return rowsOf(*db, "SELECT S.ACCOUNTID, S.TRANS_ID, S.SPLITID FROM PERSONALSPLIT S WHERE NOT EXISTS "
                           "(SELECT 1 FROM PERSONAL P WHERE P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID) ORDER BY 1, 2, 3");
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

TEST_F(ConcurrentMethods, WritersOfOneAccountOrBudgetAllSave) {
    struct Case {
        const char *what;
        int writers, calls;
        std::function<QString(int, int)> writer;
        std::function<void()> check;
        std::function<void()> setup = nullptr;
    };
    Outcome out;
    const auto newRow = [](int w) {
        return call("SaveTransaction", {"Shop", vars({"transid=new", "accountid=A2", "chosen-select=C1",
                                                      QStringLiteral("AMOUNTIN=%1").arg(w + 1)})});
    };
    const Case cases[] = {
        {"three writers add transactions to one account", 3, 30,
         [](int w, int) {
             return call("SaveTransaction", {"Shop", vars({"transid=new", "accountid=A1", "chosen-select=C1",
                                                           QStringLiteral("AMOUNTIN=%1").arg(w + 1)})});
         },
         [&] {
             EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1'").toInt(), 91);
             EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE, (SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'A1') FROM ACCOUNTS "
                                   "WHERE ACCOUNTID = 'A1'"),
                       QStringList{"80|80"});
         }},
        {"budget saves of the same months", 4, 10,
         [](int w, int i) {
             TBudget b;
             const QString a = QString::number(10 * w + i + 1);
             return b.GetBudgetDetails("Shop", vars({"myaction=update"}),
                                       vars({"txtmonth=7", "txtyear=2024", "cMonth=7", "cYear=2024", "1_C1=" + a, "2_C1=" + a,
                                             "3_C1=" + a, "1_C2=" + a, "2_C2=" + a, "3_C2=" + a}),
                                       vars({"ScreenWidth=1280"}), QString(), QString(), QString(), QString(), QString());
         },
         [&] {
             EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM BUDGET WHERE TRANSDATE >= TIMESTAMP '2024-07-01 00:00:00'").toInt(), 6);
             EXPECT_EQ(db->scalar("SELECT MAX(X.C) FROM (SELECT COUNT(*) C FROM BUDGET GROUP BY CATID, TRANSDATE) X").toInt(), 1);
         }},
        {"an import save while the register is written", 3, 12,
         [&](int w, int i) {
             if (w > 0) return newRow(w);
             return i == 2 ? call("PadSaveImportTransactions", {"Shop", "A2"}) : newRow(w);
         },
         [&] {
             // Counted once, however often the save ran.
             EXPECT_TRUE(QStringList(out.answers).contains("25||25|0|0")) << QStringList(out.answers).join(' ').toStdString();
             EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORT").toInt(), 0);
             EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A2'").toInt(), 25 + 35);
             EXPECT_EQ(rowsOf(*db, "SELECT ENDBALANCE, (SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'A2') FROM ACCOUNTS "
                                   "WHERE ACCOUNTID = 'A2'"),
                       QStringList{"96|96"});
         },
         [&] {
             for (int k = 0; k < 25; ++k)
                 db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, NUM, AMOUNT, CATID, CATEGORY, DUPLICATE) "
                             "VALUES (?, 'A2', TIMESTAMP '2024-03-06 00:00:00', 'Bank', ?, 1, 'C1', 'Groceries', 0)",
                             {QStringLiteral("i%1").arg(k), QStringLiteral("N%1").arg(k)});
         }},
    };
    for (const Case &c : cases) {
        if (c.setup) c.setup();
        out = together(c.writers, c.calls, c.writer);
        EXPECT_EQ(out.failures.size(), 0) << c.what << ": " << out.failures.value(0).toStdString();
        for (const QString &a : out.answers) EXPECT_FALSE(a.contains("alert-danger")) << c.what << ": " << a.left(300).toStdString();
        c.check();
    }
}

// Another process drew IDs of the same millisecond: half of its IDs are in
// the register already. A save whose new key is one of them runs again with
// a new one; none is refused.
TEST_F(ConcurrentMethods, AGeneratedIdAnotherWriterTookIsDrawnAnew) {
    kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
    // Draw until a millisecond starts afresh: the next IDs of this thread are
    // of that millisecond.
    QString last = kv::newUniqueId(), id = kv::newUniqueId();
    while (id.left(15) == last.left(15)) last = std::exchange(id, kv::newUniqueId());
    kv::db::TransactionScope tx(*db);
    for (int part = 0; part < 999; part += 2)
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES ('A2', ?, 0, 0)",
                    {id.left(15) + QStringLiteral("%1").arg(part, 3, 10, QChar(u'0'))});
    tx.commit();

    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        try {
            call("SaveTransaction", {"Shop", vars({"transid=new", "accountid=A1", "AMOUNTIN=1"})});
        } catch (const EBudgetError &) {
            ++refused;
        }
    }
    kv::Clock::reset();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = 'A1' AND AMOUNT = 1").toInt(), 12);
    EXPECT_EQ(db->scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").value<Money>(), Money::fromInt(-88));
}

// One writer adds lines to a split transaction while another deletes it, its
// account, or moves it to another account: no line is ever left without its
// transaction or in the account the transaction left.
TEST_F(ConcurrentMethods, SplitLinesNeverOutliveOrMissTheirTransactionsMove) {
    struct Case {
        const char *what;
        std::function<QString(const QString &account, const QString &trans)> other;
    };
    const Case cases[] = {
        {"deleted", [](const QString &acc, const QString &t) { return call("PadDeleteTrans", {"Shop", vars({"del=" + t}), acc}); }},
        {"account deleted", [](const QString &acc, const QString &) { return call("DeleteBank", {"Shop", acc, "yes"}); }},
        // Moved by the phone form, which leaves the amount to the lines.
        {"moved", [](const QString &, const QString &t) {
             return call("MobSetDialog", {"Shop", "Budget\\EditTransaction.htm", vars({"personal_trans_id=" + t, "personal_accountid=A2"}),
                                          "", "", "English", "", "", "", "U1", ""});
         }},
    };
    for (const Case &c : cases) {
        for (int round = 0; round < 8; ++round) {
            const QString acc = QStringLiteral("R%1").arg(round), t = QStringLiteral("%1-%2").arg(QLatin1String(c.what)).arg(round);
            db->execute("UPDATE OR INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, ?, 'Checking', 0, 0) "
                        "MATCHING (ACCOUNTID)",
                        {acc, acc});
            db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, AMOUNT, CATID, CATEGORY, DELETED) VALUES "
                        "(?, ?, DATE '2024-03-05', -100, '--split--', '--split--', 0)",
                        {acc, t});
            const Outcome out = together(2, 1, [&](int w, int) {
                if (w == 1) return c.other(acc, t);
                QString answers;
                for (int line = 0; line < 4; ++line)
                    answers += call("SetSplitItem", {"Shop", vars({"accountid=" + acc, "transid=" + t, "splitid=new", "payee=Shop",
                                                                   "memo=", "amount=-25", "chosen-select=C1"})});
                return answers;
            });
            EXPECT_EQ(out.failures, QStringList{}) << c.what << " round " << round;
        }
        EXPECT_EQ(strayLines(), QStringList{}) << c.what;
    }
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID <> 'A2' AND TRANS_ID STARTING WITH 'moved'"), QStringList{"0"});
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONALSPLIT WHERE ACCOUNTID <> 'A2' AND TRANS_ID STARTING WITH 'moved'"),
              QStringList{"0"});
    // Each moved split is its lines (those added before the move), and the
    // end balances are their rows.
    EXPECT_EQ(rowsOf(*db, "SELECT P.TRANS_ID FROM PERSONAL P WHERE P.TRANS_ID STARTING WITH 'moved' AND P.AMOUNT <> -100 AND "
                          "P.AMOUNT IS DISTINCT FROM (SELECT SUM(S.AMOUNT) FROM PERSONALSPLIT S WHERE S.TRANS_ID = P.TRANS_ID)"),
              QStringList{});
    EXPECT_EQ(rowsOf(*db, "SELECT ACCOUNTID FROM ACCOUNTS A WHERE ACCOUNTID IN ('A1', 'A2') AND ENDBALANCE IS DISTINCT FROM "
                          "(SELECT SUM(AMOUNT) FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID)"),
              QStringList{});
}

// Another connection holds the rows a call must change, for longer than all
// of its tries: the call answers in its own form with one plain sentence,
// never the engine's text, and saves nothing.
TEST_F(ConcurrentMethods, ACallWhoseEveryTryClashesAnswersInPlainWords) {
    const TFrameRetry oldRetry = SetFrameRetry({2, 0});
    const int oldTimeout = kv::db::Connection::setLockTimeoutSeconds(1);
    struct Case {
        const char *what;
        const char *held; // the statement that holds the rows
        std::function<QString()> call;
        const char *answer; // empty: the call fails with the sentence
    };
    const Case cases[] = {
        {"a register save", "UPDATE ACCOUNTS SET NAME = NAME WHERE ACCOUNTID = 'A1'",
         [] { return call("SaveTransaction", {"Shop", vars({"transid=new", "accountid=A1", "AMOUNTIN=5"})}); }, ""},
        {"a category move", "UPDATE ACCOUNTS SET NAME = NAME WHERE ACCOUNTID = 'A2'",
         [] {
             return call("PostTransaction", {"Shop", vars({"transdate=03/05/2024", "accounttype=A2", "transid=p0", "catid=C1",
                                                           "amountout=100"}),
                                             ""});
         },
         "Error: Someone else was changing the same rows; nothing was saved. Try again."},
        {"a split line", "UPDATE PERSONAL SET PAYEE = PAYEE WHERE TRANS_ID = 'p0'",
         [] {
             return call("SetSplitItem", {"Shop", vars({"accountid=A1", "transid=p0", "splitid=new", "payee=Shop", "memo=",
                                                        "amount=-25", "chosen-select=C1"})});
         },
         "Error: Someone else was changing the same rows; nothing was saved. Try again."},
    };
    const QString stateSql = "SELECT ACCOUNTID, TRANS_ID, AMOUNT, PAYEE FROM PERSONAL ORDER BY 2";
    const QStringList before = rowsOf(*db, stateSql) + rowsOf(*db, "SELECT COUNT(*) FROM PERSONALSPLIT");
    for (const Case &c : cases) {
        auto holder = web.dataFile(QStringLiteral("Shop"));
        holder->startTransaction();
        holder->execute(QString::fromLatin1(c.held));
        QString answer, failure;
        try {
            answer = c.call();
        } catch (const EBudgetError &e) {
            failure = e.message();
        }
        holder->rollback();
        if (*c.answer) {
            EXPECT_EQ(answer, QLatin1String(c.answer)) << c.what;
            EXPECT_EQ(failure, QString()) << c.what;
        } else {
            EXPECT_EQ(failure, ConcurrentChangeMessage) << c.what;
        }
        EXPECT_EQ(rowsOf(*db, stateSql) + rowsOf(*db, "SELECT COUNT(*) FROM PERSONALSPLIT"), before) << c.what;
    }
    kv::db::Connection::setLockTimeoutSeconds(oldTimeout);
    SetFrameRetry(oldRetry);
}

// An import save whose first try waits in vain for a held row runs again once
// the row is free, and answers what it saved once, not what every try counted.
TEST_F(ConcurrentMethods, ASaveThatRanAgainCountsItsRowsOnce) {
    const int oldTimeout = kv::db::Connection::setLockTimeoutSeconds(1);
    for (int k = 0; k < 5; ++k)
        db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, NUM, AMOUNT, CATID, CATEGORY, DUPLICATE) "
                    "VALUES (?, 'A2', TIMESTAMP '2024-03-06 00:00:00', 'Bank', ?, 1, 'C1', 'Groceries', 0)",
                    {QStringLiteral("i%1").arg(k), QStringLiteral("N%1").arg(k)});
    auto holder = web.dataFile(QStringLiteral("Shop"));
    holder->startTransaction();
    holder->execute("UPDATE ACCOUNTS SET NAME = NAME WHERE ACCOUNTID = 'A2'");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        holder->rollback();
    });
    const QString answer = call("PadSaveImportTransactions", {"Shop", "A2"});
    release.join();
    kv::db::Connection::setLockTimeoutSeconds(oldTimeout);
    EXPECT_EQ(answer, "5||5|0|0");
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*), SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'A2'"), QStringList{"5|5"});
}

// Writers that create (or rename onto) one account name at once, in any
// letter case: one of them gets it, the others are refused or fail having
// written nothing; never two live accounts share the name.
TEST_F(ConcurrentMethods, OneAccountNameIsTakenOnce) {
    const struct {
        const char *method, *name;
    } writers[] = {
        {"NewAccount", "Shared"}, {"NewAccount", "Shared"}, {"NewAccount", "SHARED"},
        {"NewAccount", " shared "}, {"UpdateAccount", "shared"}, {"NewAccount", "Shared"},
    };
    const int n = int(std::size(writers));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        db->execute("DELETE FROM PERSONAL WHERE ACCOUNTID NOT IN ('A1', 'A2')");
        db->execute("DELETE FROM ACCOUNTS WHERE ACCOUNTID NOT IN ('A1', 'A2')");
        db->execute("UPDATE ACCOUNTS SET NAME = 'Visa' WHERE ACCOUNTID = 'A2'");
        db->execute("DELETE FROM CATEGORY WHERE TYPEMAIN = 'Transfers'");
        const Outcome out = together(n, 1, [&](int w, int) {
            const QString name = QString::fromLatin1(writers[w].name);
            if (QLatin1String(writers[w].method) == QLatin1String("UpdateAccount"))
                return call("UpdateAccount", {"Shop", "A2", name, "B", "CCard", "1", vars({}), "", ""});
            return call("NewAccount", {"Shop", name, "Bank", "Checking", "1", "10", "2024-03-01", "undefined"});
        });
        EXPECT_EQ(out.answers.size() + out.failures.size(), n);
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM ACCOUNTS WHERE UPPER(TRIM(NAME)) = 'SHARED' AND DELETED = 0"), QStringList{"1"});
        // Whoever got it has its opening row; nobody else left one behind.
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID NOT IN ('A1', 'A2')"),
                  QStringList{rowsOf(*db, "SELECT COUNT(*) FROM ACCOUNTS WHERE ACCOUNTID NOT IN ('A1', 'A2')")});
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE UPPER(TYPE) = '[SHARED]'").value(0).toInt(),
                  rowsOf(*db, "SELECT COUNT(*) FROM ACCOUNTS WHERE ACCOUNTID NOT IN ('A1', 'A2')").value(0).toInt());
    }
}

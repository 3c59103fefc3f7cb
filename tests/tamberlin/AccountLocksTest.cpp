// Writers that name several accounts, through the method table on one data
// file: each locks every account it names, in ID order, before it reads what
// it decides on. Opposite moves between two accounts both land on their
// first try; a row naming another account's transfer category, saved while
// that account is deleted, is refused or uncategorised with the rest, never
// left naming a category that is gone; a gone account is refused as the
// request's fault.
#include "Connection.h"
#include "DBFuncs.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/StatementStaging.h"
#include "finance/TransactionForms.h"
#include "interface/uInterface.h"
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

class AccountLocks : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("Shop"));
        file = GetAddrBooksPath() + QStringLiteral("Shop/DATA.FDB");
        db = web.dataFile(QStringLiteral("Shop"));
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', "
                    "'Expenses', 0)");
    }
    static QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    void account(const QString &id, const QString &name) {
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES (?, ?, 'Checking', 0, 0)", {id, name});
    }
    void row(const QString &account, const QString &transId, const char *category = "C1") {
        db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, CATEGORY, DIRTY, DELETED) "
                    "VALUES (?, ?, DATE '2024-03-05', 'Shop', -10, ?, ?, 0, 0)",
                    {account, transId, QLatin1String(category), QLatin1String(category)});
        db->execute("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE - 10 WHERE ACCOUNTID = ?", {account});
    }
    // Balances that are not the sum of their account's rows.
    QStringList staleBalances() {
        return rowsOf(*db, "SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS A WHERE ENDBALANCE IS DISTINCT FROM "
                           "(SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL P WHERE P.ACCOUNTID = A.ACCOUNTID AND "
                           "(P.DELETED IS NULL OR P.DELETED <> 1))");
    }

    WebRoot web;
    QString file;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

// A row moved A1 -> A2 while another is moved A2 -> A1, each reading and
// locking while the other holds its first lock: with one try each (no retry
// to hide a deadlock), both moves land and both balances are their rows'
// sums.
TEST_F(AccountLocks, OppositeMovesBothLandOnTheirFirstTry) {
    account("A1", "Everyday");
    account("A2", "Visa");
    const TFrameRetry oldRetry = SetFrameRetry({1, 0});
    using Move = std::function<QString(const QString &trans, const QString &to)>;
    const Move save = [](const QString &t, const QString &to) {
        return call("SaveTransaction", {"Shop", vars({"transid=" + t, "accountid=" + to, "AMOUNTOUT=10"})});
    };
    const Move post = [](const QString &t, const QString &to) {
        return call("PostTransaction", {"Shop", vars({"transdate=03/05/2024", "accounttype=" + to, "transid=" + t, "catid=C1",
                                                      "amountout=10"}),
                                        ""});
    };
    const struct {
        const char *what;
        Move there, back;
    } cases[] = {{"SaveTransaction both ways", save, save}, {"SaveTransaction and PostTransaction", save, post}};
    int n = 0;
    for (const auto &c : cases)
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.what) + " round " + std::to_string(round));
            const QString there = QStringLiteral("there%1").arg(n), back = QStringLiteral("back%1").arg(n++);
            row("A1", there);
            row("A2", back);
            auto run = [](const Move &move, const QString &t, const QString &to, QString &failure) {
                try {
                    move(t, to);
                } catch (const std::exception &e) {
                    failure = QString::fromUtf8(e.what());
                }
            };
            QString failed[2];
            {
                kv::test::FirstLockBarrier barrier(2);
                std::jthread one([&] { barrier.run([&] { run(c.there, there, QStringLiteral("A2"), failed[0]); }); });
                std::jthread two([&] { barrier.run([&] { run(c.back, back, QStringLiteral("A1"), failed[1]); }); });
            }
            EXPECT_EQ(failed[0], QString());
            EXPECT_EQ(failed[1], QString());
            EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, ACCOUNTID FROM PERSONAL WHERE TRANS_ID IN (?, ?) ORDER BY 1", {there, back}),
                      (QStringList{back + "|A1", there + "|A2"}));
            EXPECT_EQ(staleBalances(), QStringList{});
        }
    SetFrameRetry(oldRetry);
}

// A row naming the transfer category of an account that is being deleted,
// saved through each writer, each of the two reading and locking while the
// other holds its first lock: afterwards no row names the category, which is
// gone, and the writer either saved before the delete or was refused.
TEST_F(AccountLocks, ATransferIntoAnAccountBeingDeletedNeverNamesAGoneCategory) {
    using Writer = std::function<QString(const QString &account)>;
    const struct {
        const char *what;
        Writer write;
    } writers[] = {
        {"SaveTransaction",
         [](const QString &acc) {
             return call("SaveTransaction", {"Shop", vars({"transid=new", "accountid=" + acc, "chosen-select=TRGONE",
                                                           "AMOUNTOUT=5"})});
         }},
        {"PostTransaction",
         [](const QString &acc) {
             return call("PostTransaction", {"Shop", vars({"transdate=03/05/2024", "accounttype=" + acc, "transid=new",
                                                           "catid=TRGONE", "amountout=5"}),
                                             ""});
         }},
        {"SetSplitItem",
         [](const QString &acc) {
             return call("SetSplitItem", {"Shop", vars({"accountid=" + acc, "transid=split-" + acc, "splitid=new", "payee=Shop",
                                                        "memo=", "amount=-5", "chosen-select=TRGONE"})});
         }},
    };
    // The account deleted sorts before the writer's, and after it.
    const std::pair<const char *, const char *> pairs[] = {{"A", "B"}, {"D", "C"}};
    int n = 0;
    for (const auto &w : writers)
        for (int round = 0; round < 4; ++round) {
            const auto &[gonePrefix, writerPrefix] = pairs[round % 2];
            const QString gone = QStringLiteral("%1GONE%2").arg(QLatin1String(gonePrefix)).arg(n);
            const QString writer = QStringLiteral("%1KEEP%2").arg(QLatin1String(writerPrefix)).arg(n);
            const QString name = QStringLiteral("Going %1").arg(n++);
            SCOPED_TRACE(std::string(w.what) + " " + gone.toStdString() + " / " + writer.toStdString());
            account(gone, name);
            account(writer, QStringLiteral("Kept ") + name);
            db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('TRGONE', ?, ?, 'Transfers', 0)",
                        {QStringLiteral("[%1]").arg(name), QStringLiteral("[%1]").arg(name)});
            row(writer, "split-" + writer, "--split--");

            QString answer, failure, deleteAnswer;
            {
                kv::test::FirstLockBarrier barrier(2);
                std::jthread writing([&] {
                    barrier.run([&] {
                        try {
                            answer = w.write(writer);
                        } catch (const std::exception &e) {
                            failure = QString::fromUtf8(e.what());
                        }
                    });
                });
                std::jthread deleting([&] { barrier.run([&] { deleteAnswer = call("DeleteBank", {"Shop", gone, "yes"}); }); });
            }
            EXPECT_TRUE(deleteAnswer.contains(QLatin1String("has been deleted"))) << deleteAnswer.toStdString();
            const bool refused = failure.contains(QLatin1String("category")) || answer.contains(QLatin1String("category"));
            EXPECT_TRUE(failure.isEmpty() || refused) << failure.toStdString();
            EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM CATEGORY WHERE CATID = 'TRGONE'"), QStringList{"0"});
            for (const char *table : {"PERSONAL", "PERSONALSPLIT"})
                EXPECT_EQ(rowsOf(*db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE CATID = 'TRGONE'").arg(QLatin1String(table))),
                          QStringList{"0"})
                    << table;
            EXPECT_EQ(staleBalances(), QStringList{});
        }
}

// A save or a staging into an account that is gone is the request's fault:
// refused as a bad argument, in plain words, with nothing written.
TEST_F(AccountLocks, AGoneAccountIsRefusedAsTheRequestsFault) {
    TDM dm;
    SetParams(dm.IBDatabase1, file);
    try {
        SaveTransactionForm(dm, QStringLiteral("Shop"), vars({"transid=new", "accountid=NOSUCH", "AMOUNTOUT=5"}));
        ADD_FAILURE() << "saved";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "The chosen account does not exist; nothing was saved.");
    }
    try {
        StageUnderAccountLock(dm.IBDatabase1, QStringLiteral("NOSUCH"), [] { ADD_FAILURE() << "staged"; });
        ADD_FAILURE() << "staged";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "The account NOSUCH no longer exists; nothing was staged.");
    }
    dm.CloseTables();
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM PERSONAL"), QStringList{"0"});
}

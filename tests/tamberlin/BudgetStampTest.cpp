// The data file's stamp of the budget's tables, and the budget loader's
// reads kept under it: a kept read is given again only while no committed
// write to those tables, from any connection or program, could change it.
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "data/BudgetStamp.h"
#include "Statement.h"
#include "TestSupport.h"
#include <QFile>
#include <algorithm>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

using namespace kv::budget;
using kv::Money;
using kv::db::Connection;
using kv::db::SnapshotScope;

namespace {

Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

const QDate kMarch(2024, 3, 1);

class Stamped : public ::testing::Test {
protected:
    void SetUp() override {
        forgetLoaded();
        path = root.file(QStringLiteral("Stamped/DATA.FDB"));
        kv::test::makeDatabase(path, {"data", "data-seed"});
        connect();
        b->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                   "('c-shop', 'Test', 'Shopping', 'Expenses', 0)");
        b->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, BUDGETACC, DELETED) VALUES ('a1', 'Checking', 1, 0)");
        spend("p1", "-10");
    }
    void connect() {
        a = kv::test::connectTo(path);
        b = kv::test::connectTo(path);
    }
    void disconnect() {
        a.reset();
        b.reset();
    }
    // A purchase in March 2024 in c-shop, written by b.
    void spend(const char *id, const char *amount) {
        b->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                   "('a1', ?, 'c-shop', 'Shop', ?, DATE '2024-03-12', 0)",
                   {id, QVariant::fromValue(m(amount))});
    }
    static Stamp stampOf(Connection &c) {
        SnapshotScope s(c);
        return readStamp(c);
    }
    // March's outflow of c-shop as a load on c reads it.
    static Money spent(Connection &c) {
        const Result r = compute(load(c, kMarch), kMarch);
        const int i = r.indexOf(QStringLiteral("c-shop"));
        return i < 0 ? Money() : r.rows[i].outflow[1];
    }

    kv::test::TempRoot root;
    QString path;
    std::unique_ptr<Connection> a, b;
};

} // namespace

TEST_F(Stamped, CommittedWritesToTheBudgetTablesChangeTheStampAndNothingElseDoes) {
    const struct {
        const char *sql;
        bool changes;
    } cases[] = {
        {"INSERT INTO ACCOUNTS (ACCOUNTID, NAME, BUDGETACC) VALUES ('a2', 'Savings', 0)", true},
        {"UPDATE ACCOUNTS SET BUDGETACC = 1 WHERE ACCOUNTID = 'a2'", true},
        {"INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID) VALUES ('c-shop', TIMESTAMP '2024-03-01 00:00:00', 5, 'b1')", true},
        {"UPDATE CATEGORY SET TYPEMAIN = 'Income' WHERE CATID = 'c-shop'", true},
        {"UPDATE PERSONAL SET AMOUNT = -11 WHERE TRANS_ID = 'p1'", true},
        {"INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT) VALUES ('a1', 'p1', 's1', 'c-shop', -1)", true},
        {"DELETE FROM PERSONALSPLIT", true},
        {"UPDATE PERSONAL SET AMOUNT = 0 WHERE TRANS_ID = 'none'", false}, // touches no row
        {"INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE) VALUES ('i1', 'a1', 'p')", false},
        {"SELECT COUNT(*) FROM PERSONAL", false},
    };
    for (const auto &c : cases) {
        const Stamp before = stampOf(*a);
        b->execute(QString::fromLatin1(c.sql));
        EXPECT_EQ(!(stampOf(*a) == before), c.changes) << c.sql;
    }
    // Work rolled back leaves it too.
    const Stamp before = stampOf(*a);
    b->startTransaction();
    b->execute("DELETE FROM PERSONAL");
    b->rollback();
    EXPECT_EQ(stampOf(*a), before);
}

TEST_F(Stamped, ACommitThatKeepsCursorsOpenStampsToo) {
    // With a cursor open, each write commits retaining the transaction.
    kv::db::Statement open(*b);
    open.prepare("SELECT CATID FROM CATEGORY");
    open.execute();
    for (const char *id : {"p2", "p3"}) {
        const Stamp before = stampOf(*a);
        spend(id, "-1");
        EXPECT_FALSE(stampOf(*a) == before) << id;
    }
    EXPECT_TRUE(open.cursorOpen());
}

TEST_F(Stamped, AWriteAfterAnUndoneStatementIsStamped) {
    const Stamp before = stampOf(*a);
    b->startTransaction();
    // The insert is undone with the statement that fails after it.
    EXPECT_THROW(b->execute("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, "
                            "CATID, AMOUNT, TRANSDATE) VALUES ('a1', 'u1', 'c-shop', -1, DATE '2024-03-01'); "
                            "X = 1 / 0; END"),
                 kv::db::DbError);
    spend("u2", "-5");
    b->commit();
    EXPECT_FALSE(stampOf(*a) == before);
    EXPECT_EQ(spent(*a), m("-15"));
}

TEST_F(Stamped, ALoadSeesEveryCommittedWriteOfAnotherConnection) {
    EXPECT_EQ(spent(*a), m("-10"));
    EXPECT_EQ(spent(*a), m("-10")); // kept
    spend("p2", "-5");
    EXPECT_EQ(spent(*a), m("-15"));
    b->execute("UPDATE ACCOUNTS SET BUDGETACC = 0");
    EXPECT_EQ(spent(*a), m("0"));
    b->execute("UPDATE ACCOUNTS SET BUDGETACC = 1");
    b->execute("UPDATE PERSONAL SET DELETED = 1 WHERE TRANS_ID = 'p2'");
    EXPECT_EQ(spent(*a), m("-10"));
    // Another month is read and kept apart.
    const Result april = compute(load(*a, QDate(2024, 4, 1)), QDate(2024, 4, 1));
    EXPECT_EQ(april.rows[april.indexOf("c-shop")].outflow[0], m("-10"));
    EXPECT_EQ(spent(*a), m("-10"));
}

TEST_F(Stamped, TheConnectionsOwnUncommittedWritesAreRead) {
    EXPECT_EQ(spent(*a), m("-10"));
    a->startTransaction();
    a->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
               "('a1', 'own', 'c-shop', 'Shop', -1, DATE '2024-03-12', 0)");
    EXPECT_EQ(spent(*a), m("-11"));
    EXPECT_EQ(spent(*b), m("-10"));
    a->rollback();
    EXPECT_EQ(spent(*a), m("-10"));
}

TEST_F(Stamped, WhatIsKeptIsGivenWhileTheStampStays) {
    EXPECT_EQ(spent(*a), m("-10"));
    // A write whose transaction drops its own mark commits unstamped: only a
    // read from the database shows it.
    b->startTransaction();
    spend("p2", "-5");
    b->scalar("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'BUDGETSTAMP', NULL) FROM RDB$DATABASE");
    b->commit();
    EXPECT_EQ(spent(*a), m("-10"));
    forgetLoaded();
    EXPECT_EQ(spent(*a), m("-15"));
}

TEST_F(Stamped, ADataFileThatDoesNotStampItsWritesIsReadEveryTime) {
    EXPECT_EQ(spent(*a), m("-10"));
    b->execute("ALTER TRIGGER PERSONAL_BUDGETSTAMP INACTIVE");
    spend("p2", "-5");
    EXPECT_EQ(spent(*a), m("-15"));
    b->execute("DROP TRIGGER PERSONAL_BUDGETSTAMP");
    spend("p3", "-5");
    EXPECT_EQ(spent(*a), m("-20"));
}

TEST_F(Stamped, ACopyPutInPlaceOfTheFileIsReadAnew) {
    // Two copies that go separate ways from one state, with as many commits
    // each, hold different stamps.
    disconnect();
    const QString copy = root.file(QStringLiteral("copy.fdb"));
    ASSERT_TRUE(QFile::copy(path, copy));
    connect();
    spend("p2", "-5");
    EXPECT_EQ(spent(*a), m("-15"));
    disconnect();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(copy, path));
    connect();
    spend("p2", "-7");
    EXPECT_EQ(spent(*a), m("-17"));
}

TEST_F(Stamped, ManyStampsAreFoldedIntoOneThatNamesTheSameState) {
    for (int i = 0; i < FoldStampAt + 5; ++i) spend(qPrintable(QStringLiteral("f%1").arg(i)), "-1");
    const int rowsBefore = b->scalar("SELECT COUNT(*) FROM BUDGETSTAMP").toInt();
    ASSERT_GT(rowsBefore, FoldStampAt);
    const Stamp before = stampOf(*b);

    // While another reader holds the rows (folding them, not yet committed),
    // a load reads on and folds nothing.
    auto c = kv::test::connectTo(path);
    {
        SnapshotScope holder(*c);
        foldStamp(*c, readStamp(*c));
        EXPECT_EQ(spent(*a), m("-47"));
        EXPECT_EQ(b->scalar("SELECT COUNT(*) FROM BUDGETSTAMP").toInt(), rowsBefore);
    }
    forgetLoaded();
    EXPECT_EQ(spent(*a), m("-47"));
    EXPECT_EQ(b->scalar("SELECT COUNT(*) FROM BUDGETSTAMP").toInt(), 1);
    EXPECT_EQ(stampOf(*b), before);
    spend("g1", "-1");
    EXPECT_EQ(spent(*a), m("-48"));
}

TEST(StampedCacheCalls, CallsThatMissTogetherComputeOnce) {
    // The first call computes; it finishes only once every other call waits
    // for it (or after a few seconds, and then the count below tells).
    constexpr int kThreads = 6;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the computation fails" : "the computation succeeds");
        StampedCache<int> cache(4);
        const Stamp stamp{3, QByteArray(16, 'x')};
        std::atomic<int> computed{0}, failed{0};
        std::vector<int> got(kThreads, -1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                try {
                    got[t] = *cache.get(QStringLiteral("k"), stamp, [&] {
                        if (computed++ == 0) {
                            for (int i = 0; i < 5000 && cache.waiters(QStringLiteral("k")) < kThreads - 1; ++i)
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            if (fails) throw std::runtime_error("read failed");
                        }
                        return 42;
                    });
                } catch (const std::runtime_error &) {
                    ++failed;
                }
            });
        for (auto &th : threads) th.join();
        // A failure stays with its own call; the others compute for themselves.
        EXPECT_EQ(computed.load(), fails ? kThreads : 1);
        EXPECT_EQ(failed.load(), fails ? 1 : 0);
        EXPECT_EQ(std::count(got.begin(), got.end(), 42), fails ? kThreads - 1 : kThreads);
        // Kept for the stamp; another stamp computes again.
        EXPECT_EQ(*cache.get(QStringLiteral("k"), stamp, [] { return 7; }), 42);
        EXPECT_EQ(*cache.get(QStringLiteral("k"), Stamp{4, QByteArray(16, 'y')}, [] { return 7; }), 7);
    }
}

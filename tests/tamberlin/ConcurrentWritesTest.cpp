// Writers on several connections at once: an end balance is never left
// stale, a reminder is never stored twice.
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "TestSupport.h"
#include <QStringList>
#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace kv::db;
using kv::Money;

namespace {

// Thread count for each round; the start barrier is sized to it, so every thread must reach the
// barrier or the others wait for it.
constexpr int Writers = 4;

class ConcurrentWrites : public ::testing::Test {
protected:
    // Builds a fresh data file under the temporary root from the "data" and "data-seed" parts. db
    // is a separate connection that only seeds and checks rows; the writer threads never use it.
    void SetUp() override {
        dataPath = root.file(QStringLiteral("Documents/Kestrova/Addrbooks/Test/DATA.FDB"));
        kv::test::makeDatabase(dataPath, {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(dataPath);
    }
    // Runs body(writer, module) on Writers threads at once, each with a module
    // of its own; the errors they raise, as texts.
    QStringList together(const std::function<void(int, TDM &)> &body) {
        QStringList errors;
        // Guards errors, which the threads append to concurrently.
        std::mutex m;
        // Each thread builds its module and sets its connection parameters before arriving, so the
        // bodies start together and overlap as much as possible.
        std::barrier start(Writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < Writers; ++w) {
            // Everything is captured by reference except w, which is copied because the loop
            // variable changes.
            threads.emplace_back([&, w] {
                TDM dm;
                SetParams(dm.IBDatabase1, dataPath);
                start.arrive_and_wait();
                try {
                    body(w, dm);
                } catch (const std::exception &e) {
                    std::lock_guard lock(m);
                    errors << QString::fromUtf8(e.what());
                }
                // Closing runs whether or not body threw, and its own errors are swallowed, so
                // they never reach errors.
                try { dm.CloseTables(); } catch (...) {}
            });
        }
        // All threads are joined before returning, because they refer to the local errors, m and
        // start.
        for (auto &t : threads) t.join();
        return errors;
    }
    kv::test::TempRoot root;
    QString dataPath;
    std::unique_ptr<Connection> db;
};

} // namespace

TEST_F(ConcurrentWrites, EndBalanceIsNeverLeftStale) {
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, ENDBALANCE) VALUES ('A1', 'Checking', 0)");
    // Each round the four writers add 1+2+3+4 = 10, so after round r the PERSONAL sum is 10*(r+1).
    // A writer that recomputed without seeing another's row would leave a different ENDBALANCE.
    for (int round = 0; round < 15; ++round) {
        const QStringList errors = together([&](int w, TDM &dm) {
            // A transaction of its own, then the account's balance.
            dm.IBDatabase1.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT) VALUES ('A1', ?, ?)",
                                   {QStringLiteral("r%1w%2").arg(round).arg(w), QVariant::fromValue(Money::fromInt(w + 1))});
            // The transaction id text is unique per round and writer, e.g. "r3w2".
            dm.UpdateEndBalance(QStringLiteral("A1"));
        });
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        const auto r = db->rows("SELECT ENDBALANCE, (SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'A1') FROM ACCOUNTS");
        ASSERT_EQ(r.size(), 1);
        ASSERT_EQ(r[0][0].value<Money>(), r[0][1].value<Money>()) << "round " << round;
    }
}

TEST_F(ConcurrentWrites, AReminderIsStoredOnce) {
    const QString eventId = QStringLiteral("EV1");
    db->execute("INSERT INTO EVENTS (EVENTID, FSTART, REMPOPUP, REMPOPMIN, REMEMAIL, REMEMLMIN) VALUES (?, ?, 1, 15, 1, 60)",
                {eventId, QDateTime(QDate(2024, 5, 1), QTime(9, 0))});
    for (int round = 0; round < 15; ++round) {
        // Each round starts with no reminders, so any count above 1 per type comes from that
        // round's writers.
        db->execute("DELETE FROM REMINDERS");
        const QStringList errors = together([&](int w, TDM &dm) {
            Table events(&dm.IBDatabase1, QStringLiteral("EVENTS"));
            events.open();
            dm.SaveEventReminders(events, QStringLiteral("u%1").arg(w));
        });
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // Ordering by REMTYPE puts the row checked as email first and the popup row second.
        const auto r = db->rows("SELECT REMTYPE, COUNT(*) FROM REMINDERS WHERE LOCALID = ? GROUP BY REMTYPE ORDER BY 1", {eventId});
        ASSERT_EQ(r.size(), 2) << "round " << round;
        EXPECT_EQ(r[0][1].toInt(), 1) << "email, round " << round;
        ASSERT_EQ(r[1][1].toInt(), 1) << "popup, round " << round;
    }
}

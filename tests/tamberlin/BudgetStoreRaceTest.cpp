// Two budget stores at once, each of which fits alone but not with the
// other (six months apart, so that a later window sums both): the store
// holds the data file's budget before its check reads anything, so that the
// second sees the first and is refused; never both.
#include "Connection.h"
#include "DBFuncs.h"
#include "PageTestText.h"
#include "TestSupport.h"
#include "data/Datamod.h"
#include <gtest/gtest.h>
#include <thread>

using kv::Money;
using kv::pagetest::rowsOf;

TEST(BudgetStoreRace, TwoStoresSixMonthsApartNeverBothLand) {
    kv::test::TempRoot root;
    const QString path = root.file(QStringLiteral("Documents/Kestrova/Addrbooks/Race/DATA.FDB"));
    kv::test::makeDatabase(path, {QStringLiteral("data"), QStringLiteral("data-seed")});
    auto db = kv::test::connectTo(path);
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)");
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Home', 'Rent', 'Expenses', 0)");
    const Money big = *Money::parse(QStringLiteral("900000000000000"));
    const QDateTime now(QDate(2026, 5, 1), QTime(0, 0));
    // Which of the two starts first alternates with the rounds.
    const std::pair<QDate, QDate> months[] = {{QDate(2026, 6, 1), QDate(2026, 12, 1)}, {QDate(2026, 12, 1), QDate(2026, 6, 1)}};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        db->execute("DELETE FROM BUDGET");
        const auto &[first, second] = months[round % 2];
        int refused = 0, stored = 0;
        std::mutex mu;
        auto store = [&](const QString &catId, const QDate &month) {
            TDM dm;
            SetParams(dm.IBDatabase1, path);
            try {
                dm.StoreBudgetAmounts({{catId, month, big}}, now, 1, false);
                std::lock_guard g(mu);
                ++stored;
            } catch (const EBudgetOutOfRange &) {
                std::lock_guard g(mu);
                ++refused;
            }
            dm.CloseTables();
        };
        {
            kv::test::FirstLockBarrier barrier(2);
            std::jthread a([&] { barrier.run([&] { store(QStringLiteral("C1"), first); }); });
            std::jthread b([&] { barrier.run([&] { store(QStringLiteral("C2"), second); }); });
        }
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM BUDGET WHERE AMOUNT <> 0"), QStringList{"1"});
    }
}

// By-hand benchmark of the desktop account list on a data file of 500
// accounts over 100,000 transactions: the list's fill (its own rows read
// again, grouped by budget and type, with the group and footer sums), timed
// in turns with its floor, one SQL statement giving the same balances (the
// live accounts' stored end balances); for scale also the one statement that
// sums them from the transactions, and a whole account command's reread (the
// window's account table of every column reopened, then the list). Goal: the
// fill at most 2x the floor of the same run.
// Usage: account-list-desktop-bench [runs (15)]  (BENCH_PARTS=1: the parts of the fill too)
//        (BENCH_HOME=folder keeps the data file between runs)
#include "desktop/data/DeskDatamod.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/GroupingModel.h"

#include "Money.h"
#include "bench-data.h"

#include <QApplication>
#include <QHash>
#include <cstdio>

namespace {

constexpr int kAccounts = 500, kRows = 100000;
const char *kLive = "(DELETED IS NULL OR DELETED <> 1)";

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 15;
    bench::prepareRoot();
    // 500 accounts of five types, half on the budget, every 100th deleted;
    // 100,000 transactions spread over them, every 50th deleted; ENDBALANCE
    // as UpdateEndBalance writes it.
    const QString name = bench::ownDataFile(QStringLiteral("accountlist-%1-%2").arg(kAccounts).arg(kRows), [](kv::db::Connection &c) {
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                 "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, DELETED) VALUES ('acc' || : I, "
                                 "'Account ' || : I, TRIM(CASE MOD(: I, 5) WHEN 0 THEN 'Checking' WHEN 1 THEN 'Savings' "
                                 "WHEN 2 THEN 'Credit Card' WHEN 3 THEN 'House' ELSE 'Mortgage' END), MOD(: I, 2), "
                                 "IIF(MOD(: I, 100) = 99, 1, 0)); I = I + 1; END END")
                      .arg(kAccounts));
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                 "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, DELETED) VALUES "
                                 "('acc' || MOD(: I, %2), LPAD(: I, 18, '0'), DATEADD(-MOD(: I, 1800) DAY TO DATE '2025-12-31'), "
                                 "'Payee ' || MOD(: I, 300), MOD(: I * 37, 20000) / 100.00 - 120, 'cat' || MOD(: I, 60), "
                                 "IIF(MOD(: I, 50) = 7, 1, 0)); I = I + 1; END END")
                      .arg(kRows)
                      .arg(kAccounts));
        c.execute("UPDATE ACCOUNTS A SET ENDBALANCE = (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
                  "WHERE P.ACCOUNTID = A.ACCOUNTID AND COALESCE(P.DELETED, 0) <> 1)");
    });

    kv::desktop::TDM dm;
    dm.DataFilePath = bench::pathOf(name);
    dm.OpenTables();
    kv::desktop::TWindowServices services{[](int, const QString &) {}};
    kv::desktop::TAccountList list(dm.IBDatabase1, dm.TableAccounts, services);
    list.resize(300, 800);
    list.show();
    list.SetGrouping(kv::desktop::TAccountGrouping::All);
    kv::db::Connection &c = dm.IBDatabase1;

    QVector<QVariantList> stored;
    auto floorRun = [&] {
        c.startTransaction();
        stored = c.rows(QStringLiteral("SELECT ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE FROM ACCOUNTS WHERE %1")
                            .arg(QLatin1String(kLive)));
        c.commit();
    };
    kv::Money listTotal;
    int listed = 0;
    auto fillRun = [&] {
        list.Refresh();
        listTotal = list.Grid()->Grouping()->TotalOf(kv::desktop::TAccountList::ColBalance);
        listed = list.Grid()->Grouping()->VisibleDataRows();
    };
    QVector<QVariantList> summed;
    auto sumRun = [&] {
        c.startTransaction();
        summed = c.rows(QStringLiteral("SELECT P.ACCOUNTID, SUM(P.AMOUNT) FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = "
                                       "P.ACCOUNTID WHERE COALESCE(P.DELETED, 0) <> 1 AND COALESCE(A.DELETED, 0) <> 1 "
                                       "GROUP BY P.ACCOUNTID"));
        c.commit();
    };

    // The parts of the fill, for a look at where its time goes.
    if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        std::printf("ACCOUNTS reopened          median %8.3f ms\n", bench::medianMs(runs, [&] {
                        dm.TableAccounts.close();
                        dm.TableAccounts.open();
                    }));
        std::printf("SELECT * FROM ACCOUNTS     median %8.3f ms\n", bench::medianMs(runs, [&] {
                        c.startTransaction();
                        c.rows(QStringLiteral("SELECT * FROM ACCOUNTS"));
                        c.commit();
                    }));
        std::printf("list model reset, grouped  median %8.3f ms\n", bench::medianMs(runs, [&] {
                        list.Grid()->Grouping()->Rebuild();
                        list.Grid()->View()->expandAll();
                    }));
    }
    // In turns: floor, fill, floor, so that both see the same cache.
    const double floorBefore = bench::medianMs(runs, floorRun);
    const double fillMs = bench::medianMs(runs, fillRun);
    const double floorAfter = bench::medianMs(runs, floorRun);
    const double sumMs = bench::medianMs(runs, sumRun);
    const double commandMs = bench::medianMs(runs, [&] {
        dm.TableAccounts.disableControls();
        dm.TableAccounts.close();
        dm.TableAccounts.open();
        dm.TableAccounts.enableControls();
        list.Refresh();
    });
    const double floor = (floorBefore + floorAfter) / 2;

    // The list shows what the statements give: every live account, each
    // balance its transactions' sum, the footer their total.
    QHash<QString, kv::Money> sums;
    for (const QVariantList &r : summed) sums.insert(r[0].toString(), r[1].value<kv::Money>());
    kv::Money total;
    bool ok = listed == stored.size() && stored.size() == kAccounts - kAccounts / 100;
    for (const QVariantList &r : stored) {
        const kv::Money balance = r[4].value<kv::Money>();
        ok = ok && balance == sums.value(r[0].toString());
        total += balance;
    }
    ok = ok && total == listTotal;
    if (!ok) {
        std::fprintf(stderr, "check failed: %d listed, %lld selected, total %s listed %s\n", listed, (long long)stored.size(),
                     qPrintable(total.toString()), qPrintable(listTotal.toString()));
        return 1;
    }
    std::printf("%d live accounts, %d transactions; floor (one select of the balances): median %.3f ms (%.3f before, %.3f after)\n",
                listed, kRows, floor, floorBefore, floorAfter);
    std::printf("account list fill, grouped, sums  median %8.3f ms  %6.2f x the floor (goal: at most 2x)\n", fillMs, fillMs / floor);
    std::printf("one statement summing the balances median %8.3f ms  %6.2f x the floor\n", sumMs, sumMs / floor);
    std::printf("a command's reread (table + list)   median %8.3f ms  %6.2f x the floor\n", commandMs, commandMs / floor);
    std::printf("check: %d balances equal their transactions' sums; total %s\n", listed, qPrintable(total.toString()));
    return 0;
}

// By-hand benchmark of the envelope budget's reads: the loader and the
// budget page, each read from the database (cold: nothing kept) and given
// from what the process keeps under the data file's stamp (warm), with pooled
// and with fresh attachments.
// Usage: budget-load-bench [transactions (100000)] [runs (15)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "DBFuncs.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <cstdio>

using kv::db::Connection;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 15;
    bench::prepareRoot();
    const QString name = bench::dataFile(rows);
    Connection c;
    SetParams(c, bench::dataPath(rows));
    c.connect();
    const QDate month(2025, 6, 1);

    const double floorBefore = bench::medianMs(runs, [&] { bench::floorSum(c); });

    kv::budget::Result cold, warm;
    const double loadCold = bench::medianMs(runs, [&] {
        kv::budget::forgetLoaded();
        cold = kv::budget::compute(kv::budget::load(c, month), month);
    });
    const double loadWarm =
        bench::medianMs(runs, [&] { warm = kv::budget::compute(kv::budget::load(c, month), month); });

    const QChar E(0xFF);
    const QString qry = QStringLiteral("navyear=2025") + E + "navmonth=6" + E;
    const QString ses = QStringLiteral("ScreenWidth=1280") + E;
    QString pageCold, pageWarm;
    auto call = [&](QString &page) {
        TBudget b;
        page = b.GetBudgetDetails(name, qry, QString(), ses, QString(), QString(), QString(), QString(), QString());
    };
    Connection::setPooling(true);
    const double pooledCold = bench::medianMs(runs, [&] {
        kv::budget::forgetLoaded();
        call(pageCold);
    });
    const double pooledWarm = bench::medianMs(runs, [&] { call(pageWarm); });
    Connection::setPooling(false);
    const double freshCold = bench::medianMs(runs, [&] {
        kv::budget::forgetLoaded();
        call(pageCold);
    });
    const double freshWarm = bench::medianMs(runs, [&] { call(pageWarm); });

    const double floorAfter = bench::medianMs(runs, [&] { bench::floorSum(c); });
    const double floor = (floorBefore + floorAfter) / 2;

    // The work timed gave the expected result: the same figures and page
    // read cold and warm, with a row for every expense category.
    bool same = cold.rows.size() == warm.rows.size() && cold.rows.size() == 80;
    for (int k = 0; same && k < kv::budget::Columns; ++k)
        same = cold.totals.available[k] == warm.totals.available[k] && cold.totals.income[k] == warm.totals.income[k];
    for (int i = 0; same && i < cold.rows.size(); ++i) same = cold.rows[i].outflow == warm.rows[i].outflow;
    const bool pageOk = pageCold == pageWarm && pageCold.count(QStringLiteral("name=\"1_cat")) == 60;
    if (!same || !pageOk) {
        std::fprintf(stderr, "check failed: figures %s, page %s\n", same ? "same" : "differ", pageOk ? "ok" : "wrong");
        return 1;
    }

    std::printf("%d transactions, floor (single SQL sum of the outflows): median %.2f ms (%.2f before, %.2f after)\n",
                rows, floor, floorBefore, floorAfter);
    auto line = [&](const char *what, double ms) {
        std::printf("%-44s median %8.2f ms  %6.2f x the floor\n", what, ms, ms / floor);
    };
    line("loader + engine, read (cold)", loadCold);
    line("loader + engine, kept (warm)", loadWarm);
    line("GetBudgetDetails, pooled, cold", pooledCold);
    line("GetBudgetDetails, pooled, warm", pooledWarm);
    line("GetBudgetDetails, fresh attachments, cold", freshCold);
    line("GetBudgetDetails, fresh attachments, warm", freshWarm);
    std::printf("check: available in June 2025 = %s, %lld characters of page\n",
                qPrintable(cold.totals.available[1].toString()), (long long)pageCold.size());
    return 0;
}

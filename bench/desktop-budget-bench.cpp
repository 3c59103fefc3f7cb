// By-hand benchmark of the desktop's budget fill (reconnect, reads, engine,
// TableMem and TableMemTot) against the web page's engine on the same data
// file, each read from the database (nothing kept between runs) and given
// from what the process keeps under the data file's stamp (warm).
// Also one budget cell typed on the desktop (the store both programs call,
// then the shown window read again), against the same floor.
// Usage: desktop-budget-bench [transactions (100000)] [runs (15)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "bench-data.h"
#include "desktop/data/DeskBudget.h"
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using kv::db::Connection;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 15;
    bench::prepareRoot();
    const QString name = bench::dataFile(rows);
    const QDate month(2025, 6, 1);

    Connection c;
    SetParams(c, bench::dataPath(rows));
    c.connect();

    kv::desktop::TDM dm;
    dm.DataFilePath = GetAddrBooksPath() + name;
    dm.OpenTables();
    // First fill loads the category rows; later fills reuse them, as the
    // budget view's do.
    kv::desktop::FillBudget2(dm, 2025, 6, QStringLiteral("Expenses"));

    // The web engine as the page runs it (loader and engine over an open
    // connection, and over a fresh attachment as every fill has), and the
    // desktop fill; the kinds take turns within each run, so that a busy
    // machine weighs on all of them alike.
    kv::budget::Result web;
    auto webCold = [&] {
        kv::budget::forgetLoaded();
        web = kv::budget::compute(kv::budget::load(c, month), month);
    };
    auto webWarm = [&] { web = kv::budget::compute(kv::budget::load(c, month), month); };
    auto webAttach = [&] {
        kv::budget::forgetLoaded();
        Connection f;
        SetParams(f, bench::dataPath(rows));
        f.connect();
        web = kv::budget::compute(kv::budget::load(f, month), month);
    };
    auto deskCold = [&] {
        kv::budget::forgetLoaded();
        kv::desktop::FillBudget2(dm, 2025, 6, QStringLiteral("Expenses"));
    };
    auto deskWarm = [&] { kv::desktop::FillBudget2(dm, 2025, 6, QStringLiteral("Expenses")); };
    auto deskReload = [&] {
        kv::budget::forgetLoaded();
        kv::desktop::TableMemReopen(dm);
        kv::desktop::FillBudget2(dm, 2025, 6, QStringLiteral("Expenses"));
    };
    // The cell's own change stores it (the module's field handler).
    int typed = 0;
    auto deskEdit = [&] {
        dm.TableMem.first();
        dm.TableMem.edit();
        dm.TableMem.fieldByName(QStringLiteral("BUDGET1")).setCurrency(kv::Money::fromInt(100 + typed++ % 50));
    };
    const std::vector<std::function<void()>> kinds{[&] { bench::floorSum(c); }, webCold, webWarm, webAttach,
                                                   deskCold, deskWarm, deskReload, deskEdit};
    std::vector<std::vector<double>> times(kinds.size());
    for (const auto &k : kinds) k(); // warm the caches
    for (int run = 0; run < runs; ++run)
        for (size_t k = 0; k < kinds.size(); ++k) times[k].push_back(bench::medianMs(1, kinds[k]));
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double floor = median(times[0]), engineCold = median(times[1]), engineWarm = median(times[2]),
                 engineAttachCold = median(times[3]), fillCold = median(times[4]), fillWarm = median(times[5]),
                 fillReload = median(times[6]), cellEdit = median(times[7]);
    webCold(); // the web's figures for the check below

    // The two agree on every category the desktop lists.
    const QVector<kv::budget::Row> mine = kv::desktop::BudgetRows(dm);
    int checked = 0;
    for (const kv::budget::Row &r : mine) {
        const int i = web.indexOf(r.category.catId);
        if (i < 0 || web.rows[i].balance != r.balance || web.rows[i].outflow != r.outflow) {
            std::printf("category %s differs from the web engine\n", qPrintable(r.category.catId));
            return 1;
        }
        ++checked;
    }

    std::printf("%d transactions, %d categories checked against the web engine\n", rows, checked);
    std::printf("floor: one SQL sum of the counted outflows   median %8.2f ms\n", floor);
    std::printf("web engine, cold (loader + engine)          median %8.2f ms (%.2f x floor)\n", engineCold,
                engineCold / floor);
    std::printf("web engine, warm                            median %8.2f ms (%.2f x floor)\n", engineWarm,
                engineWarm / floor);
    std::printf("web engine, cold, fresh attachment          median %8.2f ms (%.2f x floor)\n", engineAttachCold,
                engineAttachCold / floor);
    std::printf("desktop FillBudget2, cold                   median %8.2f ms (%.2f x floor, %.2f x web cold, "
                "%.2f x web cold with attachment)\n",
                fillCold, fillCold / floor, fillCold / engineCold, fillCold / engineAttachCold);
    std::printf("desktop FillBudget2, warm                   median %8.2f ms (%.2f x floor, %.2f x web warm)\n",
                fillWarm, fillWarm / floor, fillWarm / engineWarm);
    std::printf("desktop FillBudget2, cold, categories again median %8.2f ms (%.2f x web cold)\n", fillReload,
                fillReload / engineCold);
    std::printf("desktop budget cell typed (store, window)  median %8.2f ms (%.2f x floor)\n", cellEdit,
                cellEdit / floor);
    return 0;
}

// By-hand benchmark of the Home page's two spending queries (HomeGraphs.h)
// over all dates on the 100,000-transaction benchmark file, against one
// SUM ... GROUP BY CATID over the same rows (the floor), in turns in one run.
// The floor reads the table in its natural order and sorts (PLAN SORT
// (PERSONAL NATURAL)): walking IDX_PERSONAL_CATID instead, which the engine
// would choose, visits the rows in index order and takes twice as long.
// Usage: home-graphs-bench [transactions (100000)] [runs (15)]
#include "bench-data.h"
#include "DBFuncs.h"
#include "finance/HomeGraphs.h"
#include "timing.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 15;
    bench::prepareRoot();
    bench::dataFile(rows);
    kv::db::Connection c;
    SetParams(c, bench::dataPath(rows));
    c.connect();
    const kv::finance::TReportRange all;
    int slices = 0, months = 0;
    auto floor = [&] {
        c.rows("SELECT CATID, SUM(AMOUNT) FROM PERSONAL WHERE DELETED IS NULL OR DELETED <> 1 GROUP BY CATID "
               "PLAN SORT (PERSONAL NATURAL)");
    };
    auto overTime = [&] { months = int(kv::finance::HomeSpendingOverTime(c, all).size()); };
    auto byCategory = [&] { slices = int(kv::finance::HomeSpendingByCategory(c, all).size()); };
    std::vector<double> tf, to, tb;
    for (int r = 0; r < runs; ++r) {
        tf.push_back(bench::medianMs(1, floor));
        to.push_back(bench::medianMs(1, overTime));
        tb.push_back(bench::medianMs(1, byCategory));
    }
    using bench::median;
    const double f = median(tf), o = median(to), b = median(tb);
    std::printf("%d transactions: %d months, %d slices\n", rows, months, slices);
    std::printf("floor: SUM(AMOUNT) GROUP BY CATID, natural scan and sort: median %8.2f ms\n", f);
    std::printf("Spending over time                     median %8.2f ms (%.2f x floor)\n", o, o / f);
    std::printf("Spending by category                   median %8.2f ms (%.2f x floor)\n", b, b / f);
    return 0;
}

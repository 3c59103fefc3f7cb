// By-hand benchmark of the monthly summary: the whole method read from the
// database (cold: nothing kept) and from what the process keeps under the
// data file's stamp (warm), pooled attachments.
// Usage: summary-bench [transactions (100000)] [runs (9)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "DBFuncs.h"
#include "bench-data.h"
#include "interface/uBudgetPages.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <cstdio>

using kv::db::Connection;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 9;
    bench::prepareRoot();
    const QString name = bench::dataFile(rows);
    Connection c;
    SetParams(c, bench::dataPath(rows));
    c.connect();

    const double floorBefore = bench::medianMs(runs, [&] { bench::floorSum(c); });
    const QChar E(0xFF);
    const QString qry = QStringLiteral("datefrom=06/01/2025") + E + "dateto=6/30/2025" + E;
    const QString ses = QStringLiteral("ScreenWidth=1280") + E;
    QString cold, warm;
    auto call = [&](QString &answer) {
        TBudget b;
        answer = b.GetMonthlySummary(name, qry, QString(), ses, QString(), QString(), QString(), QString(), QString());
    };
    Connection::setPooling(true);
    const double readMs = bench::medianMs(runs, [&] {
        ForgetMonthlySummaries();
        call(cold);
    });
    const double keptMs = bench::medianMs(runs, [&] { call(warm); });
    Connection::setPooling(false);
    const double floorAfter = bench::medianMs(runs, [&] { bench::floorSum(c); });
    const double floor = (floorBefore + floorAfter) / 2;

    // The work timed gave the expected result: fourteen fields, the same
    // read and kept, a month series point for each of the 60 months.
    const QStringList f = cold.split(u'|');
    if (f.size() != 14 || cold != warm || f[10].count(QStringLiteral("],[")) != 59) {
        std::fprintf(stderr, "check failed: %lld fields, %s\n", (long long)f.size(),
                     cold == warm ? "the same read and kept" : "read and kept differ");
        return 1;
    }
    std::printf("%d transactions, floor (single SQL sum of the outflows): median %.2f ms (%.2f before, %.2f after)\n",
                rows, floor, floorBefore, floorAfter);
    std::printf("GetMonthlySummary, pooled, read (cold)     median %8.2f ms  %6.2f x the floor\n", readMs,
                readMs / floor);
    std::printf("GetMonthlySummary, pooled, kept (warm)     median %8.2f ms  %6.2f x the floor\n", keptMs,
                keptMs / floor);
    std::printf("check: inflow %s, outflow %s, %lld characters\n", qPrintable(f[1]), qPrintable(f[2]),
                (long long)cold.size());
    return 0;
}

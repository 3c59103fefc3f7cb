// By-hand benchmark of the data layer: connection pair, IDs, table appends.
// Usage: foundation-bench [work folder]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "SqlDataSet.h"
#include "UniqueId.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kv::db;

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // A folder named on the command line keeps its files after the run, while the QTemporaryDir
    // fallback is removed when main returns.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString data = dir + "/bench-data/DATA.FDB", main = dir + "/bench-main/DATAMAIN.FDB";
    QDir().mkpath(dir + "/bench-data");
    QDir().mkpath(dir + "/bench-main");
    // Old files are deleted first so that createDatabase always builds both databases from
    // nothing.
    QFile::remove(data);
    QFile::remove(main);
    createDatabase(data, {"data", "data-seed"});
    createDatabase(main, {"datamain", "datamain-seed"});

    // 1. Open and close a connection pair.
    std::vector<double> ms;
    // These 200 runs come before setPooling(true), and each one times building, attaching and
    // detaching both connections.
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        Connection a, b;
        SetParams(a, data);
        SetParams(b, main);
        a.connect();
        b.connect();
        a.disconnect();
        b.disconnect();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("connection pair open+close, fresh attachments: median %.2f ms (200 runs)\n", median(ms));
    // With pooling on, each run also queries the data attachment; pooling is switched off again
    // afterwards so the appends below attach fresh.
    Connection::setPooling(true);
    ms.clear();
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        Connection a, b;
        SetParams(a, data);
        SetParams(b, main);
        a.connect();
        b.connect();
        a.rows("SELECT COUNT(*) FROM GLOBALS");
        a.disconnect();
        b.disconnect();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("connection pair open+query+close, pooled attachments: median %.3f ms (200 runs)\n", median(ms));
    Connection::setPooling(false);

    // 2. Unique IDs per second, one thread.
    {
        QElapsedTimer t;
        t.start();
        // The rate is n over the elapsed seconds: for example, 1,000,000 IDs in 0.5 s prints
        // 2000000.
        const int n = 1000000;
        for (int i = 0; i < n; ++i) kv::newUniqueId();
        std::printf("unique IDs: %.0f per second\n", n / (t.nsecsElapsed() / 1e9));
    }

    // 3. 10,000 PERSONAL rows appended through a table dataset in one transaction.
    {
        Connection c;
        SetParams(c, data);
        c.connect();
        Table t(&c, "PERSONAL");
        t.open();
        QElapsedTimer timer;
        timer.start();
        // There is one transaction around all 10,000 posts, and the commit is inside the timed
        // span.
        c.startTransaction();
        for (int i = 0; i < 10000; ++i) {
            t.append();
            t.fieldByName("TRANS_ID").setString(kv::newUniqueId());
            t.fieldByName("FITID").setString(kv::newUniqueId());
            t.fieldByName("ACCOUNTID").setString("240101000000000001");
            t.fieldByName("PAYEE").setString(QString("Payee %1").arg(i % 50));
            // The units passed to fromUnits run from -100 (i = 0) to -900000 (i = 8999), then
            // repeat; payees cycle through 50 names and dates through 365 days from 2026-01-01.
            t.fieldByName("AMOUNT").setCurrency(kv::Money::fromUnits(-(i % 9000 + 1) * 100));
            t.fieldByName("TRANSDATE").setDate(QDate(2026, 1, 1).addDays(i % 365));
            t.fieldByName("DIRTY").setInteger(1);
            t.post();
        }
        c.commit();
        std::printf("10,000 PERSONAL appends in one transaction: %.0f ms\n", timer.nsecsElapsed() / 1e6);
    }
    return 0;
}

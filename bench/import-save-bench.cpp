// By-hand benchmark of accepting a staged statement: PadSaveImportTransactions
// of 10,000 categorised staged rows into an account of a 20,000-row data file,
// inside the call's frame, with the count of statements it prepares. The
// floor, timed in turns with it: the same work's own statements on an open
// pooled attachment (the register's references, the staged rows, one
// prepared insert per row with its two new keys, the delete of the staged
// rows) in one transaction.
// Staging the rows before each run and removing the saved ones after it are
// not timed.
// Usage: import-save-bench [staged rows (10000)] [register rows (20000)] [runs (5)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "DBFuncs.h"
#include "Statement.h"
#include "UniqueId.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using kv::db::Connection;
using kv::db::Statement;

namespace {

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int staged = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int register_ = argc > 2 ? std::max(1000, atoi(argv[2])) : 20000;
    const int runs = argc > 3 ? std::max(3, atoi(argv[3])) : 5;
    bench::prepareRoot();
    const QString name = bench::dataFile(register_);
    Connection::setPooling(true);
    Connection c;
    SetParams(c, bench::dataPath(register_));
    c.connect();

    // acc0's statement: every row categorised, none in the register yet.
    auto stage = [&] {
        c.startTransaction();
        c.execute("DELETE FROM IMPORT");
        c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                 "INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, NUM, AMOUNT, CATID, CATEGORY, "
                                 "RULEID, DUPLICATE) VALUES (LPAD(: I, 18, '0'), 'acc0', DATEADD(-MOD(: I, 60) DAY TO DATE '2025-12-31'), "
                                 "'Payee ' || MOD(: I, 300), 'memo', '', 'SAVE' || : I, -(MOD(: I * 37, 20000) / 100.00 + 1), "
                                 "'cat' || MOD(: I, 60), 'Category ' || MOD(: I, 60), '', 0); I = I + 1; END END")
                      .arg(staged));
        c.commit();
    };
    auto unsave = [&] {
        c.execute("DELETE FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND NUM STARTING WITH 'SAVE'");
    };

    qsizetype floorRows = 0;
    auto floorRun = [&] {
        c.startTransaction();
        c.rows("SELECT DISTINCT NUM FROM PERSONAL WHERE ACCOUNTID = ? AND DELETED = 0 AND NUM IS NOT NULL AND NUM <> ''",
               {QStringLiteral("acc0")});
        const auto rows = c.rows("SELECT IMPORTID, MDATE, PAYEE, MEMO, TAG, NUM, AMOUNT, CATID, CATEGORY, DUPLICATE "
                                 "FROM IMPORT WHERE ACCOUNTID = ? ORDER BY IMPORTID",
                                 {QStringLiteral("acc0")});
        Statement ins(c);
        ins.prepare("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, PAYEE, TAG, MEMO, NUM, CATEGORY, CATID, "
                    "AMOUNT, AUTOMATIC, PAYTYPE, DIRTY, MODIFIED, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 1, ?, 0)");
        for (const QVariantList &r : rows) {
            ins.execute({QStringLiteral("acc0"), kv::newUniqueId(), kv::newUniqueId(), r[1], r[2], r[4], r[3], r[5], r[8], r[7],
                         r[6], QDateTime::currentDateTime()});
        }
        c.execute("DELETE FROM IMPORT WHERE ACCOUNTID = ?", {QStringLiteral("acc0")});
        c.commit();
        floorRows = rows.size();
    };
    QString reply;
    long long prepares = 0;
    auto saveRun = [&] {
        TBudget b;
        const long long before = Statement::preparesDone();
        reply = b.PadSaveImportTransactions(name, QStringLiteral("acc0"));
        prepares = Statement::preparesDone() - before;
    };
    auto timed = [&](const std::function<void()> &fn) {
        stage();
        QElapsedTimer t;
        t.start();
        fn();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        unsave();
        return ms;
    };

    timed(floorRun);
    timed(saveRun); // untimed warm-up of each
    const long long firstPrepares = prepares; // on attachments still without kept statements
    QVector<double> floors, saves;
    for (int i = 0; i < runs; ++i) {
        floors << timed(floorRun);
        saves << timed(saveRun);
    }
    const double floor = median(floors), save = median(saves);
    const QStringList f = reply.split(u'|');
    if (floorRows != staged || f.value(0) != QString::number(staged) || f.value(2) != QString::number(staged)) {
        std::fprintf(stderr, "check failed: floor %lld rows, reply %s\n", (long long)floorRows, qPrintable(reply.left(200)));
        return 1;
    }
    std::printf("%d staged rows (register of %d), %d runs in turns\n", staged, register_, runs);
    std::printf("floor (its statements on an open pooled attachment)  median %8.2f ms\n", floor);
    std::printf("PadSaveImportTransactions, framed                   median %8.2f ms  %6.2f x the floor, "
                "%lld prepares (%lld in the first call)\n",
                save, save / floor, prepares, firstPrepares);
    return 0;
}

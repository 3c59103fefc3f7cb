// By-hand benchmark of the statement-import table: the page of an account's
// staged rows in its heaviest view (all rows, by category), inside the call's
// frame, against one select of those rows on an open attachment.
// Usage: import-table-bench [staged rows (10000)] [register rows (20000)] [runs (9)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "DBFuncs.h"
#include "bench-data.h"
#include "interface/uImportPages.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <cstdio>

using kv::db::Connection;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int staged = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int register_ = argc > 2 ? std::max(1000, atoi(argv[2])) : 20000;
    const int runs = argc > 3 ? std::max(5, atoi(argv[3])) : 9;
    bench::prepareRoot();
    const QString name = bench::dataFile(register_);
    Connection c;
    SetParams(c, bench::dataPath(register_));
    c.connect();

    // The staged statement of acc0 as the staging leaves it: four rows in
    // five categorised (every tenth by a rule), every twentieth a duplicate.
    c.startTransaction();
    c.execute("DELETE FROM IMPORT");
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                             "INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, NUM, AMOUNT, CATID, CATEGORY, "
                             "RULEID, DUPLICATE) VALUES (LPAD(: I, 18, '0'), 'acc0', DATEADD(-MOD(: I, 60) DAY TO DATE '2025-12-31'), "
                             "'Payee ' || MOD(: I, 300) || ' & Co', 'memo', '', 'FIT' || : I, -(MOD(: I * 37, 20000) / 100.00 + 1), "
                             "CASE WHEN MOD(: I, 5) = 0 THEN NULL ELSE 'cat' || MOD(: I, 60) END, "
                             "CASE WHEN MOD(: I, 5) = 0 THEN '' ELSE 'Category ' || MOD(: I, 60) END, "
                             "CASE WHEN MOD(: I, 10) = 1 THEN 'rule1' ELSE '' END, CASE WHEN MOD(: I, 20) = 7 THEN 1 ELSE 0 END); "
                             "I = I + 1; END END")
                  .arg(staged));
    c.commit();

    const QString select = QStringLiteral("SELECT IMPORTID, MDATE, PAYEE, AMOUNT, CATID, CATEGORY, RULEID, DUPLICATE FROM IMPORT "
                                          "WHERE ACCOUNTID = 'acc0'");
    qsizetype floorRows = 0;
    auto floorRun = [&] {
        c.startTransaction();
        floorRows = c.rows(select).size();
        c.commit();
    };
    QString page;
    auto pageRun = [&] {
        TBudget b;
        page = b.RunFramed(QString(), name, false, [](TDM &dm) {
            return ImportTablePage(dm, QStringLiteral("category"), QStringLiteral("acc0"), QString(), QStringLiteral("all"));
        });
    };

    Connection::setPooling(true);
    const double floorBefore = bench::medianMs(runs, floorRun);
    const double pageMs = bench::medianMs(runs, pageRun);
    const double floorAfter = bench::medianMs(runs, floorRun);
    const double floor = (floorBefore + floorAfter) / 2;

    // The work timed gave the expected result: every staged row in the
    // table, the counts of the reply, the account's name.
    const QStringList f = page.split(u'|');
    const qsizetype shown = f.value(0).count(QStringLiteral("name=\"del\""));
    const int uncategorised = (staged + 4) / 5;
    if (floorRows != staged || f.size() != 5 || shown != staged || f[1] != QString::number(staged) ||
        f[2] != QString::number(uncategorised) || f[4] != QStringLiteral("Account 0")) {
        std::fprintf(stderr, "check failed: %lld rows selected, %lld fields, %lld rows shown, counts %s/%s\n",
                     (long long)floorRows, (long long)f.size(), (long long)shown, qPrintable(f.value(1)),
                     qPrintable(f.value(2)));
        return 1;
    }
    std::printf("%d staged rows (register of %d), floor (one select of the rows): median %.2f ms (%.2f before, %.2f after)\n",
                staged, register_, floor, floorBefore, floorAfter);
    std::printf("import table page, by category, all rows, framed  median %8.2f ms  %6.2f x the floor\n", pageMs,
                pageMs / floor);
    std::printf("check: %lld rows shown, %s uncategorised, %lld characters\n", (long long)shown, qPrintable(f[2]),
                (long long)page.size());
    return 0;
}

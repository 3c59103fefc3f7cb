// By-hand benchmark of the report module below both programs: the eight
// reports over the five years of the 100,000-transaction data file against
// eight raw statements over the same rows (the floor, same run: the stored
// balances, then seven GROUP BYs),
// and the CSV export of every transaction against a raw select of the same
// join and a plain write of its values. Prints the ratios.
// Usage: report-module-bench [transactions (100000)] [runs (7)]
#include "DBFuncs.h"
#include "Money.h"
#include "bench-data.h"
#include "finance/ReportQueries.h"
#include "finance/TransactionCsv.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using kv::db::Connection;
using namespace kv::finance;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(3, atoi(argv[2])) : 7;
    bench::prepareRoot();
    bench::dataFile(rows);
    Connection c;
    SetParams(c, bench::dataPath(rows));
    c.connect();
    const TReportRange all{QDate(2021, 1, 1), QDate(2026, 1, 1)};
    const QVariantList range{*all.from, *all.before};
    const char *month = "EXTRACT(YEAR FROM TRANSDATE) * 100 + EXTRACT(MONTH FROM TRANSDATE)";
    // The sums of the range read plainly: the table in its natural order,
    // then sorted (the five years are the whole table: walking an index,
    // IDX_PERSONAL_CATID for GROUP BY CATID or the date's, is slower).
    const QString w = QStringLiteral(" FROM PERSONAL WHERE TRANSDATE >= ? AND TRANSDATE < ? GROUP BY ");
    const QString natural = QStringLiteral(" PLAN SORT (PERSONAL NATURAL)");
    const QStringList floors = {
        // The account summary reads the stored balances, as report 1 does.
        QStringLiteral("SELECT ACCOUNTID, ENDBALANCE FROM ACCOUNTS WHERE DELETED IS NULL OR DELETED <> 1"),
        QStringLiteral("SELECT CATID, SUM(AMOUNT)") + w + QStringLiteral("CATID") + natural,
        QStringLiteral("SELECT PAYEE, SUM(AMOUNT)") + w + QStringLiteral("PAYEE") + natural,
        QStringLiteral("SELECT CATID, SUM(AMOUNT)") + w + QStringLiteral("CATID") + natural,
        QStringLiteral("SELECT PAYEE, SUM(AMOUNT)") + w + QStringLiteral("PAYEE") + natural,
        QStringLiteral("SELECT %1, SUM(AMOUNT)").arg(QLatin1String(month)) + w + QStringLiteral("1") + natural,
        QStringLiteral("SELECT %1, SUM(AMOUNT)").arg(QLatin1String(month)) + w + QStringLiteral("1") + natural,
        QStringLiteral("SELECT %1, SUM(AMOUNT)").arg(QLatin1String(month)) + w + QStringLiteral("1") + natural,
    };
    const double floorMs = bench::medianMs(runs, [&] {
        for (int i = 0; i < floors.size(); ++i) c.rows(floors[i], i == 0 ? QVariantList() : range);
    });
    int lines = 0;
    const double reportMs = bench::medianMs(runs, [&] {
        lines = 0;
        for (int k = 1; k <= 8; ++k) lines += int(ReportLines(c, TReportKind(k), all).size());
    });
    std::printf("%d transactions, %d runs: eight reports %.1f ms (%d rows), eight raw statements %.1f ms, ratio %.2f\n", rows,
                runs, reportMs, lines, floorMs, reportMs / floorMs);

    QTemporaryDir dir;
    const QString file = dir.filePath("export.csv");
    // The floor writes every value of the same select as plain text (no
    // quoting), one line per row, into one text converted to UTF-8 once.
    const double rawMs = bench::medianMs(runs, [&] {
        QString out;
        for (const QVariantList &r : TransactionRows(c, QDate(2021, 1, 1), QDate(2025, 12, 31))) {
            for (int i = 0; i < r.size(); ++i) {
                if (i == int(TCsvColumn::Amount)) out += r[i].value<kv::Money>().toFixed(2);
                else if (i == int(TCsvColumn::TransDate)) out += r[i].toDate().toString(Qt::ISODate);
                else out += r[i].toString();
                out += u',';
            }
            out += QLatin1String("\r\n");
        }
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(out.toUtf8());
    });
    TCsvOptions o;
    o.start = QDate(2021, 1, 1);
    o.end = QDate(2025, 12, 31);
    const double csvMs = bench::medianMs(runs, [&] {
        const QByteArray bytes = TransactionCsv(c, o);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    });
    std::printf("CSV export %.1f ms, raw select and write %.1f ms, ratio %.2f\n", csvMs, rawMs, csvMs / rawMs);
    return 0;
}

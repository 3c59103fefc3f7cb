// By-hand benchmark of the reports page: each report over the year 2024 of
// the 100,000-transaction data file, the whole method (frame, statement,
// chart, table, CSV copy; pooled attachments), against one SQL statement
// that computes the same sums (the floor, measured in the same run). Checks
// first that the report's CSV copy carries the floor's sums.
// Usage: reports-bench [transactions (100000)] [runs (9)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "DBFuncs.h"
#include "finance/ExportFiles.h"
#include "data/Categories.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using kv::Money;
using kv::db::Connection;

namespace {

// The counted lines of 2024 summed per account, category and key K (two
// date parameters per part), joined to their live categories, of live
// accounts, transfer categories left out as the reports leave them out.
QString linesSql(const char *select, const char *key, const char *rest) {
    // An empty key leaves out the K column and groups by account and category only. A non-empty
    // key becomes the third grouped column, so the rest clause can group by G.K.
    const QString k = QLatin1String(key);
    // Each of the two UNION ALL parts binds one date pair, so every statement built here takes
    // four dates. The first part takes live unsplit rows by their own date. The second takes the
    // split lines of a live '--split--' row, using the line's date or else the parent's, and the
    // line's payee unless it is empty.
    return QLatin1String(select) +
           QStringLiteral(" FROM (SELECT U.ACCOUNTID AS ACCOUNTID, U.CATID AS CATID, ") + (k.isEmpty() ? QString() : k + " AS K, ") +
           QStringLiteral("SUM(U.AMOUNT) AS AMOUNT FROM ("
                          "SELECT P.ACCOUNTID AS ACCOUNTID, P.TRANSDATE AS D, P.CATID AS CATID, P.PAYEE AS PAYEE, P.AMOUNT AS AMOUNT "
                          "FROM PERSONAL P WHERE " KV_LIVE("P") " AND P.CATID IS DISTINCT FROM '--split--' "
                          "AND P.TRANSDATE >= ? AND P.TRANSDATE < ? "
                          "UNION ALL SELECT Q.ACCOUNTID, COALESCE(S.TRANSDATE, Q.TRANSDATE), S.CATID, "
                          "COALESCE(NULLIF(S.PAYEE, ''), Q.PAYEE), S.AMOUNT "
                          "FROM PERSONALSPLIT S JOIN PERSONAL Q ON Q.TRANS_ID = S.TRANS_ID AND Q.ACCOUNTID = S.ACCOUNTID "
                          "WHERE " KV_LIVE("S") " AND " KV_LIVE("Q") " AND Q.CATID = '--split--' "
                          "AND COALESCE(S.TRANSDATE, Q.TRANSDATE) >= ? AND COALESCE(S.TRANSDATE, Q.TRANSDATE) < ?) U ") +
           (k.isEmpty() ? QStringLiteral("GROUP BY 1, 2) G") : QStringLiteral("GROUP BY 1, 2, 3) G")) +
           QStringLiteral(" JOIN CATEGORY C ON C.CATID = G.CATID AND " KV_LIVE("C") " WHERE EXISTS (SELECT 1 FROM ACCOUNTS A "
                          "WHERE A.ACCOUNTID = G.ACCOUNTID AND " KV_LIVE("A") ") AND " KV_NOT_TRANSFER("C") " ") +
           QLatin1String(rest);
}

// A yyyymm number of the union's date U.D: 15 March 2024 gives 2024 * 100 + 3 = 202403. It fits
// only inside linesSql, where the union names the date D.
#define MONTH "EXTRACT(YEAR FROM U.D) * 100 + EXTRACT(MONTH FROM U.D)"

// One report: the name passed to the reports method, its floor statement, the number of date pairs
// it binds, and whether its CSV columns hold running totals.
struct Case {
    const char *report;
    QString floorSql; // the sums, one row per group
    int params;       // date pairs
    // When set, the check keeps each column's last CSV value instead of adding them up, and the
    // floor's range starts in 1900.
    bool runningTotal;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Counts below the minimums are raised to them. A non-numeric argument reads as 0 through
    // atoi, so it gets the minimum too.
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 9;
    bench::prepareRoot();
    const QString name = bench::dataFile(rows);
    Connection c;
    SetParams(c, bench::dataPath(rows));
    c.connect();
    const QDate from(2024, 1, 1), before(2025, 1, 1);

    // Net worth has a statement of its own over PERSONAL alone: no split lines, no categories and
    // one date pair, summed per account and month, then per month.
    const QList<Case> cases = {
        {"SpendingbyCategory", linesSql("SELECT -SUM(G.AMOUNT)", "", "AND C.TYPEMAIN = 'Expenses' GROUP BY C.CATID"), 2, false},
        {"SpendingbyPayee",
         linesSql("SELECT -SUM(G.AMOUNT)", "U.PAYEE", "AND C.TYPEMAIN = 'Expenses' GROUP BY G.K"),
         2, false},
        {"IncomeandExpensesbyCategory",
         linesSql("SELECT SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN 0 ELSE G.AMOUNT END), "
                  "-SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN G.AMOUNT ELSE 0 END)",
                  "", "GROUP BY C.CATID"),
         2, false},
        {"IncomeandExpensesbyPayee",
         linesSql("SELECT SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN 0 ELSE G.AMOUNT END), "
                  "-SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN G.AMOUNT ELSE 0 END)",
                  "U.PAYEE", "GROUP BY G.K"),
         2, false},
        {"SpendoverTime",
         linesSql("SELECT -SUM(G.AMOUNT)", MONTH, "AND C.TYPEMAIN = 'Expenses' GROUP BY G.K"),
         2, false},
        {"NetIncomeoverTime",
         linesSql("SELECT SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN 0 ELSE G.AMOUNT END), "
                  "SUM(CASE WHEN C.TYPEMAIN = 'Expenses' THEN G.AMOUNT ELSE 0 END)",
                  MONTH, "GROUP BY G.K"),
         2, false},
        {"NetWorth",
         QStringLiteral("SELECT SUM(G.AMOUNT) FROM (SELECT P.ACCOUNTID AS ACCOUNTID, "
                        "EXTRACT(YEAR FROM P.TRANSDATE) * 100 + EXTRACT(MONTH FROM P.TRANSDATE) AS K, SUM(P.AMOUNT) AS AMOUNT "
                        "FROM PERSONAL P WHERE " KV_LIVE("P") " AND P.TRANSDATE >= ? AND P.TRANSDATE < ? GROUP BY 1, 2) G "
                        "WHERE EXISTS (SELECT 1 FROM ACCOUNTS A WHERE A.ACCOUNTID = G.ACCOUNTID AND " KV_LIVE("A") ") GROUP BY G.K"),
         1, true},
    };

    const QChar E(0xFF);
    // The custom range as key=value pairs, each ended by E, the form the reports method takes for
    // its last argument.
    const QString frm = QStringLiteral("datefrom=1/1/2024") + E + QStringLiteral("dateto=12/31/2024") + E;
    Connection::setPooling(true);
    int failures = 0;
    std::printf("%d transactions, the year 2024, %d runs each; floor: one SQL statement of the same sums\n", rows, runs);
    for (const Case &k : cases) {
        QVariantList params;
        // Net worth's last running total holds everything before the period too.
        for (int i = 0; i < k.params; ++i) params << (k.runningTotal ? QDate(1900, 1, 1) : from) << before;
        QVector<QVariantList> sums;
        // sums keeps the rows of the last timed run, and the check below uses them.
        const double floorMs = bench::medianMs(runs, [&] { sums = c.rows(k.floorSql, params); });
        QString answer;
        // A fresh TBudget on each run, so every run pays for the whole method. answer keeps the
        // last run's reply.
        const double reportMs = bench::medianMs(runs, [&] {
            TBudget b;
            answer = b.PadGetGraphScriptNew(name, QLatin1String(k.report), QString(), QString(), QStringLiteral("custom"), frm);
        });
        // The CSV copy's columns add up to the floor's sums.
        const QStringList f = answer.split(u'|');
        // The eighth '|' field names the CSV copy. Only its last path part is kept and resolved
        // through ExistingExportFile.
        QFile csv(ExistingExportFile(name, f.value(7).section(u'/', -1)));
        // Without exactly eight fields or a readable file, the check fails before any cell is
        // read.
        bool ok = f.size() == 8 && csv.open(QIODevice::ReadOnly);
        QList<Money> expected, got;
        // Column sums over all the floor's rows. expected grows to the widest row, so a short row
        // adds nothing to the later columns.
        for (const QVariantList &r : sums)
            for (int i = 0; i < r.size(); ++i) {
                if (expected.size() <= i) expected << Money();
                expected[i] += r[i].value<Money>();
            }
        if (ok) {
            const QList<QByteArray> lines = csv.readAll().split('\n');
            // Data starts at the fourth line. Cell 0 is the row's label, so cell i goes to got[i -
            // 1]: the line "Food,12.50" adds 12.50 to got[0].
            for (qsizetype l = 3; l < lines.size(); ++l) {
                const QList<QByteArray> cells = lines[l].trimmed().split(',');
                for (qsizetype i = 1; i < cells.size(); ++i) {
                    if (got.size() < i) got << Money();
                    // A cell that does not parse counts as zero.
                    const Money v = Money::parse(QString::fromUtf8(cells[i])).value_or(Money());
                    got[i - 1] = k.runningTotal ? v : got[i - 1] + v;
                }
            }
        }
        // An empty floor result also fails, so a report with no lines cannot agree with a floor
        // that found nothing.
        ok = ok && got == expected && !expected.isEmpty();
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "%s: the sums do not agree\n", k.report);
        }
        QStringList shown;
        for (const Money &m : expected) shown << m.toFixed(2);
        std::printf("%-28s median %7.2f ms  floor %7.2f ms  %5.2f x the floor  (%lld groups, sums %s)%s\n", k.report, reportMs,
                    floorMs, reportMs / floorMs, (long long)sums.size(), qPrintable(shown.join(QStringLiteral(", "))),
                    ok ? "" : "  CHECK FAILED");
    }
    Connection::setPooling(false);
    // The exit status is non-zero when any report's sums disagreed. The timings alone never fail
    // the run.
    return failures == 0 ? 0 : 1;
}

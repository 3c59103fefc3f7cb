// By-hand benchmark of one category's month from the budget pages, on the
// data file of 100,000 transactions whose account acc0 holds 60,000:
// - PostTransaction editing an acc0 row (the end balance recomputed in the
//   same transaction), against the one statement that sums acc0's rows;
// - GetCatMonthTrans of one category in one month, against the one statement
//   that reads the same transactions and split lines.
// Both through the method table (frame included), pooled attachments.
// Usage: catmonth-bench [runs (15)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "Money.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <cstdio>

using kv::db::Connection;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 15;
    bench::prepareRoot();
    const QString name = bench::dataFile(100000, true);
    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();
    const QChar E(0xFF);

    // The row edited: an acc0 transaction with a category.
    const auto picked = c.rows("SELECT FIRST 1 TRANS_ID, CATID FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND CATID STARTING WITH 'cat' "
                               "AND (DELETED IS NULL OR DELETED <> 1) ORDER BY TRANS_ID");
    if (picked.isEmpty()) {
        std::fprintf(stderr, "no acc0 row\n");
        return 1;
    }
    const QString transID = picked[0][0].toString(), catID = picked[0][1].toString();
    QVariant sum;
    auto sumRun = [&] {
        c.startTransaction();
        sum = c.scalar("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'acc0' AND (DELETED IS NULL OR DELETED <> 1)");
        c.commit();
    };
    int n = 0;
    QString reply;
    auto postRun = [&] {
        // Outflow and inflow in turn: the sign flips on every post.
        const QString amount = (++n % 2 ? QStringLiteral("amountout=") : QStringLiteral("amountin=")) + QStringLiteral("12.34");
        const QString form = QStringLiteral("transdate=06/15/2025") + E + "accounttype=acc0" + E + "transid=" + transID + E + "catid=" + catID +
                             E + "PAYEE=Bench, post & check" + E + "MEMO=" + E + amount + E;
        TBudget b;
        reply = b.CallByName(QStringLiteral("PostTransaction"), {name, form, ""});
    };

    const QString category = QStringLiteral("cat7");
    const QString key = category.leftJustified(18, u' ') + QStringLiteral("062025");
    QVector<QVariantList> listed;
    auto readRun = [&] {
        c.startTransaction();
        listed = c.rows("SELECT A.NAME, P.TRANSDATE, P.PAYEE, P.AMOUNT FROM PERSONAL P LEFT JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID "
                        "WHERE P.CATID = ? AND P.TRANSDATE >= DATE '2025-06-01' AND P.TRANSDATE < DATE '2025-07-01' "
                        "AND (P.DELETED IS NULL OR P.DELETED <> 1) "
                        "UNION ALL SELECT A.NAME, S.TRANSDATE, S.PAYEE, S.AMOUNT FROM PERSONALSPLIT S LEFT JOIN ACCOUNTS A ON A.ACCOUNTID = S.ACCOUNTID "
                        "WHERE S.CATID = ? AND S.TRANSDATE >= DATE '2025-06-01' AND S.TRANSDATE < DATE '2025-07-01' "
                        "AND (S.DELETED IS NULL OR S.DELETED <> 1)",
                        {key.left(18), key.left(18)});
        c.commit();
    };
    QString page;
    auto pageRun = [&] {
        TBudget b;
        page = b.CallByName(QStringLiteral("GetCatMonthTrans"), {name, "", QStringLiteral("MyMonth=") + key + E});
    };

    Connection::setPooling(true);
    const double sumBefore = bench::medianMs(runs, sumRun);
    const double postMs = bench::medianMs(runs, postRun);
    const double sumAfter = bench::medianMs(runs, sumRun);
    const double readBefore = bench::medianMs(runs, readRun);
    const double pageMs = bench::medianMs(runs, pageRun);
    const double readAfter = bench::medianMs(runs, readRun);
    Connection::setPooling(false);
    const double sumFloor = (sumBefore + sumAfter) / 2, readFloor = (readBefore + readAfter) / 2;

    // The work timed gave the expected result: every post succeeded and left
    // acc0's stored balance equal to its rows' sum; the page lists every row
    // the floor read.
    c.startTransaction();
    const QVariant stored = c.scalar("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = 'acc0'");
    c.commit();
    sumRun();
    const qsizetype shown = page.count(QStringLiteral("<td  class=\"MytdBalHigh\" align=\"right\">")) -
                            page.count(QStringLiteral("<td  class=\"MytdBalHigh\"><a ")); // outflow and inflow cells per row, one per line
    if (reply != u"Post success" || stored.value<kv::Money>() != sum.value<kv::Money>() || !page.endsWith(QStringLiteral("</table>")) ||
        shown != listed.size()) {
        std::fprintf(stderr, "check failed: reply %s, stored %s, sum %s, %lld rows shown, %lld read\n", qPrintable(reply),
                     qPrintable(stored.toString()), qPrintable(sum.toString()), (long long)shown, (long long)listed.size());
        return 1;
    }
    std::printf("100000 transactions, acc0 holds 60000; %lld rows of %s in June 2025\n", (long long)listed.size(), qPrintable(category));
    std::printf("floor: one sum of acc0's rows     median %8.3f ms (%.3f before, %.3f after)\n", sumFloor, sumBefore, sumAfter);
    std::printf("PostTransaction, edit of an acc0 row with the end balance   median %8.3f ms  %6.2f x the floor\n", postMs, postMs / sumFloor);
    std::printf("floor: one select of the month's rows and lines  median %8.3f ms (%.3f before, %.3f after)\n", readFloor, readBefore,
                readAfter);
    std::printf("GetCatMonthTrans, one category and month            median %8.3f ms  %6.2f x the floor\n", pageMs, pageMs / readFloor);
    return 0;
}

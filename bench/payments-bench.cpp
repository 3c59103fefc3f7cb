// By-hand benchmark of the invoicing dashboard and the payment dialog on a
// data file of its own ("payments<invoices>") with 500 customers, 10,000
// invoices over two years and a payment for every invoice, attachments
// pooled as in the web host. Each method against the floor of the same work:
// its own statements, with its parameters, fetched on an open pooled
// attachment. CalculateAging (frame, buckets, the month's series): its one
// select of the buckets and day sums. SetPayment (frame, number, row,
// balance): the invoice's row, the draw of the number, the insert of the
// payment and the invoice's balance, in one committed transaction. The floors
// are measured in turns with the methods, and the bare frame beside them.
// Usage: payments-bench [invoices (10000)] [runs (15)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "Clock.h"
#include "DBFuncs.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "finance/SalesLedger.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <cstdio>

using kv::db::Connection;

namespace {

const QChar E(0xFF);

void addOrders(Connection &c, int invoices) {
    if (c.scalar("SELECT COUNT(*) FROM ORDERS").toLongLong() > 0) return;
    const QDate today = kv::Clock::today();
    c.startTransaction();
    for (int i = 0; i < invoices; ++i) {
        const QString key = QStringLiteral("BI%1").arg(i, 8, 10, QChar(u'0'));
        const QString customer = QStringLiteral("BC%1").arg(i % 500);
        const QDateTime when = today.addDays(-(i % 730)).startOfDay();
        c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, OTRANS_ID, STATUS, ACTIVEDATE, FINALAMT, "
                  "OUTSTANDING, VOID) VALUES (?, ?, 'Invoice', ?, ?, 'partial', ?, ?, ?, ?)",
                  {key, customer, "BINV" + QString::number(i), "BO" + QString::number(i), when, 100 + i % 97, 50, i % 50 == 0 ? 1 : 0});
        c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, TRANS_ID, OTRANS_ID, STATUS, ACTIVEDATE, "
                  "FINALAMT, VOID) VALUES (?, ?, 'Payment', ?, ?, ?, '', ?, ?, 0)",
                  {key, customer, "BINV" + QString::number(i), "BPAY" + QString::number(i), "BP" + QString::number(i), when,
                   -(50 + i % 13)});
    }
    c.commit();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int invoices = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 15;
    bench::prepareRoot();
    const QString name = bench::ownDataFile(QStringLiteral("payments%1").arg(invoices), 1000);
    Connection::setPooling(true);
    Connection c;
    SetParams(c, bench::pathOf(name));
    c.connect();
    addOrders(c, invoices);

    TBudget b;
    const QString invoice = QStringLiteral("BI00000001");
    const QDate today = kv::Clock::today(), first(today.year(), today.month(), 1), next = first.addMonths(1);
    auto day = [](const QDate &d) { return QVariant(d.startOfDay()); };
    // CalculateAging's statement with its parameters: the bucket starts
    // (29, 59, 89 days back), then the month for its day sums.
    QVariantList agingParams{day(today.addDays(-29)), day(today.addDays(-59)), day(today.addDays(-29)),
                             day(today.addDays(-89)), day(today.addDays(-59)), day(today.addDays(-89))};
    for (int i = 0; i < 3; ++i) agingParams << day(first) << day(next);
#define SERIES_ROW(type) "TRANS_TYPE = '" type "' AND COALESCE(STATUS, '') <> 'void' AND ACTIVEDATE >= ? AND ACTIVEDATE < ?"
    const QString agingSql = QStringLiteral(
        "SELECT DAYKEY, SUM(CASE WHEN ACTIVEDATE >= ? THEN FINALAMT ELSE 0 END), "
        "SUM(CASE WHEN ACTIVEDATE >= ? AND ACTIVEDATE < ? THEN FINALAMT ELSE 0 END), "
        "SUM(CASE WHEN ACTIVEDATE >= ? AND ACTIVEDATE < ? THEN FINALAMT ELSE 0 END), "
        "SUM(CASE WHEN ACTIVEDATE < ? THEN FINALAMT ELSE 0 END), "
        "COUNT(CASE WHEN INV = 1 THEN 1 END), SUM(CASE WHEN INV = 1 THEN FINALAMT END), "
        "COUNT(CASE WHEN PAY = 1 THEN 1 END), SUM(CASE WHEN PAY = 1 THEN FINALAMT END) "
        "FROM (SELECT ACTIVEDATE, FINALAMT, "
        "CASE WHEN ACTIVEDATE >= ? AND ACTIVEDATE < ? THEN CAST(ACTIVEDATE AS DATE) END AS DAYKEY, "
        "CASE WHEN " SERIES_ROW("Invoice") " THEN 1 ELSE 0 END AS INV, "
        "CASE WHEN " SERIES_ROW("Payment") " THEN 1 ELSE 0 END AS PAY "
        "FROM ORDERS WHERE TRANS_TYPE IN ('Invoice', 'Payment', 'Credit') AND " KV_ORDER_ACTIVE ") GROUP BY 1 ORDER BY 1");
#undef SERIES_ROW
    qsizetype agingRows = 0;
    const double aging = bench::medianMs(runs, [&] { b.CallByName("CalculateAging", {name}); });
    const double agingFloor = bench::medianMs(runs, [&] { agingRows = c.rows(agingSql, agingParams).size(); });

    const QString posted = "trans_type=Payment" + QString(E) + "amount=1.00" + E + "activedate=03/15/2024" + E + "paymethod=Cash" + E;
    const double pay = bench::medianMs(runs, [&] { b.CallByName("SetPayment", {name, posted, "", invoice, ""}); });
    const double payFloor = bench::medianMs(runs, [&] {
        c.startTransaction();
        const auto inv = c.rows("SELECT FIRST 1 UNIQUE_ID, INVOICE_ID FROM ORDERS WHERE TRANS_TYPE = 'Invoice' AND OUNIQUE_ID = ?",
                                {invoice});
        const auto g = c.rows("SELECT FIRST 1 RDB$DB_KEY, PAYPREFIX, NEXTPAY FROM GLOBALS WHERE " KV_LIVE_ROWS);
        const qint64 number = g[0][2].toLongLong();
        c.execute("UPDATE GLOBALS SET NEXTPAY = ? WHERE RDB$DB_KEY = ? AND NEXTPAY IS NOT DISTINCT FROM ?",
                  {number + 1, g[0][0], g[0][2]});
        c.execute("INSERT INTO ORDERS (UNIQUE_ID, OUNIQUE_ID, INVOICE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, STATUS, ACTIVEDATE, "
                  "FINALAMT, VOID, PAYMETHOD, MODIFIED) VALUES (?, ?, ?, 'Payment', ?, ?, '', ?, ?, 0, 'Cash', ?)",
                  {inv[0][0], invoice, inv[0][1], QStringLiteral("FLOOR%1").arg(number), NewRecordKey(),
                   QDate(2024, 3, 15).startOfDay(), QVariant::fromValue(kv::Money::fromUnits(-100)), kv::Clock::now()});
        const auto sums = c.rows("SELECT COUNT(*), SUM(CASE WHEN TRANS_TYPE = 'Invoice' THEN FINALAMT ELSE 0 END), SUM(FINALAMT) "
                                 "FROM ORDERS WHERE OUNIQUE_ID = ? AND " KV_ORDER_ACTIVE,
                                 {invoice});
        c.execute("UPDATE ORDERS SET OUTSTANDING = ?, STATUS = ? WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'",
                  {sums[0][2], QStringLiteral("partial"), invoice});
        c.commit();
    });
    c.execute("DELETE FROM ORDERS WHERE TRANS_ID STARTING WITH 'FLOOR'");
    // For reading the ratios: the bare frame (IsAwake opens and closes the data file).
    const double frame = bench::medianMs(runs, [&] { b.CallByName("IsAwake", {name}); });
    std::printf("%d invoices, %d payments, median of %d runs, attachments pooled\n", invoices, invoices, runs);
    std::printf("CalculateAging  %8.2f ms   floor (its select, %lld rows, fetched) %7.2f ms   ratio %6.1f\n", aging,
                (long long)agingRows, agingFloor, aging / agingFloor);
    std::printf("SetPayment      %8.2f ms   floor (its 3 selects and 3 writes, commit) %6.2f ms   ratio %6.1f\n", pay,
                payFloor, pay / payFloor);
    std::printf("bare frame (IsAwake) %.2f ms\n", frame);
    return 0;
}

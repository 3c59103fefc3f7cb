// By-hand benchmark of the invoicing dashboard and the payment dialog on a
// data file with 500 customers, 10,000 invoices over two years and a payment
// for every invoice: CalculateAging (the whole method: frame, buckets, the
// month's series) against one SQL statement summing the same rows (the
// floor), and SetPayment (frame, number, row, balance) against the bare
// INSERT of one ORDERS row committed on an open connection (its floor).
// Both floors are measured in the same run, and the bare frame beside them.
// Usage: payments-bench [invoices (10000)] [runs (15)]
//        (BENCH_HOME=folder keeps the data files between runs)
#include "Clock.h"
#include "DBFuncs.h"
#include "SalesLedger.h"
#include "bench-data.h"
#include "uInterface.h"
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
    const QString name = bench::dataFile(1000);
    Connection c;
    SetParams(c, bench::dataPath(1000));
    c.connect();
    addOrders(c, invoices);

    TBudget b;
    const double aging = bench::medianMs(runs, [&] { b.CallByName("CalculateAging", {name}); });
    const double agingFloor = bench::medianMs(runs, [&] {
        c.scalar("SELECT SUM(FINALAMT) FROM ORDERS WHERE TRANS_TYPE IN ('Invoice', 'Payment', 'Credit') AND " KV_ORDER_ACTIVE);
    });
    const QString posted = "trans_type=Payment" + QString(E) + "amount=1.00" + E + "activedate=03/15/2024" + E + "paymethod=Cash" + E;
    const double pay = bench::medianMs(runs, [&] { b.CallByName("SetPayment", {name, posted, "", "BI00000001", ""}); });
    const double payFloor = bench::medianMs(runs, [&] {
        c.startTransaction();
        c.execute("INSERT INTO ORDERS (OUNIQUE_ID, TRANS_TYPE, OTRANS_ID, FINALAMT) VALUES ('FLOOR', 'Floor', ?, -1)",
                  {NewRecordKey()});
        c.commit();
    });
    c.execute("DELETE FROM ORDERS WHERE OUNIQUE_ID = 'FLOOR'");
    // For reading the ratios: the bare frame (IsAwake opens and closes the data file).
    const double frame = bench::medianMs(runs, [&] { b.CallByName("IsAwake", {name}); });
    std::printf("%d invoices, %d payments, median of %d runs\n", invoices, invoices, runs);
    std::printf("CalculateAging  %8.2f ms   floor (one SUM statement) %7.2f ms   ratio %6.1f\n", aging, agingFloor, aging / agingFloor);
    std::printf("SetPayment      %8.2f ms   floor (one INSERT, commit) %6.2f ms   ratio %6.1f\n", pay, payFloor, pay / payFloor);
    std::printf("bare frame (IsAwake) %.2f ms\n", frame);
    return 0;
}

// By-hand benchmark of the invoicing list pages on a data file of 2,000
// customers and 20,000 documents (9 in 10 invoices, the rest estimates; 2 in 3
// invoices with a payment, 1 in 4 with a credit; 1 in 50 void, 1 in 50 with
// VOID NULL), dated over the two years before 15 June 2026 (the clock is held
// there). Each whole method (frame, statements, page; pooled attachments)
// against the floor of the same work, measured in the same run: its own
// statements, with its parameters, fetched whole on an open attachment. The
// page's totals are checked against one SQL statement of the same sums.
// Usage: invoice-lists-bench [runs (9)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "Clock.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "Money.h"
#include "finance/SalesLedger.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

using kv::Money;
using kv::db::Connection;

namespace {

const char *const kName = "invoices20000";

// The documents, payments and credits, built server-side in one transaction.
// Variables are written ": I" so that the data layer does not take them for
// parameters.
void fill(Connection &c) {
    c.startTransaction();
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000) DO BEGIN "
              "INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, IDSTATUS, STATUS) VALUES ("
              "'K' || : I, 'Mr', 'Name' || : I, 'Surname' || MOD(: I * 7, 2000), 'Company ' || MOD(: I * 13, 2000), "
              "'Customer', 'active'); I = I + 1; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE A NUMERIC(18,2); DECLARE P NUMERIC(18,2); "
              "DECLARE R NUMERIC(18,2); DECLARE T VARCHAR(10); DECLARE D TIMESTAMP; DECLARE V SMALLINT; "
              "BEGIN WHILE (I < 20000) DO BEGIN "
              "A = 50.50 + MOD(: I * 7, 500); P = 0; R = 0; "
              "T = TRIM(CASE WHEN MOD(: I, 10) = 9 THEN 'Estimate' ELSE 'Invoice' END); "
              "D = DATEADD(-MOD(: I * 37, 730) DAY TO TIMESTAMP '2026-06-15 10:00:00'); "
              "V = CASE WHEN MOD(: I, 50) = 0 THEN 1 WHEN MOD(: I, 50) = 1 THEN NULL ELSE 0 END; "
              "IF (T = 'Invoice' AND MOD(: I, 3) <> 0) THEN BEGIN P = A / 2; "
              "INSERT INTO ORDERS (OTRANS_ID, OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, ACTIVEDATE, THETOTAL, FINALAMT, "
              "STATUS, VOID) VALUES ('p' || : I, 'D' || : I, 'K' || MOD(: I, 2000), 'Payment', 'PAY' || LPAD(: I, 6, '0'), "
              "DATEADD(5 DAY TO : D), : P, - : P, 'paid', : V); END "
              "IF (T = 'Invoice' AND MOD(: I, 4) = 0) THEN BEGIN R = 10; "
              "INSERT INTO ORDERS (OTRANS_ID, OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, ACTIVEDATE, THETOTAL, FINALAMT, "
              "STATUS, VOID) VALUES ('c' || : I, 'D' || : I, 'K' || MOD(: I, 2000), 'Credit', 'CRE' || LPAD(: I, 6, '0'), "
              "DATEADD(8 DAY TO : D), : R, - : R, 'paid', : V); END "
              "INSERT INTO ORDERS (OTRANS_ID, OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, ACTIVEDATE, THETOTAL, "
              "FINALAMT, OUTSTANDING, STATUS, VOID) VALUES ('o' || : I, 'D' || : I, 'K' || MOD(: I, 2000), : T, "
              "CASE WHEN : T = 'Invoice' THEN 'INV' ELSE 'EST' END || LPAD(: I, 6, '0'), "
              "CASE WHEN : T = 'Invoice' THEN 'INV' || LPAD(: I, 6, '0') END, : D, : A, : A, "
              "CASE WHEN : T = 'Invoice' THEN : A - : P - : R END, "
              "TRIM(CASE WHEN : V = 1 THEN 'void' WHEN : P > 0 THEN 'partial' ELSE 'unsent' END), : V); "
              "I = I + 1; END END");
    c.commit();
}

QString dataFile() {
    const QString folder = GetAddrBooksPath() + QLatin1String(kName);
    const QString data = folder + "/DATA.FDB";
    if (!QFileInfo::exists(data)) {
        QDir().mkpath(folder);
        kv::db::createDatabase(data, {"data", "data-seed"});
        kv::db::writeVersionStamp(folder, kv::db::productVersion());
        Connection c;
        SetParams(c, data);
        c.connect();
        QElapsedTimer t;
        t.start();
        fill(c);
        std::printf("data file %s built in %.1f s\n", kName, t.nsecsElapsed() / 1e9);
    }
    return QLatin1String(kName);
}

Money sumOf(const QVector<QVariantList> &rows, int column) {
    Money m;
    for (const QVariantList &r : rows)
        if (!r[column].isNull()) m += r[column].value<Money>();
    return m;
}

// The amount of the totals row with that label ("-" is 0).
Money pageTotal(const QString &page, const QString &label) {
    const QRegularExpression re(QStringLiteral(">%1</td><td style=\"text-align:right\" class=tdInvTot(?:Tot)?>([^<]*)<").arg(label));
    const QString text = re.match(page).captured(1);
    return Money::parse(QString(text).remove(u'$'), u'.', u',').value_or(Money::min());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 9;
    bench::prepareRoot();
    kv::Clock::setFixed(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    const QString name = dataFile();
    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();
    Connection::setPooling(true);
    const QChar E(0xFF);
    int failures = 0;
    std::printf("2,000 customers, 20,000 documents with %s payment and credit rows; %d runs each\n",
                qPrintable(c.scalar("SELECT COUNT(*) FROM ORDERS WHERE TRANS_TYPE IN ('Payment', 'Credit')").toString()), runs);
    auto report = [&](const char *what, double ms, double floorMs, bool ok) {
        std::printf("%-52s %8.1f ms   floor %6.1f ms   ratio %5.2fx   %s\n", what, ms, floorMs, ms / floorMs,
                    ok ? "sums match" : "SUMS DIFFER");
        if (!ok) ++failures;
    };

    // 0. The bare frame: a method that reads nothing (LoadInvAjax).
    {
        const double ms = bench::medianMs(runs, [&] {
            TBudget b;
            b.CallByName("LoadInvAjax", {name, "D1"});
        });
        std::printf("%-52s %8.1f ms\n", "bare frame (LoadInvAjax)", ms);
    }

    // 1. The customer list with aging; floor: its customers and their aging
    // sums.
    {
        QVector<QVariantList> sums;
        const double floorMs = bench::medianMs(runs, [&] {
            c.rows("SELECT NAME, SURNAME, COMPANY, IDSTATUS, STATUS, UNIQUE_ID FROM ADDRBOOK ORDER BY COMPANY, SURNAME, NAME, UNIQUE_ID");
            sums = c.rows("SELECT UNIQUE_ID, "
                          "SUM(CASE WHEN ACTIVEDATE IS NULL OR ACTIVEDATE >= TIMESTAMP '2026-05-17 00:00' THEN OUTSTANDING END), "
                          "SUM(CASE WHEN ACTIVEDATE < TIMESTAMP '2026-05-17 00:00' AND ACTIVEDATE >= TIMESTAMP '2026-04-17 00:00' "
                          "THEN OUTSTANDING END), "
                          "SUM(CASE WHEN ACTIVEDATE < TIMESTAMP '2026-04-17 00:00' AND ACTIVEDATE >= TIMESTAMP '2026-03-18 00:00' "
                          "THEN OUTSTANDING END), "
                          "SUM(CASE WHEN ACTIVEDATE < TIMESTAMP '2026-03-18 00:00' THEN OUTSTANDING END) "
                          "FROM ORDERS WHERE TRANS_TYPE = 'Invoice' AND " KV_ORDER_ACTIVE " GROUP BY UNIQUE_ID");
        });
        QString page;
        const double ms = bench::medianMs(runs, [&] {
            TBudget b;
            page = b.CallByName("GetCustListAge", {name, "", "", "1024"});
        });
        const Money expected = sumOf(sums, 1) + sumOf(sums, 2) + sumOf(sums, 3) + sumOf(sums, 4);
        const QRegularExpression grand(QStringLiteral("font-weight: bold\">([^<]*)</td><td colspan=1>"));
        const QString shown = grand.match(page).captured(1);
        report("GetCustListAge (2,000 customers, aging)", ms, floorMs,
               shown == QStringLiteral("$") + expected.toFixed(2, u'.', u',', 3));
    }

    // 2. The document list; floor: its one statement (the listed rows, each
    // followed by the payments and credits of its document key), with its
    // parameters, fetched whole. The page's total is checked against the
    // totals of the listed rows and their payments and credits.
    const struct {
        const char *what, *qry, *period, *floorWhere, *listWhere, *listType;
    } lists[] = {
        {"GetOrderList this month, all types", "", "", "EXTRACT(MONTH FROM %1.ACTIVEDATE) = 6 AND EXTRACT(YEAR FROM %1.ACTIVEDATE) = 2026",
         " AND extract(MONTH from ACTIVEDATE) = 6 AND extract(YEAR from ACTIVEDATE) = 2026", nullptr},
        {"GetOrderList invoices of this year", "trans_type=Invoice", "This year",
         "%1.TRANS_TYPE = 'Invoice' AND EXTRACT(YEAR FROM %1.ACTIVEDATE) = 2026",
         " AND O.TRANS_TYPE = ? AND extract(YEAR from ACTIVEDATE) = 2026", "Invoice"},
        {"GetOrderList invoices of all dates", "trans_type=Invoice", "All", "%1.TRANS_TYPE = 'Invoice'", " AND O.TRANS_TYPE = ?",
         "Invoice"},
    };
    const QString listColumns = QStringLiteral("RDB$DB_KEY, %1.UNIQUE_ID, %1.OUNIQUE_ID, %1.TRANS_ID, %1.OTRANS_ID, %1.ACTIVEDATE, "
                                               "%1.INVOICE_ID, %1.THETOTAL, %1.FINALAMT, %1.OUTSTANDING, %1.STATUS, %1.TRANS_TYPE, %1.VOID");
    for (const auto &l : lists) {
        // The listed rows and the payments and credits of their document keys.
        // The rows of a key are reached by OUNIQUE_ID alone: the conditions
        // on S are written so that no other index applies there (the
        // optimizer would otherwise combine the type and date indexes again
        // for every key).
        const QString sideS = QString::fromLatin1(l.floorWhere)
                                  .arg("S")
                                  .replace(QStringLiteral("S.TRANS_TYPE"), QStringLiteral("S.TRANS_TYPE || ''"))
                                  .replace(QStringLiteral(") = "), QStringLiteral(") + 0 = "));
        const QString floorSql =
            QStringLiteral("SELECT SUM(S.FINALAMT) FROM (SELECT DISTINCT O.OUNIQUE_ID AS K FROM ORDERS O WHERE %1) M "
                           "JOIN ORDERS S ON S.OUNIQUE_ID = M.K WHERE " KV_ORDER_ACTIVE_AS("S") " AND "
                           "(S.TRANS_TYPE || '' IN ('Payment', 'Credit') OR (%2))")
                .arg(QString::fromLatin1(l.floorWhere).arg("O"), sideS);
        const QVariant total = c.scalar(floorSql);
        const QString listSql =
            QStringLiteral("SELECT M.*, S.%1 FROM (SELECT O.%2, A.MR_MS, A.NAME, A.SURNAME FROM ORDERS O "
                           "LEFT JOIN ADDRBOOK A ON A.UNIQUE_ID = O.UNIQUE_ID WHERE 1 = 1%3) M (RK, UNIQUE_ID, OUNIQUE_ID, TRANS_ID, "
                           "OTRANS_ID, ACTIVEDATE, INVOICE_ID, THETOTAL, FINALAMT, OUTSTANDING, STATUS, TRANS_TYPE, VOID, MR_MS, NAME, "
                           "SURNAME) LEFT JOIN ORDERS S ON S.OUNIQUE_ID = M.OUNIQUE_ID AND COALESCE(S.TRANS_TYPE, '') NOT IN "
                           "('Invoice', 'Estimate', 'Recurring') ORDER BY M.INVOICE_ID DESC, M.OTRANS_ID DESC, M.RK, S.ACTIVEDATE, "
                           "S.TRANS_ID, S.OTRANS_ID")
                .arg(listColumns.arg("S"), listColumns.arg("O"), QLatin1String(l.listWhere));
        const QVariantList listParams = l.listType ? QVariantList{QLatin1String(l.listType)} : QVariantList{};
        const double floorMs = bench::medianMs(runs, [&] { c.rows(listSql, listParams); });
        QString page;
        const QString qry = QLatin1String(l.qry) + E;
        const double ms = bench::medianMs(runs, [&] {
            TBudget b;
            page = b.CallByName("GetOrderList", {name, "", qry, "", "1024", QLatin1String(l.period)});
        });
        const int listed = page.count(QStringLiteral("<tr  class=\"treegrid-"));
        char what[120];
        std::snprintf(what, sizeof what, "%s (%d rows)", l.what, listed);
        report(what, ms, floorMs, pageTotal(page, QStringLiteral("Total")) == total.value<Money>());
    }
    return failures == 0 ? 0 : 1;
}

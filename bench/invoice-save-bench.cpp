// By-hand benchmark of the document editor's save on a data file of 500
// documents (400 invoices, 100 estimates, five item lines each) and 50
// customers:
// - SaveOrder of a new invoice with 20 item lines (number drawn, items,
//   customer status and balance in one transaction), through the method
//   table (frame included);
// - SaveOrder of that invoice again (its 20 lines replaced);
// against the floor: the bare inserts of the same 21 rows (one ORDERS row,
// 20 ITEMS rows) in one transaction on an open attachment.
// Pooled attachments. Usage: invoice-save-bench [runs (25)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "Money.h"
#include "data/ProfileVersion.h"
#include "finance/SalesLedger.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using kv::db::Connection;

namespace {

// Ends each name=value pair of the form that form() builds below, the last pair included.
const QChar E(0xFF);

// Returns the folder name under GetAddrBooksPath, not the path. A data file already there is only
// version-checked and used as it stands, with whatever invoices earlier runs saved into it.
// Otherwise the file is created and seeded in one transaction with 50 customers, 500 documents and
// 2,500 item lines.
QString buildDataFile() {
    const QString name = QStringLiteral("invoices500");
    const QString folder = GetAddrBooksPath() + name;
    const QString data = folder + "/DATA.FDB";
    if (QFileInfo::exists(data)) {
        CheckProfileVersion(folder);
        return name;
    }
    QDir().mkpath(folder);
    kv::db::createDatabase(data, {"data", "data-seed"});
    kv::db::writeVersionStamp(folder, kv::db::productVersion());
    Connection c;
    SetParams(c, data);
    c.connect();
    c.startTransaction();
    // Customers cust0 to cust49, all with status 'lead'; the documents below go to customer d %
    // 50, ten each.
    for (int i = 0; i < 50; ++i)
        c.execute("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME, SURNAME, COMPANY, STATUS) VALUES (?, 'Customer', ?, 'Co', 'lead')",
                  {QStringLiteral("cust%1").arg(i), QString::number(i)});
    for (int d = 0; d < 500; ++d) {
        // Documents 0 to 399 are invoices and 400 to 499 estimates. The number pads d + 1 to five
        // digits, so d = 0 gives INV00001 and d = 450 gives EST00451. Estimates get a null
        // INVOICE_ID and status Draft.
        const bool invoice = d < 400;
        const QString key = QStringLiteral("doc%1").arg(d), number = QStringLiteral("%1%2").arg(invoice ? "INV" : "EST").arg(d + 1, 5, 10, QChar(u'0'));
        c.execute("INSERT INTO ORDERS (UNIQUE_ID, OUNIQUE_ID, OTRANS_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS, VOID, ACTIVEDATE, "
                  "SUB_TOTAL, THETOTAL, FINALAMT, OUTSTANDING) VALUES (?, ?, ?, ?, ?, ?, ?, 0, DATE '2025-06-01', 50, 50, 50, 50)",
                  {QStringLiteral("cust%1").arg(d % 50), key, QStringLiteral("ot%1").arg(d), invoice ? "Invoice" : "Estimate", number,
                   invoice ? QVariant(number) : QVariant(), invoice ? "unsent" : "Draft"});
        // Five lines of 1 x 10 make up the 50 written as the document's totals above.
        for (int i = 0; i < 5; ++i)
            c.execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, PRODID, PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT) "
                      "VALUES (?, ?, 'AABBCC', 'Item', 'An item line', 1, 10, 10)",
                      {key, QStringLiteral("it%1_%2").arg(d).arg(i)});
    }
    // One past the seeded numbers: 400 invoices and 100 estimates were written above.
    c.execute("UPDATE GLOBALS SET NEXTINV = 401, NEXTEST = 101");
    c.commit();
    return name;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // At least five runs. A non-numeric argument reads as 0 and so also gives five.
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 25;
    bench::prepareRoot();
    const QString name = buildDataFile();
    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();

    QString docdata;
    for (int i = 1; i <= 20; ++i) docdata += QStringLiteral("%1Item %2|Line %2, as the page sends it|12.50|%2|%3").arg(i > 1 ? "|" : "").arg(i).arg(12.5 * i, 0, 'f', 2);
    // An empty key asks for a new invoice, and lastKey asks to save the last one made again; every
    // form is for cust7.
    auto form = [&](const QString &key) {
        return "unique_id=cust7" + QString(E) + "ounique_id=" + key + E + "thedoctype=Invoice" + E + "docnum=INV" + E +
               "docdata=" + docdata + E + "docdate=12/01/2025" + E + "orderdate=11/28/2025" + E + "recdate=12/01/2025" + E +
               "order_id=PO-77" + E + "recurhowoften=" + E + "recurhowmany=" + E + "terms=Net 30" + E +
               "comments=Thank you" + E + "discount=0" + E + "shipping=0" + E + "paid=0" + E + "subtotal=2,625.00" + E +
               "tax1=0" + E + "thetotal=2,625.00" + E + "due=2,625.00" + E + "action=save" + E;
    };

    // Each run inserts another document under a fresh key, so floor rows pile up across runs.
    // Their TRANS_TYPE 'Floor' keeps them out of the invoice counts checked at the end. The line
    // amount 125 x i / 10 is 12.5 x i, e.g. 37.50 for i = 3.
    auto bareRun = [&] {
        const QString key = NewRecordKey();
        c.startTransaction();
        c.execute("INSERT INTO ORDERS (UNIQUE_ID, OUNIQUE_ID, OTRANS_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS, VOID, ACTIVEDATE, "
                  "ORDERDATE, RECURDATE, ORDER_ID, COMMENT, TERMS, SUB_TOTAL, THETOTAL, FINALAMT, OUTSTANDING) "
                  "VALUES ('cust7', ?, ?, 'Floor', ?, ?, 'unsent', 0, DATE '2025-12-01', DATE '2025-11-28', DATE '2025-12-01', "
                  "'PO-77', 'Thank you', 'Net 30', 2625, 2625, 2625, 2625)",
                  {key, key, key, key});
        for (int i = 1; i <= 20; ++i)
            c.execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, PRODID, PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT) "
                      "VALUES (?, ?, 'AABBCC', ?, 'Line, as the page sends it', ?, 12.50, ?)",
                      {key, NewRecordKey(), QStringLiteral("Item %1").arg(i), i, QVariant::fromValue(kv::Money::fromInt(125).mulDiv(i, 10, kv::Money::Rounding::HalfAwayFromZero))});
        c.commit();
    };
    QString reply, lastKey;
    // The reply's first '|'-separated field is taken as the new invoice's key. Every run makes
    // another invoice, so lastKey ends as the last one's, and editRun saves that one over and
    // over.
    auto newRun = [&] {
        TBudget b;
        reply = b.CallByName(QStringLiteral("SaveOrder"), {name, form(QString()), "", "", ""});
        lastKey = reply.section(u'|', 0, 0);
    };
    auto editRun = [&] {
        TBudget b;
        reply = b.CallByName(QStringLiteral("SaveOrder"), {name, form(lastKey), "", "", ""});
    };

    // Only the timed work runs with pooled attachments, and c was connected before this. The floor
    // is timed both before and after the two methods, and the two medians are averaged below.
    Connection::setPooling(true);
    const double floorBefore = bench::medianMs(runs, bareRun);
    const double newMs = bench::medianMs(runs, newRun);
    const double editMs = bench::medianMs(runs, editRun);
    const double floorAfter = bench::medianMs(runs, bareRun);
    Connection::setPooling(false);
    const double floorMs = (floorBefore + floorAfter) / 2;

    // The work timed did what it should: the edited invoice has its 20 lines
    // and its balance, and every new invoice a number of its own.
    c.startTransaction();
    // Exactly one row is expected for the edited invoice: OUTSTANDING, STATUS, its item count and
    // the sum of its item amounts.
    const auto doc = c.rows("SELECT OUTSTANDING, STATUS, (SELECT COUNT(*) FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID), "
                            "(SELECT SUM(AMOUNT) FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID) FROM ORDERS O WHERE OUNIQUE_ID = ?",
                            {lastKey});
    const qint64 invoices = c.scalar("SELECT COUNT(*) FROM ORDERS WHERE TRANS_TYPE = 'Invoice'").toLongLong();
    // COUNT(DISTINCT) skips NULL and counts a repeated number once, so a missing or repeated
    // invoice number makes this smaller than invoices.
    const qint64 numbers = c.scalar("SELECT COUNT(DISTINCT INVOICE_ID) FROM ORDERS WHERE TRANS_TYPE = 'Invoice'").toLongLong();
    const qint64 documents = c.scalar("SELECT COUNT(*) FROM ORDERS").toLongLong();
    c.commit();
    if (doc.size() != 1 || doc[0][0].value<kv::Money>() != kv::Money::fromInt(2625) || doc[0][1].toString() != u"unsent" ||
        doc[0][2].toInt() != 20 || doc[0][3].value<kv::Money>() != kv::Money::fromInt(2625) || invoices != numbers) {
        // reply holds the answer of the last edit run.
        std::fprintf(stderr, "check failed: reply %s\n", qPrintable(reply));
        return 1;
    }
    std::printf("%lld ORDERS rows (%lld invoices, each numbered once); a document of 20 item lines\n", (long long)documents,
                (long long)invoices);
    std::printf("floor: bare inserts of the 21 rows in one transaction  median %8.3f ms (%.3f before, %.3f after)\n", floorMs,
                floorBefore, floorAfter);
    std::printf("SaveOrder, new invoice with 20 items             median %8.3f ms  %6.2f x the floor\n", newMs, newMs / floorMs);
    std::printf("SaveOrder, the same invoice saved again          median %8.3f ms  %6.2f x the floor\n", editMs, editMs / floorMs);
    return 0;
}

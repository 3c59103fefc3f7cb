// By-hand benchmark of CreatePDF: an invoice of 50 items with a logo, through
// the method table as a page calls it, against two floors measured in the
// same run: an empty A4 page written as a PDF file with cairo, and reading
// the document's rows (ORDERS, ADDRBOOK, GLOBALS, ITEMS) on an open
// connection. Attachments are pooled, as in the web host.
// Usage: invoice-pdf-bench [data root] (default: $BENCH_HOME, else a
// temporary folder; the data root becomes KESTROVA_HOME). The PDF stays in
// <root>/invoice-pdf/.../Bench/Invoices to be looked at.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "finance/InvoicePDF.h"
#include "Statement.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cairo-pdf.h>
#include <cstdio>
#include <vector>
#include "timing.h"

using namespace kv::db;

namespace {

using bench::elapsedMs;
using bench::median;

// The number of item rows fill inserts; floorRows expects kItems + 3 rows, one each from ORDERS,
// ADDRBOOK and GLOBALS plus the items.
constexpr int kItems = 50;
// The document key shared by the ORDERS row and every ITEMS row, and passed to CreatePDF and
// InvoicePDFPath so all of them address the same invoice.
const QString kKey = QStringLiteral("260101000000000777");

// Writes the company settings, one customer, one invoice and its items in a single transaction;
// main wipes the root first, so this always fills a freshly created data file.
void fill(const QString &path) {
    Connection c;
    SetParams(c, path);
    c.connect();
    c.startTransaction();
    // No WHERE clause: every GLOBALS row gets these values, and floorRows reads only the first.
    c.execute(QStringLiteral(
        "UPDATE GLOBALS SET COMPANY = 'Kestrel Trading Ltd', ADDRESS1 = '12 Harbour Road', ADDRESS2 = 'Port Ellen', "
        "PHONE = '+44 1496 300100', FAX = '+44 1496 300101', EMAIL = 'accounts@kestrel.example', WEBSITE = 'kestrel.example', "
        "INVHEAD = 'TAX INVOICE', TAXNUMBER = 'VAT GB 123 4567 89', TAXNAME1 = 'VAT 20%', TAXNAME2 = '', TAXNAME3 = '', "
        "EMAILEMAIL = 'accounts@kestrel.example'"));
    // The names and addresses go in as parameters, which gives the document non-ASCII text and
    // address lines separated by CRLF.
    c.execute(QStringLiteral("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, EMAIL, ADDRINV, ADDRDEL) VALUES "
                             "('C1', 'Mr', ?, ?, 'jurgen@example.test', ?, ?)"),
              {QStringLiteral("Jürgen"), QStringLiteral("Ødegård"),
               QStringLiteral("Jürgen Ødegård\r\nStorgata 5\r\n0155 Oslo"),
               QStringLiteral("Lager 3\r\nHavnegata 1\r\n9008 Tromsø")});
    // The header amounts agree with each other: 3825 − 25 + 760 + 12.5 = 4572.5, and 4572.5 − 1000
    // paid leaves 3572.5.
    c.execute(
        QStringLiteral(
            "INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, ACTIVEDATE, ORDER_ID, ORDERDATE, "
            "SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT, COMMENT, TERMS) VALUES "
            "(?, 'C1', 'Invoice', 'INV00042', 'o1', TIMESTAMP '2026-12-01 10:00:00', 'PO-2231', "
            "TIMESTAMP '2026-11-28 00:00:00', 3825, 25, 760, 12.5, 4572.5, 1000, 3572.5, ?, ?)"),
        {kKey, QStringLiteral("Thank you for your order. Goods remain ours until paid in full."),
         QStringLiteral("Payment within 30 days.\r\nBank: 12-34-56 87654321")});
    // One prepared insert is reused for every item instead of being prepared once per row.
    Statement st(c);
    st.prepare(
        QStringLiteral("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, SORTORDER, PRODNAME, PRODDESC, QUANTITY, UNITPRICE, "
                       "AMOUNT) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Quantities cycle 1, 2, 3 by i % 3, and the amount is 25.5 × quantity; for example, i = 4
    // gives quantity 2 and amount 51. SORTORDER i is the order floorRows reads them back in.
    for (int i = 0; i < kItems; ++i)
        st.execute({kKey, QStringLiteral("it%1").arg(i), i, QStringLiteral("Item %1 – Größe M").arg(i + 1),
                    QStringLiteral("Description of item %1").arg(i + 1), (i % 3) + 1, 25.5, 25.5 * ((i % 3) + 1)});
    c.commit();
}

// The rows CreatePDF reads, as one open connection reads them.
int floorRows(Connection &c) {
    // Sums the row counts of the four reads; on the filled file this is 1 + 1 + 1 + 50 = 53.
    int n = c.rows(QStringLiteral("SELECT * FROM ORDERS WHERE OUNIQUE_ID = ?"), {kKey}).size();
    n += c.rows(QStringLiteral("SELECT * FROM ADDRBOOK WHERE UNIQUE_ID = 'C1'")).size();
    n += c.rows(QStringLiteral("SELECT FIRST 1 * FROM GLOBALS")).size();
    n += c.rows(QStringLiteral("SELECT * FROM ITEMS WHERE OUNIQUE_ID = ? ORDER BY SORTORDER"), {kKey}).size();
    return n;
}

// An empty A4 page as a PDF file.
void floorPage(const QString &file) {
    // 595.28 × 841.89 points is A4 in PDF units; the file is complete only once the surface is
    // destroyed, so that call belongs inside the timing.
    cairo_surface_t *s = cairo_pdf_surface_create(QFile::encodeName(file).constData(), 595.28, 841.89);
    cairo_t *cr = cairo_create(s);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

} // namespace

int main(int argc, char **argv) {
    // Removed when main returns; it is used as the root only when neither an argument nor
    // BENCH_HOME gives one.
    QTemporaryDir tmp;
    QString home = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("BENCH_HOME");
    if (home.isEmpty()) home = tmp.path();
    home += QStringLiteral("/invoice-pdf");
    // Every start begins from an empty root, so anything left in a kept BENCH_HOME's invoice-pdf
    // folder is deleted.
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    // Set before any of the paths below are computed, so that the global database, the template
    // and the Bench data file all land under this root.
    qputenv("KESTROVA_HOME", QFile::encodeName(home));
    QCoreApplication app(argc, argv);
    Connection::setPooling(true); // as the web host runs

    // The global database and the template folder must exist before the Bench data file is created
    // from the template.
    QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
    ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB"));
    ensureTemplateFolder(GetAppPath(QStringLiteral("Data")));
    QDir().mkpath(GetAddrBooksPath());
    createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), GetAddrBooksPath() + QStringLiteral("Bench"));
    fill(GetAddrBooksPath() + QStringLiteral("Bench/DATA.FDB"));
    const QString logoFolder = GetAddrBooksPath() + QStringLiteral("Bench/Logo/final");
    QDir().mkpath(logoFolder);
    // A 240×240 blue square with a yellow 120×120 centre (pixels 60 to 179), saved where the data
    // file keeps its final logo.
    QImage logo(240, 240, QImage::Format_RGB32);
    logo.fill(QColor(30, 90, 160));
    for (int y = 60; y < 180; ++y)
        for (int x = 60; x < 180; ++x) logo.setPixel(x, y, qRgb(250, 200, 40));
    logo.save(logoFolder + QStringLiteral("/logo.png"));

    // Each call makes a fresh TBudget and goes through the method table by name, as a page does,
    // so the frame is part of the time measured.
    auto create = [] {
        TBudget b;
        return b.CallByName(QStringLiteral("CreatePDF"),
                            {"Bench", kKey, QStringLiteral("trans_type=Invoice") + QChar(0xFF), QString()});
    };
    // An untimed first call that also serves as the reference: the reply must begin with the email
    // stored by fill followed by '|', and the PDF must be at least 1000 bytes.
    const QString draft = create();
    const QString pdf = InvoicePDFPath(QStringLiteral("Bench"), kKey, QStringLiteral("INV00042"));
    if (!draft.startsWith(QStringLiteral("accounts@kestrel.example|")) || QFileInfo(pdf).size() < 1000) {
        std::printf("FAILED: %s\n", qPrintable(draft));
        return 1;
    }
    Connection c;
    SetParams(c, GetAddrBooksPath() + QStringLiteral("Bench/DATA.FDB"));
    c.connect();
    const QString empty = home + QStringLiteral("/empty.pdf");
    // Untimed first passes of both floors, so that no first-time setup falls inside the measured
    // runs.
    floorRows(c);
    floorPage(empty);

    std::vector<double> rowsMs, pageMs, ourMs;
    constexpr int kRuns = 21;
    // The three pieces of work are timed in turns within each run, so drift during the benchmark
    // affects every median alike.
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        if (floorRows(c) != kItems + 3) {
            std::printf("FAILED: the rows\n");
            return 1;
        }
        rowsMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        floorPage(empty);
        pageMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // Every timed call must return the reference draft; any other reply ends the benchmark
        // with status 1.
        if (create() != draft) {
            std::printf("FAILED: another draft\n");
            return 1;
        }
        ourMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("CreatePDF of an invoice of %d items with a logo (%lld bytes, %s):\n", kItems,
                (long long)QFileInfo(pdf).size(), qPrintable(pdf));
    std::printf("  CreatePDF: median %.2f ms\n", median(ourMs));
    std::printf("  floor 1 (an empty A4 page PDF with cairo): median %.2f ms: CreatePDF is %.1fx\n", median(pageMs),
                median(ourMs) / median(pageMs));
    std::printf("  floor 2 (reading the document's rows): median %.2f ms: CreatePDF is %.1fx (%d runs)\n",
                median(rowsMs), median(ourMs) / median(rowsMs), kRuns);
    return 0;
}

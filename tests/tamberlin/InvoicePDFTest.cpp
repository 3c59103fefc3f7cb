// The invoice PDF through CreatePDF on a small data file: the mail draft, the
// PDF's text read back (pdftotext) and its picture (pdftoppm), the heading and
// totals rules, page breaks of a long invoice, the logo, and a document number
// that would leave the Invoices folder.
#include "finance/InvoicePDF.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <thread>

using kv::test::WebRoot;

namespace {

// Ends each name=value pair in the posted variables given to CreatePDF; create, the thread test
// and the logo test all append it after every pair.
const QChar E(0xFF);

// Runs a poppler tool; its standard output.
QByteArray run(const QString &program, const QStringList &args) {
    // Waits up to a minute. A timeout or a nonzero exit only marks the test failed, so the caller
    // still gets whatever output was read and keeps checking it.
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    // The tool's standard error is put in the failure message, because the exit code alone does
    // not say what went wrong.
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// -layout keeps each table row's columns on one text line, and "-" sends the text to standard
// output. The ordering checks use positions in this text, which follows the page from top to
// bottom.
QString pdfText(const QString &pdf) {
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
}

// Reads the "Pages:" line of pdfinfo; mid(6) skips those six characters, so "Pages:     3" gives
// 3. With no such line the result is 0, and every page-count check then fails.
int pdfPages(const QString &pdf) {
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
    for (const QString &line : info.split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return 0;
}

class InvoicePDF : public ::testing::Test {
protected:
    // Each test gets a data file named Shop with its company globals and one contact, C1. INVHEAD
    // is empty and only the first tax name is set. The contact's address fields hold
    // CRLF-separated lines with non-ASCII letters, so the PDF's Unicode text and line splitting
    // are both tried.
    void SetUp() override {
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        db->execute(
            "UPDATE GLOBALS SET COMPANY = 'Acme', ADDRESS1 = '1 Main St', PHONE = '555-0100', EMAIL = 'shop@acme.test', "
            "INVHEAD = '', TAXNUMBER = 'VAT 123', TAXNAME1 = 'Sales tax', TAXNAME2 = '', TAXNAME3 = NULL, "
            "EMAILEMAIL = 'billing@acme.test'");
        db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, EMAIL, ADDRINV, ADDRDEL) VALUES "
                    "('C1', 'Ms', ?, ?, 'zoe@example.test', ?, ?)",
                    {QStringLiteral("Zoë"), QStringLiteral("Łukasiewicz"), QStringLiteral("Zoë Łukasiewicz\r\nUlica 5"),
                     QStringLiteral("Back door\r\nKraków")});
    }

    // A document with its items (name, quantity, unit price, amount).
    void addDocument(const QString &key, const QString &type, const QString &number, const char *amounts,
                     const QList<QStringList> &items = {}) {
        // The seven amounts are spliced in as raw SQL literals in column order, SUB_TOTAL through
        // FINALAMT, so callers pass exactly seven comma-separated numbers. Every document gets the
        // same dates, PO number and comment, empty terms, and OTRANS_ID "o" plus its key.
        db->execute(
            QStringLiteral("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, ACTIVEDATE, "
                           "ORDER_ID, ORDERDATE, SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT, "
                           "COMMENT, TERMS) VALUES (?, 'C1', ?, ?, ?, TIMESTAMP '2024-03-05 10:30:00', 'PO-9', "
                           "TIMESTAMP '2024-03-01 00:00:00', %1, 'Thank you', '')")
                .arg(QLatin1String(amounts)),
            {key, type, number, QStringLiteral("o") + key});
        // n is both the item ID suffix and its SORTORDER, so items keep the order given. The comma
        // operator bumps it after each insert: the first item gets i0 and sort order 0.
        int n = 0;
        for (const QStringList &i : items)
            db->execute(
                "INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, SORTORDER, PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT) "
                "VALUES (?, ?, ?, ?, 'desc', ?, ?, ?)",
                {key, QStringLiteral("i%1").arg(n), n, i[0], i[1], i[2], i[3]}),
                ++n;
    }

    // Calls CreatePDF by name with the data-file name, the document key and two posted pairs, and
    // returns the mail draft text it builds.
    QString create(const QString &key, const QString &transType) {
        TBudget b;
        return b.CallByName(QStringLiteral("CreatePDF"),
                            {"Shop", key, "trans_type=" + transType + E, QStringLiteral("ounique_id=") + key + E});
    }
    QString invoicesFolder() const { return GetAddrBooksPath() + QStringLiteral("Shop/Invoices"); }
    // Hidden files are listed too, so a dot-named temporary file left behind would show up and
    // fail the exact-list checks.
    QStringList invoiceFiles() const { return QDir(invoicesFolder()).entryList(QDir::Files | QDir::Hidden); }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(InvoicePDF, AnInvoiceReadsBackWithItsTextsAndTotals) {
    // SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT
    addDocument("D1", "Invoice", "INV00012", "200, 10, 29.45, 5, 224.45, 50, 174.45",
                {{QStringLiteral("Widget"), "2", "75", "150"}, {QStringLiteral("Café service"), "0.5", "100", "50"}});
    const QString draft = create("D1", "Invoice");
    const QString path = InvoicePDFPath("Shop", "D1", "INV00012");
    // The draft has eight '|' fields: sender, recipient, subject, salutation, message, signature
    // placeholder, document number, and a link under /invoices/ that ends in the PDF's file name.
    EXPECT_EQ(draft, QStringLiteral("billing@acme.test|zoe@example.test|Invoice INV00012 from Acme|Ms Zoë Łukasiewicz|"
                                    "This is the message|[Enter your name here]|INV00012|/invoices/") +
                         QFileInfo(path).fileName());
    ASSERT_TRUE(QFileInfo(path).isFile());
    // The list must be exactly the one PDF. A part file written next to it and not renamed or
    // removed would make it longer.
    EXPECT_EQ(invoiceFiles(), QStringList{QFileInfo(path).fileName()}); // no temporary file left beside it

    const QString text = pdfText(path);
    // Every label and value must appear in the extracted text. Amounts show two decimals, so a
    // shipping value of 5 must read "5.00".
    for (const char *want : {"INVOICE",         "Invoice #",    "INV00012",   "Zoë Łukasiewicz", "Kraków", "Acme",
                             "Phone: 555-0100", "VAT 123",      "5 Mar 2024", "1 Mar 2024",      "PO-9",   "Item List",
                             "Widget",          "Café service", "0.5",        "Subtotal",        "200.00", "Discount",
                             "10.00",           "Sales tax",    "29.45",      "Shipping",        "5.00",   "Total",
                             "224.45",          "Paid",         "50.00",      "Balance due",     "174.45", "COMMENTS",
                             "Thank you"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
    // TERMS is empty here, so its heading must be left out.
    EXPECT_FALSE(text.contains(QStringLiteral("TERMS")));
    // Widget has sort order 0 and the second item has 1, so the layout text must list Widget
    // first.
    EXPECT_LT(text.indexOf(QStringLiteral("Widget")), text.indexOf(QStringLiteral("Café service")));
    EXPECT_EQ(pdfPages(path), 1);

    // The page is drawn: a fair share of its pixels are not white.
    const QString png = web.root.file(QStringLiteral("page"));
    // Renders the page at 40 dpi. -singlefile makes pdftoppm write the given name plus ".png" with
    // no page suffix, which is why the next step adds the extension.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-singlefile"), path, png});
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // Counts pixels with a gray level below 200. At least 500 such pixels are required, so a blank
    // or near-empty page fails.
    qint64 inked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) inked += qGray(page.pixel(x, y)) < 200;
    EXPECT_GT(inked, 500) << "of " << page.width() * page.height();

    // A second call for the same document replaces the file.
    EXPECT_EQ(create("D1", "Invoice"), draft);
    // Running it again overwrites the same file name rather than adding a second file.
    EXPECT_EQ(invoiceFiles().size(), 1);
}

TEST_F(InvoicePDF, HeadingsAndTotalsFollowTheDocument) {
    // A non-empty INVHEAD should replace the invoice heading, and an empty first tax name should
    // drop the tax row even though TAX1 is zero anyway.
    db->execute("UPDATE GLOBALS SET INVHEAD = 'Tax Invoice', TAXNAME1 = ''");
    // Both documents have no items, and every amount except subtotal, total and final amount is
    // zero.
    addDocument("E1", "Estimate", "EST00002", "100, 0, 0, 0, 100, 0, 100");
    addDocument("I1", "Invoice", "INV00003", "100, 0, 0, 0, 100, 0, 100");
    const struct {
        const char *key, *type, *number, *heading, *absent;
    } cases[] = {{"E1", "Estimate", "EST00002", "ESTIMATE", "Tax Invoice"},
                 {"I1", "Invoice", "INV00003", "Tax Invoice", "ESTIMATE"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QStringList draft = create(c.key, c.type).split(u'|');
        // A draft with other than eight fields would make the indexed checks below misleading, so
        // the case stops here.
        ASSERT_EQ(draft.size(), 8);
        EXPECT_EQ(draft[2], QStringLiteral("%1 %2 from Acme").arg(c.type, c.number));
        const QString text = pdfText(InvoicePDFPath("Shop", c.key, c.number));
        EXPECT_TRUE(text.contains(c.heading));
        EXPECT_FALSE(text.contains(c.absent));
        // No items: the item header stays; only Subtotal and Total.
        EXPECT_TRUE(text.contains("Item List") && text.contains("Subtotal") && text.contains("Total"));
        // Zero discount, shipping and paid amounts and the empty tax name must each leave out
        // their whole row, balance due included.
        for (const char *none : {"Discount", "Shipping", "Paid", "Balance due", "Sales tax"})
            EXPECT_FALSE(text.contains(none)) << none;
    }
    // Without a posted type the document's own is shown.
    TBudget b;
    // With empty posted pairs the subject takes the type stored in the document's TRANS_TYPE.
    EXPECT_TRUE(b.CallByName("CreatePDF", {"Shop", "E1", "", ""}).contains("|Estimate EST00002 from Acme|"));
}

TEST_F(InvoicePDF, ALongInvoiceContinuesOnMorePages) {
    QList<QStringList> items;
    // Fifty items are more than one page can hold, so the item table has to break and repeat its
    // header.
    for (int i = 1; i <= 50; ++i)
        items.append({QStringLiteral("Part %1 Ünïcode").arg(i, 2, 10, QChar(u'0')), "1", "2", "2"});
    addDocument("L1", "Invoice", "INV00050", "100, 0, 0, 0, 100, 0, 100", items);
    QStringList terms;
    for (int i = 1; i <= 90; ++i) terms << QStringLiteral("Term line %1").arg(i);
    // Ninety CRLF-separated lines of terms are more than fits on what is left of the last item
    // page.
    db->execute("UPDATE ORDERS SET TERMS = ? WHERE OUNIQUE_ID = 'L1'", {terms.join(QStringLiteral("\r\n"))});
    create("L1", "Invoice");
    const QString path = InvoicePDFPath("Shop", "L1", "INV00050");
    const QString text = pdfText(path);
    for (int i = 1; i <= 50; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("Part %1 Ünïcode").arg(i, 2, 10, QChar(u'0')))) << i;
    EXPECT_GE(text.count(QStringLiteral("Item List")), 2); // the header again on the next page
    EXPECT_TRUE(text.contains("Total"));
    // Terms longer than what is left of a page run on to the next one.
    for (int i = 1; i <= 90; ++i) EXPECT_TRUE(text.contains(QStringLiteral("Term line %1\n").arg(i))) << i;
    EXPECT_GE(pdfPages(path), 3);
}

// Four threads each make three CreatePDF calls for the same document at the same time. No call may
// throw, and only the finished PDF may remain.
TEST_F(InvoicePDF, CallsAtOnceForOneDocumentLeaveOneWholeFile) {
    QList<QStringList> items;
    for (int i = 1; i <= 30; ++i) items.append({QStringLiteral("Line %1").arg(i), "1", "1", "1"});
    addDocument("D1", "Invoice", "INV00009", "30, 0, 0, 0, 30, 0, 30", items);
    std::vector<std::thread> threads;
    // Atomic because several threads may increment it at once.
    std::atomic<int> failed{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) try {
                    TBudget b;
                    b.CallByName("CreatePDF", {"Shop", "D1", "trans_type=Invoice" + QString(E), ""});
                } catch (const std::exception &) {
                    ++failed;
                }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failed, 0);
    // The file name is the document number, a hyphen and the document key.
    EXPECT_EQ(invoiceFiles(), QStringList{QStringLiteral("INV00009-D1.pdf")}); // no part file left
    EXPECT_TRUE(pdfText(InvoicePDFPath("Shop", "D1", "INV00009")).contains("Line 30"));
}

TEST_F(InvoicePDF, TheLogoIsDrawnAndAnUnreadableOneFailsTheCall) {
    addDocument("D1", "Invoice", "INV00001", "10, 0, 0, 0, 10, 0, 10");
    // The logo is read from Logo/final under the data file's folder.
    const QString logoFolder = GetAddrBooksPath() + QStringLiteral("Shop/Logo/final");
    QDir().mkpath(logoFolder);
    // A plain 60 by 90 red image, enough for pdfimages to list it.
    QImage logo(60, 90, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(logoFolder + QStringLiteral("/logo.png")));
    create("D1", "Invoice");
    const QString path = InvoicePDFPath("Shop", "D1", "INV00001");
    const QString images = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}));
    // pdfimages -list prints two header lines and then one line per image, so three non-empty
    // lines means exactly one embedded image.
    EXPECT_EQ(images.split(u'\n', Qt::SkipEmptyParts).size(), 3) << images.toStdString(); // two header lines, one image

    // Removes the good logo and the earlier PDF, so the folder holds only the unreadable file and
    // any PDF found afterwards would come from the failing call.
    QFile::remove(path);
    QFile::remove(logoFolder + QStringLiteral("/logo.png"));
    QFile bad(logoFolder + QStringLiteral("/broken.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    TBudget b;
    EXPECT_THROW(b.CallByName("CreatePDF", {"Shop", "D1", "trans_type=Invoice" + QString(E), ""}), std::exception);
    // The failed call must leave nothing in the Invoices folder, including no partial file.
    EXPECT_TRUE(invoiceFiles().isEmpty());
}

TEST_F(InvoicePDF, ADocumentNumberNeverLeavesTheInvoicesFolder) {
    // Document numbers with ".." and '/' are used as the base of the file name and must not climb
    // out of the Invoices folder.
    addDocument("D1", "Invoice", "../../DATA", "10, 0, 0, 0, 10, 0, 10");
    addDocument("D2", "Invoice", "..", "10, 0, 0, 0, 10, 0, 10");
    const auto before = web.snapshot();
    // section(u'|', 7) takes the eighth field to the end of the draft, which is the link.
    const QString link1 = create("D1", "Invoice").section(u'|', 7);
    const QString link2 = create("D2", "Invoice").section(u'|', 7);
    // After cleaning, the two numbers must still give different links, or the second PDF would
    // overwrite the first.
    EXPECT_NE(link1, link2);
    for (const QString &link : {link1, link2}) {
        // The name is what follows "/invoices/". It must hold no '/', no ".." and no leading dot.
        const QString name = link.mid(QStringLiteral("/invoices/").size());
        EXPECT_TRUE(link.startsWith(QStringLiteral("/invoices/"))) << link.toStdString();
        EXPECT_FALSE(name.contains(u'/') || name.contains(QStringLiteral("..")) || name.startsWith(u'.'))
            << name.toStdString();
        // ExistingInvoicePDF must find the file from that cleaned name alone.
        EXPECT_FALSE(ExistingInvoicePDF("Shop", name).isEmpty()) << name.toStdString();
    }
    // Only the two new files in the Invoices folder; no other file made.
    auto after = web.snapshot();
    QStringList added;
    // Keeps only snapshot keys that are new and are files, so new folders are not counted.
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) && QFileInfo(it.key()).isFile()) added << it.key();
    // Exactly two new files, so no stray or escaped file was written.
    ASSERT_EQ(added.size(), 2) << added.join(u' ').toStdString();
    for (const QString &f : added) EXPECT_TRUE(f.startsWith(invoicesFolder() + u'/')) << f.toStdString();
}

TEST_F(InvoicePDF, AMissingDocumentOrDataFileFailsTheCall) {
    TBudget b;
    // An unknown document key throws, and so does a data-file name that starts with "../".
    EXPECT_THROW(b.CallByName("CreatePDF", {"Shop", "nothing", "", ""}), std::exception);
    EXPECT_THROW(b.CallByName("CreatePDF", {"../Shop", "D1", "", ""}), std::exception);
    // Passes when the folder was never created, or when it exists but is empty.
    EXPECT_FALSE(QDir(invoicesFolder()).exists() && !invoiceFiles().isEmpty());
}

} // namespace

// The printable invoice through GetPrintTrans on a small data file: an
// invoice with discount, tax, shipping and a payment, an estimate with an
// empty status, and a key without rows, each against a golden text; stored
// texts never break the HTML or the 17 "|" fields.
#include "Clock.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QFile>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::goldenText;

// This character follows each name=value pair in the request text that print builds, the last pair
// included, so GetPrintTrans receives "ounique_id=<key>" and "view=print" as two closed pairs.
const QChar E(0xFF);

// Fills the Shop data file with company details, one contact, orders under keys D1 and D2 and a
// row with an empty key. Several stored texts hold "<", ">", "|" or CRLF, so the page has to
// escape them.
void fillInvoices(kv::db::Connection &c) {
    c.execute("UPDATE GLOBALS SET COMPANY = 'Acme & Sons', ADDRESS1 = '1 Main St', ADDRESS2 = 'Suite <2>', CITY = 'Springfield', "
              "STATE = 'IL', ZIP = '62701', INVHEAD = 'Tax Invoice', TAXNUMBER = 'VAT|123', TAXNAME1 = 'Sales tax', TAXRATE1 = 15.5");
    // The delivery address holds a bar and a CRLF; the test expects the bar as &#124; and the
    // break as <br> in the printed page.
    c.execute("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME, ADDRINV, ADDRDEL) VALUES ('K1', 'Jane', ?, ?)",
              {QStringLiteral("Jane <Doe>\r\n2 Elm St"), QStringLiteral("Back door | gate\r\nElm St")});
    // The invoice's payment comes first in the table; the printable view shows the invoice.
    c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, STATUS, OTRANS_ID, FINALAMT) "
              "VALUES ('D1', 'K1', 'Payment', 'PAY00001', 'paid', 'o0', -50)");
    // The invoice shares key D1 with the payment row above. Its figures agree: 200 less 10
    // discount is 190, 15.5% of 190 is 29.45 tax, plus 5 shipping gives 224.45, and less 50 paid
    // leaves 174.45.
    c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, STATUS, OTRANS_ID, ACTIVEDATE, ORDERDATE, "
              "ORDER_ID, SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT, COMMENT, TERMS) "
              "VALUES ('D1', 'K1', 'Invoice', 'INV00007', 'partial', 'o1', TIMESTAMP '2024-03-05 10:30:00', "
              "TIMESTAMP '2024-03-01 00:00:00', 'PO-9', 200, 10, 29.45, 5, 224.45, 50, 174.45, ?, ?)",
              {QStringLiteral("Thanks!\r\n<i>Come again</i>"), QStringLiteral("30 days | net")});
    // Items are inserted against their SORTORDER (2 before 1), so the Widget-before-Service check
    // cannot pass on insertion order alone.
    c.execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, SORTORDER, PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT) "
              "VALUES ('D1', 'i2', 2, 'Service', '', 0.5, 100, 50)");
    c.execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, SORTORDER, PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT) "
              "VALUES ('D1', 'i1', 1, 'Widget <XL>', 'Blue|green', 2, 75, 150)");
    // A row whose key was never set is no document of the empty key.
    c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, FINALAMT) VALUES ('', 'K1', 'Invoice', 'STRAY', 9)");
    // An estimate with an empty STATUS and no discount, shipping or payment; its tax is 15.5% of
    // 100, which is 15.5.
    c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, STATUS, OTRANS_ID, ACTIVEDATE, "
              "SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT) "
              "VALUES ('D2', 'K1', 'Estimate', 'EST00002', '', 'o2', TIMESTAMP '2024-12-24 00:00:00', 100, 0, 15.5, 0, 115.5, 0, 115.5)");
}

} // namespace

class PrintableInvoice : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixing the clock keeps any text the page derives from the current time the same on every
        // run, so the golden texts stay stable.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        fillInvoices(*web.dataFile(QStringLiteral("Shop")));
    }
    void TearDown() override { kv::Clock::reset(); }

    // Calls GetPrintTrans by name with the data file name, an empty second argument and the
    // request text for one order key.
    QString print(const QString &key) {
        TBudget b;
        return b.CallByName(QStringLiteral("GetPrintTrans"), {"Shop", "", "ounique_id=" + key + E + "view=print" + E});
    }

    WebRoot web;
};

TEST_F(PrintableInvoice, DocumentsMatchTheGoldenTexts) {
    const struct {
        const char *key, *golden;
    } cases[] = {{"D1", "invoice-print-discount.txt"}, {"D2", "invoice-print-empty-status.txt"}, {"none", "invoice-print-missing.txt"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString page = print(QLatin1String(c.key));
        EXPECT_EQ(page, goldenText(c.golden, page));
        // Seventeen parts means exactly sixteen bars, so any "|" left unescaped in a stored text
        // would add a part and fail here.
        EXPECT_EQ(page.split(u'|').size(), 17);
        EXPECT_FALSE(page.contains("<XL>") || page.contains("<Doe>") || page.contains("<2>") || page.contains("<i>"));
    }
    // An empty key prints the same page as a key with no rows, so the row whose OUNIQUE_ID is
    // empty never shows up.
    EXPECT_EQ(print(""), print("none"));
    const QStringList d1 = print("D1").split(u'|');
    EXPECT_EQ(d1[6], "INV00007");              // the invoice, not its payment
    EXPECT_EQ(d1[7], "Back door &#124; gate<br>Elm St");
    EXPECT_EQ(d1[8], "March 5, 2024");
    EXPECT_TRUE(d1[10].contains("<tr><td>Discount</td>") && d1[10].contains("Shipping") && d1[10].contains("Total due:"));
    EXPECT_LT(d1[9].indexOf("Widget"), d1[9].indexOf("Service"));
    const QStringList d2 = print("D2").split(u'|');
    // Fields 13 and 14 carry the markers an estimate with an empty status gets.
    EXPECT_EQ(d2.mid(13, 2), (QStringList{"MYDRAFT", "red"}));
    EXPECT_FALSE(d2[10].contains("Discount") || d2[10].contains("Shipping") || d2[10].contains("Paid"));
    EXPECT_TRUE(d2[10].contains("Sales tax (15.5%)"));
}

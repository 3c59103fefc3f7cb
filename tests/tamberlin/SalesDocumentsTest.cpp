// The document editor through the method table on a small data file: the
// numbering of new documents per series, what a save stores (row, items,
// balance, customer status), refused saves that leave every table and
// counter as it was, eight invoices saved at once, and the editor's fields.
#include "Clock.h"
#include "PageTestText.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QMap>
#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <thread>

using kv::pagetest::goldenText;
using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// Ends every name=value entry of a posted string; form and qry put one after the last entry too,
// since some readers find nothing in an entry left without its final separator.
const QChar E(0xFF);
// Marker for a change map: a pair given this value is left out of the posted form rather than
// posted with it.
const QString kAbsent = QStringLiteral("<absent>");

// The posted editor form: a complete invoice for customer C1, with the
// given pairs replaced (kAbsent leaves a pair out).
QString form(const QMap<QString, QString> &changes = {}) {
    // Kept as an ordered list so the form posts its pairs in this order. docdata holds item lines
    // of five fields each (name, description, unit price, quantity, amount): 2.50 x 4 = 10.00 and
    // 45 x 2 = 90.00 give the subtotal 100.00. thetotal carries a thousands separator and terms a
    // comma and CRLF, so the stored rows show both handled.
    const QList<QPair<QString, QString>> base{
        {"unique_id", "C1"},
        {"ounique_id", ""},
        {"thedoctype", "Invoice"},
        {"docnum", "INV00001"},
        {"docdata", "Widget|Blue widget|2.50|4|10.00|Fitting|Two hours, on site|45|2|90.00"},
        {"docdate", "03/14/2024"},
        {"orderdate", "03/10/2024"},
        {"recdate", "03/15/2024"},
        {"order_id", "PO-1"},
        {"recurhowoften", "weekly"},
        {"recurhowmany", "2"},
        {"terms", "Net 30,\r\nthank you"},
        {"comments", "Hello <there>"},
        {"discount", "0"},
        {"shipping", "5.00"},
        {"paid", "0"},
        {"subtotal", "100.00"},
        {"tax1", "20.00"},
        {"thetotal", "1,125.00"},
        {"due", "125.00"},
        {"action", "save"},
    };
    // changes.value falls back to the base value, so a change map only needs the pairs it alters.
    QString s;
    for (const auto &[name, value] : base) {
        const QString v = changes.value(name, value);
        if (v != kAbsent) s += name + u'=' + v + E;
    }
    // Names in the change map that the base form lacks are appended after the base pairs, each
    // ended by the separator as well.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (std::none_of(base.begin(), base.end(), [&](const auto &p) { return p.first == it.key(); }))
            s += it.key() + u'=' + it.value() + E;
    return s;
}

// Turns a query such as "action=new&trans_type=Invoice" into separator-ended entries;
// SkipEmptyParts drops empty pieces, so "a=1&&b=2" yields two entries.
QString qry(const QString &entries) {
    QString s;
    for (const QString &e : entries.split(u'&', Qt::SkipEmptyParts)) s += e + E;
    return s;
}

} // namespace

// Each test gets a fresh data file named Shop with one customer and set counters, so counters
// drawn by one test never reach another.
class SalesDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed clock makes today 03/20/2024, the date the editor fills into a new document's
        // date fields.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(9, 30)));
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        // The customer starts as a lead; saving an invoice for it turns the status into customer.
        // The name, company and CRLF address hold '<', '&' and '|' so the editor's fields show how
        // these are written out.
        db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, ADDRINV, ADDRDEL, STATUS) "
                    "VALUES ('C1', 'Mr', 'Jo', 'Bloggs <&>', 'Bloggs | Sons', ?, 'Yard 2', 'lead')",
                    {QStringLiteral("1 High St\r\nLeeds")});
        // NEXTINV 7 makes the first invoice INV00007: the prefix's trailing space does not appear
        // and the number is padded to five digits. NEXTEST 123456 gives EST123456. The recurring
        // series has neither prefix nor counter, and TAXNAME1 is the tax name the editor shows.
        db->execute("UPDATE GLOBALS SET INVPREFIX = 'INV ', NEXTINV = 7, ESTPREFIX = 'EST', NEXTEST = 123456, "
                    "RECURPREFIX = NULL, NEXTRECUR = NULL, TAXNAME1 = 'VAT', TAXRATE1 = 17.5, TAXINCLEXCL = 'Excl', "
                    "COMPANY = 'Acme & Co'");
    }
    // Puts the real clock back so the fixed date does not outlive this test.
    void TearDown() override { kv::Clock::reset(); }

    // Saves the posted editor form through SaveOrder on a new TBudget each time. The reply reads
    // key|customer|number, and a refused save throws EBudgetError.
    QString save(const QString &posted, const QString &query = {}) {
        TBudget b;
        return b.CallByName(QStringLiteral("SaveOrder"), {"Shop", posted, query, "", ""});
    }
    // Reads the editor's fields through GetOrder; the reply is 27 '|'-separated fields, with field
    // 16 holding the document number.
    QString get(const QString &query, const QString &key) {
        TBudget b;
        return b.CallByName(QStringLiteral("GetOrder"), {"Shop", "", query, key});
    }
    // Every stored column of the documents, ordered by OTRANS_ID. rowsOf joins each row's columns
    // with '|' and writes NULL as <null>.
    QStringList orders() {
        return rowsOf(*db, "SELECT UNIQUE_ID, OUNIQUE_ID, OTRANS_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS, VOID, "
                           "ACTIVEDATE, ORDERDATE, RECURDATE, RECURLASTCREATE, RECURNEXTCREATE, ORDER_ID, RECURHOWOFTEN, "
                           "RECURHOWMANY, NETDISC, SHIPPING, PAID, SUB_TOTAL, TAX1, THETOTAL, FINALAMT, OUTSTANDING, "
                           "COMMENT, TERMS FROM ORDERS ORDER BY OTRANS_ID");
    }
    // Items ordered by name, so Fitting comes before Widget. UNIQITEMID is compared only by its
    // length, since each item gets its own 18-character key.
    QStringList items(const QString &key) {
        return rowsOf(*db, "SELECT PRODNAME, PRODDESC, PRODID, UNITPRICE, QUANTITY, AMOUNT, CHAR_LENGTH(UNIQITEMID) "
                           "FROM ITEMS WHERE OUNIQUE_ID = ? ORDER BY PRODNAME",
                      {key});
    }
    // The single GLOBALS row with '|' turned into '/', for example "8/123456/<null>/1/1" in the
    // order NEXTINV, NEXTEST, NEXTRECUR, NEXTPAY, NEXTCRED.
    QString counters() {
        return rowsOf(*db, "SELECT NEXTINV, NEXTEST, NEXTRECUR, NEXTPAY, NEXTCRED FROM GLOBALS").join(u'&').replace(u'|', u'/');
    }
    // A snapshot of documents, items, counters and customer statuses; a refused save must leave it
    // exactly equal to the one taken before.
    QStringList everything() {
        return orders() + rowsOf(*db, "SELECT OUNIQUE_ID, PRODNAME, PRODDESC, UNITPRICE, QUANTITY, AMOUNT FROM ITEMS "
                                      "ORDER BY OUNIQUE_ID, PRODNAME") +
               QStringList{counters()} + rowsOf(*db, "SELECT UNIQUE_ID, STATUS FROM ADDRBOOK");
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

// The cases run in order on one data file, so each case's counters follow from the case before it:
// INV00007 moves NEXTINV from 7 to 8, the posted "whatever" is ignored and INV00008 is drawn, and
// "Estimate,Invoice" draws EST123456 and moves NEXTEST to 123457.
TEST_F(SalesDocuments, NewDocumentsDrawTheNextNumberOfTheirSeries) {
    struct Case {
        const char *type, *docnum;
        const char *reply3, *transId, *invoiceId; // invoiceId "key": an 18-character record key
        const char *countersAfter;                // NEXTINV/NEXTEST/NEXTRECUR/NEXTPAY/NEXTCRED
    } cases[] = {
        {"Invoice", "INV00001", "INV00007", "INV00007", "INV00007", "8/123456/<null>/1/1"},
        {"Invoice", "whatever", "INV00008", "INV00008", "INV00008", "9/123456/<null>/1/1"},
        {"Estimate,Invoice", "E", "EST123456", "EST123456", "<null>", "9/123457/<null>/1/1"},
        // A series without a counter starts at 1.
        {"Recurring", "R", "00001", "00001", "<null>", "9/123457/2/1/1"},
        // Without a posted number nothing is drawn.
        {"Invoice", "", "", "<null>", "key", "9/123457/2/1/1"},
        {"Estimate", "undefined", "", "<null>", "key", "9/123457/2/1/1"},
    };
    // The recurring series, having no counter and no prefix, comes out as 00001 and sets NEXTRECUR
    // to 2. An empty or "undefined" docnum draws nothing: TRANS_ID stays NULL and INVOICE_ID holds
    // an 18-character key.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.docnum);
        const QStringList reply = save(form({{"thedoctype", c.type}, {"docnum", c.docnum}})).split(u'|');
        ASSERT_EQ(reply.size(), 3);
        // The first field is the new document's 18-character record key, which the other checks
        // look rows up by.
        EXPECT_EQ(reply[0].size(), 18);
        EXPECT_EQ(reply[1], "C1");
        EXPECT_EQ(reply[2], c.reply3);
        const auto row = db->rows("SELECT TRANS_ID, INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ?", {reply[0]});
        ASSERT_EQ(row.size(), 1);
        // db->rows gives raw values, so NULL is mapped to <null> by hand here, as rowsOf does.
        EXPECT_EQ(row[0][0].isNull() ? "<null>" : row[0][0].toString(), c.transId);
        if (QLatin1String(c.invoiceId) == u"key") EXPECT_EQ(row[0][1].toString().size(), 18);
        else EXPECT_EQ(row[0][1].isNull() ? "<null>" : row[0][1].toString(), c.invoiceId);
        EXPECT_EQ(counters(), c.countersAfter);
    }
}

// A data file whose counters were never set (as the demo file) numbers each
// series from 1, with its prefix and padding, in the editor and in the save.
TEST_F(SalesDocuments, ASeriesWithoutACounterStartsAtOne) {
    // All five counters are NULL, while the prefixes this time have no trailing space.
    db->execute("UPDATE GLOBALS SET INVPREFIX = 'INV', ESTPREFIX = 'EST', RECURPREFIX = 'REC', NEXTINV = NULL, "
                "NEXTEST = NULL, NEXTRECUR = NULL, NEXTPAY = NULL, NEXTCRED = NULL");
    struct Case {
        const char *type, *shown, *drawn, *countersAfter;
    } cases[] = {
        {"Invoice", "INV00001", "INV00001", "2/<null>/<null>/<null>/<null>"},
        {"Invoice", "INV00002", "INV00002", "3/<null>/<null>/<null>/<null>"},
        {"Estimate", "EST00001", "EST00001", "3/2/<null>/<null>/<null>"},
        {"Recurring", "REC00001", "REC00001", "3/2/2/<null>/<null>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // The page posts the number the editor showed.
        const QString shown = get(qry(QStringLiteral("action=new&trans_type=%1").arg(QLatin1String(c.type))), "").split(u'|')[16];
        EXPECT_EQ(shown, c.shown);
        const QStringList reply = save(form({{"thedoctype", c.type}, {"docnum", shown}})).split(u'|');
        ASSERT_EQ(reply.size(), 3);
        EXPECT_EQ(reply[2], c.drawn);
        EXPECT_EQ(db->scalar("SELECT TRANS_ID FROM ORDERS WHERE OUNIQUE_ID = ?", {reply[0]}).toString(), c.drawn);
        EXPECT_EQ(counters(), c.countersAfter);
    }
    // Two invoices saved in a row got consecutive numbers from the counter that started NULL.
    EXPECT_EQ(rowsOf(*db, "SELECT INVOICE_ID FROM ORDERS WHERE TRANS_TYPE = 'Invoice' ORDER BY 1"),
              QStringList({"INV00001", "INV00002"}));
}

TEST_F(SalesDocuments, TheEditorShowsTheNextNumberWithoutDrawingIt) {
    // Showing a new invoice reads NEXTINV without moving it: the counters check below still finds
    // 7, and the first save then draws the very number shown.
    const QStringList fresh = get(qry("action=new&trans_type=Invoice"), "").split(u'|');
    ASSERT_EQ(fresh.size(), 27);
    EXPECT_EQ(fresh[16], "INV00007");
    // Fields 4, 20 and 24 hold today's date from the fixed clock; fields 6 to 12 are empty for a
    // new document.
    EXPECT_EQ(fresh[4], "03/20/2024");
    EXPECT_EQ(fresh[20], "03/20/2024");
    EXPECT_EQ(fresh[24], "03/20/2024");
    for (int i = 6; i <= 12; ++i) EXPECT_EQ(fresh[i], "") << i;
    // A trans_type with trailing text still shows the estimate series, and the key "undefined" is
    // treated as no document.
    EXPECT_EQ(get(qry("action=new&trans_type=Estimate  x"), "undefined").split(u'|')[16], "EST123456");
    // Payments have no document series, so no number is shown.
    EXPECT_EQ(get(qry("action=new&trans_type=Payment"), "").split(u'|')[16], "");
    EXPECT_EQ(counters(), "7/123456/<null>/1/1");
    // section(u'|', 2) takes the third reply field, the drawn number.
    EXPECT_EQ(save(form()).section(u'|', 2), "INV00007");
}

TEST_F(SalesDocuments, ASaveStoresTheFormsFieldsItsItemsAndTheBalance) {
    // section(u'|', 0, 0) takes the first reply field, the document key.
    const QString key = save(form()).section(u'|', 0, 0);
    const QStringList stored = orders();
    ASSERT_EQ(stored.size(), 1);
    const QString otrans = db->scalar("SELECT OTRANS_ID FROM ORDERS").toString();
    EXPECT_EQ(otrans.size(), 18);
    // The posted MM/DD/YYYY dates are stored as timestamps (docdate as ACTIVEDATE, recdate as
    // RECURDATE). "1,125.00" is stored as 1125, FINALAMT and OUTSTANDING come from due, the new
    // invoice is unsent, and comments keep their angle brackets.
    EXPECT_EQ(stored[0], QStringLiteral("C1|%1|%2|Invoice|INV00007|INV00007|unsent|0|2024-03-14 00:00:00|2024-03-10 00:00:00|"
                                        "2024-03-15 00:00:00|<null>|<null>|PO-1|weekly|2|0|5|0|100|20|1125|125|125|"
                                        "Hello <there>|Net 30,\r\nthank you")
                             .arg(key, otrans));
    // Unit price 2.50 is stored as 2.5, each amount as its line total, and every PRODID reads
    // AABBCC.
    EXPECT_EQ(items(key), QStringList({"Fitting|Two hours, on site|AABBCC|45|2|90|18", "Widget|Blue widget|AABBCC|2.5|4|10|18"}));
    EXPECT_EQ(db->scalar("SELECT STATUS FROM ADDRBOOK WHERE UNIQUE_ID = 'C1'").toString(), "customer");
}

// Each case empties ORDERS and makes the customer a lead again, so the row and status come from
// that case's save alone.
TEST_F(SalesDocuments, SavedVariantsOfTheForm) {
    struct Case {
        const char *name;
        QMap<QString, QString> changes;
        const char *row; // TRANS_TYPE|STATUS|VOID|OUTSTANDING|RECURDATE|RECURLASTCREATE|RECURNEXTCREATE|COMMENT|TERMS|FINALAMT
        const char *customerStatus;
    } cases[] = {
        {"estimate from two type words", {{"thedoctype", "Estimate,Invoice"}},
         "Estimate|Draft|0|<null>|2024-03-15 00:00:00|<null>|<null>|Hello <there>|Net 30,\r\nthank you|125", "lead"},
        {"no type is an invoice", {{"thedoctype", kAbsent}},
         "Invoice|unsent|0|125|2024-03-15 00:00:00|<null>|<null>|Hello <there>|Net 30,\r\nthank you|125", "customer"},
        {"recurring starts at its date", {{"thedoctype", "Recurring"}, {"recdate", "03/15/2025"}},
         "Recurring|Draft|0|<null>|2025-03-15 00:00:00|2025-03-15 00:00:00|2025-03-15 00:00:00|Hello <there>|Net 30,\r\nthank you|125",
         "lead"},
        {"nothing due is paid", {{"due", "0.00"}, {"comments", "undefined"}},
         "Invoice|paid|0|0|2024-03-15 00:00:00|<null>|<null>||Net 30,\r\nthank you|0", "customer"},
        {"thousands separators dropped", {{"due", "1,234.5"}, {"terms", "undefined"}},
         "Invoice|unsent|0|1234.5|2024-03-15 00:00:00|<null>|<null>|Hello <there>||1234.5", "customer"},
        {"a key that names no document", {{"ounique_id", "NOSUCHKEY"}, {"thedoctype", "Estimate"}},
         "Estimate|<null>|<null>|<null>|2024-03-15 00:00:00|<null>|<null>|Hello <there>|Net 30,\r\nthank you|125", "lead"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->execute("DELETE FROM ORDERS");
        db->execute("UPDATE ADDRBOOK SET STATUS = 'lead'");
        const QString key = save(form(c.changes)).section(u'|', 0, 0);
        // Proves the unknown posted key was not taken over as the new document's key.
        EXPECT_NE(key, "NOSUCHKEY");
        const QStringList row = rowsOf(*db, "SELECT TRANS_TYPE, STATUS, VOID, OUTSTANDING, RECURDATE, RECURLASTCREATE, "
                                            "RECURNEXTCREATE, COMMENT, TERMS, FINALAMT FROM ORDERS WHERE OUNIQUE_ID = ?",
                                       {key});
        EXPECT_EQ(row, QStringList{QLatin1String(c.row)});
        EXPECT_EQ(db->scalar("SELECT STATUS FROM ADDRBOOK").toString(), c.customerStatus);
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ITEMS WHERE OUNIQUE_ID = ?", {key}).toInt(), 2);
    }
}

TEST_F(SalesDocuments, SavingAnExistingDocumentReplacesItsItemsAndKeepsItsNumber) {
    // This first save draws INV00007 and NEXTINV becomes 8. No later save in the test draws a
    // number, which the counters check in each case relies on.
    const QString key = save(form()).section(u'|', 0, 0);
    const QString otrans = db->scalar("SELECT OTRANS_ID FROM ORDERS").toString();
    // A payment of the invoice carries its key; it is not the document.
    db->execute("INSERT INTO ORDERS (UNIQUE_ID, OUNIQUE_ID, OTRANS_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, FINALAMT, VOID, STATUS) "
                "VALUES ('C1', ?, 'PAYROW', 'Payment', 'PAY00001', 'INV00007', -25, 0, '')",
                {key});

    struct Case {
        const char *name;
        QMap<QString, QString> changes;
        const char *reply3, *invoiceId, *items;
    } cases[] = {
        {"a changed number", {{"docnum", "INV99999"}, {"docdata", "Bolt|M6|0.10|100|10.00"}, {"subtotal", "10.00"}},
         "INV99999", "INV00007", "Bolt|M6|AABBCC|0.1|100|10|18"},
        {"no number", {{"docnum", ""}, {"docdata", kAbsent}, {"subtotal", "0.00"}}, "", "INV00007", ""},
        {"no customer keeps the stored one", {{"unique_id", "undefined"}, {"docdata", "Nut||1.005|3|"}, {"subtotal", "3.03"}},
         "INV00001", "INV00007", "Nut||AABBCC|1.01|3|3.03|18"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> changes = c.changes;
        // Every case edits the same document, so each starts from the rows the previous case left.
        changes.insert("ounique_id", key);
        const QStringList reply = save(form(changes)).split(u'|');
        EXPECT_EQ(reply, QStringList({key, "C1", c.reply3}));
        EXPECT_EQ(rowsOf(*db, "SELECT UNIQUE_ID, OTRANS_ID, TRANS_ID, INVOICE_ID, OUTSTANDING, STATUS FROM ORDERS "
                              "WHERE TRANS_TYPE = 'Invoice'"),
                  QStringList{QStringLiteral("C1|%1|INV00007|%2|100|partial").arg(otrans, c.invoiceId)});
        EXPECT_EQ(rowsOf(*db, "SELECT UNIQUE_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, FINALAMT, STATUS FROM ORDERS "
                              "WHERE OTRANS_ID = 'PAYROW'"),
                  QStringList{"C1|Payment|PAY00001|INV00007|-25|"});
        EXPECT_EQ(items(key).join(u'/'), c.items);
        EXPECT_EQ(counters(), "8/123456/<null>/1/1");
    }
    // A form without the key edits the document the query names.
    EXPECT_EQ(save(form({{"ounique_id", kAbsent}}), qry("ounique_id=" + key)).section(u'|', 0, 0), key);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ORDERS").toInt(), 2);
}

// A recurring template bills each period once: an edit keeps its schedule
// unless its start moves later, an invoice made early serves the coming due
// date, and an interval is read in any letter case.
TEST_F(SalesDocuments, ARecurringTemplateBillsEachPeriodOnce) {
    // Moves the fixed clock to 10:00 on the given day; each step below runs at the date set just
    // before it.
    auto at = [](int y, int m, int d) { kv::Clock::setFixed(QDateTime(QDate(y, m, d), QTime(10, 0))); };
    // Calls a method by name with the data file name put first, as the page does.
    auto run = [](const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), QStringList{"Shop"} + args);
    };
    // Returns RECURLASTCREATE and RECURNEXTCREATE as one "last|next" string, since rowsOf joins
    // the two columns with '|'.
    auto schedule = [&](const QString &key) {
        return rowsOf(*db, "SELECT RECURLASTCREATE, RECURNEXTCREATE FROM ORDERS WHERE OUNIQUE_ID = ?", {key}).join(u'/');
    };
    auto invoices = [&] { return db->scalar("SELECT COUNT(*) FROM ORDERS WHERE TRANS_TYPE = 'Invoice'").toInt(); };
    // A monthly template starting 12/01/2024, saved without a number.
    QMap<QString, QString> tmpl{{"thedoctype", "Recurring"}, {"docnum", ""}, {"recdate", "12/01/2024"},
                                {"recurhowoften", "Monthly"}};
    at(2024, 11, 20);
    const QString key = save(form(tmpl)).section(u'|', 0, 0);
    // Saved before its start, the template has both last and next set to the start date.
    EXPECT_EQ(schedule(key), "2024-12-01 00:00:00|2024-12-01 00:00:00");

    at(2024, 12, 1);
    // On the due date Newrecurring makes December's invoice and moves the next date a month on, to
    // January 1.
    EXPECT_EQ(run("Newrecurring", {}), "");
    EXPECT_EQ(invoices(), 1); // December's
    EXPECT_EQ(schedule(key), "2024-12-01 00:00:00|2025-01-01 00:00:00");

    // Posted again by its editor with a new price: the schedule stays.
    tmpl.insert("ounique_id", key);
    tmpl.insert("docdata", "Widget|Blue widget|3.00|4|12.00|Fitting|Two hours, on site|44|2|88.00");
    at(2024, 12, 5);
    save(form(tmpl));
    EXPECT_EQ(schedule(key), "2024-12-01 00:00:00|2025-01-01 00:00:00");
    EXPECT_EQ(run("Newrecurring", {}), "");
    EXPECT_EQ(invoices(), 1);

    // January's invoice made early: the schedule moves past January.
    at(2024, 12, 20);
    // An invoice made on December 20 counts as January's: last becomes December 20 and next skips
    // to February 1, so January 20 below makes nothing.
    EXPECT_FALSE(run("InvoiceFromRecur", {key}).startsWith("Error"));
    EXPECT_EQ(schedule(key), "2024-12-20 00:00:00|2025-02-01 00:00:00");
    at(2025, 1, 20);
    EXPECT_EQ(run("Newrecurring", {}), "");
    EXPECT_EQ(invoices(), 2);
    at(2025, 2, 1);
    EXPECT_EQ(run("Newrecurring", {}), "");
    EXPECT_EQ(invoices(), 3); // February's
    EXPECT_EQ(schedule(key), "2025-02-01 00:00:00|2025-03-01 00:00:00");

    // A start moved earlier keeps the schedule; one moved later waits for it.
    tmpl.insert("recdate", "11/01/2024");
    save(form(tmpl));
    EXPECT_EQ(schedule(key), "2025-02-01 00:00:00|2025-03-01 00:00:00");
    tmpl.insert("recdate", "05/01/2025");
    save(form(tmpl));
    EXPECT_EQ(schedule(key), "2025-02-01 00:00:00|2025-05-01 00:00:00");
}

// A document with payments or credits stays what it is: saved as another
// type it would leave them pointing at no invoice, its balance stale.
TEST_F(SalesDocuments, ADocumentWithPaymentsOrCreditsKeepsItsType) {
    // Three invoices: the first gets a payment, the second a credit, the third nothing.
    const QString paid = save(form()).section(u'|', 0, 0), credited = save(form()).section(u'|', 0, 0),
                  plain = save(form()).section(u'|', 0, 0);
    TBudget b;
    // vars builds a posted string from the listed name=value entries.
    const QString payment = vars({"trans_type=Payment", "amount=25.00", "activedate=03/20/2024", "paymethod=Cash"});
    const QString credit = vars({"trans_type=Credit", "amount=25.00", "activedate=03/20/2024", "paymethod=Cash"});
    b.CallByName(QStringLiteral("SetPayment"), {"Shop", payment, "", paid, ""});
    b.CallByName(QStringLiteral("SetCredit"), {"Shop", credit, "", credited, ""});
    const QStringList before = everything();
    for (const QString &key : {paid, credited})
        for (const char *type : {"Estimate", "Recurring"}) {
            SCOPED_TRACE(type);
            try {
                // Changing a paid or credited invoice to either other type must throw; the message
                // names the invoice (INV00007 or INV00008).
                save(form({{"ounique_id", key}, {"thedoctype", type}}));
                ADD_FAILURE() << "saved";
            } catch (const EBudgetError &e) {
                EXPECT_TRUE(e.message().contains(QLatin1String("thedoctype: Invoice INV0000")) &&
                            e.message().contains(QLatin1String(" has payments or credits, so its type stays \"Invoice\"; "
                                                               "nothing was saved.")))
                    << e.message().toStdString();
            }
            // A refusal writes nothing: documents, items, counters and statuses match the
            // snapshot.
            EXPECT_EQ(everything(), before);
        }
    // Saved as an invoice it is saved; one without payments may change its type.
    EXPECT_EQ(save(form({{"ounique_id", paid}, {"comments", "Changed"}})).section(u'|', 0, 0), paid);
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_TYPE, COMMENT, OUTSTANDING, STATUS FROM ORDERS WHERE OUNIQUE_ID = ? ORDER BY TRANS_TYPE",
                     {paid}),
              QStringList({"Invoice|Changed|100|partial", "Payment|<null>|<null>|"}));
    // The third invoice has no payments or credits, so it may become an estimate.
    save(form({{"ounique_id", plain}, {"thedoctype", "Estimate"}}));
    EXPECT_EQ(db->scalar("SELECT TRANS_TYPE FROM ORDERS WHERE OUNIQUE_ID = ?", {plain}).toString(), "Estimate");
}

// An invoice saved as an estimate while a payment is booked on it, each
// reading while the other holds the document: it ends either an
// estimate without payments or an invoice with its payment, never an
// estimate with a payment.
TEST_F(SalesDocuments, AReTypeRacingAPaymentNeverLeavesAnEstimateWithAPayment) {
    // Four rounds, each on a new invoice, to give both orders of the race a chance to occur.
    const QString payment = vars({"trans_type=Payment", "amount=25.00", "activedate=03/20/2024", "paymethod=Cash"});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString key = save(form()).section(u'|', 0, 0);
        // Wraps a call so a refusal is swallowed and the rows decide the outcome. work is copied
        // into the returned lambda because the reference parameter does not outlive this call.
        auto guarded = [&](const std::function<void()> &work) {
            return [work] {
                try {
                    work();
                } catch (const EBudgetError &) { // a refusal: the rows tell
                }
            };
        };
        const auto pay = guarded([&] { TBudget().CallByName(QStringLiteral("SetPayment"), {"Shop", payment, "", key, ""}); });
        const auto retype = guarded([&] { save(form({{"ounique_id", key}, {"thedoctype", "Estimate"}})); });
        {
            // std::jthread joins in its destructor, so leaving this block waits for both threads
            // before the rows are read.
            kv::test::FirstLockBarrier barrier(2);
            std::jthread first([&] { barrier.run(pay); });
            std::jthread second([&] { barrier.run(retype); });
        }
        const QString type =
            db->scalar("SELECT TRANS_TYPE FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE <> 'Payment'", {key}).toString();
        const int payments = db->scalar("SELECT COUNT(*) FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Payment'", {key}).toInt();
        // Only these two outcomes are accepted; a retype that overwrote a booked payment would
        // leave an estimate with one payment.
        EXPECT_TRUE((type == "Estimate" && payments == 0) || (type == "Invoice" && payments == 1)) << type.toStdString() << " "
                                                                                                     << payments;
    }
}

TEST_F(SalesDocuments, ARefusedSaveWritesNothingAndDrawsNoNumber) {
    // This save draws INV00007, which the last check of the test relies on.
    const QString key = save(form()).section(u'|', 0, 0);
    // The save made the customer a customer; setting it back to lead lets the snapshot show a
    // refused save that changes the status anyway.
    db->execute("UPDATE ADDRBOOK SET STATUS = 'lead'");
    const QStringList before = everything();
    struct Case {
        QMap<QString, QString> changes;
        const char *message;
    } cases[] = {
        {{{"docdate", "13/45/2024"}}, "docdate: \"13/45/2024\" is not a date"},
        {{{"orderdate", kAbsent}}, "orderdate: the date is missing"},
        {{{"recdate", "03/15"}}, "recdate: \"03/15\" is not a date"},
        {{{"thetotal", "12abc"}}, "thetotal: \"12abc\" is not an amount"},
        {{{"due", "n/a"}}, "due: \"n/a\" is not an amount"},
        // A comma is never simply dropped: under English it only groups thousands.
        {{{"discount", "1,50"}}, "discount: \"1,50\" is not an amount"},
        {{{"docdata", "Widget|Blue|x2|4|"}}, "unit price of item 1: \"x2\" is not an amount"},
        {{{"docdata", "Widget|Blue|2|4|8|Nut|Brass|1|four|"}}, "quantity of item 2: \"four\" is not an amount"},
        // Only documents are saved here: payments and credits are booked
        // against their invoice, and no other word is a type.
        {{{"thedoctype", "Payment"}}, "thedoctype: \"Payment\" is not a document type (Invoice, Estimate or Recurring)"},
        {{{"thedoctype", "Credit"}}, "thedoctype: \"Credit\" is not a document type"},
        {{{"thedoctype", "Foo"}}, "thedoctype: \"Foo\" is not a document type"},
        {{{"thedoctype", "invoice"}}, "thedoctype: \"invoice\" is not a document type"},
        // A document is for a customer of the data file.
        {{{"unique_id", "999999999999999999"}}, "unique_id: there is no customer \"999999999999999999\""},
        {{{"unique_id", "<script>"}}, "unique_id: there is no customer \"<script>\""},
        {{{"docdata", "Widget|Blue|2|4|8|Nut"}}, "docdata: item 2 (\"Nut\") has no description"},
        {{{"recurhowmany", "2.5"}}, "recurhowmany"},
        // A template bills only by an interval the system knows.
        {{{"thedoctype", "Recurring"}, {"recurhowoften", "Montly"}}, "recurhowoften: \"Montly\" is not an interval"},
        {{{"order_id", QString(19, u'9')}}, "order_id: the text is longer than 18 characters"},
        {{{"docdata", QString(129, u'n') + "|d|1|1|1"}}, "item name: the text is longer than 128 characters"},
    };
    for (const Case &c : cases) {
        // Each case is tried as a new document (empty key) and as an edit of the saved one, and
        // both must be refused without change.
        for (const QString &doc : {QString(), key}) {
            SCOPED_TRACE(c.message + (" " + doc).toStdString());
            QMap<QString, QString> changes = c.changes;
            changes.insert("ounique_id", doc);
            try {
                save(form(changes));
                ADD_FAILURE() << "saved";
            } catch (const EBudgetError &e) {
                // contains is enough because the full message also carries the "nothing was saved"
                // text.
                EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
            }
            EXPECT_EQ(everything(), before);
        }
    }
    // The number a refused save did not draw goes to the next one.
    EXPECT_EQ(save(form()).section(u'|', 2), "INV00008");
}

// The page's totals are stored as posted, but only when the three totals are
// posted and the sub-total is the exact sum of the item lines as they are
// stored (unit price and quantity in cents, each line rounded to cents).
TEST_F(SalesDocuments, TotalsArePostedAndTheSubTotalIsTheSumOfTheItemLines) {
    // The snapshot is taken after a successful save, so each refused case below is checked against
    // an existing invoice as well.
    const QString key = save(form()).section(u'|', 0, 0);
    db->execute("UPDATE ADDRBOOK SET STATUS = 'lead'");
    const QStringList before = everything();
    QStringList pens;
    // Builds 4,000 lines of 5.00 each, summing to 20,000.00. arg pads i to four digits, so names
    // run from Pen 0000 to Pen 3999.
    for (int i = 0; i < 4000; ++i) pens << QStringLiteral("Pen %1|Blue|5.00|1|5.00").arg(i, 4, 10, QChar(u'0'));
    const QString many = pens.join(u'|');
    // One line of 1e12 whose unit price carries thousands separators.
    const QString huge = QStringLiteral("Plant|The whole plant|1,000,000,000,000.00|1|1000000000000.00");
    const QMap<QString, QString> noTotals{{"subtotal", kAbsent}, {"thetotal", kAbsent}, {"due", kAbsent}};
    // Takes m by value so the case maps stay untouched; QMap::insert overwrites m's values with
    // those in more for shared names.
    auto with = [](QMap<QString, QString> m, const QMap<QString, QString> &more) {
        m.insert(more);
        return m;
    };

    struct Refused {
        const char *name;
        QMap<QString, QString> changes;
        const char *message;
    } refused[] = {
        {"no totals", noTotals, "subtotal: the amount is missing"},
        {"no sub-total", {{"subtotal", kAbsent}}, "subtotal: the amount is missing"},
        {"empty total", {{"thetotal", ""}}, "thetotal: the amount is missing"},
        {"undefined amount due", {{"due", "undefined"}}, "due: the amount is missing"},
        {"an item of 1e12 without totals", with(noTotals, {{"docdata", huge}}), "subtotal: the amount is missing"},
        {"4,000 items without totals", with(noTotals, {{"docdata", many}}), "subtotal: the amount is missing"},
        {"a sub-total a cent short", {{"subtotal", "99.99"}},
         "subtotal: 99.99 is not the sum of the item lines, 100.00"},
        {"4,000 items a cent short", {{"docdata", many}, {"subtotal", "19,999.99"}},
         "subtotal: 19999.99 is not the sum of the item lines, 20000.00"},
        {"an item of 1e12 a cent short", {{"docdata", huge}, {"subtotal", "999,999,999,999.99"}},
         "subtotal: 999999999999.99 is not the sum of the item lines, 1000000000000.00"},
        {"a sub-total without items", {{"docdata", kAbsent}}, "subtotal: 100.00 is not the sum of the item lines, 0.00"},
        // 3 x 1.005 is 3.015 on the page; the line keeps 3 x 1.01 = 3.03.
        {"a unit price beyond cents", {{"docdata", "Nut||1.005|3|3.02"}, {"subtotal", "3.02"}},
         "subtotal: 3.02 is not the sum of the item lines, 3.03"},
    };
    // Each refused case runs for both a new document and the saved one.
    for (const Refused &c : refused) {
        for (const QString &doc : {QString(), key}) {
            SCOPED_TRACE(c.name + (" " + doc).toStdString());
            try {
                save(form(with(c.changes, {{"ounique_id", doc}})));
                ADD_FAILURE() << "saved";
            } catch (const EBudgetError &e) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QLatin1String("nothing was saved"))) << e.message().toStdString();
            }
            EXPECT_EQ(everything(), before);
        }
    }

    struct Saved {
        const char *name;
        QMap<QString, QString> changes;
        const char *row; // SUB_TOTAL|THETOTAL|FINALAMT|OUTSTANDING|STATUS|items|their sum
    } saved[] = {
        {"4,000 items of 5.00", {{"docdata", many}, {"subtotal", "20,000.00"}, {"thetotal", "20,000.00"}, {"due", "20,000.00"}},
         "20000|20000|20000|20000|unsent|4000|20000"},
        {"an item of 1e12",
         {{"docdata", huge}, {"subtotal", "1,000,000,000,000.00"}, {"thetotal", "1000000000000"}, {"due", "1000000000000.00"}},
         "1000000000000|1000000000000|1000000000000|1000000000000|unsent|1|1000000000000"},
        {"no items and nothing due", {{"docdata", kAbsent}, {"subtotal", "0"}, {"thetotal", "0"}, {"due", "0.00"}},
         "0|0|0|0|paid|0|<null>"},
        {"lines in cents", {{"docdata", "Nut||1.005|3||Hours|Fitting|45|1.5|67.50|Refund|Returned nut|-1.01|1|-1.01"},
                            {"subtotal", "69.52"}},
         "69.52|1125|125|125|unsent|3|69.52"},
    };
    for (const Saved &c : saved) {
        SCOPED_TRACE(c.name);
        const QString doc = save(form(c.changes)).section(u'|', 0, 0);
        EXPECT_EQ(rowsOf(*db, "SELECT SUB_TOTAL, THETOTAL, FINALAMT, OUTSTANDING, STATUS, "
                              "(SELECT COUNT(*) FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID), "
                              "(SELECT SUM(AMOUNT) FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID) "
                              "FROM ORDERS O WHERE OUNIQUE_ID = ?",
                         {doc}),
                  QStringList{QLatin1String(c.row)});
    }
}

// Under a locale with a decimal comma the form's amounts and item lines are
// read as it writes them, never with their commas dropped.
TEST_F(SalesDocuments, AmountsAreReadAsTheDataFilesLocaleWritesThem) {
    // The locale id set here is the one the test comment describes as writing a decimal comma.
    db->execute("UPDATE GLOBALS SET LOCALEID = 1031");
    // "2,50" is read as 2.5, "1,50" as 1.5 and "1.125,00" as 1125, while "5.00" and "1,125.00" are
    // also stored as 5 and 1125, as the check below shows.
    const QString key = save(form({{"docdata", "Widget|Blue|2,50|4|10,00|Fitting|Two hours|45|2|90,00"},
                                   {"discount", "1,50"},
                                   {"shipping", "5.00"},
                                   {"subtotal", "100,00"},
                                   {"thetotal", "1.125,00"},
                                   {"due", "1,125.00"}}))
                            .section(u'|', 0, 0);
    EXPECT_EQ(rowsOf(*db, "SELECT NETDISC, SHIPPING, SUB_TOTAL, THETOTAL, FINALAMT FROM ORDERS WHERE OUNIQUE_ID = ?", {key}),
              QStringList{"1.5|5|100|1125|1125"});
    EXPECT_EQ(items(key), QStringList({"Fitting|Two hours|AABBCC|45|2|90|18", "Widget|Blue|AABBCC|2.5|4|10|18"}));
    const QStringList before = everything();
    try {
        // "1.500" under this locale is refused as ambiguous, and nothing is written.
        save(form({{"shipping", "1.500"}}));
        ADD_FAILURE() << "saved";
    } catch (const EBudgetError &e) {
        EXPECT_TRUE(e.message().contains("shipping: \"1.500\" is ambiguous")) << e.message().toStdString();
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(SalesDocuments, InvoicesSavedAtOnceGetDistinctConsecutiveNumbers) {
    // With NEXTINV at 1, eight parallel saves must draw INV00001 to INV00008, each once.
    db->execute("UPDATE GLOBALS SET NEXTINV = 1");
    constexpr int kThreads = 8;
    QStringList numbers, errors;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            try {
                TBudget b;
                const QString reply = b.CallByName(QStringLiteral("SaveOrder"),
                                                   {"Shop", form({{"order_id", QString::number(t)}}), "", "", ""});
                std::lock_guard<std::mutex> lock(m);
                numbers << reply.section(u'|', 2);
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(m);
                errors << QString::fromUtf8(e.what());
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(errors, QStringList());
    numbers.sort();
    QStringList expected;
    // arg pads to five digits, giving INV00001 up to INV00008; the sort makes the comparison
    // independent of thread order.
    for (int i = 1; i <= kThreads; ++i) expected << QStringLiteral("INV%1").arg(i, 5, 10, QChar(u'0'));
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(rowsOf(*db, "SELECT INVOICE_ID FROM ORDERS ORDER BY INVOICE_ID"), expected);
    // Each form posts two item lines, so 16 items. The counter ends at 9, one past the last number
    // drawn.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ITEMS").toInt(), 2 * kThreads);
    EXPECT_EQ(db->scalar("SELECT NEXTINV FROM GLOBALS").toInt(), kThreads + 1);
}

TEST_F(SalesDocuments, TheEditorFieldsOfASavedDocument) {
    // The description holds '&' and '<b>' so the golden text shows how they are written into the
    // fields.
    const QString key = save(form({{"docdata", "Widget|Blue & big <b>|2.50|4|10.00|Fitting|Two hours|45|2|90.00"}}))
                            .section(u'|', 0, 0);
    const QString fields = get(qry("action=edit&trans_type=Invoice"), key);
    ASSERT_EQ(fields.split(u'|').size(), 27);
    EXPECT_EQ(fields, goldenText("order-fields-invoice.txt", fields));

    // No document of that type: empty values and today's dates; the items
    // are those of the key.
    const QStringList missing = get(qry("action=edit&trans_type=Estimate"), key).split(u'|');
    ASSERT_EQ(missing.size(), 27);
    EXPECT_EQ(missing[0], "");
    EXPECT_EQ(missing[4], "03/20/2024");
    EXPECT_EQ(missing[5], fields.split(u'|')[5]);
    EXPECT_EQ(missing[16], "");
    EXPECT_EQ(missing[17], "VAT");
}

// An estimate saved as an invoice is numbered as EstToInvoice numbers it: the
// next invoice number drawn, status "unsent", its estimate number kept; a
// payment then points at that number.
TEST_F(SalesDocuments, AnEstimateSavedAsAnInvoiceIsNumberedAsTheConversionNumbersIt) {
    // Two estimates draw EST123456 and EST123457; the second is converted by EstToInvoice, which
    // draws INV00007.
    const QString saved = save(form({{"thedoctype", "Estimate"}, {"docnum", "E"}})).section(u'|', 0, 0);
    const QString converted = save(form({{"thedoctype", "Estimate"}, {"docnum", "E"}})).section(u'|', 0, 0);
    TBudget b;
    b.CallByName(QStringLiteral("EstToInvoice"), {"Shop", "", "", converted, ""});
    // Re-saving the first estimate as an invoice keeps EST123456 as its TRANS_ID and draws
    // INV00008, marking it unsent like the conversion does.
    EXPECT_EQ(save(form({{"ounique_id", saved}, {"thedoctype", "Invoice"}, {"docnum", "EST123456"}})).section(u'|', 0, 0), saved);
    const char *sql = "SELECT TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS FROM ORDERS WHERE OUNIQUE_ID = ?";
    EXPECT_EQ(rowsOf(*db, sql, {converted}), QStringList{"Invoice|EST123457|INV00007|unsent"});
    EXPECT_EQ(rowsOf(*db, sql, {saved}), QStringList{"Invoice|EST123456|INV00008|unsent"});
    // Each series advanced twice: NEXTINV 7 to 9 and NEXTEST 123456 to 123458.
    EXPECT_EQ(counters(), "9/123458/<null>/1/1");
    b.CallByName(QStringLiteral("SetPayment"),
                 {"Shop", vars({"trans_type=Payment", "amount=25.00", "activedate=03/20/2024", "paymethod=Cash"}), "", saved, ""});
    EXPECT_EQ(rowsOf(*db, "SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Payment'", {saved}),
              QStringList{"INV00008"});
}

// Any document saved as an invoice is numbered so: a recurring template too
// (with or without a number of its own), never left without an invoice
// number; an invoice saved again keeps its number.
TEST_F(SalesDocuments, ADocumentOfAnyTypeSavedAsAnInvoiceIsNumbered) {
    // The cases share one data file, so the invoice numbers 7, 8 and 9 follow one another across
    // cases.
    const struct {
        const char *what;
        QMap<QString, QString> first;
        const char *stored; // TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS once re-typed
    } cases[] = {
        {"recurring without a number", {{"thedoctype", "Recurring"}, {"docnum", ""}, {"recdate", "04/01/2024"}, {"recurhowoften", "Monthly"}},
         "Invoice|<null>|INV00007|unsent"},
        {"estimate", {{"thedoctype", "Estimate"}, {"docnum", "E"}}, "Invoice|EST123456|INV00008|unsent"},
        {"invoice", {{"thedoctype", "Invoice"}, {"docnum", "I"}}, "Invoice|INV00009|INV00009|unsent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The first save stores the document under its own type, and the second posts it back with
        // its key as an invoice.
        const QString key = save(form(c.first)).section(u'|', 0, 0);
        QMap<QString, QString> again = c.first;
        again["ounique_id"] = key;
        again["thedoctype"] = "Invoice";
        EXPECT_EQ(save(form(again)).section(u'|', 0, 0), key);
        EXPECT_EQ(rowsOf(*db, "SELECT TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS FROM ORDERS WHERE OUNIQUE_ID = ?", {key}),
                  QStringList{c.stored});
        TBudget b;
        // The payment of 5.00 must carry the INVOICE_ID of the invoice row for the same key; the
        // count query checks exactly that.
        b.CallByName(QStringLiteral("SetPayment"),
                     {"Shop", vars({"trans_type=Payment", "amount=5.00", "activedate=03/20/2024", "paymethod=Cash"}), "", key, ""});
        EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*) FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Payment' AND "
                              "INVOICE_ID = (SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice')",
                      {key, key}),
                  QStringList{"1"});
    }
}

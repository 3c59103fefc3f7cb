// The invoicing list pages on a small data file: the customer list with its
// aging (golden text), the document list with its payments, totals, void rows
// and buttons (golden text), the invoice list's status filters and the
// heading; stored names never reach the page as markup.
#include "Clock.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QRegularExpression>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::pagetest::goldenText;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// Today is 15 March 2024.
void fillLedger(kv::db::Connection &c) {
    // K1 has its name padded with spaces and is the only contact with orders in both the aged and
    // the current columns.
    c.execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, IDSTATUS, STATUS) "
              "VALUES ('K1', 'Ms', ' Jane ', 'Doe', 'Acme', 'Customer', 'active')");
    // K2's name fields hold markup, a pipe and an ampersand, so the list tests can check that each
    // is encoded before it reaches the page.
    c.execute("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME, SURNAME, COMPANY, IDSTATUS, STATUS) "
              "VALUES ('K2', '<script>alert(1)</script>', 'Smith|Jones', 'Bolt & Nut', 'Lead', '')");
    // K3 has no orders here; the aging test gives it rows of its own after it empties ORDERS.
    c.execute("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME, SURNAME, COMPANY) VALUES ('K3', 'No', 'Orders', 'Zeta')");
    // Splices a raw VALUES fragment into a fixed column list, so each fragment must give all
    // twelve values in that order.
    auto order = [&](const char *values) {
        c.execute(QStringLiteral("INSERT INTO ORDERS (OTRANS_ID, OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, "
                                 "ACTIVEDATE, THETOTAL, FINALAMT, OUTSTANDING, STATUS, VOID) VALUES (") +
                  QLatin1String(values) + u')');
    };
    // K1: an invoice of 300.00 40 days ago with one payment of 100.00 (OUTSTANDING 200.00).
    order("'o1', 'D1', 'K1', 'Invoice', 'INV00001', 'INV00001', TIMESTAMP '2024-02-04 09:00:00', 300, 300, 200, 'partial', 0");
    // The payment shares OUNIQUE_ID D1 with the invoice o1, has no INVOICE_ID, and carries a
    // negative FINALAMT. The tests expect it to be listed as a sub-row of INV00001.
    order("'o2', 'D1', 'K1', 'Payment', 'PAY00001', NULL, TIMESTAMP '2024-03-10 00:00:00', 100, -100, NULL, 'paid', NULL");
    // K2: two invoices of 80.00 this month (VOID NULL counts as active) and a void one.
    order("'o3', 'D2', 'K2', 'Invoice', 'INV00002', 'INV00002', TIMESTAMP '2024-03-01 00:00:00', 80, 80, 80, 'unsent', NULL");
    // Like o3, this falls in March 2024, so the "this month" filters return exactly INV00002 and
    // INV00003.
    order("'o4', 'D3', 'K2', 'Invoice', 'INV00003', 'INV00003', TIMESTAMP '2024-03-02 00:00:00', 80, 80, 80, 'sent', 0");
    // Dated October 2023, so the "Last year" filter finds it. VOID 1 keeps its 500.00 out of every
    // due and total figure.
    order("'o5', 'D4', 'K2', 'Invoice', 'INV00004', 'INV00004', TIMESTAMP '2023-10-02 00:00:00', 500, 500, 500, 'void', 1");
    // K1: an estimate this month, and an invoice 100 days ago.
    order("'o6', 'D5', 'K1', 'Estimate', 'EST00001', NULL, TIMESTAMP '2024-03-05 00:00:00', 40, 40, NULL, '', NULL");
    // 6 Dec 2023 to 15 Mar 2024 is 31 + 31 + 29 + 9 = 100 days, which puts 70.50 in the over-90
    // column.
    order("'o7', 'D6', 'K1', 'Invoice', 'INV00005', 'INV00005', TIMESTAMP '2023-12-06 00:00:00', 70.5, 70.5, 70.5, 'overdue', NULL");
}

} // namespace

class InvoiceLists : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed clock makes "this month", the aging columns and the trailing date of the aging
        // page repeatable. TearDown undoes it.
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        // "Empty" gets no contacts, which gives the "|nocust" reply in the filter test.
        web.addDataFile(QStringLiteral("Empty"));
        fillLedger(*web.dataFile(QStringLiteral("Shop")));
    }
    void TearDown() override { kv::Clock::reset(); }

    // A fresh TBudget handles each call, and the arguments are positional strings.
    QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    QString orders(const QString &qry, const QString &period = QStringLiteral("All"), const QString &customer = QString(),
                   const QString &file = QStringLiteral("Shop")) {
        // The arguments are file, an empty second value, the query, the customer key, the numeric
        // argument the tests vary between 640 and 1024, and the period.
        return call("GetOrderList", {file, "", qry, customer, "1024", period});
    }

    WebRoot web;
};

TEST_F(InvoiceLists, CustomerListWithAgingMatchesTheGoldenText) {
    // The reply is markup, then one '|', then today's date.
    const QString page = call("GetCustListAge", {"Shop", "", "", "1024"});
    EXPECT_EQ(page, goldenText("invoice-customers-aging.html", page));
    EXPECT_TRUE(page.endsWith("|15 March 2024"));
    // Exactly two parts means the markup itself holds no raw '|', which is why "Smith|Jones" must
    // come out as "Smith&#124;Jones".
    EXPECT_EQ(page.split(u'|').size(), 2);
    EXPECT_FALSE(page.contains("<script>"));
    // Two invoices of 80.00 add 160.00; the void one adds nothing.
    EXPECT_TRUE(page.contains("<td style=\"text-align:right\">$160.00</td><td style=\"text-align:right\">-</td>"));
    // 200.00 over 30 days, 70.50 over 90; totals run over all contacts.
    EXPECT_TRUE(page.contains("font-weight: bold\">$430.50</td>"));
}

// Amounts are powers of two, so each column's sum shows exactly which invoices landed in it. The
// expected row reads current 1 + 64 = 65, over 30 2 + 4 = 6, over 60 8 + 16 = 24, over 90 32, and
// total 127.
TEST_F(InvoiceLists, AgingBucketsByWholeDays) {
    // 1.00 29 days old late in the day, 2.00 30 days, 4.00 59, 8.00 60, 16.00 89, 32.00 90, 64.00 without a date.
    auto c = web.dataFile(QStringLiteral("Shop"));
    // Clears the ledger so that only K3's rows, and so the single expected row, remain.
    c->execute("DELETE FROM ORDERS");
    const struct {
        const char *date;
        int amount;
    } invoices[] = {{"2024-02-15 23:59:00", 1}, {"2024-02-14 00:00:00", 2}, {"2024-01-16 23:00:00", 4},
                    {"2024-01-15 08:00:00", 8}, {"2023-12-17 12:00:00", 16}, {"2023-12-16 23:59:59", 32}};
    int n = 0;
    for (const auto &i : invoices)
        c->execute("INSERT INTO ORDERS (OTRANS_ID, OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, ACTIVEDATE, OUTSTANDING) "
                   "VALUES (?, ?, 'K3', 'Invoice', ?, ?)",
                   {QString::number(++n), QString::number(n), QLatin1String(i.date), i.amount});
    // Having no ACTIVEDATE, this 64.00 is counted as current.
    c->execute("INSERT INTO ORDERS (OTRANS_ID, OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, OUTSTANDING) VALUES ('x', 'x', 'K3', 'Invoice', 64)");
    const QString page = call("GetCustListAge", {"Shop", "", "", "1024"});
    // K3 has no IDSTATUS, so its label span is empty.
    EXPECT_TRUE(page.contains("No Orders<br>Zeta</td><td><span class=\"label label-primary\"></span><br></td>"
                              "<td style=\"text-align:right\">$65.00</td><td style=\"text-align:right\">$6.00</td>"
                              "<td style=\"text-align:right\">$24.00</td><td style=\"text-align:right\">$32.00</td>"
                              "<td style=\"text-align:right\">$127.00</td></tr>"));
}

TEST_F(InvoiceLists, CustomerListWithoutAgingShowsTheDueColumnOnly) {
    const QString page = call("GetCustList", {"Shop", "", "", "640"});
    EXPECT_TRUE(page.startsWith("<div class=\"table-responsive\">"));
    // The aging columns and the bold totals row appear only on GetCustListAge.
    EXPECT_FALSE(page.contains("Over 30 days") || page.contains("font-weight: bold"));
    // K1 is due 200.00 + 70.50 = 270.50. The payment and the estimate add nothing.
    EXPECT_TRUE(page.contains("<td style=\"text-align:right\">$270.50</td></tr>"));
    EXPECT_TRUE(page.contains("&lt;script&gt;alert(1)&lt;/script&gt; Smith&#124;Jones<br>Bolt &amp; Nut"));
    // At 1024 the wrapper div has an empty class instead of "table-responsive".
    EXPECT_TRUE(call("GetCustList", {"Shop", "", "", "1024"}).startsWith("<div class=\"\">"));
    // Any value for the numeric argument that is not a whole number, including an empty one, must
    // throw rather than fall back to a default.
    for (const char *bad : {"", "wide", "80.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(call("GetCustList", {"Shop", "", "", bad}), EBudgetError);
        EXPECT_THROW(call("GetOrderList", {"Shop", "", "", "", bad, "All"}), EBudgetError);
    }
}

namespace {
// The INVOICE_IDs (or TRANS_IDs) of the rows of a list, in order.
QStringList idsOf(const QString &page, const char *pattern) {
    QStringList ids;
    const QRegularExpression re{QLatin1String(pattern)};
    for (auto it = re.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        // Group 1 is used unless it is empty, then group 2. A pattern with two alternatives can
        // thus yield one id per match, and a single-group pattern yields group 1 as is.
        ids << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    return ids;
}
QString totalOf(const QString &page, const char *label) {
    // Matches a label cell followed by its total cell, whose class is tdInvTot or tdInvTotTot. It
    // yields "" when the label is absent, and the label goes into the pattern unescaped.
    QRegularExpression re(QStringLiteral(">%1</td><td style=\"text-align:right\" class=tdInvTot(?:Tot)?>([^<]*)<").arg(QLatin1String(label)));
    return re.match(page).captured(1);
}
} // namespace

TEST_F(InvoiceLists, InvoiceFilterMatchesTheGoldenText) {
    const QString page = orders(vars({"trans_type=Invoice", "activestate=all"}));
    EXPECT_EQ(page, goldenText("invoice-orders-invoices.html", page));
    // The list reply ends in a '|' status word, not a date.
    EXPECT_TRUE(page.endsWith("</tbody></table></div>|no error"));
    // The payment is a sub-row of its invoice (node 5).
    EXPECT_TRUE(page.contains("<tr  class=\"treegrid-5\"><td  class=tdInv >Invoice</td><td  class=tdInv >INV00001<"));
    EXPECT_TRUE(page.contains("<tr  class=\"treegrid-6  treegrid-parent-5\"><td  class=tdGray >Payment</td>"));
    // Invoices 300 + 80 + 80 + 70.50 = 530.50, with the void 500 excluded. The total is 530.50 -
    // 100 = 430.50.
    EXPECT_EQ(totalOf(page, "Invoices"), "$530.50");
    EXPECT_EQ(totalOf(page, "Payments"), "-$100.00");
    EXPECT_EQ(totalOf(page, "Credits"), "-");
    EXPECT_EQ(totalOf(page, "Total"), "$430.50");
}

TEST_F(InvoiceLists, EveryRowCountsOnceInTheTotals) {
    // Without a type filter the payment is listed under its invoice, as a row
    // of its own and under itself; it still counts once, the void invoice
    // not at all, the estimate in the total of all rows.
    const QString page = orders(QString());
    EXPECT_EQ(page.count(">PAY00001<"), 3);
    // 430.50 plus the 40.00 estimate gives 470.50.
    EXPECT_EQ(totalOf(page, "Total"), "$470.50");
    // An empty result means no per-type total rows are printed without a type filter.
    EXPECT_EQ(totalOf(page, "Invoices"), "");
}

TEST_F(InvoiceLists, VoidRowsAndButtons) {
    const QString all = orders(vars({"trans_type=Invoice", "activestate=all"}));
    // Takes the text from the start of node 2's row up to its first "</tr>".
    const QString voidRow = all.section("<tr  class=\"treegrid-2\">", 1).section("</tr>", 0, 0);
    EXPECT_TRUE(voidRow.contains("class=tdInvVoid >INV00004"));
    // The void row's only button is Un-delete.
    EXPECT_EQ(voidRow.count("<button"), 1);
    EXPECT_TRUE(voidRow.contains("cancelReverse.asp?ounique_id=D4&trans_id=INV00004&otrans_id=o5';\" qdata-hint=\"&nbsp;&nbsp;Cancel this Invoice\">Un-delete</button>"));
    // The expected order runs by descending number, not by date: INV00005 from December 2023 comes
    // before the March invoices.
    EXPECT_EQ(idsOf(orders(vars({"trans_type=Invoice", "activestate=active"})), "Invoice</td><td  class=tdInv >(INV0000\\d)<"),
              (QStringList{"INV00005", "INV00003", "INV00002", "INV00001"}));
    EXPECT_EQ(idsOf(orders(vars({"trans_type=Invoice", "activestate=deleted"})), "Invoice</td><td  class=tdInvVoid >(INV0000\\d)<"), QStringList{"INV00004"});

    const QString est = orders(vars({"trans_type=Estimate"}));
    EXPECT_TRUE(est.contains("<button class=\"btn-white btn btn-sm hint-left\" onclick=\"location.href='invoice_edit.asp?ounique_id=D5&trans_type=Estimate&esttoinv=true';\" data-hint=\"&nbsp;&nbsp;Convert to invoice \">> Invoice</button>"));
    EXPECT_EQ(est.count("<button"), 5);
    const QString pay = orders(vars({"trans_type=Payment"}));
    EXPECT_TRUE(pay.contains("payment.asp?ounique_id=D1&trans_id=PAY00001"));
    EXPECT_TRUE(pay.contains("Delete this Payment\">Delete</button>"));
    // The payment is the only row; no sub-rows appear under it.
    EXPECT_EQ(pay.count("<tr  class=\"treegrid-"), 1); // no sub-rows under the payment filter
    EXPECT_FALSE(orders(vars({"trans_type=Credit"})).contains("PAY00001"));
}

TEST_F(InvoiceLists, FiltersOfTheDocumentList) {
    const struct {
        QString qry, period, customer, ids;
    } cases[] = {
        {vars({"trans_type=Invoice"}), "", "", "INV00003 INV00002"},                 // this month by default
        {vars({"trans_type=Invoice"}), "Last year", "", "INV00005 INV00004"},
        {vars({"trans_type=Invoice"}), "All", "K2", "INV00004 INV00003 INV00002"},
        {vars({"trans_type=Invoice", "search=INV00002"}), "All", "", "INV00002"},    // without regard to case
        {vars({"search=pay"}), "All", "", "PAY00001 PAY00001"},                      // every type; the row and its sub-row
        {vars({"trans_type=Invoice", "search=x' OR '1'='1"}), "All", "", ""},
        {vars({"trans_type=Invoice", "search=" + QString(300, u'i')}), "All", "", ""},
        {vars({"trans_type=Invoice"}), "since 1900' OR 1=1 --", "", "INV00005 INV00004 INV00003 INV00002 INV00001 PAY00001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.qry + " / " + c.period).toStdString());
        const QString page = orders(c.qry, c.period, c.customer);
        // Group 1 takes invoice-style rows, void or not, and group 2 takes gray payment rows.
        // simplified() trims the joined text so that it compares against the expected strings.
        EXPECT_EQ(idsOf(page, "<td  class=tdInv(?:Void)? >[A-Za-z]+</td><td  class=tdInv(?:Void)? >([A-Z0-9]+)<|"
                              "<td  class=tdGray >Payment</td><td  class=tdGray >([A-Z0-9]+)<")
                      .join(u' ')
                      .simplified(),
                  c.ids);
    }
    // A search with no hits still reports "no error". An unsupported type reports "error", and a
    // file with no contacts returns only "|nocust".
    EXPECT_TRUE(orders(vars({"trans_type=Invoice", "search=nothing"})).endsWith("|no error"));
    EXPECT_TRUE(orders(vars({"trans_type=Recurring"})).endsWith("|error"));
    EXPECT_EQ(orders(QString(), "All", QString(), "Empty"), "|nocust");
}

TEST_F(InvoiceLists, InvoiceListStatusFilters) {
    const struct {
        QString qry, ids;
    } cases[] = {
        {QString(), "INV00003 INV00002"}, // this month's invoices
        {vars({"trans_type=Invoice", "subselect=All invoices", "period=This year"}), "INV00003 INV00002 INV00001"},
        {vars({"trans_type=Invoice", "subselect=Overdue invoices", "period=All"}), "INV00005"},
        {vars({"trans_type=Invoice", "subselect=Void invoices", "period=All"}), "INV00004"},
        {vars({"trans_type=Invoice", "subselect=Partially paid invoices", "period=All"}), "INV00001"},
        {vars({"trans_type=Invoice", "subselect=Paid invoices", "period=All"}), ""},
        {vars({"trans_type=Invoice", "subselect=x' OR '1'='1", "period=All"}), ""}, // an empty STATUS
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.qry.toStdString());
        const QString page = call("GetInvList", {"Shop", "", c.qry});
        EXPECT_EQ(idsOf(page, "<b>([A-Z0-9]+)</b>").join(u' '), c.ids);
        // With no matches the list is the empty string, with no wrapper or status suffix.
        if (c.ids.isEmpty()) EXPECT_EQ(page, "");
    }
    const QString one = call("GetInvList", {"Shop", "", vars({"trans_type=Invoice", "subselect=Overdue invoices", "period=All"})});
    // The link carries the OUNIQUE_ID D6, and the date is shown as "6 Dec 2023".
    EXPECT_EQ(one, "<li class=\"list-group-item\"><a onclick=\"loadpage('D6');\"> <small class=\"pull-right \"> $70.50</small>"
                   "<strong>Customer</strong><div class=\"small m-t-xs\"><p class=\"m-b-xs\">6 Dec 2023</p><p><p class=\"m-b-none\">"
                   "<b>INV00005</b><small class=\"pull-right \">  overdue </small></p></div></a></li>");
}

// A demo-like data file whose counters were never set: the invoice saved as
// the page does (with the number the editor showed) is listed by its number,
// the first of the series, never by its record key.
TEST_F(InvoiceLists, AnInvoiceOfAFileWithoutCountersIsListedByItsNumber) {
    kv::db::createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), GetAddrBooksPath() + QStringLiteral("Sample"),
                                       {QStringLiteral("demo")});
    auto c = web.dataFile(QStringLiteral("Sample"));
    // Clears every numbering counter.
    c->execute("UPDATE GLOBALS SET NEXTINV = NULL, NEXTEST = NULL, NEXTPAY = NULL, NEXTCRED = NULL, NEXTRECUR = NULL");
    c->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME, SURNAME) VALUES ('S1', 'Sam', 'Sample')");
    // Field 16 of the '|'-separated GetOrder reply holds the number the editor would show. It is
    // sent back unchanged as docnum.
    const QString shown = call("GetOrder", {"Sample", "", vars({"action=new", "trans_type=Invoice"}), ""}).split(u'|')[16];
    const QString reply =
        call("SaveOrder", {"Sample",
                           vars({"unique_id=S1", "thedoctype=Invoice", "docnum=" + shown, "docdata=Pen|Blue|5.00|2|10.00",
                                 "docdate=03/14/2024", "orderdate=03/14/2024", "recdate=03/14/2024", "subtotal=10.00",
                                 "thetotal=10.00", "due=10.00"}),
                           "", "", ""});
    // Everything after the second '|' of the reply must be just the new number.
    EXPECT_EQ(reply.section(u'|', 2), "INV00001");
    const QString list = call("GetOrderList", {"Sample", "", vars({"trans_type=Invoice"}), "", "1024", "All"});
    // Only one invoice row may match. Its first id cell must be INV00001, not a record key.
    EXPECT_EQ(idsOf(list, "<td  class=tdInv >Invoice</td><td  class=tdInv >([^<]*)</td><td  class=tdInv >([^<]*)<").join(u' '),
              "INV00001");
    // Both id cells of the row show the number.
    EXPECT_TRUE(list.contains(">INV00001</td><td  class=tdInv >INV00001</td>"));
    const QString invoices =
        call("GetInvList", {"Sample", "", vars({"trans_type=Invoice", "subselect=All invoices", "period=All"})});
    EXPECT_EQ(idsOf(invoices, "<b>([^<]*)</b>"), QStringList{"INV00001"});
}

TEST_F(InvoiceLists, HeadingEscapesTheKey) {
    // The heading wraps the key in H1 and escapes any markup in it.
    EXPECT_EQ(call("LoadInvAjax", {"Shop", "D1"}), "<H1>D1</h1>");
    EXPECT_EQ(call("LoadInvAjax", {"Shop", "<b>x</b>"}), "<H1>&lt;b&gt;x&lt;/b&gt;</h1>");
}

// Payments, credits and the aging summary through the method table on a small
// data file: the invoice's balance and status after payments and credits, a
// dialog saved again, the dialog fields, refused saves that leave every row
// and counter as it was, and the aging buckets and month series with equal
// amounts, void rows and VOID left NULL.
#include "Clock.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "PageTestText.h"
#include "finance/Payments.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using kv::pagetest::rowsOf;
using kv::pagetest::vars;
using kv::test::WebRoot;

namespace {

// The customer K1 (its texts would break HTML and the "|" fields unescaped).
void fillCustomer(kv::db::Connection &c) {
    c.execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY, ADDRINV) VALUES ('K1', 'Ms', 'Jane', '<b>Doe</b>', "
              "'Acme | Co', ?)",
              {QStringLiteral("1 Elm St\r\n<script>x</script>")});
}

void addInvoice(kv::db::Connection &c, const QString &key, const QString &customer, const char *amount,
                const QString &number, const QDate &date, const QVariant &voided = 0, const QString &type = "Invoice",
                const QString &status = "unsent") {
    c.execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, TRANS_ID, OTRANS_ID, STATUS, ACTIVEDATE, "
              "FINALAMT, OUTSTANDING, VOID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {key, customer, type, number, number, "o-" + key, status, date.startOfDay(), amount, amount, voided});
}

} // namespace

class Payments : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        fillCustomer(*db);
    }
    void TearDown() override { kv::Clock::reset(); }

    static QString posted(const QString &amount, const QString &date = "03/15/2024", const QString &type = "Payment",
                          const QString &method = "Cash") {
        return vars({"trans_type=" + type, "amount=" + amount, "activedate=" + date, "paymethod=" + method});
    }
    QString call(const char *method, const QStringList &args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // SetPayment takes the number as its argument, SetCredit from the query.
    QString pay(const QString &key, const QString &amount, const QString &number = "", const QString &date = "03/15/2024",
                const QString &method = "Cash") {
        return call("SetPayment", {"Shop", posted(amount, date, "Payment", method), "", key, number});
    }
    QString credit(const QString &key, const QString &amount, const QString &number = "") {
        return call("SetCredit", {"Shop", posted(amount, "03/15/2024", "Credit"), vars({"trans_id=" + number}), key, "ignored"});
    }
    QStringList invoice(const QString &key) {
        return rowsOf(*db, "SELECT OUTSTANDING, STATUS FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'", {key});
    }
    // Everything a save may change: every ORDERS row and the two counters.
    QStringList state() {
        return rowsOf(*db, "SELECT OUNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, FINALAMT, OUTSTANDING, STATUS, VOID, ACTIVEDATE, "
                           "PAYMETHOD FROM ORDERS ORDER BY OTRANS_ID") +
               rowsOf(*db, "SELECT NEXTPAY, NEXTCRED FROM GLOBALS");
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

TEST_F(Payments, BalanceAndStatusFollowPaymentsAndCredits) {
    struct Step {
        const char *kind, *amount;
    };
    const struct {
        const char *name, *invoice;
        std::vector<Step> steps;
        const char *outstanding, *status;
    } cases[] = {
        {"partial", "250.00", {{"pay", "100.00"}}, "150", "partial"},
        {"paid in two", "250.00", {{"pay", "100.00"}, {"pay", "150"}}, "0", "paid"},
        {"credit settles", "250.00", {{"pay", "100.00"}, {"credit", "150.00"}}, "0", "paid"},
        // Nothing left to pay is paid; the overpayment shows as a negative rest.
        {"overpaid", "100.00", {{"pay", "250.00"}}, "-150", "paid"},
        {"overpaid by a credit", "100.00", {{"pay", "60.00"}, {"credit", "40.01"}}, "-0.01", "paid"},
        {"thousands and cents", "1500.10", {{"pay", "1,234.05"}}, "266.05", "partial"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("D%1").arg(++n);
        addInvoice(*db, key, "K1", c.invoice, QStringLiteral("INV%1").arg(n), QDate(2024, 3, 1));
        for (const Step &s : c.steps) {
            const QString reply = QLatin1String(s.kind) == u"pay" ? pay(key, s.amount) : credit(key, s.amount);
            EXPECT_EQ(reply, "<div class=\"alert alert-success\" role=\"alert\">Payment was saved</div>");
        }
        EXPECT_EQ(invoice(key), QStringList{QStringLiteral("%1|%2").arg(c.outstanding, c.status)});
    }
    // Each row carries its invoice's customer and number, its own series
    // number and key, the amount negated, an empty status and VOID 0.
    EXPECT_EQ(rowsOf(*db, "SELECT UNIQUE_ID, INVOICE_ID, TRANS_TYPE, TRANS_ID, FINALAMT, STATUS, VOID, ACTIVEDATE, PAYMETHOD, "
                          "CHAR_LENGTH(OTRANS_ID) FROM ORDERS WHERE OUNIQUE_ID = 'D3' AND TRANS_TYPE <> 'Invoice' ORDER BY TRANS_TYPE"),
              (QStringList{"K1|INV3|Credit|CRD00001|-150||0|2024-03-15 00:00:00|Cash|18",
                           "K1|INV3|Payment|PAY00004|-100||0|2024-03-15 00:00:00|Cash|18"}));
    EXPECT_EQ(rowsOf(*db, "SELECT NEXTPAY, NEXTCRED FROM GLOBALS"), QStringList{"8|3"});
}

TEST_F(Payments, SavingAgainWithTheNumberUpdatesTheRow) {
    addInvoice(*db, "D1", "K1", "250.00", "INV1", QDate(2024, 3, 1));
    addInvoice(*db, "D2", "K1", "90.00", "INV2", QDate(2024, 3, 1));
    pay("D1", "100.00");
    credit("D1", "10.00");
    const QStringList before = rowsOf(*db, "SELECT TRANS_ID, OTRANS_ID FROM ORDERS WHERE OUNIQUE_ID = 'D1' ORDER BY TRANS_TYPE");

    pay("D1", "60.00", "PAY00001", "03/02/2024", "Check");
    credit("D1", "40.00", "CRD00001");
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID, OTRANS_ID FROM ORDERS WHERE OUNIQUE_ID = 'D1' ORDER BY TRANS_TYPE"), before);
    EXPECT_EQ(rowsOf(*db, "SELECT FINALAMT, ACTIVEDATE, PAYMETHOD FROM ORDERS WHERE OUNIQUE_ID = 'D1' AND TRANS_TYPE = 'Payment'"),
              QStringList{"-60|2024-03-02 00:00:00|Check"});
    EXPECT_EQ(invoice("D1"), QStringList{"150|partial"});
    EXPECT_EQ(rowsOf(*db, "SELECT NEXTPAY, NEXTCRED FROM GLOBALS"), QStringList{"2|2"});

    // A number the series has not given yet is stored as it is.
    pay("D2", "90.00", "PAY-HAND");
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID FROM ORDERS WHERE OUNIQUE_ID = 'D2' AND TRANS_TYPE = 'Payment'"), QStringList{"PAY-HAND"});
    EXPECT_EQ(invoice("D2"), QStringList{"0|paid"});
}

TEST_F(Payments, RefusedSavesWriteNothingAndDrawNoNumber) {
    addInvoice(*db, "D1", "K1", "250.00", "INV1", QDate(2024, 3, 1));
    addInvoice(*db, "D2", "K1", "90.00", "INV2", QDate(2024, 3, 1));
    addInvoice(*db, "E1", "K1", "70.00", "EST1", QDate(2024, 3, 1), 0, "Estimate", "Draft");
    pay("D2", "10.00");
    // A voided invoice and its payment, voided with it.
    addInvoice(*db, "V1", "K1", "60.00", "INV3", QDate(2024, 3, 1), 1, "Invoice", "deleted");
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, TRANS_ID, OTRANS_ID, STATUS, FINALAMT, VOID) "
                "VALUES ('V1', 'K1', 'Payment', 'INV3', 'PAY-V', 'o-pv', '', -20, 1)");
    const QStringList before = state();

    const struct {
        const char *name, *method;
        QString key, frm, number, error;
    } cases[] = {
        {"amount not a number", "SetPayment", "D1", posted("abc"), "", "amount: \"abc\" is not an amount"},
        {"amount empty", "SetPayment", "D1", posted(""), "", "is not an amount"},
        {"amount with a fraction of a cent", "SetPayment", "D1", posted("12.345"), "", "more than two decimals"},
        {"date not a date", "SetPayment", "D1", posted("10", "13/45/2024"), "", "activedate: \"13/45/2024\" is not a date"},
        {"date empty", "SetPayment", "D1", posted("10", ""), "", "is not a date"},
        {"date in words", "SetCredit", "D1", posted("10", "March 3", "Credit"), "", "is not a date"},
        {"key without invoice", "SetPayment", "NOPE", posted("10"), "", "There is no invoice with the document key \"NOPE\""},
        {"empty key", "SetPayment", "", posted("10"), "", "There is no invoice"},
        {"key of an estimate", "SetCredit", "E1", posted("10", "03/15/2024", "Credit"), "", "There is no invoice"},
        {"credit posted as an invoice", "SetCredit", "D1", posted("10", "03/15/2024", "Invoice"), "", "is not a Credit"},
        {"number of another invoice", "SetPayment", "D1", posted("10"), "PAY00001", "Payment PAY00001 belongs to another invoice"},
        {"number too long", "SetPayment", "D1", posted("10"), "PAY000000000000000001", "longer than 20 characters"},
        {"method too long", "SetPayment", "D1", posted("10", "03/15/2024", "Payment", "Bank transfer abroad"), "", "paymethod"},
        // A payment or credit is an amount above zero.
        {"payment of nothing", "SetPayment", "D1", posted("0"), "", "amount: \"0\" is not above zero"},
        {"payment of 0.00 saved again", "SetPayment", "D2", posted("0.00"), "PAY00001", "amount: \"0.00\" is not above zero"},
        {"negative payment", "SetPayment", "D1", posted("-10.00"), "", "amount: \"-10.00\" is not above zero"},
        {"payment in parentheses", "SetPayment", "D1", posted("(5.00)"), "", "is not above zero"},
        {"negative credit", "SetCredit", "D1", posted("-0.01", "03/15/2024", "Credit"), "", "is not above zero"},
        {"credit of nothing", "SetCredit", "D1", posted("0", "03/15/2024", "Credit"), "", "is not above zero"},
        // Nothing is booked against a voided invoice.
        {"payment of a voided invoice", "SetPayment", "V1", posted("10"), "", "The invoice with the document key \"V1\" is void"},
        {"credit of a voided invoice", "SetCredit", "V1", posted("10", "03/15/2024", "Credit"), "", "is void"},
        {"voided payment saved again", "SetPayment", "V1", posted("20"), "PAY-V", "is void"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool credit = QLatin1String(c.method) == u"SetCredit";
        try {
            call(c.method, {"Shop", c.frm, credit ? vars({"trans_id=" + c.number}) : QString(), c.key, credit ? "" : c.number});
            ADD_FAILURE() << "the save was not refused";
        } catch (const EBudgetError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.error)) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("nothing was saved")) << e.what();
        }
        EXPECT_EQ(state(), before);
    }
}

// The dialog shows amounts as the data file's locale writes them, and reads
// them so: a German "1,50" is one fifty, never 150; a text the locale and the
// plain form read differently is refused; the plain amount GetPayment
// proposes saves under every locale.
TEST_F(Payments, AmountsAreReadAsTheDataFilesLocaleWritesThem) {
    const struct {
        int lcid;
        const char *typed;
        const char *stored; // FINALAMT, or the refusal's words
    } cases[] = {
        {1031, "1,50", "-1.5"},
        {1031, "1.234,50", "-1234.5"},
        {1031, "1234,5", "-1234.5"},
        {1031, "12,50 \u20AC", "-12.5"},
        {1031, "150.5", "-150.5"}, // the plain form GetPayment proposes
        {1031, "1,234.50", "-1234.5"}, // only one reading
        {1031, "1.500", "amount: \"1.500\" is ambiguous: it could be 1500 or 1,500"},
        {1031, "1,500", "amount: \"1,500\" is ambiguous: it could be 1,500 or 1500"},
        {1031, "1,2,3", "amount: \"1,2,3\" is not an amount"},
        {1036, "1 234,50", "-1234.5"},
        {1036, "2,75", "-2.75"},
        {1033, "1,234.50", "-1234.5"},
        {1033, "150.5", "-150.5"},
        {1033, "1.500", "-1.5"},
        {1033, "1,50", "amount: \"1,50\" is not an amount"},
        {2048, "$1,000.00", "-1000"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.typed);
        db->execute("UPDATE GLOBALS SET LOCALEID = ?", {c.lcid});
        const QString key = QStringLiteral("D%1").arg(++n);
        addInvoice(*db, key, "K1", "5000.00", QStringLiteral("INV%1").arg(n), QDate(2024, 3, 1));
        const QString want = QString::fromUtf8(c.stored);
        try {
            pay(key, QString::fromUtf8(c.typed));
            EXPECT_EQ(db->scalar("SELECT FINALAMT FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Payment'", {key})
                          .value<kv::Money>()
                          .toString(),
                      want);
        } catch (const EBudgetError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(want)) << e.what();
            EXPECT_FALSE(want.startsWith(u'-')) << e.what();
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ORDERS WHERE OUNIQUE_ID = ?", {key}).toInt(), 1);
        }
    }
    // The dialog's own proposal, saved back under German.
    db->execute("UPDATE GLOBALS SET LOCALEID = 1031");
    addInvoice(*db, "G1", "K1", "150.50", "INVG", QDate(2024, 3, 1));
    const QStringList fields = call("GetPayment", {"Shop", "", vars({"trans_id="}), "G1", ""}).split(u'|');
    ASSERT_EQ(fields.size(), 6);
    EXPECT_TRUE(fields[3].startsWith(QStringLiteral("150,50")) && fields[3].endsWith(QStringLiteral("\u20AC")))
        << fields[3].toStdString();
    EXPECT_EQ(fields[4], "150.5");
    pay("G1", fields[4]);
    EXPECT_EQ(invoice("G1"), QStringList{"0|paid"});
}

// A data file whose counters were never set (as the demo file) numbers
// payments and credits from 1.
TEST_F(Payments, ASeriesWithoutACounterStartsAtOne) {
    db->execute("UPDATE GLOBALS SET PAYPREFIX = 'PAY', CREDPREFIX = 'CRD', NEXTPAY = NULL, NEXTCRED = NULL");
    addInvoice(*db, "D1", "K1", "100.00", "INV00001", QDate(2024, 3, 1));
    pay("D1", "10.00");
    credit("D1", "5.00");
    pay("D1", "1.00");
    EXPECT_EQ(rowsOf(*db, "SELECT TRANS_ID FROM ORDERS WHERE OUNIQUE_ID = 'D1' AND TRANS_TYPE <> 'Invoice' ORDER BY TRANS_ID"),
              (QStringList{"CRD00001", "PAY00001", "PAY00002"}));
    EXPECT_EQ(rowsOf(*db, "SELECT NEXTPAY, NEXTCRED FROM GLOBALS"), QStringList{"3|2"});
}

TEST_F(Payments, DialogFieldsShowTheBalanceTheRowAndTheCustomer) {
    addInvoice(*db, "D1", "K1", "250.00", "INV|1", QDate(2024, 3, 1));
    pay("D1", "100.00");
    credit("D1", "20.50");
    // A voided payment is no part of the balance; a row with VOID left NULL is.
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, FINALAMT, VOID) "
                "VALUES ('D1', 'K1', 'Payment', 'PAYV', 'o-v', -70, 1)");
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, FINALAMT, VOID) "
                "VALUES ('D1', 'K1', 'Payment', 'PAYN', 'o-n', -4.50, NULL)");
    const QString customer = "Ms Jane &lt;b&gt;Doe&lt;/b&gt;<br>Acme &#124; Co<BR>1 Elm St\r\n&lt;script&gt;x&lt;/script&gt;";

    const auto fields = [&](const char *method, const QString &number) {
        return call(method, {"Shop", "", vars({"trans_id=" + number}), "D1", "PAY00001"}).split(u'|');
    };
    EXPECT_EQ(fields("GetPayment", "PAY00001"),
              (QStringList{customer, "334455", "INV&#124;1", "$125.00", "100", "03/15/2024"}));
    EXPECT_EQ(fields("GetCredit", "CRD00001"), (QStringList{customer, "334455", "INV&#124;1", "$125.00", "20.5", "03/15/2024"}));
    // A new row (no number, or one the document lacks) proposes the balance.
    for (const char *number : {"", "undefined", "PAY09999"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(fields("GetPayment", number), (QStringList{"<br><BR>", "334455", "", "$125.00", "125", "03/15/2024"}));
    }
    // The credit dialog does not read a payment's row.
    EXPECT_EQ(fields("GetCredit", "PAY00001")[2], "");
}

TEST_F(Payments, AgingBucketsAndMonthSeries) {
    db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, NAME) VALUES ('K2', 'Bob')");
    const QDate today = kv::Clock::today();
    // K1: 200.00 of 45 days paid 50.00 today; two equal invoices of 80.00
    // dated 10 days ago; 100.99 and 50.50 on the 3rd.
    addInvoice(*db, "A1", "K1", "200.00", "I1", today.addDays(-45));
    addInvoice(*db, "A2", "K1", "80.00", "I2", today.addDays(-10));
    addInvoice(*db, "A3", "K1", "80.00", "I3", today.addDays(-10));
    addInvoice(*db, "A4", "K1", "100.99", "I4", QDate(2024, 3, 3));
    addInvoice(*db, "A5", "K1", "50.50", "I5", QDate(2024, 3, 3));
    pay("A1", "50.00");
    pay("A4", "10.75");
    // K2: 300.00 of 75 days, 400.00 of 120 days, 0.10 and 0.20 with VOID
    // left NULL (active), a voided invoice, one whose status is "void", an
    // estimate and a payment of an old month.
    addInvoice(*db, "B1", "K2", "300.00", "J1", today.addDays(-75));
    addInvoice(*db, "B2", "K2", "400.00", "J2", today.addDays(-120));
    addInvoice(*db, "B3", "K2", "0.10", "J3", today, QVariant());
    addInvoice(*db, "B4", "K2", "0.20", "J4", today, QVariant());
    addInvoice(*db, "B5", "K2", "1000.00", "J5", today.addDays(-10), 1);
    addInvoice(*db, "B6", "K2", "7.00", "J6", today.addDays(-1), 0, "Invoice", "void");
    addInvoice(*db, "B7", "K2", "999.00", "E7", today, 0, "Estimate", "Draft");
    pay("B2", "30.00", "", "02/10/2024");

    TBudget b;
    const QStringList f = b.CallByName("CalculateAging", {"Shop"}).split(u'|');
    ASSERT_EQ(f.size(), 11);
    // current: 80 + 80 + 100.99 + 50.50 - 50 - 10.75 + 0.10 + 0.20 + 7.00;
    // over 30: 200 - 30; over 60: 300; over 90: 400.
    EXPECT_EQ(f.mid(0, 5), (QStringList{"No Error", "$258.04", "$170.00", "$300.00", "$400.00"}));
    EXPECT_EQ(f[5], "[gd(2024,3,3),151],[gd(2024,3,5),160],[gd(2024,3,15),0]");
    EXPECT_EQ(f[6], "[gd(2024,3,15),60]");
    EXPECT_EQ(f[7].count("[gd(2024,3,"), 31);
    EXPECT_TRUE(f[7].startsWith("[gd(2024,3,1),0],[gd(2024,3,2),0],") && f[7].endsWith(",[gd(2024,3,31),0]"));
    EXPECT_EQ(f.mid(8), (QStringList{"salesreceiptsdue", "latestinvoices", "latestreceipts"}));

    // The same figures per customer, exact to the cent.
    TDM dm;
    SetParams(dm.IBDatabase1, GetAddrBooksPath() + "Shop/DATA.FDB");
    dm.IBDatabase1.connect();
    const auto aged = AgingByCustomer(dm);
    ASSERT_EQ(aged.size(), 2);
    EXPECT_EQ(aged["K1"].Current.toString(), "250.74");
    EXPECT_EQ(aged["K1"].Over30.toString(), "200");
    EXPECT_EQ(aged["K2"].Current.toString(), "7.3");
    EXPECT_EQ(aged["K2"].Due().toString(), "677.3");
    EXPECT_EQ(AgingTotals(dm).Due().toString(), "1128.04");
    dm.IBDatabase1.disconnect();

    // A 30-day month has 30 zero entries; no rows give empty series and zero buckets.
    kv::Clock::setFixed(QDateTime(QDate(2030, 4, 20), QTime(9, 0)));
    db->execute("DELETE FROM ORDERS");
    const QStringList april = b.CallByName("CalculateAging", {"Shop"}).split(u'|');
    EXPECT_EQ(april.mid(1, 6), (QStringList{"$0.00", "$0.00", "$0.00", "$0.00", "", ""}));
    EXPECT_EQ(april[7].count("[gd(2030,4,"), 30);
}

// Saves on several connections at once, each in a transaction of its own:
// every payment lands with a number of its own and the balance sums them all.
TEST_F(Payments, ConcurrentSavesDrawDistinctNumbersAndKeepTheBalanceExact) {
    addInvoice(*db, "D1", "K1", "100.00", "INV1", QDate(2024, 3, 1));
    constexpr int Writers = 4, Each = 5;
    QStringList errors;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&] {
            TDM dm;
            SetParams(dm.IBDatabase1, GetAddrBooksPath() + "Shop/DATA.FDB");
            try {
                for (int i = 0; i < Each; ++i) SavePaymentRecord(dm, posted("1.25"), "", "D1");
            } catch (const std::exception &e) {
                std::lock_guard lock(m);
                errors << QString::fromUtf8(e.what());
            }
            try { dm.CloseTables(); } catch (...) {}
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(rowsOf(*db, "SELECT COUNT(*), COUNT(DISTINCT TRANS_ID), MIN(TRANS_ID), MAX(TRANS_ID) FROM ORDERS "
                          "WHERE TRANS_TYPE = 'Payment'"),
              QStringList{"20|20|PAY00001|PAY00020"});
    EXPECT_EQ(rowsOf(*db, "SELECT NEXTPAY FROM GLOBALS"), QStringList{"21"});
    EXPECT_EQ(invoice("D1"), QStringList{"75|partial"});
}

// A row's bucket by its age in whole days on today's date, whatever the time
// of day on either side; one customer per row.
TEST_F(Payments, AgingBucketEdges) {
    kv::Clock::setFixed(QDateTime(QDate(2024, 3, 15), QTime(0, 30)));
    const struct {
        int age;
        QTime at;
        int bucket; // 0 current, 1 over 30, 2 over 60, 3 over 90
    } cases[] = {{-3, {9, 0}, 0}, {0, {23, 59}, 0}, {29, {23, 59}, 0}, {30, {0, 0}, 1}, {30, {23, 59}, 1}, {59, {23, 59}, 1},
                 {60, {0, 0}, 2}, {89, {12, 0}, 2}, {90, {0, 0}, 3}, {400, {6, 0}, 3}};
    int n = 0;
    for (const auto &c : cases) {
        db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, OTRANS_ID, ACTIVEDATE, FINALAMT, VOID) "
                    "VALUES (?, ?, 'Invoice', ?, ?, 1.00, 0)",
                    {QString::number(n), QStringLiteral("C%1").arg(n), QStringLiteral("o%1").arg(n),
                     QDateTime(kv::Clock::today().addDays(-c.age), c.at)});
        ++n;
    }
    TDM dm;
    SetParams(dm.IBDatabase1, GetAddrBooksPath() + "Shop/DATA.FDB");
    const auto aged = AgingByCustomer(dm);
    n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.age);
        const TAgingBuckets b = aged.value(QStringLiteral("C%1").arg(n++));
        const kv::Money got[] = {b.Current, b.Over30, b.Over60, b.Over90};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i].toString(), i == c.bucket ? "1" : "0") << "bucket " << i;
    }
    const TAgingBuckets t = AgingTotals(dm);
    EXPECT_EQ(QStringList({t.Current.toString(), t.Over30.toString(), t.Over60.toString(), t.Over90.toString()}),
              QStringList({"3", "3", "2", "2"}));
    dm.IBDatabase1.disconnect();
}

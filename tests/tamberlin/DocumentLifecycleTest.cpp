// The document life cycle through its request methods on a small data file:
// recurrence dates, estimate conversion, invoices from recurring documents
// (due, forced, refused, and made once when calls run at the same moment),
// the delete summary, DeleteVoid's action words and StartFreshBusiness.
#include "Clock.h"
#include "finance/DocumentLifecycle.h"
#include "WebFixture.h"
#include "PageTestText.h"
#include "TestSupport.h"
#include "interface/uInterface.h"
#include <barrier>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using kv::test::WebRoot;
using kv::pagetest::vars;

namespace {

// The fixed clock is the last day of January, so every month-based step has to clamp the day (31
// January to 28 February).
const QDateTime Now(QDate(2025, 1, 31), QTime(10, 0));

class DocumentLifecycle : public ::testing::Test {
protected:
    // Every test runs on a fresh "Shop" data file. Invoice numbers start from NEXTINV 7, which the
    // tests see as INV00007. The contact K1 has markup in its surname, used by the delete
    // summary's escaping.
    void SetUp() override {
        kv::Clock::setFixed(Now);
        web.addDataFile(QStringLiteral("Shop"));
        db = web.dataFile(QStringLiteral("Shop"));
        db->execute("UPDATE GLOBALS SET INVPREFIX = 'INV ', NEXTINV = 7");
        db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID, MR_MS, NAME, SURNAME, COMPANY) VALUES ('K1', 'Ms', 'Jane', '<b>Doe</b>', 'Acme')");
    }
    // The fixed clock is put back so later tests see the real time.
    void TearDown() override { kv::Clock::reset(); }

    // A new TBudget serves each call, with the data file name put first in the argument list, as
    // CallByName expects.
    QString call(const QString &method, const QStringList &args) {
        TBudget b;
        return b.CallByName(method, QStringList{QStringLiteral("Shop")} + args);
    }
    QString scalar(const QString &sql, const QVariantList &params = {}) { return db->scalar(sql, params).toString(); }
    int nextInv() { return db->scalar("SELECT NEXTINV FROM GLOBALS").toInt(); }
    // A recurring document with two item lines.
    void addTemplate(const QString &key, const QString &howOften, const QString &nextCreate, int isVoid = 0) {
        // A template row has TRANS_ID "REC-" plus the key and OTRANS_ID "t-" plus the key. Its
        // last creation date is 1 June 2024, and an empty nextCreate stores NULL. madeInvoices
        // below matches the copies by "REC-" TRANS_ID.
        db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, INVOICE_ID, STATUS, OTRANS_ID, VOID, "
                    "ACTIVEDATE, FINALAMT, THETOTAL, COMMENT, RECURHOWOFTEN, RECURDATE, RECURLASTCREATE, RECURNEXTCREATE) "
                    "VALUES (?, 'K1', 'Recurring', ?, 'key-like-id', 'Draft', ?, ?, TIMESTAMP '2024-06-01 00:00:00', "
                    "250.00, 250.00, 'Monthly care', ?, TIMESTAMP '2024-06-01 00:00:00', TIMESTAMP '2024-06-01 00:00:00', ?)",
                    {key, QStringLiteral("REC-") + key, QStringLiteral("t-") + key, isVoid, howOften,
                     nextCreate.isEmpty() ? QVariant() : QVariant(QDateTime::fromString(nextCreate, Qt::ISODate))});
        // Two item lines of 125 each add up to the template's 250.00, so a full copy shows
        // outstanding 250.00 with 2 items.
        for (int i = 1; i <= 2; ++i)
            db->execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, PRODNAME, QUANTITY, UNITPRICE, AMOUNT) VALUES (?, ?, ?, 1, 125, 125)",
                        {key, key + QString::number(i), QStringLiteral("Visit %1").arg(i)});
    }
    // The invoices made from templates: "number|trans_id|status|outstanding|items".
    QStringList madeInvoices() {
        QStringList out;
        // The items column counts the copy's own ITEMS rows, so an invoice whose lines were not
        // copied shows 0.
        for (const auto &r : db->rows("SELECT O.INVOICE_ID, O.TRANS_ID, O.STATUS, CAST(O.OUTSTANDING AS VARCHAR(20)), "
                                      "(SELECT COUNT(*) FROM ITEMS I WHERE I.OUNIQUE_ID = O.OUNIQUE_ID) FROM ORDERS O "
                                      "WHERE O.TRANS_TYPE = 'Invoice' ORDER BY O.INVOICE_ID"))
            out << QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString()}.join(u'|');
        return out;
    }
    QString dates(const QString &key) {
        // The template must exist: the first row is read without a check.
        const auto r = db->rows("SELECT RECURLASTCREATE, RECURNEXTCREATE FROM ORDERS WHERE OUNIQUE_ID = ?", {key});
        return r[0][0].toDateTime().toString(Qt::ISODate) + u' ' + r[0][1].toDateTime().toString(Qt::ISODate);
    }

    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
};

} // namespace

TEST(NextRecurrence, TheTenWordsCountFromNowAndClampTheDay) {
    const QDateTime jan31(QDate(2025, 1, 31), QTime(10, 0));
    const struct {
        const char *word;
        QDate next;
    } cases[] = {
        {"weekly", {2025, 2, 7}},   {"2 weeks", {2025, 2, 14}},  {"4 weeks", {2025, 2, 28}},
        {"monthly", {2025, 2, 28}}, {"2 months", {2025, 3, 31}}, {"3 months", {2025, 4, 30}},
        {"6 months", {2025, 7, 31}}, {"yearly", {2026, 1, 31}},  {"2 years", {2027, 1, 31}},
        {"3 years", {2028, 1, 31}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const auto next = NextRecurrenceDate(QString::fromUtf8(c.word), jan31);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->date(), c.next);
        EXPECT_EQ(next->time(), jan31.time());
    }
    // In a leap year a month from 31 January is 29 February; a year from 29 February 2024 is 28
    // February 2025.
    EXPECT_EQ(NextRecurrenceDate("monthly", QDateTime(QDate(2024, 1, 31), QTime()))->date(), QDate(2024, 2, 29));
    EXPECT_EQ(NextRecurrenceDate("yearly", QDateTime(QDate(2024, 2, 29), QTime()))->date(), QDate(2025, 2, 28));
    // Only the listed words count: "1 month", a misspelling and an empty word give no date.
    for (const char *bad : {"", "fortnightly", "1 month", "Montly"})
        EXPECT_FALSE(NextRecurrenceDate(QString::fromUtf8(bad), jan31).has_value()) << bad;
    // The words are read in any letter case, blanks around them ignored.
    EXPECT_EQ(NextRecurrenceDate("Monthly", jan31)->date(), QDate(2025, 2, 28));
    EXPECT_EQ(NextRecurrenceDate(" WEEKLY ", jan31)->date(), QDate(2025, 2, 7));
}

TEST_F(DocumentLifecycle, EstimateBecomesAnInvoiceOnce) {
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, STATUS, OTRANS_ID, ACTIVEDATE, FINALAMT) "
                "VALUES ('E1', 'K1', 'Estimate', 'EST00003', 'Draft', 'e1', TIMESTAMP '2024-12-01 09:00:00', 115.50)");
    // The reply is the key passed in, whether or not anything was converted.
    EXPECT_EQ(call("EstToInvoice", {"", "", "E1", ""}), "E1");
    const auto r = db->rows("SELECT TRANS_TYPE, INVOICE_ID, TRANS_ID, STATUS, CAST(OUTSTANDING AS VARCHAR(20)), ACTIVEDATE "
                            "FROM ORDERS WHERE OUNIQUE_ID = 'E1'");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString(), "Invoice");
    // The invoice number is drawn from NEXTINV 7 and written with five digits as INV00007.
    // TRANS_ID keeps the estimate's number, the status is "unsent", outstanding is the full
    // 115.50, and ACTIVEDATE becomes today at midnight.
    EXPECT_EQ(r[0][1].toString(), "INV00007");
    EXPECT_EQ(r[0][2].toString(), "EST00003");
    EXPECT_EQ(r[0][3].toString(), "unsent");
    EXPECT_EQ(r[0][4].toString(), "115.50");
    EXPECT_EQ(r[0][5].toDateTime(), QDateTime(Now.date(), QTime(0, 0)));
    EXPECT_EQ(nextInv(), 8);
    // Converted already, or no estimate at all: nothing changes, no number drawn.
    EXPECT_EQ(call("EstToInvoice", {"", "", "E1", ""}), "E1");
    EXPECT_EQ(call("EstToInvoice", {"", "", "nothing", ""}), "nothing");
    EXPECT_EQ(nextInv(), 8);
    EXPECT_EQ(scalar("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = 'E1'"), "INV00007");
}

TEST_F(DocumentLifecycle, ConversionsAtTheSameMomentDrawOneNumberEach) {
    for (const char *k : {"E1", "E2", "E3"})
        db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, STATUS, OTRANS_ID, FINALAMT) "
                    "VALUES (?, 'K1', 'Estimate', ?, 'Draft', ?, 10)",
                    {k, QStringLiteral("EST-") + k, QStringLiteral("o-") + k});
    // Two callers convert E1, one each E2 and E3.
    const QStringList keys{"E1", "E1", "E2", "E3"};
    QStringList replies;
    std::mutex m;
    // The barrier lets all four calls start together, so the two conversions of E1 really overlap.
    std::barrier start(int(keys.size()));
    std::vector<std::thread> threads;
    for (const QString &k : keys)
        threads.emplace_back([&, k] {
            start.arrive_and_wait();
            QString reply;
            try {
                reply = call(QStringLiteral("EstToInvoice"), {"", "", k, ""});
            } catch (const std::exception &e) {
                reply = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
            }
            std::lock_guard lock(m);
            replies << reply;
        });
    for (auto &t : threads) t.join();
    replies.sort();
    // keys are already sorted, so this demands four replies that each echo their key and no
    // "failed:" reply.
    EXPECT_EQ(replies, keys) << replies.join(" / ").toStdString();
    // Three estimates give three numbers (7, 8, 9), so the losing conversion of E1 drew none.
    EXPECT_EQ(nextInv(), 10);
    EXPECT_EQ(scalar("SELECT LIST(INVOICE_ID, ',') FROM (SELECT INVOICE_ID FROM ORDERS WHERE TRANS_TYPE = 'Invoice' ORDER BY 1)"),
              "INV00007,INV00008,INV00009");
}

TEST_F(DocumentLifecycle, DueTemplatesMakeOneInvoiceEachAndMoveOn) {
    addTemplate("R1", "monthly", "2025-01-31T00:00:00");   // due today
    // R2's weekly dates from 27 December up to today are 27 Dec, 3, 10, 17, 24 and 31 Jan, so it
    // makes six invoices.
    addTemplate("R2", "weekly", "2024-12-27T00:00:00");    // five weeks overdue
    addTemplate("R3", "weekly", "2025-02-01T00:00:00");    // not yet due
    addTemplate("R4", "monthly", "");                      // never due
    addTemplate("R5", "monthly", "2025-01-01T00:00:00", 1); // deleted (void)
    // A run that makes invoices without trouble answers with an empty string.
    EXPECT_EQ(call("Newrecurring", {}), "");
    // R2 came due six times (27 December to 31 January): each period once.
    QStringList made{"INV00007|REC-R1|unsent|250.00|2"};
    // arg with width 2 and fill '0' gives "08" to "13", so numbers INV00008 to INV00013.
    for (int n = 8; n <= 13; ++n) made << QStringLiteral("INV000%1|REC-R2|unsent|250.00|2").arg(n, 2, 10, QChar(u'0'));
    EXPECT_EQ(madeInvoices(), made);
    EXPECT_EQ(nextInv(), 14);
    // RECURLASTCREATE becomes the run's day, and the next date is one period on: R1 moves from 31
    // January to 28 February and R2 to 7 February. R3 (not due) and R5 (void) keep their inserted
    // dates.
    EXPECT_EQ(dates("R1"), "2025-01-31T00:00:00 2025-02-28T00:00:00");
    EXPECT_EQ(dates("R2"), "2025-01-31T00:00:00 2025-02-07T00:00:00");
    EXPECT_EQ(dates("R3"), "2024-06-01T00:00:00 2025-02-01T00:00:00");
    EXPECT_EQ(dates("R5"), "2024-06-01T00:00:00 2025-01-01T00:00:00");
    // The copies: new keys, row keys and item keys; the template's customer, texts and dates.
    const auto inv = db->rows("SELECT OUNIQUE_ID, OTRANS_ID, UNIQUE_ID, COMMENT, ACTIVEDATE, RECURHOWOFTEN FROM ORDERS "
                              "WHERE INVOICE_ID = 'INV00007'");
    ASSERT_EQ(inv.size(), 1);
    const QString key = inv[0][0].toString();
    // The copy gets a new 18-character key and OTRANS_ID, not the template's.
    EXPECT_EQ(key.size(), 18);
    EXPECT_EQ(inv[0][1].toString().size(), 18);
    EXPECT_EQ(inv[0][2].toString(), "K1");
    EXPECT_EQ(inv[0][3].toString(), "Monthly care");
    // ACTIVEDATE is the current moment with its time, unlike the midnight date an estimate
    // conversion writes.
    EXPECT_EQ(inv[0][4].toDateTime(), Now);
    EXPECT_EQ(inv[0][5].toString(), "monthly");
    // 5 templates with 2 items each make 10, and 7 invoices with 2 items each make 14. 24 distinct
    // item keys means every copied line got a new key.
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT UNIQITEMID) FROM ITEMS"), "24");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ITEMS WHERE OUNIQUE_ID = ? AND PRODNAME LIKE 'Visit %'", {key}), "2");
    // Run again the same day: nothing is due any more.
    EXPECT_EQ(call("Newrecurring", {}), "");
    EXPECT_EQ(madeInvoices().size(), 7);
    EXPECT_EQ(nextInv(), 14);
}

TEST(NextDue, EachPeriodCountsFromTheStartAndKeepsItsDay) {
    const struct {
        const char *word;
        QDate start, served, next;
    } cases[] = {
        {"monthly", {2027, 1, 31}, {2027, 1, 31}, {2027, 2, 28}},
        {"monthly", {2027, 1, 31}, {2027, 2, 28}, {2027, 3, 31}}, // the 31st is kept after a short month
        {"monthly", {2027, 1, 31}, {2027, 3, 31}, {2027, 4, 30}},
        {"2 months", {2026, 12, 31}, {2027, 2, 28}, {2027, 4, 30}},
        {"3 months", {2026, 11, 30}, {2027, 2, 28}, {2027, 5, 30}},
        {"yearly", {2024, 2, 29}, {2025, 2, 28}, {2026, 2, 28}},
        {"yearly", {2024, 2, 29}, {2027, 2, 28}, {2028, 2, 29}},
        {"weekly", {2026, 12, 1}, {2026, 12, 15}, {2026, 12, 22}},
        {"4 weeks", {2026, 12, 1}, {2026, 12, 29}, {2027, 1, 26}},
        {"monthly", {2026, 10, 16}, {2026, 12, 16}, {2027, 1, 16}},
        {"monthly", {2027, 5, 1}, {2027, 1, 31}, {2027, 2, 28}},   // a start still ahead: from the due date
        {"monthly", {2024, 6, 1}, {2025, 1, 31}, {2025, 2, 28}},   // a due date off the start's periods
        {"weekly", {2024, 6, 1}, {2024, 12, 27}, {2025, 1, 3}},
        {"monthly", {}, {2027, 1, 31}, {2027, 2, 28}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 from %2, due %3").arg(QLatin1String(c.word), c.start.toString(Qt::ISODate), c.served.toString(Qt::ISODate)).toStdString());
        EXPECT_EQ(NextDueDate(QLatin1String(c.word), c.start, c.served), std::optional<QDate>(c.next));
    }
    // An empty or unknown interval gives no date.
    EXPECT_FALSE(NextDueDate(QString(), QDate(2027, 1, 1), QDate(2027, 1, 1)));
    EXPECT_FALSE(NextDueDate(QStringLiteral("fortnight"), QDate(2027, 1, 1), QDate(2027, 1, 1)));
}

// Runs and Creates, early and late, on templates saved through the page:
// each period is billed once, from its own due date.
TEST_F(DocumentLifecycle, EachPeriodIsBilledOnceWhateverTheRunsAndCreates) {
    auto save = [&](const QString &key, const QString &start, const QString &howOften) {
        // A new template is asked for with docnum "next"; the reply's first '|' field is its key.
        return call("SaveOrder", {vars({"unique_id=K1", "ounique_id=" + key, "thedoctype=Recurring", "docnum=" + QString(key.isEmpty() ? "next" : ""),
                                        "docdata=Visit|Care|100.00|1|100.00", "docdate=01/01/2025", "orderdate=01/01/2025",
                                        "recdate=" + start, "recurhowoften=" + howOften, "subtotal=100.00", "thetotal=100.00",
                                        "due=100.00", "discount=0", "shipping=0", "paid=0", "tax1=0"}),
                                  "", "", ""});
    };
    auto billed = [&](const QString &key) {
        // Counts the invoices that carry the template's TRANS_ID, the way its copies are told
        // apart.
        return scalar("SELECT COUNT(*) FROM ORDERS WHERE TRANS_TYPE = 'Invoice' AND TRANS_ID = (SELECT TRANS_ID FROM ORDERS "
                      "WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Recurring')",
                      {key});
    };
    auto next = [&](const QString &key) {
        return db->scalar("SELECT RECURNEXTCREATE FROM ORDERS WHERE OUNIQUE_ID = ?", {key}).toDateTime().date().toString(Qt::ISODate);
    };
    // An empty interval is refused in words, and nothing is stored.
    try {
        // A template with no interval must throw EBudgetError naming the missing interval;
        // ADD_FAILURE records it if the save returns instead.
        save(QString(), "01/15/2025", "");
        ADD_FAILURE() << "a template without an interval was saved";
    } catch (const EBudgetError &e) {
        EXPECT_TRUE(e.message().contains("needs an interval")) << e.what();
    }
    // The refused save left ORDERS empty.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ORDERS"), "0");

    // Started on 31 October, first run on 31 January: four periods due
    // (31 Oct, 30 Nov, 31 Dec, 31 Jan), billed once each.
    const QString late = save(QString(), "10/31/2024", "monthly").section(u'|', 0, 0);
    ASSERT_EQ(late.size(), 18);
    EXPECT_EQ(call("Newrecurring", {}), "");
    EXPECT_EQ(billed(late), "4");
    EXPECT_EQ(next(late), "2025-02-28");
    // Billed today by the run: a Create now would bill the period after the
    // one asked for, and is refused in words.
    EXPECT_EQ(call("InvoiceFromRecur", {late}),
              "Error: the recurring invoice " + late + " was billed today; its next period is due on 02/28/2025, so no "
              "invoice was made");
    // The refused Create drew no invoice.
    EXPECT_EQ(billed(late), "4");
    // A day later a Create bills the next period ahead; the next is a month
    // on from that period, on the 31st again.
    kv::Clock::setFixed(Now.addDays(1));
    EXPECT_EQ(call("InvoiceFromRecur", {late}).size(), 18);
    EXPECT_EQ(billed(late), "5");
    EXPECT_EQ(next(late), "2025-03-31");
    // The run on 1 February finds nothing due, since the early Create already served 28 February.
    EXPECT_EQ(call("Newrecurring", {}), "");
    EXPECT_EQ(billed(late), "5");
    // The clock goes back to 31 January for the rest of the test.
    kv::Clock::setFixed(Now);

    // A template never billed takes its new start, earlier or later.
    const QString fresh = save(QString(), "03/10/2025", "weekly").section(u'|', 0, 0);
    ASSERT_EQ(fresh.size(), 18);
    // Never billed, the template's next date follows each new start, earlier or later, and saving
    // an existing key returns that same key.
    EXPECT_EQ(save(fresh, "02/20/2025", "weekly").section(u'|', 0, 0), fresh);
    EXPECT_EQ(next(fresh), "2025-02-20");
    EXPECT_EQ(save(fresh, "01/24/2025", "weekly").section(u'|', 0, 0), fresh);
    EXPECT_EQ(next(fresh), "2025-01-24");
    // From 24 January weekly, the run bills 24 and 31 January and sets 7 February.
    EXPECT_EQ(call("Newrecurring", {}), "");
    EXPECT_EQ(billed(fresh), "2"); // 24 and 31 January
    EXPECT_EQ(next(fresh), "2025-02-07");
    // Billed since: an earlier start no longer moves it back.
    EXPECT_EQ(save(fresh, "01/03/2025", "weekly").section(u'|', 0, 0), fresh);
    EXPECT_EQ(next(fresh), "2025-02-07");
}

TEST_F(DocumentLifecycle, InvoiceFromRecurMakesOneWhenAskedAndRefusesWhatItCannot) {
    addTemplate("R3", "2 months", "2025-06-01T00:00:00");
    addTemplate("RV", "monthly", "2025-01-01T00:00:00", 1);
    // R3 is not due until 1 June, yet the Create makes an invoice now.
    const QString key = call("InvoiceFromRecur", {"R3"});
    EXPECT_EQ(scalar("SELECT INVOICE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Invoice'", {key}), "INV00007");
    // Made ahead of its due date, the invoice serves that date: the next is
    // one interval after it.
    EXPECT_EQ(dates("R3"), "2025-01-31T00:00:00 2025-08-01T00:00:00");
    // No recurring document behind the key (an invoice's key, an unknown
    // key, a deleted template): nothing written, no number drawn.
    for (const QString &k : {key, QStringLiteral("missing"), QStringLiteral(""), QStringLiteral("RV")}) {
        SCOPED_TRACE(k.toStdString());
        EXPECT_TRUE(call("InvoiceFromRecur", {k}).startsWith("Error: "));
    }
    EXPECT_EQ(nextInv(), 8);
    EXPECT_EQ(madeInvoices().size(), 1);
    EXPECT_EQ(dates("RV"), "2024-06-01T00:00:00 2025-01-01T00:00:00");
}

TEST_F(DocumentLifecycle, AnUnknownIntervalMakesNoInvoiceAndIsReported) {
    // "fortnight" and an empty interval cannot be stepped; RG is a yearly template due on 1
    // January.
    addTemplate("RB", "fortnight", "2025-01-01T00:00:00");
    addTemplate("RE", "", "2025-01-01T00:00:00");
    addTemplate("RG", "yearly", "2025-01-01T00:00:00");
    // Both runs report the same two errors, naming RB with its word in quotes and RE. Their dates
    // never move, so they stay due and are reported again.
    for (int run = 0; run < 2; ++run) {
        const QString reply = call("Newrecurring", {});
        EXPECT_EQ(reply.count("Error: "), 2) << reply.toStdString();
        EXPECT_TRUE(reply.contains("RB") && reply.contains("\"fortnight\"") && reply.contains("RE")) << reply.toStdString();
    }
    EXPECT_TRUE(call("InvoiceFromRecur", {"RB"}).startsWith("Error: "));
    // RG is billed once: after the first run its next date is 1 January 2026, so the second run
    // finds nothing due.
    EXPECT_EQ(madeInvoices(), QStringList{"INV00007|REC-RG|unsent|250.00|2"}); // RG's, once
    EXPECT_EQ(nextInv(), 8);
    EXPECT_EQ(dates("RB"), "2024-06-01T00:00:00 2025-01-01T00:00:00");
    EXPECT_EQ(dates("RE"), "2024-06-01T00:00:00 2025-01-01T00:00:00");
}

TEST_F(DocumentLifecycle, NewrecurringCallsAtTheSameMomentMakeOneInvoice) {
    constexpr int Callers = 4;
    // Each round starts from the same state: no orders or items, NEXTINV 7 and one template due
    // yesterday, 30 January.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        db->execute("DELETE FROM ORDERS");
        db->execute("DELETE FROM ITEMS");
        db->execute("UPDATE GLOBALS SET NEXTINV = 7");
        addTemplate("R1", "monthly", "2025-01-30T00:00:00");
        QStringList replies;
        std::mutex m;
        // All four callers are held at the barrier and then released together into Newrecurring.
        std::barrier start(Callers);
        std::vector<std::thread> threads;
        for (int i = 0; i < Callers; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                QString reply;
                try {
                    reply = call(QStringLiteral("Newrecurring"), {});
                } catch (const std::exception &e) {
                    reply = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
                }
                std::lock_guard lock(m);
                replies << reply;
            });
        for (auto &t : threads) t.join();
        // One invoice only: 30 January plus a month clamps to 28 February, which is after today,
        // so a single period is due.
        EXPECT_EQ(madeInvoices(), QStringList{"INV00007|REC-R1|unsent|250.00|2"}) << replies.join(" / ").toStdString();
        EXPECT_EQ(nextInv(), 8);
        EXPECT_EQ(dates("R1"), "2025-01-31T00:00:00 2025-02-28T00:00:00");
        // Every caller answers with an empty string; the ones that billed nothing report no error.
        EXPECT_EQ(replies, QStringList(Callers, QString())) << replies.join(" / ").toStdString();
    }
}

// A user's Create and the due run on a template due today, each order of
// their locks: the period due is billed once, and never the next one with it.
TEST_F(DocumentLifecycle, ACreateRacingTheDueRunBillsOnlyThePeriodDue) {
    // runFirst swaps which call goes through barrier.run and which through barrier.runSecond; each
    // order is tried three times.
    for (const bool runFirst : {true, false})
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(runFirst ? "due run first" : "Create first") + " " + std::to_string(round));
            db->execute("DELETE FROM ORDERS");
            db->execute("DELETE FROM ITEMS");
            db->execute("UPDATE GLOBALS SET NEXTINV = 7");
            addTemplate("R1", "monthly", "2025-01-31T00:00:00");
            QString created, ran;
            {
                // The two jthreads join when this block ends, so both calls have finished before
                // the checks.
                kv::test::FirstLockBarrier barrier(2);
                auto create = [&] { created = call("InvoiceFromRecur", {"R1"}); };
                auto run = [&] { ran = call("Newrecurring", {}); };
                std::jthread first([&] { barrier.run(runFirst ? std::function<void()>(run) : std::function<void()>(create)); });
                std::jthread second([&] { barrier.runSecond(runFirst ? std::function<void()>(create) : std::function<void()>(run)); });
            }
            EXPECT_EQ(madeInvoices(), QStringList{"INV00007|REC-R1|unsent|250.00|2"});
            EXPECT_EQ(nextInv(), 8);
            EXPECT_EQ(dates("R1"), "2025-01-31T00:00:00 2025-02-28T00:00:00");
            // Either way the due run answers with an empty string, and 31 January is billed once.
            EXPECT_EQ(ran, "");
            // When the run wins, the Create is refused as billed today. When the Create wins, it
            // returns its 18-character key and the run finds nothing left due.
            if (runFirst) {
                EXPECT_TRUE(created.startsWith("Error: the recurring invoice R1 was billed today")) << created.toStdString();
            } else {
                EXPECT_EQ(created.size(), 18) << created.toStdString();
            }
        }
    // Asked for once the run has billed and ended: the same.
    EXPECT_TRUE(call("InvoiceFromRecur", {"R1"}).startsWith("Error: the recurring invoice R1 was billed today"));
    EXPECT_EQ(madeInvoices().size(), 1);
    EXPECT_EQ(dates("R1"), "2025-01-31T00:00:00 2025-02-28T00:00:00");
}

TEST_F(DocumentLifecycle, DeleteSummaryShowsTheRowEscaped) {
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, ACTIVEDATE, FINALAMT) "
                "VALUES ('D1', 'K1', 'Payment', 'PAY00002', 'p1', TIMESTAMP '2024-03-05 10:30:00', -50)");
    // The five-field reply is split on '|'. The '|' inside "PAY|2" comes back as &#124; so it
    // cannot split the reply.
    const QString s = call("GetDelete", {"", "", "D1", "PAY|2", "p1"});
    const QStringList f = s.split(u'|');
    ASSERT_EQ(f.size(), 5) << s.toStdString();
    EXPECT_EQ(f[0], "Payment");
    // The name fields join with blanks, the company follows a <br>, and the surname's markup is
    // escaped.
    EXPECT_EQ(f[1], "Ms Jane &lt;b&gt;Doe&lt;/b&gt;<br>Acme");
    // ACTIVEDATE shows as day, full month name and year.
    EXPECT_EQ(f[2], "5 March 2024");
    EXPECT_TRUE(f[3].contains("50.00")) << f[3].toStdString();
    EXPECT_EQ(f[4], "Comment:D1<br>PAY&#124;2<br>p1");
    // Nothing named: empty fields, the keys echoed.
    EXPECT_EQ(call("GetDelete", {"", "", "X", "", "none"}), "|  <br>|||Comment:X<br><br>none");
}

TEST_F(DocumentLifecycle, DeleteVoidActsOnlyOnItsWordsAndTheRowNamed) {
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, INVOICE_ID, OTRANS_ID, FINALAMT, STATUS, OUTSTANDING) "
                "VALUES ('D1', 'K1', 'Invoice', 'INV00001', 'i1', 200, 'partial', 150)");
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, FINALAMT, STATUS) "
                "VALUES ('D1', 'K1', 'Payment', 'PAY00001', 'p1', -50, '')");
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, FINALAMT, STATUS) "
                "VALUES ('E2', 'K1', 'Estimate', 'EST00001', 'e2', 80, 'Draft')");
    // A row whose OTRANS_ID was never set, and one without a VOID value.
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, UNIQUE_ID, TRANS_TYPE, OTRANS_ID, FINALAMT, VOID) VALUES ('S1', 'K1', 'Payment', '', -5, NULL)");
    db->execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID, PRODNAME) VALUES ('E2', 'it1', 'Thing')");
    auto state = [&] {
        // state() lists each row as OTRANS_ID:VOID:STATUS:OUTSTANDING in OTRANS_ID order, joined
        // by blanks, so one string shows the whole table.
        QStringList out;
        for (const auto &r : db->rows("SELECT OTRANS_ID, COALESCE(VOID, 0), COALESCE(STATUS, ''), "
                                      "COALESCE(CAST(OUTSTANDING AS VARCHAR(20)), '') FROM ORDERS ORDER BY OTRANS_ID"))
            out << QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString()}.join(u':');
        return out.join(u' ');
    };
    const QString start = state();
    const struct {
        // Deleting invoice i1 voids it, sets status "deleted" and outstanding 0.00, and voids
        // payment p1 of the same document. "undelete" and "restore" both bring back "partial" and
        // 150.00. "Delete" with a capital, "cancel" and an empty word are refused.
        const char *ounique, *action, *otrans, *reply, *after; // after: "" = unchanged
    } cases[] = {
        {"D1", "delete", "i1", "ok", ":0:: e2:0:Draft: i1:1:deleted:0.00 p1:1::"},
        {"D1", "undelete", "i1", "ok", ":0:: e2:0:Draft: i1:0:partial:150.00 p1:0::"},
        {"D1", "delete", "i1", "ok", ":0:: e2:0:Draft: i1:1:deleted:0.00 p1:1::"},
        {"D1", "restore", "i1", "ok", ":0:: e2:0:Draft: i1:0:partial:150.00 p1:0::"},
        {"D1", "Delete", "i1", "Error: ", ""},
        {"D1", "cancel", "i1", "Error: ", ""},
        {"D1", "", "i1", "Error: ", ""},
        {"S1", "delete", "", "Error: ", ""},           // no row named
        {"", "delete", "", "Error: ", ""},
        {"E2", "delete", "i1", "Error: ", ""},         // a row of another document
        {"D1", "restore", "p1", "Error: ", ""},        // a deleted payment cannot come back
        {"D1", "delete", "nothing", "ok", ""},         // already gone
        {"D1", "delete", "p1", "ok", ":0:: e2:0:Draft: i1:0:unsent:200.00"},
        {"E2", "delete", "e2", "ok", ":0:: e2:1:Draft: i1:0:unsent:200.00"},
        {"", "undelete", "e2", "ok", ":0:: e2:0:Draft: i1:0:unsent:200.00"},
    };
    QString before = start;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.otrans);
        const QString reply = call("DeleteVoid", {c.ounique, c.action, "", c.otrans});
        EXPECT_TRUE(reply.startsWith(QLatin1String(c.reply))) << reply.toStdString();
        const QString now = state();
        // An empty after means the reply must leave the table exactly as the previous case left
        // it.
        EXPECT_EQ(now, *c.after ? QString::fromUtf8(c.after) : before);
        before = now;
    }
    // Voiding the estimate kept its item line.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ITEMS WHERE OUNIQUE_ID = 'E2'"), "1");
}

TEST_F(DocumentLifecycle, StartFreshBusinessClearsWhatItIsAskedFor) {
    db->execute("INSERT INTO ORDERS (OUNIQUE_ID, TRANS_TYPE, OTRANS_ID) VALUES ('D1', 'Invoice', 'o1')");
    db->execute("INSERT INTO ITEMS (OUNIQUE_ID, UNIQITEMID) VALUES ('D1', 'i1')");
    // The counts read contacts/orders/items, then the five counters run together: 7,3,4,5,6 gives
    // "73456".
    auto counts = [&] {
        return scalar("SELECT (SELECT COUNT(*) FROM ADDRBOOK) || '/' || (SELECT COUNT(*) FROM ORDERS) || '/' || "
                      "(SELECT COUNT(*) FROM ITEMS) || '/' || NEXTINV || NEXTPAY || NEXTCRED || NEXTEST || NEXTRECUR FROM GLOBALS");
    };
    db->execute("UPDATE GLOBALS SET NEXTPAY = 3, NEXTCRED = 4, NEXTEST = 5, NEXTRECUR = 6");
    // Neither word: no data file is even opened.
    TBudget b;
    // With neither word asked for, the call answers before the data file is used, so even
    // "NoSuchFile" gets no error.
    EXPECT_EQ(b.CallByName("StartFreshBusiness", {"NoSuchFile", "keepall=1" + QString(QChar(0xFF))}), "No action taken");
    EXPECT_EQ(call("StartFreshBusiness", {""}), "No action taken");
    // The words as text of another field (a note) ask for nothing.
    EXPECT_EQ(call("StartFreshBusiness", {"note=deletealltrans, deleteallcontacts=on" + QString(QChar(0xFF))}), "No action taken");
    EXPECT_EQ(counts(), "1/1/1/73456");
    // Deleting contacts leaves orders, items and the counters as they were.
    EXPECT_EQ(call("StartFreshBusiness", {"deleteallcontacts=on" + QString(QChar(0xFF))}), "<br>All contacts were deleted");
    EXPECT_EQ(counts(), "0/1/1/73456");
    db->execute("INSERT INTO ADDRBOOK (UNIQUE_ID) VALUES ('K2')");
    // With both words the reply lists contacts first, then transactions. Orders and items are
    // cleared and every counter goes back to 1, "11111".
    EXPECT_EQ(call("StartFreshBusiness", {"deletealltrans=on" + QString(QChar(0xFF)) + "deleteallcontacts=on" + QString(QChar(0xFF))}),
              "<br>All contacts were deleted<br>All transactions were deleted");
    EXPECT_EQ(counts(), "0/0/0/11111");
}

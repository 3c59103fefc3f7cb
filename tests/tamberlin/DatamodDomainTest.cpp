// The main data module's shared routines: period filters, opening and end
// balances, money texts, calendar locale, reminders, category select and
// invoice statuses.
#include "Clock.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "TestSupport.h"
#include "UniqueId.h"
#include <QSet>
#include <gtest/gtest.h>

using namespace kv::db;
using kv::Money;

namespace {

// Unwraps the parse result without checking it, so every caller must pass text that parses as
// money.
Money money(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

// Each test gets its own database file. It has a direct connection, db, to set up rows and check
// them, and a TDM module connected to the same file through SetParams; both see each other's
// committed rows.
class DomainTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataPath = root.file(QStringLiteral("Documents/Kestrova/Addrbooks/Test/DATA.FDB"));
        // Built from both the data and data-seed sets; CategorySelect below builds its file from
        // the data set alone.
        kv::test::makeDatabase(dataPath, {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(dataPath);
        dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, dataPath);
        // An ASSERT in SetUp ends the test before its body when the module did not connect.
        ASSERT_TRUE(dm->IBDatabase1.connected());
    }
    // The clock is reset first, so a fixed time from one test does not carry into the next. The
    // module closes its tables and is destroyed before the direct connection is dropped.
    void TearDown() override {
        kv::Clock::reset();
        if (dm) dm->CloseTables();
        dm.reset();
        db.reset();
    }
    // First column of the first row, read through the direct connection rather than the module.
    QVariant value(const QString &sql, const QVariantList &params = {}) { return db->scalar(sql, params); }

    kv::test::TempRoot root;
    QString dataPath;
    std::unique_ptr<Connection> db;
    std::unique_ptr<TDM> dm;
};

} // namespace

// ---- period filters ---------------------------------------------------------------

TEST(DateFilters, ExactConditionTextForEachPeriod) {
    // Every expected range below is worked from this day. Today is [Jan 15, Jan 16), this month is
    // [Jan 1, Feb 1), this year is [Jan 1 2024, Jan 1 2025), last year is [Jan 1 2023, Jan 1
    // 2024), and last month is [Dec 1, Jan 1).
    kv::Clock::setFixed(QDateTime(QDate(2024, 1, 15), QTime(9, 0)));
    TDM dm;
    const QString range = QStringLiteral("ACTIVEDATE >= ? AND ACTIVEDATE < ?");
    // With an empty or blank prefix, both routines start the condition with " WHERE " followed by
    // a second space. The expected texts keep these spaces exactly.
    const QString w = QStringLiteral(" WHERE  ") + range;
    const QString pre = QStringLiteral("SELECT * FROM ORDERS WHERE STATUS = 'paid'");
    const QDate jan15(2024, 1, 15), jan14(2024, 1, 14), jan16(2024, 1, 16), jan1(2024, 1, 1), feb1(2024, 2, 1),
        dec1(2023, 12, 1), y2023(2023, 1, 1), y2025(2025, 1, 1);
    // routine 1 calls GetActiveDateFilter and 2 calls GetActiveDateFilter2. params holds the two
    // bound dates the call appends, or none when the period adds no range. The cases show that an
    // empty period counts as this month.
    struct Case { int routine; QString prefix, period, expected; QVariantList params; };
    // With routine 2, a prefix ending in AND or WHERE is followed by one space and the range; any
    // other text, such as "x = 1", gets " AND  " first. With routine 1, "All" and a non-empty
    // prefix gives the prefix plus a space, except the " AND " case, which gives an empty text.
    const Case cases[] = {
        {1, "", "Today", w, {jan15, jan16}},
        {1, "", "today", w, {jan15, jan16}},
        {1, "", "Yesterday", w, {jan14, jan15}},
        {1, "", "yesterday", w, {jan14, jan15}},
        {1, "", "", w, {jan1, feb1}},
        {1, "", "This month", w, {jan1, feb1}},
        {1, "", "thismonth", w, {jan1, feb1}},
        {1, "", "Last month", "", {}}, // only the second routine knows it
        {1, "", "This year", w, {jan1, y2025}},
        {1, "", "thisyear", w, {jan1, y2025}},
        {1, "", "Last year", w, {y2023, jan1}},
        {1, "", "lastyear", w, {y2023, jan1}},
        {1, "", "All", "", {}},
        {1, "", "alldates", "", {}},
        {1, "", "TODAY", "", {}}, // names are compared exactly
        {1, "   ", "Today", w, {jan15, jan16}},
        {1, pre, "Today", pre + " AND  " + range, {jan15, jan16}},
        {1, pre, "All", pre + " ", {}},
        {1, " AND ", "alldates", "", {}},
        {2, " AND ", "lastmonth", " AND  " + range, {dec1, jan1}},
        {2, " AND ", "Last month", " AND  " + range, {dec1, jan1}},
        {2, " AND ", "All", "", {}},
        {2, "WHERE", "All", "", {}},
        {2, "WHERE", "Today", "WHERE " + range, {jan15, jan16}},
        {2, "", "lastmonth", w, {dec1, jan1}},
        {2, "", "Today", w, {jan15, jan16}},
        {2, "x = 1", "thisyear", "x = 1 AND  " + range, {jan1, y2025}},
        {2, " AND ", "", " AND  " + range, {jan1, feb1}},
        {2, " AND ", "Last year", " AND  " + range, {y2023, jan1}},
    };
    for (const Case &c : cases) {
        // Seeded with one value, so the check below shows that a filter appends its dates after
        // the existing parameters and never clears or replaces them.
        QVariantList params{QStringLiteral("before")};
        const QString got = c.routine == 1 ? dm.GetActiveDateFilter(c.prefix, c.period, params)
                                           : dm.GetActiveDateFilter2(c.prefix, c.period, params);
        EXPECT_EQ(got, c.expected) << c.routine << " [" << c.prefix.toStdString() << "] [" << c.period.toStdString() << "]";
        // For "All", "alldates", unknown names and differently cased names, nothing is appended
        // and only the seed remains.
        EXPECT_EQ(params, QVariantList{QStringLiteral("before")} + c.params) << c.routine << " " << c.period.toStdString();
    }
    // This TEST has no fixture TearDown, so it resets the fixed clock itself.
    kv::Clock::reset();
}

// The periods on stored rows: every time of day of their days counts, month
// and year ends are exact, December is followed by January, and "today" is
// the settable clock's, not the database's.
TEST_F(DomainTest, PeriodFiltersTakeEveryTimeOfDayOfTheClocksDays) {
    // Rows straddle each boundary: both ends of Dec 31, two times on Jan 1, Jan 2 at midnight, Dec
    // 1, the last second of Nov 30, and the first of 2025 beside the last second of 2024.
    const char *rows[] = {"2025-12-31 00:00:00", "2025-12-31 23:59:59", "2026-01-01 00:00:00", "2026-01-01 18:30:00",
                          "2026-01-02 00:00:00", "2025-12-01 00:00:00", "2025-11-30 23:59:59", "2025-01-01 00:00:00",
                          "2024-12-31 23:59:59"};
    int n = 0;
    // The comma operator bumps n after each insert, giving the ids o0 to o8.
    for (const char *r : rows)
        db->execute("INSERT INTO ORDERS (OUNIQUE_ID, OTRANS_ID, TRANS_TYPE, ACTIVEDATE) VALUES (?, ?, 'Invoice', ?)",
                    {QStringLiteral("o%1").arg(n), QStringLiteral("t%1").arg(n), QString::fromLatin1(r)}),
            ++n;
    // Counts invoices with the period's condition joined by " AND" and its dates bound as
    // parameters.
    auto count = [&](const QString &period) {
        QVariantList params;
        const QString where =
            QStringLiteral("WHERE TRANS_TYPE = 'Invoice'") + dm->GetActiveDateFilter2(QStringLiteral(" AND"), period, params);
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERS ") + where, params).toInt();
    };
    struct Case { QDateTime now; const char *period; int expected; };
    // One moment late on New Year's Day and one just after midnight on the last day of the year
    // before it.
    const QDateTime newYear(QDate(2026, 1, 1), QTime(23, 0)), lastDay(QDate(2025, 12, 31), QTime(0, 5));
    // At newYear, Today is [Jan 1, Jan 2), which holds 00:00 and 18:30 but not Jan 2 00:00, so 2.
    // Yesterday is both Dec 31 rows, so 2. Last month holds the two Dec 31 rows and Dec 1, so 3.
    // Last year adds Nov 30 and Jan 1 2025 to those, so 5. At lastDay, last month is November
    // alone, so 1.
    const Case cases[] = {
        {newYear, "Today", 2},       {newYear, "Yesterday", 2},   {newYear, "This month", 3},
        {newYear, "Last month", 3},  {newYear, "This year", 3},   {newYear, "Last year", 5},
        {lastDay, "Today", 2},       {lastDay, "This month", 3},  {lastDay, "Last month", 1},
        {lastDay, "This year", 5},   {lastDay, "All", 9},
    };
    for (const Case &c : cases) {
        kv::Clock::setFixed(c.now);
        EXPECT_EQ(count(QString::fromLatin1(c.period)), c.expected) << c.period << " at " << c.now.toString(Qt::ISODate).toStdString();
    }
}

// ---- accounts and balances ------------------------------------------------------------

TEST_F(DomainTest, OpeningRowsAndEndBalancesOfAssetLiabilityAndBankAccounts) {
    kv::Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(8, 0)));
    struct Acc { const char *id, *name, *type, *startBalance, *startDate; };
    const Acc accounts[] = {
        {"240101000000500001", "Home", "House", "0", "2024-01-10"},
        {"240101000000500002", "Loan", "Mortgage", "0", "2024-01-11"},
        {"240101000000500003", "Bank", "Checking", "250.75", "2024-02-01"},
        {"240101000000500004", "Empty", "Savings", "0", "2024-02-01"},
    };
    // Every account starts with ENDBALANCE 1, so reading 0 or another value later shows that
    // UpdateEndBalance wrote it.
    for (const Acc &a : accounts)
        db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, STARTBALANCE, STARTDATE, ENDBALANCE, DELETED) VALUES (?, ?, ?, ?, ?, 1, 0)"),
                    {a.id, a.name, a.type, QVariant::fromValue(money(a.startBalance)), QDate::fromString(QString::fromLatin1(a.startDate), Qt::ISODate)});
    const QString cat = QStringLiteral("240101000000000202"); // Interest Income
    dm->OpenTable(dm->TableAccounts);

    // UpdateOpeningBalance works on the current row of TableAccounts, so each call is preceded by
    // locating its account.
    auto at = [&](const char *id) { ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), QString::fromLatin1(id))); };
    at("240101000000500001");
    // The House account gets an opening row of 100000 on Mar 1. It also gets an adjustment of
    // 120000 − 100000 = 20000, which the checks below find dated at the account's STARTDATE,
    // 2024-01-10.
    dm->UpdateOpeningBalance(cat, QDate(2024, 3, 1), money("100000"), money("100000"), money("120000"));
    at("240101000000500002");
    // For the Mortgage account the amount is stored negated, as −5000. With empty second and third
    // values no adjustment row is written.
    dm->UpdateOpeningBalance(cat, QDate(2024, 3, 2), money("5000"), Money(), Money());
    // The rows below show the bank row takes the account's STARTBALANCE 250.75 and STARTDATE Feb
    // 1, not the 999 and Mar 3 passed in.
    at("240101000000500003");
    // A bank account never gets the adjustment row, whatever values come in.
    dm->UpdateOpeningBalance(cat, QDate(2024, 3, 3), money("999"), money("1"), money("2"));

    // Ordering by PAYTYPE puts an opening row (1) before its adjustment (2).
    auto rows = db->rows(QStringLiteral(
        "SELECT ACCOUNTID, PAYEE, AMOUNT, TRANSDATE, NUM, PAYTYPE, CATID, CATEGORY, TRANS_ID, FITID, DIRTY FROM PERSONAL ORDER BY ACCOUNTID, PAYTYPE"));
    ASSERT_EQ(rows.size(), 4);
    struct Want { const char *account, *payee, *amount, *date; int payType; };
    const Want want[] = {
        {"240101000000500001", "Opening balance", "100000", "2024-03-01", 1},
        {"240101000000500001", "Balance adjustment", "20000", "2024-01-10", 2},
        {"240101000000500002", "Opening balance", "-5000", "2024-03-02", 1},
        {"240101000000500003", "Opening balance", "250.75", "2024-02-01", 1},
    };
    QSet<QString> ids;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto &r = rows[i];
        EXPECT_EQ(r[0].toString(), want[i].account);
        EXPECT_EQ(r[1].toString(), want[i].payee);
        EXPECT_EQ(r[2].value<Money>(), money(want[i].amount));
        EXPECT_EQ(r[3].toDate(), QDate::fromString(want[i].date, Qt::ISODate));
        // Every generated row has NUM "1", the given category, an 18-character TRANS_ID and FITID,
        // and DIRTY set.
        EXPECT_EQ(r[4].toString(), "1");
        EXPECT_EQ(r[5].toInt(), want[i].payType);
        EXPECT_EQ(r[6].toString(), cat);
        EXPECT_EQ(r[7].toString(), "Interest Income");
        EXPECT_EQ(r[8].toString().size(), 18);
        EXPECT_EQ(r[9].toString().size(), 18);
        EXPECT_EQ(r[10].toInt(), 1);
        ids << r[8].toString() << r[9].toString();
    }
    // Eight distinct ids from four rows show that no TRANS_ID or FITID is reused, even between the
    // two columns of one row.
    EXPECT_EQ(ids.size(), 8);

    // Deleted rows and split lines do not count.
    for (const Acc &a : accounts) {
        // Ids are derived from the account id by changing its thirteenth character to 9 or 8, so
        // they are distinct from each other for every account.
        db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT, DELETED) VALUES (?, ?, 777, 1)"),
                    {a.id, QString::fromLatin1(a.id).replace(12, 1, u'9')});
        db->execute(QStringLiteral("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, AMOUNT) VALUES (?, 'x', ?, 55)"),
                    {a.id, QString::fromLatin1(a.id).replace(12, 1, u'8')});
    }
    // The one live extra row: 250.75 − 0.75 = 250 for the bank account.
    db->execute(QStringLiteral("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, AMOUNT) VALUES ('240101000000500003', '240101000000500099', -0.75)"));
    // Worked: Home is 100000 + 20000, Loan −5000, Bank 250, and Empty has no live rows, so 0.
    const char *expected[] = {"120000", "-5000", "250", "0"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dm->UpdateEndBalance(QString::fromLatin1(accounts[i].id)), money(expected[i])) << i;
        EXPECT_EQ(value(QStringLiteral("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accounts[i].id}).value<Money>(),
                  money(expected[i])) << i;
    }
    // The account ID is a value, never SQL.
    EXPECT_EQ(dm->UpdateEndBalance(QStringLiteral("x' OR '1'='1")), Money());
    // Only the Empty account reads 0, so the quoted text matched no account and changed no other
    // balance.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE ENDBALANCE = 0")).toInt(), 1);
}

TEST_F(DomainTest, OpeningRowsLandTogetherOrNotAtAll) {
    // The trigger refuses any PERSONAL insert with the adjustment payee, so the second of the two
    // opening rows fails after the first was inserted.
    db->execute(QStringLiteral("CREATE EXCEPTION E_REFUSED 'refused'"));
    db->execute(QStringLiteral("CREATE TRIGGER T_REFUSE FOR PERSONAL BEFORE INSERT AS BEGIN "
                               "IF (NEW.PAYEE = 'Balance adjustment') THEN EXCEPTION E_REFUSED; END"));
    db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, STARTDATE) VALUES ('240101000000700001', 'Car', 'Car', '2024-01-01')"));
    dm->OpenTable(dm->TableAccounts);
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), QStringLiteral("240101000000700001")));
    // The third value differs from the second, so an adjustment row is attempted and the refusal
    // surfaces as DbError.
    EXPECT_THROW(dm->UpdateOpeningBalance(QStringLiteral("--uncategorized--"), QDate(2024, 1, 1), money("9000"), money("9000"),
                                          money("8000")),
                 DbError);
    // The opening row inserted before the failure is gone too, the module's table is empty, and no
    // transaction is left open on the module's database.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PERSONAL")).toInt(), 0);
    EXPECT_TRUE(dm->TablePersonal.isEmpty());
    EXPECT_FALSE(dm->IBDatabase1.inTransaction());
}

TEST_F(DomainTest, TransferCategoryIsAddedOnce) {
    db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME) VALUES ('240101000000600001', '  Savings ')"));
    db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME) VALUES ('240101000000600002', 'Old')"));
    db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('240101000000600003', '[Old]', '[Old]', 'Transfers', 1)"));
    dm->OpenTable(dm->TableAccounts);
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), QStringLiteral("240101000000600001")));
    // The account name is trimmed and bracketed. The second call returns the same name and adds no
    // second category.
    EXPECT_EQ(dm->AddTransferCat(), "[Savings]");
    EXPECT_EQ(dm->AddTransferCat(), "[Savings]");
    // The new category has an 18-character id, TYPEMAIN Transfers, BUDGETTYPE personal and DIRTY
    // set.
    auto r = db->rows(QStringLiteral("SELECT CATID, CATEGORY, TYPEMAIN, BUDGETTYPE, DIRTY FROM CATEGORY WHERE TYPE = '[Savings]'"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString().size(), 18);
    EXPECT_EQ(r[0][1].toString(), "[Savings]");
    EXPECT_EQ(r[0][2].toString(), "Transfers");
    EXPECT_EQ(r[0][3].toString(), "personal");
    EXPECT_EQ(r[0][4].toInt(), 1);
    // A deleted transfer category does not count: a live one is added.
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), QStringLiteral("240101000000600002")));
    EXPECT_EQ(dm->AddTransferCat(), "[Old]");
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[Old]' AND DELETED = 0")).toInt(), 1);

    // No current account, or one without a name: refused, nothing added.
    const int categories = value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY")).toInt();
    db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME) VALUES ('240101000000600004', '  ')"));
    // Refreshed so the open table sees the row inserted through the direct connection.
    dm->TableAccounts.refresh();
    ASSERT_TRUE(dm->TableAccounts.locate(QStringLiteral("ACCOUNTID"), QStringLiteral("240101000000600004")));
    EXPECT_THROW(dm->AddTransferCat(), std::runtime_error);
    // Moving past the last row leaves no current account. Closing the table and emptying it are
    // two further refused cases.
    dm->TableAccounts.last();
    dm->TableAccounts.next(); // past the last row
    EXPECT_THROW(dm->AddTransferCat(), std::runtime_error);
    dm->TableAccounts.close();
    EXPECT_THROW(dm->AddTransferCat(), std::runtime_error);
    db->execute(QStringLiteral("DELETE FROM ACCOUNTS"));
    dm->TableAccounts.open();
    EXPECT_THROW(dm->AddTransferCat(), std::runtime_error);
    // Four refusals leave the category count as it was, and no "[]" category is made from a
    // missing name.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY")).toInt(), categories);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM CATEGORY WHERE TYPE = '[]'")).toInt(), 0);
}

TEST_F(DomainTest, ImportFilterShowsOneAccountsRows) {
    // Two rows for A1 and one for B2, each with a fresh unique id.
    for (const char *acc : {"A1", "A1", "B2"})
        db->execute(QStringLiteral("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE) VALUES (?, ?, 'p')"), {kv::newUniqueId(), acc});
    dm->SetImportFilter(QStringLiteral("A1"));
    EXPECT_TRUE(dm->TableImport.active());
    EXPECT_EQ(dm->TableImport.recordCount(), 2);
    // After filtering, the table is open with its cursor on the first of A1's rows.
    EXPECT_EQ(dm->TableImport.recNo(), 0);
    // The quoted text is matched as a value and shows no rows.
    dm->SetImportFilter(QStringLiteral("x' OR '1'='1"));
    EXPECT_EQ(dm->TableImport.recordCount(), 0);
}

// ---- money texts -----------------------------------------------------------------

TEST_F(DomainTest, MoneyTextsByLocale) {
    struct Case { int lcid; const char *amount; bool dash; QString expected; };
    // 1036 groups digits with U+202F and 1078 with U+00A0; the expected texts below use these
    // characters, not plain spaces.
    const QString nnbsp(QChar(0x202F)), nbsp(QChar(0x00A0));
    // With dash set, a zero amount gives "-", while a non-zero amount is formatted as usual.
    // −0.004 rounds to zero and loses its sign, and 1234567.891 keeps two decimals, .89.
    const Case cases[] = {
        {1033, "1234.5", false, "$1,234.50"},
        {1033, "-1234.5", false, "-$1,234.50"},
        {1033, "0", true, "-"},
        {1033, "0", false, "$0.00"},
        {1033, "1234567.891", false, "$1,234,567.89"},
        {1033, "-0.004", false, "$0.00"},
        {2057, "1234.5", false, "£1,234.50"},
        {2057, "-1234.5", true, "-£1,234.50"},
        {2057, "0", false, "£0.00"},
        {1031, "1234.5", false, "1.234,50 €"},
        {1031, "-1234.5", false, "-1.234,50 €"},
        {1031, "0", true, "-"},
        {1031, "0", false, "0,00 €"},
        {1036, "1234.5", false, "1" + nnbsp + "234,50 €"},
        {1036, "-1234.5", false, "-1" + nnbsp + "234,50 €"},
        {1036, "0", false, "0,00 €"},
        {1078, "1234.5", false, "R1" + nbsp + "234,50"},
        {1078, "-1234567.5", false, "-R1" + nbsp + "234" + nbsp + "567,50"},
        {1078, "0", true, "-"},
        {1078, "0", false, "R0,00"},
        {2048, "-12.5", false, "-$12.50"},
    };
    for (const Case &c : cases) {
        db->execute(QStringLiteral("UPDATE GLOBALS SET LOCALEID = ?"), {c.lcid});
        // Needed after each change of LOCALEID, because FormatMoney keeps the locale it first read
        // (see the next test).
        dm->ResetMoneyFormat();
        EXPECT_EQ(dm->FormatMoney(c.dash, money(c.amount)), c.expected) << c.lcid << " " << c.amount;
        if (!c.dash) {
            // MyFormat takes the locale id directly and gives the same text as FormatMoney when
            // dash is off.
            EXPECT_EQ(dm->MyFormat(c.lcid, money(c.amount)), c.expected);
        }
    }
    // A currency without decimals.
    EXPECT_EQ(dm->MyFormat(1041, money("1234.5")), QString::fromUtf8("￥1,235"));
}

TEST_F(DomainTest, FormatMoneyReadsTheLocaleOncePerModule) {
    db->execute(QStringLiteral("UPDATE GLOBALS SET LOCALEID = 1031"));
    EXPECT_EQ(dm->FormatMoney(false, money("1.5")), "1,50 €");
    db->execute(QStringLiteral("UPDATE GLOBALS SET LOCALEID = 2057"));
    // Still the first locale's text, although GLOBALS now holds 2057.
    EXPECT_EQ(dm->FormatMoney(false, money("1.5")), "1,50 €");
    dm->ResetMoneyFormat();
    EXPECT_EQ(dm->FormatMoney(false, money("1.5")), "£1.50");
    // A module without a data file cannot format money.
    TDM unconnected;
    EXPECT_THROW(unconnected.FormatMoney(false, money("1")), DbError);
    // The dash answer for a zero amount comes without reading the locale, so it works even without
    // a database.
    EXPECT_EQ(unconnected.FormatMoney(true, Money()), "-");
}

TEST_F(DomainTest, FloatAmountAndDateTexts) {
    // A zero float gives empty text, unlike FormatMoney, which gives $0.00.
    EXPECT_EQ(dm->FormatMyFloat(0.0), "");
    EXPECT_EQ(dm->FormatMyFloat(2.5), "$2.50");
    EXPECT_EQ(dm->FormatMyFloat(-1234.567), "-$1,234.57");

    const struct { const char *in, *out; } amounts[] = {
        {"1234.5", "1,234.50"}, {"-1234567.5", "-1,234,567.50"}, {"0", "0.00"}, {"0.005", "0.01"}, {"999.999", "1,000.00"}};
    for (const auto &a : amounts) EXPECT_EQ(dm->FormatAmount(money(a.in)), a.out) << a.in;

    // Milliseconds are dropped, not rounded: 09.600 stays 09.
    EXPECT_EQ(dm->FormatSQLDateTime(QDateTime(QDate(2024, 2, 29), QTime(7, 5, 9, 600))), "2024-02-29 07:05:09");
    kv::Clock::setFixed(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    // An invalid date-time takes the settable clock's current time.
    EXPECT_EQ(dm->FormatSQLDateTime(QDateTime()), "2023-12-31 23:59:58");
    EXPECT_EQ(dm->Translate(QStringLiteral("Opening balance"), QStringLiteral("german")), "Opening balance");
}

// ---- calendar -----------------------------------------------------------------------

TEST_F(DomainTest, CalendarLocaleLines) {
    // Lines are joined by \r, and the button texts are English.
    const QString expected = QStringLiteral(
        "// locale \risRTL: false,\rfirstDay: 0,\r"
        "monthNames: [\"January\",\"February\",\"March\",\"April\",\"May\",\"June\",\"July\",\"August\",\"September\",\"October\",\"November\",\"December\"],\r"
        "monthNamesShort: [\"Jan\",\"Feb\",\"Mar\",\"Apr\",\"May\",\"Jun\",\"Jul\",\"Aug\",\"Sep\",\"Oct\",\"Nov\",\"Dec\"],\r"
        "dayNames: [\"Sunday\",\"Monday\",\"Tuesday\",\"Wednesday\",\"Thursday\",\"Friday\",\"Saturday\"],\r"
        "dayNamesShort: [\"Sun\",\"Mon\",\"Tue\",\"Wed\",\"Thu\",\"Fri\",\"Sat\"],\r"
        "buttonText: {\r\ttoday: \"today\",\r\tmonth: \"month\",\r\tweek: \"week\",\r\tday: \"day\"\r},");
    EXPECT_EQ(dm->GetCalendarLocale(QStringLiteral("english")), expected);
    // After switching to 1031, the month and day names change but the button texts stay English.
    dm->RegionalSettings->SetLocaleID(1031);
    const QString de = dm->GetCalendarLocale(QStringLiteral("german"));
    EXPECT_TRUE(de.contains(QString::fromUtf8("monthNames: [\"Januar\",\"Februar\",\"März\","))) << de.toStdString();
    EXPECT_TRUE(de.contains(QStringLiteral("dayNames: [\"Sonntag\",\"Montag\","))) << de.toStdString();
    EXPECT_TRUE(de.contains(QStringLiteral("\ttoday: \"today\",")));
}

TEST_F(DomainTest, EventRemindersAreInsertedUpdatedAndDeleted) {
    const QString eventId = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // The event starts May 1 at 09:00 with a 15-minute popup and a 60-minute e-mail reminder that
    // is switched off. A stale e-mail row for u0 already exists.
    db->execute(QStringLiteral("INSERT INTO EVENTS (EVENTID, FSTART, REMPOPUP, REMPOPMIN, REMEMAIL, REMEMLMIN) VALUES (?, ?, 1, 15, 0, 60)"),
                {eventId, QDateTime(QDate(2024, 5, 1), QTime(9, 0))});
    db->execute(QStringLiteral("INSERT INTO REMINDERS (LOCALID, TRANSTYPE, REMTYPE, USERID) VALUES (?, 'event', 'email', 'u0')"), {eventId});
    dm->OpenTable(dm->TableEvents);
    ASSERT_TRUE(dm->TableEvents.locate(QStringLiteral("EVENTID"), eventId));
    auto reminders = [&] {
        return db->rows(QStringLiteral("SELECT REMTYPE, USERID, REMDATE, TRANSTYPE FROM REMINDERS WHERE LOCALID = ? ORDER BY REMTYPE"), {eventId});
    };

    dm->SaveEventReminders(dm->TableEvents, QStringLiteral("u1"));
    auto r = reminders();
    ASSERT_EQ(r.size(), 1); // the e-mail reminder is off: its row is gone
    EXPECT_EQ(r[0][0].toString(), "popup");
    EXPECT_EQ(r[0][1].toString(), "u1");
    // 09:00 − 15 minutes = 08:45.
    EXPECT_EQ(r[0][2].toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 45)));
    EXPECT_EQ(r[0][3].toString(), "event");

    dm->TableEvents.edit();
    dm->TableEvents.fieldByName("REMPOPMIN").setInteger(30);
    dm->TableEvents.fieldByName("REMEMAIL").setInteger(1);
    dm->TableEvents.post();
    dm->SaveEventReminders(dm->TableEvents, QStringLiteral("u2"));
    // Saving twice leaves one row per reminder type: existing rows are updated, not duplicated,
    // and the popup row now belongs to u2.
    dm->SaveEventReminders(dm->TableEvents, QStringLiteral("u2"));
    r = reminders();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0][0].toString(), "email");
    // 09:00 − 60 minutes = 08:00, and the popup's 30 minutes give 08:30.
    EXPECT_EQ(r[0][2].toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
    EXPECT_EQ(r[1][0].toString(), "popup");
    EXPECT_EQ(r[1][1].toString(), "u2");
    EXPECT_EQ(r[1][2].toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 30)));

    dm->TableEvents.edit();
    dm->TableEvents.fieldByName("REMPOPUP").setInteger(0);
    dm->TableEvents.fieldByName("REMEMAIL").setInteger(0);
    dm->TableEvents.post();
    dm->SaveEventReminders(dm->TableEvents, QStringLiteral("u2"));
    // With both reminders off, every row for the event is deleted.
    EXPECT_TRUE(reminders().isEmpty());
}

// ---- HTML pieces -----------------------------------------------------------------------

TEST(CategorySelect, GroupsEscapesAndMarksTheChosenCategory) {
    kv::test::TempRoot root;
    const QString path = root.file(QStringLiteral("cat/DATA.FDB"));
    kv::test::makeDatabase(path, {QStringLiteral("data")});
    {
        auto c = kv::test::connectTo(path);
        // Rows that must not appear are --split--, which has no TYPE, the deleted C4, and C5,
        // whose TYPE is blank. C6 has markup in TYPEMAIN to test escaping of group labels.
        const char *rows[][5] = {
            {"--split--", nullptr, "--split--", "Expenses", "0"},
            {"C1", "Food", "Groceries <fresh> & \"more\" 'x'", "Expenses", "0"},
            {"C2", "Housing", "Rent", "Expenses", "0"},
            {"C3", "Salary", "Salary", "Income", "0"},
            {"C4", "Old", "Old", "Income", "1"},
            {"C5", " ", "Blank type", "Income", "0"},
            {"C6", "Gifts", "Gifts", "In<come>", "0"},
        };
        for (const auto &r : rows)
            c->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, ?)"),
                       {r[0], r[1] ? QVariant(QString::fromUtf8(r[1])) : QVariant(), QString::fromUtf8(r[2]), r[3], QString::fromLatin1(r[4]).toInt()});
    }
    TDM dm;
    SetParams(dm.IBDatabase1, path);
    const QString head = QStringLiteral(
        "<select selected=selected name=\"chosen-select\" id=\"chosen-select\"  data-placeholder=\"Select a category by start typing it here\" "
        "style=\"width:100%;\" class=\"chosen-select\" tabindex=\"5\"><option value=\"\"></option>");
    // Groups follow TYPEMAIN in byte order, so "In<come>" sorts before "Income" because '<' is
    // below 'c'. Each option reads "CATEGORY : TYPE (TYPEMAIN)", with &, <, >, " and ' escaped,
    // and the chosen C2 carries " selected ".
    const QString expected = head + QStringLiteral(
        "<optgroup label=\"Expenses\">"
        "<option value=\"C1\"   >Groceries &lt;fresh&gt; &amp; &quot;more&quot; &#39;x&#39; : Food (Expenses)</option>"
        "<option value=\"C2\"  selected   >Rent : Housing (Expenses)</option>"
        "</optgroup><optgroup label=\"In&lt;come&gt;\">"
        "<option value=\"C6\"   >Gifts : Gifts (In&lt;come&gt;)</option>"
        "</optgroup><optgroup label=\"Income\">"
        "<option value=\"C3\"   >Salary : Salary (Income)</option>"
        "</select>");
    EXPECT_EQ(dm.GetCategorySelect(QStringLiteral("C2")), expected);
    // With no chosen category, no option is marked selected.
    EXPECT_FALSE(dm.GetCategorySelect(QString()).contains(QStringLiteral("selected  ")));
}

TEST(InvoiceStatus, LabelsAndColours) {
    TDM dm;
    // Known statuses are matched exactly and in lower case. "cancelled" and "Paid" get no label
    // class and the colour red, as does "draft".
    const struct { const char *status, *cls, *colour; } cases[] = {
        {"partial", "label-warning", "yellow"}, {"paid", "label-primary", "blue"},   {"unpaid", "label-danger", "red"},
        {"unsent", "label-danger", "red"},      {"sent", "label-success", "gold"},   {"void", "label-information", "grey"},
        {"draft", "label-plain", "red"},        {"cancelled", nullptr, "red"},       {"Paid", nullptr, "red"},
    };
    for (const auto &c : cases) {
        const QString s = QString::fromLatin1(c.status);
        // Unknown statuses come back bare, between two spaces.
        const QString want = c.cls ? QStringLiteral("<span class=\"label %1\">%2</span> ").arg(QLatin1String(c.cls), s) : u' ' + s + u' ';
        EXPECT_EQ(dm.GetStatusLabel(s), want) << c.status;
        EXPECT_EQ(GetStatusColor(s), c.colour) << c.status;
    }
    // The bare status text is HTML-escaped.
    EXPECT_EQ(dm.GetStatusLabel(QStringLiteral("<b>x</b>")), " &lt;b&gt;x&lt;/b&gt; ");
}

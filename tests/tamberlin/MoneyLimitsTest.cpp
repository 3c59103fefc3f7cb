// Amounts at the limits of their range in the main data module: money texts,
// the report totals and a posted budget.
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace kv::db;
using kv::Money;

namespace {

class ModuleMoneyLimits : public ::testing::Test {
protected:
    void SetUp() override {
        dataPath = root.file(QStringLiteral("Documents/Kestrova/Addrbooks/Test/DATA.FDB"));
        kv::test::makeDatabase(dataPath, {QStringLiteral("data"), QStringLiteral("data-seed")});
        db = kv::test::connectTo(dataPath);
        dm = std::make_unique<TDM>();
        SetParams(dm->IBDatabase1, dataPath);
        ASSERT_TRUE(dm->IBDatabase1.connected());
    }
    void TearDown() override {
        if (dm) dm->CloseTables();
        dm.reset();
        db.reset();
    }
    kv::test::TempRoot root;
    QString dataPath;
    std::unique_ptr<Connection> db;
    std::unique_ptr<TDM> dm;
};

} // namespace

TEST_F(ModuleMoneyLimits, MoneyTextsOfTheExtremes) {
    struct Case {
        int lcid;
        Money amount;
        QString expected;
    } cases[] = {
        {1033, Money::max(), "$922,337,203,685,477.58"},
        {1033, Money::min(), "-$922,337,203,685,477.58"},
        {1041, Money::max(), QString::fromUtf8("￥922,337,203,685,478")}, // no decimals: rounds past the range
        {1041, Money::min(), QString::fromUtf8("-￥922,337,203,685,478")},
        {1033, Money::fromUnits(-1), "$0.00"},
    };
    for (const Case &c : cases) {
        db->execute(QStringLiteral("UPDATE GLOBALS SET LOCALEID = ?"), {c.lcid});
        dm->ResetMoneyFormat();
        EXPECT_EQ(dm->FormatMoney(false, c.amount), c.expected) << c.lcid << " " << c.amount.toString().toStdString();
    }
    EXPECT_EQ(dm->FormatAmount(Money::max()), "922,337,203,685,477.58");
    EXPECT_EQ(dm->FormatAmount(Money::min()), "-922,337,203,685,477.58");
}

TEST_F(ModuleMoneyLimits, ReportTotalsHoldExactAmounts) {
    const Money amounts[] = {Money::max(), Money::min(), *Money::parse(QStringLiteral("1234567890123.4567"))};
    for (MemTable *t : {&dm->ReportSum, &dm->TableReport2}) {
        const QStringList fields = t == &dm->ReportSum ? QStringList{"INCOME", "SPENDING", "NET"} : QStringList{"AMOUNT", "AMOUNT2"};
        t->open();
        for (const Money &m : amounts) {
            t->append();
            for (const QString &f : fields) t->fieldByName(f).setCurrency(m);
            t->post();
            for (const QString &f : fields) {
                EXPECT_EQ(t->fieldByName(f).asCurrency(), m) << t->name().toStdString() << "." << f.toStdString();
                EXPECT_EQ(t->fieldByName(f).asString(), m.toString()) << t->name().toStdString() << "." << f.toStdString();
            }
        }
        // A sum of ten cents ten times is one, not 0.9999999999999999.
        t->append();
        Money sum;
        for (int i = 0; i < 10; ++i) {
            sum += Money::fromUnits(1000);
            t->fieldByName(fields[0]).setCurrency(sum);
        }
        t->post();
        EXPECT_EQ(t->fieldByName(fields[0]).asString(), "1");
    }
}

TEST_F(ModuleMoneyLimits, ABudgetBeyondTheRangeIsRefusedAndWritesNothing) {
    const QChar e(0xFF);
    db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Expenses', 0)"));
    auto post = [&](const QString &value) {
        return dm->SaveBudgetFromVars(QString(), QString(), QStringLiteral("1_C1=") + value + e, 2024, 3, false, QString());
    };
    EXPECT_FALSE(post(QStringLiteral("922337203685477.9999")).isEmpty());
    EXPECT_FALSE(post(QStringLiteral("-922337203685477.5809")).isEmpty());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM BUDGET WHERE CATID = 'C1'")).toInt(), 0);

    EXPECT_EQ(post(QStringLiteral("922,337,203,685,477.58")), QString());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT AMOUNT FROM BUDGET WHERE CATID = 'C1'")).value<Money>().toString(),
              "922337203685477.58");
}

// A store must fit every window whose sums include its month, later windows
// too (the month is in their column 0): two amounts six or more months apart
// that only a later window adds up are refused, the later month first, and
// nothing of the second is stored; on the module's store and the page's post.
TEST_F(ModuleMoneyLimits, ABudgetThatALaterWindowCannotSumIsRefused) {
    db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C1', 'Food', 'Groceries', 'Expenses', 0)"));
    db->execute(QStringLiteral("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('C2', 'Home', 'Rent', 'Expenses', 0)"));
    const Money big = *Money::parse(QStringLiteral("900000000000000"));
    const QDateTime now(QDate(2026, 5, 1), QTime(0, 0));
    dm->StoreBudgetAmounts({{QStringLiteral("C2"), QDate(2026, 12, 1), big}}, now, 1, false);
    EXPECT_THROW(dm->StoreBudgetAmounts({{QStringLiteral("C1"), QDate(2026, 6, 1), big}}, now, 1, false), EBudgetOutOfRange);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM BUDGET WHERE CATID = 'C1'")).toInt(), 0);
    // A month whose windows hold no other large amount is stored.
    dm->StoreBudgetAmounts({{QStringLiteral("C1"), QDate(2026, 6, 1), Money::fromInt(5)}}, now, 1, false);

    // The page: Feb 2027, then Aug 2026 from the window that starts there.
    db->execute(QStringLiteral("DELETE FROM BUDGET"));
    const QChar e(0xFF);
    auto post = [&](const QString &catId, int year, int month) {
        return dm->SaveBudgetFromVars(QString(), QString(), QStringLiteral("1_") + catId + QStringLiteral("=900000000000000") + e, year,
                                      month, false, QString());
    };
    EXPECT_EQ(post(QStringLiteral("C2"), 2027, 2), QString());
    EXPECT_TRUE(post(QStringLiteral("C1"), 2026, 8).contains(QStringLiteral("outside the range of amounts")));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM BUDGET WHERE CATID = 'C1'")).toInt(), 0);
}

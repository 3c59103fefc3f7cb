// The live-row rule read the same way by every reader: a row is gone only
// when its DELETED is 1; NULL, 0 and any other value count as live.
#include "data/BudgetLoader.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "WebFixture.h"
#include "data/UserLogon.h"
#include <gtest/gtest.h>

using kv::Money;
using kv::test::WebRoot;

namespace {

struct Case {
    // Spliced unquoted into the UPDATE, so NULL is written as SQL NULL and not as text.
    const char *deleted; // SQL literal
    bool live;
};
// Only 1 marks a row deleted; NULL, 0, 2 and -1 must all count as live.
const Case kCases[] = {{"NULL", true}, {"0", true}, {"2", true}, {"-1", true}, {"1", false}};

class LiveRows : public ::testing::Test {
protected:
    void SetUp() override {
        web.addDataFile(QStringLiteral("shop"));
        db = web.dataFile(QStringLiteral("shop"));
        adminId = db->scalar(QStringLiteral("SELECT USERID FROM USERS WHERE USERNAME = 'admin'")).toString();
    }
    // The table, key column and DELETED literal are spliced into the SQL and only the ID is bound,
    // so callers pass fixed names from this file.
    void setDeleted(const char *table, const char *key, const QString &id, const char *deleted) {
        db->execute(QStringLiteral("UPDATE %1 SET DELETED = %2 WHERE %3 = ?")
                        .arg(QLatin1String(table), QLatin1String(deleted), QLatin1String(key)),
                    {id});
    }
    WebRoot web;
    std::unique_ptr<kv::db::Connection> db;
    QString adminId;
};

} // namespace

TEST(LiveRowRule, ValuesReadIntoMemory) {
    EXPECT_TRUE(kv::live::isLive(QVariant()));
    EXPECT_TRUE(kv::live::isLive(0));
    EXPECT_TRUE(kv::live::isLive(2));
    EXPECT_FALSE(kv::live::isLive(1));
    // The SQL fragment for alias P must match the KV_LIVE macro text, so SQL built at runtime and
    // SQL built at compile time apply the same rule.
    EXPECT_EQ(kv::live::rows(QStringLiteral("P")), QStringLiteral(KV_LIVE("P")));
}

TEST_F(LiveRows, UsersLogOnAndAreFoundUnlessDeleted) {
    // The password is saved first so the logon check below can only fail because of DELETED.
    ASSERT_EQ(TBudget().PadSetUser(QStringLiteral("shop"), adminId, QStringLiteral("admin"),
                                   QStringLiteral("Administrator"), QStringLiteral("Pw1"), QStringLiteral("Pw1")),
              "<font color=#00cc00>admin has been saved</font><br>");
    for (const Case &c : kCases) {
        setDeleted("USERS", "USERID", adminId, c.deleted);
        // The password is given in different case from the saved "Pw1", and a live user is still
        // expected to log on; a deleted one gets "false".
        EXPECT_EQ(TBudget().IsValidPassword(QStringLiteral("shop"), QStringLiteral("admin"), QStringLiteral("pw1"),
                                            QString(), QString(), QString()),
                  c.live ? "true" : "false")
            << c.deleted;
        const QString saved = TBudget().PadSetUser(QStringLiteral("shop"), adminId, QStringLiteral("admin"),
                                                   QStringLiteral("Administrator"), QString(), QString());
        EXPECT_EQ(saved.contains(QStringLiteral("User not found")), !c.live) << c.deleted << qPrintable(saved);
        // Writes DELETED back because the save just made may have changed it, and the next case
        // must start from this case's value.
        setDeleted("USERS", "USERID", adminId, c.deleted); // the save may have stamped it
    }
}

// Transactions of -900 and -100 in one category. t2 and the category take each case's DELETED
// value, while t1 stays live throughout.
TEST_F(LiveRows, BudgetAndBalancesCountLiveRows) {
    db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES "
                "('c1', 'Home', 'Rent', 'Expenses', 0)");
    db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
                "('a1', 'Checking', 'Checking', 1, 0, 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a1', 't1', 'c1', 'Landlord', -900, DATE '2024-03-02', 0)");
    db->execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) VALUES "
                "('a1', 't2', 'c1', 'Landlord', -100, DATE '2024-03-03', 0)");
    const QString path = GetAddrBooksPath() + QStringLiteral("shop/DATA.FDB");
    for (const Case &c : kCases) {
        setDeleted("PERSONAL", "TRANS_ID", QStringLiteral("t2"), c.deleted);
        setDeleted("CATEGORY", "CATID", QStringLiteral("c1"), c.deleted);
        // Clears the categories loaded before, so loadCategories reads the new DELETED value and
        // not a kept list.
        kv::budget::forgetLoaded();
        const auto cats = kv::budget::loadCategories(*db);
        const bool listed = std::any_of(cats.begin(), cats.end(), [](const auto &k) { return k.catId == "c1"; });
        EXPECT_EQ(listed, c.live) << c.deleted;

        TDM dm;
        SetParams(dm.IBDatabase1, path);
        // Live t2 gives -900 - 100 = -1000. When t2 is deleted only t1's -900 remains, even though
        // its category is deleted too, so the balance ignores the category's flag.
        EXPECT_EQ(dm.UpdateEndBalance(QStringLiteral("a1")), *Money::parse(c.live ? "-1000" : "-900")) << c.deleted;
        // Closes the module's tables before the next case makes a new TDM on the same file.
        dm.CloseTables();
    }
}

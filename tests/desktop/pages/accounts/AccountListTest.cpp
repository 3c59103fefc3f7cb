// The account list: live rows only, the four groupings with exact group and
// footer sums, and a click opening the account (the "#" column then imports).
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/shell/NavBar.h"
#include "desktop/widgets/WindowServices.h"
#include "MainFormFixture.h"

#include "data/LiveRows.h"

#include "MemTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace kv::desktop;
using kv::Money;
using kv::db::FieldType;
using kv::db::MemTable;

namespace {

struct Accounts {
    MemTable m{QStringLiteral("ACCOUNTS")};
    TWindowServices services{[](int, const QString &) {}};
    Accounts() {
        m.addField(QStringLiteral("ACCOUNTID"), FieldType::String, 40);
        m.addField(QStringLiteral("NAME"), FieldType::String, 40);
        m.addField(QStringLiteral("ENDBALANCE"), FieldType::Numeric, 18, 4);
        m.addField(QStringLiteral("BUDGETACC"), FieldType::Integer);
        m.addField(QStringLiteral("TYPE"), FieldType::String, 40);
        m.addField(QStringLiteral("DELETED"), FieldType::Integer);
        m.open();
        add("A1", "Cheque", 125050, 1, "Checking", 0);
        add("A2", "Card", -30001, 1, "Credit Card", 0);
        add("A3", "Savings", 1000000, 0, "Savings", 0);
        add("A4", "Old", 777700, 1, "Checking", 1); // DELETED: never listed nor summed
        add("A5", "Wallet", 2, 1, "Checking", 0);
    }
    void add(const char *id, const char *name, int64_t units, int budget, const char *type, int deleted) {
        m.append();
        m.fieldByName(QStringLiteral("ACCOUNTID")).setString(QString::fromLatin1(id));
        m.fieldByName(QStringLiteral("NAME")).setString(QString::fromLatin1(name));
        m.fieldByName(QStringLiteral("ENDBALANCE")).setCurrency(Money::fromUnits(units));
        m.fieldByName(QStringLiteral("BUDGETACC")).setInteger(budget);
        m.fieldByName(QStringLiteral("TYPE")).setString(QString::fromLatin1(type));
        if (deleted) m.fieldByName(QStringLiteral("DELETED")).setInteger(deleted);
        m.post();
    }
};

// Group caption -> (rows, sum in units) as the list shows them.
std::map<QString, std::pair<int, int64_t>> groupsOf(TAccountList &list) {
    std::map<QString, std::pair<int, int64_t>> out;
    TGroupingModel &g = *list.Grid()->Grouping();
    for (int i = 0; i < g.rowCount(); ++i) {
        const QModelIndex group = g.index(i, 0);
        int rows = 0;
        int64_t sum = 0;
        const int n = g.rowCount(group);
        for (int r = 0; r < n; ++r) {
            const QModelIndex idx = g.index(r, 0, group);
            const int src = g.SourceRow(idx);
            if (src < 0) continue;
            ++rows;
            sum += list.Grid()->Grouping()->SourceModel()
                       ->index(src, TAccountList::ColBalance)
                       .data(TDataSetModel::MoneyRole)
                       .value<Money>()
                       .units();
        }
        // The group row shows the same sum as its rows add up to.
        EXPECT_EQ(g.index(i, TAccountList::ColBalance).data(TDataSetModel::MoneyRole).value<Money>().units(), sum);
        // The group row's caption as shown.
        const QString key = g.index(i, 0).data(Qt::DisplayRole).toString();
        out[key] = {rows, sum};
    }
    return out;
}

} // namespace

TEST(AccountList, GroupingsListLiveRowsWithExactSums) {
    Accounts a;
    TAccountList list(a.m, a.services);
    TGroupingModel &g = *list.Grid()->Grouping();
    // Every grouping lists the four live accounts; the footer is their exact sum.
    for (TAccountGrouping grouping :
         {TAccountGrouping::None, TAccountGrouping::Budget, TAccountGrouping::All, TAccountGrouping::Type}) {
        list.SetGrouping(grouping);
        EXPECT_EQ(g.VisibleDataRows(), 4);
        EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), Money::fromUnits(125050 - 30001 + 1000000 + 2));
        EXPECT_EQ(list.Grid()->FooterText(TAccountList::ColBalance),
                  a.services.FormatSum(Money::fromUnits(1095051)));
    }
    struct Case {
        TAccountGrouping grouping;
        std::map<QString, std::pair<int, int64_t>> groups;
    };
    const Case cases[] = {
        {TAccountGrouping::Budget, {{"Budget : On budget", {3, 95051}}, {"Budget : Off budget", {1, 1000000}}}},
        {TAccountGrouping::Type,
         {{"Type : Checking", {2, 125052}}, {"Type : Credit Card", {1, -30001}}, {"Type : Savings", {1, 1000000}}}},
        // Grouped by both: the key alone (no ": " before it).
        {TAccountGrouping::All,
         {{"On budget / Checking", {2, 125052}}, {"On budget / Credit Card", {1, -30001}},
          {"Off budget / Savings", {1, 1000000}}}},
    };
    for (const Case &c : cases) {
        list.SetGrouping(c.grouping);
        EXPECT_EQ(g.GroupCount(), int(c.groups.size()));
        const auto got = groupsOf(list);
        for (const auto &[key, want] : c.groups) {
            ASSERT_TRUE(got.count(key)) << key.toStdString();
            EXPECT_EQ(got.at(key), want) << key.toStdString();
        }
    }
    // The deleted account is not offered to a click either.
    EXPECT_EQ(list.AccountIdOf(3), QString());
    EXPECT_EQ(list.AccountIdOf(2), QStringLiteral("A3"));
}

TEST(AccountList, ClickOpensTheAccountAndTheImportColumnThenImports) {
    Accounts a;
    TAccountList list(a.m, a.services);
    QStringList calls;
    list.OpenAccount = [&](const QString &id) { calls << QStringLiteral("open ") + id; };
    list.ImportInto = [&](const QString &id) { calls << QStringLiteral("import ") + id; };
    list.ClickRow(1, TAccountList::ColName);
    list.ClickRow(2, TAccountList::ColImport);
    list.ClickRow(3, TAccountList::ColName); // deleted: nothing
    EXPECT_EQ(calls, (QStringList{"open A2", "open A3", "import A3"}));
    // An open that runs while another runs is not started again.
    calls.clear();
    list.OpenAccount = [&](const QString &id) {
        calls << QStringLiteral("open ") + id;
        list.ClickRow(0, TAccountList::ColName);
    };
    list.ClickRow(1, TAccountList::ColName);
    EXPECT_EQ(calls, (QStringList{"open A2"}));
    // A failing import is shown, not swallowed.
    TScriptedDialogs dialogs;
    TDialogs *before = SetDialogs(&dialogs);
    list.ImportInto = [](const QString &) { throw std::runtime_error("The statement could not be read"); };
    list.ClickRow(0, TAccountList::ColImport);
    SetDialogs(before);
    EXPECT_EQ(dialogs.Messages(), QStringList{QStringLiteral("The statement could not be read")});
}

class AccountListWindowTest : public kv::desktop::test::MainFormTest {};

// On a real data file with a deleted account: the window's list shows the
// live accounts and their exact total, and a click opens that account's register.
TEST_F(AccountListWindowTest, ListsTheLiveAccountsOfTheDataFileAndOpensTheClickedOne) {
    {
        auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        c->execute(QStringLiteral("UPDATE ACCOUNTS SET DELETED = 1 WHERE ACCOUNTID = "
                               "(SELECT MAX(ACCOUNTID) FROM ACCOUNTS)"));
    }
    const int live = userValue(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt();
    const QVariant sum = userValue(QStringLiteral("SELECT SUM(ENDBALANCE) FROM ACCOUNTS WHERE " KV_LIVE_ROWS));
    ASSERT_GT(live, 1);
    kv::desktop::test::Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TAccountList *list = f->AccountList();
    ASSERT_TRUE(list);
    for (TAccountGrouping grouping : {TAccountGrouping::None, TAccountGrouping::All}) {
        list->SetGrouping(grouping);
        EXPECT_EQ(list->Grid()->Grouping()->VisibleDataRows(), live);
        EXPECT_EQ(list->Grid()->Grouping()->TotalOf(TAccountList::ColBalance), sum.value<Money>());
    }
    int row = 0;
    while (list->AccountIdOf(row).isEmpty()) ++row;
    const QString id = list->AccountIdOf(row);
    list->ClickRow(row, TAccountList::ColName);
    auto *reg = qobject_cast<TRegisterPage *>(f->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(reg);
    EXPECT_EQ(f->ActivePage(), reg);
    EXPECT_EQ(reg->CurrentAccountID(), id);
    EXPECT_EQ(road.errors, QStringList());
}

// The window's list reads its own rows of the data file and reads them again
// when the register says a balance changed, and once the window's account
// table is read again or a row of it is posted: a new balance, a new account
// and a deleted one show; a row being edited shows as stored; a closed table
// lists nothing.
TEST_F(AccountListWindowTest, FollowsTheAccountTableOfTheWindow) {
    kv::desktop::test::Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TAccountList *list = f->AccountList();
    TGroupingModel &g = *list->Grid()->Grouping();
    kv::db::Connection &c = f->DM.IBDatabase1;
    kv::db::Table &table = f->DM.TableAccounts;
    auto liveCount = [&] { return c.scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt(); };
    auto liveSum = [&] {
        return c.scalar(QStringLiteral("SELECT COALESCE(SUM(ENDBALANCE), 0) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).value<Money>();
    };
    ASSERT_GT(liveCount(), 1);
    EXPECT_EQ(g.VisibleDataRows(), liveCount());
    EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), liveSum());
    const QString first = list->FirstAccountId();
    ASSERT_FALSE(first.isEmpty());

    c.execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = ENDBALANCE + 1000.01 WHERE ACCOUNTID = ?"), {first});
    c.execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) "
                             "VALUES ('261215000000000001', 'Added', 'Checking', -0.01, 1, 0)"));
    const Money before = g.TotalOf(TAccountList::ColBalance);
    // The register says so after each change of the account's balance.
    auto *reg = qobject_cast<TRegisterPage *>(f->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(reg);
    emit reg->BalanceChanged(first);
    EXPECT_EQ(g.VisibleDataRows(), liveCount());
    EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), before + *Money::parse(QStringLiteral("1000.00")));
    EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), liveSum());

    // Read again through the window's table.
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET ENDBALANCE = 5 WHERE ACCOUNTID = '261215000000000001'"));
    ASSERT_TRUE(table.locate(QStringLiteral("ACCOUNTID"), first));
    table.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), before + *Money::parse(QStringLiteral("1005.01")));
    EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), liveSum());

    // Deleted in the table: gone from the list once posted, not while edited.
    ASSERT_TRUE(table.locate(QStringLiteral("ACCOUNTID"), first));
    table.edit();
    table.fieldByName(QStringLiteral("DELETED")).setInteger(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(g.VisibleDataRows(), liveCount());
    EXPECT_EQ(list->FirstAccountId(), first);
    table.post();
    QCoreApplication::processEvents();
    EXPECT_EQ(g.VisibleDataRows(), liveCount());
    EXPECT_NE(list->FirstAccountId(), first);
    EXPECT_EQ(g.TotalOf(TAccountList::ColBalance), liveSum());

    table.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(g.VisibleDataRows(), 0);
    EXPECT_EQ(list->FirstAccountId(), QString());
    table.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(g.VisibleDataRows(), liveCount());
    EXPECT_EQ(road.errors, QStringList());
}

// Up and Down released in the list open the account of the row they reached,
// and "Connect to bank Website" takes that account's name, as it is (an "&"
// is no shortcut mark, markup is text).
TEST_F(AccountListWindowTest, ArrowKeysOpenTheAccountAndNameTheBankButton) {
    {
        auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        c->execute(QStringLiteral("UPDATE ACCOUNTS SET NAME = 'Tom & <b>Jerry</b>' WHERE ACCOUNTID = "
                                  "(SELECT MAX(ACCOUNTID) FROM ACCOUNTS WHERE " KV_LIVE_ROWS ")"));
    }
    kv::desktop::test::Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    TAccountList *list = f->AccountList();
    auto *reg = qobject_cast<TRegisterPage *>(f->Page(QStringLiteral("TabPersonal")));
    QAction *web = f->CommandAction(QStringLiteral("btnWebSite"));
    ASSERT_TRUE(reg && web);
    QTreeView *view = list->Grid()->View();
    std::vector<int> rows;
    for (int row = 0; row < 200; ++row)
        if (!list->AccountIdOf(row).isEmpty()) rows.push_back(row);
    ASSERT_GE(rows.size(), 2u);
    list->Grid()->SetCurrentSourceRow(rows[0], TAccountList::ColName);
    kv::db::Connection &c = f->DM.IBDatabase1;
    auto nameOf = [&](const QString &id) {
        return c.scalar(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {id}).toString();
    };
    // Down through every account, then Up back to the first.
    std::vector<int> route(rows.begin() + 1, rows.end());
    route.insert(route.end(), rows.rbegin() + 1, rows.rend());
    for (int i = 0; i < int(route.size()); ++i) {
        QTest::keyClick(view, i < int(rows.size()) - 1 ? Qt::Key_Down : Qt::Key_Up);
        QCoreApplication::processEvents();
        const QString id = list->AccountIdOf(route[i]);
        ASSERT_EQ(list->Grid()->CurrentSourceRow(), route[i]);
        EXPECT_EQ(reg->CurrentAccountID(), id);
        EXPECT_EQ(f->ActivePage(), reg);
        EXPECT_EQ(web->iconText(), nameOf(id));
    }
    EXPECT_TRUE(std::any_of(route.begin(), route.end(), [&](int row) {
        return nameOf(list->AccountIdOf(row)) == QLatin1String("Tom & <b>Jerry</b>");
    }));
    // Another key opens nothing.
    f->GotoAccount(list->AccountIdOf(rows[1]));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(reg->CurrentAccountID(), list->AccountIdOf(rows[1]));
    EXPECT_EQ(road.errors, QStringList());
}

// The first view after the logon lists the accounts as the data file holds
// them when the window is shown, also one added after the file was opened
// (the window's tables open on their first use, which the list does not hear).
TEST_F(AccountListWindowTest, TheFirstViewListsTheAccountsOfTheFileAsItIsThen) {
    kv::desktop::test::Road road;
    auto f = std::make_unique<TMainForm>(dm, dmMain, dmUser, road.steps());
    road.wire(*f);
    ASSERT_TRUE(f->FormCreate());
    QCoreApplication::processEvents();
    {
        auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        c->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) "
                                  "VALUES ('261215000000000002', 'Late', 'Checking', 12.5, 1, 0)"));
    }
    f->show();
    const int live = userValue(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt();
    TAccountList *list = f->AccountList();
    EXPECT_EQ(list->parentWidget(), f->NavBar()->GroupControl(0)); // in the Home group
    EXPECT_TRUE(list->Grid()->View()->isVisible());
    EXPECT_EQ(list->Grid()->Grouping()->VisibleDataRows(), live);
    EXPECT_EQ(list->Grid()->Grouping()->TotalOf(TAccountList::ColBalance),
              userValue(QStringLiteral("SELECT SUM(ENDBALANCE) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).value<Money>());
    EXPECT_EQ(road.errors, QStringList());
}

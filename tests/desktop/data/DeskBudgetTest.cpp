// The desktop envelope budget on real data files: the figures against the web
// page's engine on one fixture, the month rules as a table of small data
// files, the category rows kept between fills, and budget edits.
#include "desktop/data/DeskBudget.h"
#include "data/BudgetLoader.h"
#include "WebFixture.h"
#include <gtest/gtest.h>
#include <string_view>

using kv::Money;
using kv::test::WebRoot;
namespace budget = kv::budget;
namespace desk = kv::desktop;

namespace {

Money m(const char *text) { return *Money::parse(QString::fromLatin1(text)); }

const QDate kMarch(2024, 3, 1);
QDate apr() { return QDate(2024, 4, 1); }

class DeskBudget : public ::testing::Test {
protected:
    // A data file with an on-budget account A1, an off-budget account A2 and
    // the categories E1 (Expenses), I1 (Income), T1 (Transfers).
    std::unique_ptr<kv::db::Connection> newFile(const QString &name) {
        web.addDataFile(name);
        auto c = web.dataFile(name);
        c->execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
        cat(*c, "E1", "Home", "Rent", "Expenses");
        cat(*c, "I1", "Work", "Salary", "Income");
        cat(*c, "T1", "[Savings]", "[Savings]", "Transfers");
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
                   "('A1', 'Checking', 'Checking', 1, 0, 0)");
        c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
                   "('A2', 'Brokerage', 'Investment', 0, 0, 0)");
        return c;
    }
    static void cat(kv::db::Connection &c, const char *id, const char *type, const char *name, const char *typeMain) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES (?, ?, ?, ?, 0)",
                  {id, type, name, typeMain});
    }
    static void tr(kv::db::Connection &c, const char *acct, const char *id, const char *catId, const char *payee,
                   const char *amount, QDate date) {
        c.execute("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED) "
                  "VALUES (?, ?, ?, ?, ?, ?, 0)",
                  {acct, id, catId, payee, QVariant::fromValue(m(amount)), date});
    }
    static void bud(kv::db::Connection &c, const char *catId, QDate month, const char *amount) {
        c.execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES (?, ?, ?, ?, 0)",
                  {catId, QDateTime(month, QTime(0, 0)), QVariant::fromValue(m(amount)),
                   QStringLiteral("b-%1-%2").arg(catId, month.toString(Qt::ISODate))});
    }
    std::unique_ptr<desk::TDM> module(const QString &name, desk::TDMHost *host = nullptr) {
        auto dm = std::make_unique<desk::TDM>(host);
        dm->DataFilePath = GetAddrBooksPath() + name;
        dm->OpenTables();
        return dm;
    }
    static budget::Row rowOf(desk::TDM &dm, const char *catId) {
        for (const budget::Row &r : desk::BudgetRows(dm))
            if (r.category.catId == QLatin1String(catId)) return r;
        ADD_FAILURE() << "no row " << catId;
        return {};
    }
    static QStringList ids(desk::TDM &dm) {
        QStringList out;
        for (const budget::Row &r : desk::BudgetRows(dm)) out << r.category.catId;
        return out;
    }

    WebRoot web;
};

} // namespace

TEST_F(DeskBudget, FiguresAgreeWithTheWebEngine) {
    // Several months, overspending, income, a split, an off-budget account and
    // a transfer category with an opening balance.
    auto c = newFile(QStringLiteral("Agree"));
    cat(*c, "E2", "Food", "Groceries", "Expenses");
    tr(*c, "A1", "t1", "T1", "Opening balance", "1000", QDate(2024, 1, 15));
    tr(*c, "A1", "t2", "I1", "Employer", "2000", QDate(2024, 3, 1));
    tr(*c, "A1", "t3", "E1", "Landlord", "-900", QDate(2024, 3, 2));
    tr(*c, "A1", "t4", "E1", "Landlord", "-950", QDate(2024, 4, 2));
    tr(*c, "A1", "t5", "E2", "Market", "-120.5", QDate(2024, 2, 10));
    tr(*c, "A1", "t6", "--split--", "Shop", "-80", QDate(2024, 3, 5));
    tr(*c, "A2", "t7", "E2", "Market", "-999", QDate(2024, 3, 7));
    tr(*c, "A1", "t8", "E2", "Market", "-60.25", QDate(2024, 9, 1)); // after the window
    c->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE) VALUES "
               "('A1', 't6', 's1', 'E2', -50, DATE '2024-03-05')");
    c->execute("INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE) VALUES "
               "('A1', 't6', 's2', 'E1', -30, DATE '2024-03-05')");
    for (int k = 0; k < 3; ++k) bud(*c, "E1", kMarch.addMonths(k), "900");
    bud(*c, "E2", QDate(2024, 2, 1), "100");
    bud(*c, "I1", kMarch, "10");

    auto dm = module(QStringLiteral("Agree"));
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
    budget::forgetLoaded();
    const budget::Result webResult = budget::compute(budget::load(*c, kMarch), kMarch);

    // The web's rows, in its order, transfer rows included; the same totals.
    EXPECT_TRUE(ids(*dm).contains(QStringLiteral("T1")));
    const QVector<budget::Row> mine = desk::BudgetRows(*dm);
    ASSERT_EQ(mine.size(), webResult.rows.size());
    for (qsizetype i = 0; i < mine.size(); ++i) {
        SCOPED_TRACE(mine[i].category.catId.toStdString());
        EXPECT_EQ(mine[i].category.catId, webResult.rows[i].category.catId);
        EXPECT_EQ(mine[i].budget, webResult.rows[i].budget);
        EXPECT_EQ(mine[i].outflow, webResult.rows[i].outflow);
        EXPECT_EQ(mine[i].balance, webResult.rows[i].balance);
    }
    const budget::Totals &expected = webResult.totals;
    const budget::Totals got = desk::BudgetTotals(*dm);
    EXPECT_EQ(got.notBudget, expected.notBudget);
    EXPECT_EQ(got.overspent, expected.overspent);
    EXPECT_EQ(got.income, expected.income);
    EXPECT_EQ(got.budget, expected.budget);
    EXPECT_EQ(got.available, expected.available);
    // The web's budget page on the same file: every row the desktop lists
    // carries the page's figures.
    TBudget().RunFramed(QString(), QStringLiteral("Agree"), false, [&](TDM &web) {
        web.FillBudget2(2024, 3, QString(), QString(), QString(), QString(), QString(), QStringLiteral("1280"));
        for (const budget::Row &row : mine) {
            SCOPED_TRACE(row.category.catId.toStdString());
            EXPECT_TRUE(web.TableMem.locate(QStringLiteral("CATID"), row.category.catId));
            for (int k = 0; k < budget::Columns; ++k) {
                auto field = [&](const char *name) {
                    return web.TableMem.fieldByName(QString::fromLatin1(name) + QString::number(k)).asCurrency();
                };
                EXPECT_EQ(row.budget[k], field("BUDGET")) << k;
                EXPECT_EQ(row.outflow[k], field("OUTFLOW")) << k;
                EXPECT_EQ(row.balance[k], field("BALANCE")) << k;
            }
        }
        return QString();
    });
    // Spot figures, worked by hand.
    const budget::Row e1 = rowOf(*dm, "E1");
    EXPECT_EQ(e1.outflow[1], m("-930"));                 // rent and the split line
    EXPECT_EQ(e1.balance[2], m("-50")); // 900 - 950; March's -30 is not carried
    EXPECT_EQ(rowOf(*dm, "E2").outflow[0], m("-120.5")); // before March; off-budget ignored
    EXPECT_EQ(rowOf(*dm, "E2").outflow[6], Money());     // September is after the window
    EXPECT_EQ(got.income[1], m("2010"));                 // salary and its budget
    EXPECT_EQ(got.income[0], m("1000"));                 // the opening balance counts as income
}

TEST_F(DeskBudget, MonthRules) {
    // Each case: one data file with only its own rows; window from March 2024.
    struct Case {
        const char *name;
        std::function<void(kv::db::Connection &)> rows;
        std::function<void(const budget::Row &e1, const budget::Totals &t)> check;
    };
    const QDate apr = ::apr();
    const std::vector<Case> cases{
        {"Empty", [](kv::db::Connection &) {},
         [](const budget::Row &e1, const budget::Totals &t) {
             for (int k = 0; k < budget::Columns; ++k) {
                 EXPECT_EQ(e1.balance[k], Money());
                 EXPECT_EQ(t.available[k], Money());
             }
         }},
        {"BudgetAndSpending",
         [&](kv::db::Connection &c) {
             bud(c, "E1", kMarch, "100");
             tr(c, "A1", "t1", "E1", "Shop", "-30", QDate(2024, 3, 10));
         },
         [](const budget::Row &e1, const budget::Totals &t) {
             for (int k = 1; k < budget::Columns; ++k) EXPECT_EQ(e1.balance[k], m("70")) << k;
             EXPECT_EQ(t.budget[1], m("-100"));
             EXPECT_EQ(t.available[1], m("-100"));
             EXPECT_EQ(t.notBudget[2], m("-100"));
         }},
        {"DeficitNotCarried", [&](kv::db::Connection &c) { tr(c, "A1", "t1", "E1", "Shop", "-50", apr); },
         [](const budget::Row &e1, const budget::Totals &t) {
             EXPECT_EQ(e1.balance[2], m("-50"));
             EXPECT_EQ(t.overspent[2], m("-50"));
             EXPECT_EQ(e1.balance[3], Money());
         }},
        {"PositiveCarried",
         [&](kv::db::Connection &c) {
             bud(c, "E1", kMarch, "20");
             bud(c, "E1", apr, "10");
             tr(c, "A1", "t1", "E1", "Shop", "-40", apr);
         },
         [](const budget::Row &e1, const budget::Totals &) { EXPECT_EQ(e1.balance[2], m("-10")); }},
        {"Income", [&](kv::db::Connection &c) { tr(c, "A1", "t1", "I1", "Employer", "500", QDate(2024, 3, 20)); },
         [](const budget::Row &, const budget::Totals &t) {
             EXPECT_EQ(t.income[1], m("500"));
             EXPECT_EQ(t.available[1], m("500"));
             EXPECT_EQ(t.notBudget[2], m("500"));
         }},
        {"NotCounted",
         [&](kv::db::Connection &c) {
             tr(c, "A1", "t1", "T1", "Bank", "-70", QDate(2024, 3, 3));
             tr(c, "A1", "t2", "--uncategorized--", "Bank", "-71", QDate(2024, 3, 3));
             tr(c, "A1", "t3", "--split--", "Bank", "-72", QDate(2024, 3, 3));
             tr(c, "A2", "t4", "E1", "Bank", "-73", QDate(2024, 3, 3));
             bud(c, "T1", kMarch, "5");
         },
         [](const budget::Row &e1, const budget::Totals &t) {
             for (int k = 0; k < budget::Columns; ++k) {
                 EXPECT_EQ(e1.outflow[k], Money()) << k;
                 EXPECT_EQ(t.available[k], Money()) << k;
             }
         }},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        const QString name = QString::fromLatin1(cs.name);
        auto c = newFile(name);
        cs.rows(*c);
        auto dm = module(name);
        desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
        cs.check(rowOf(*dm, "E1"), desk::BudgetTotals(*dm));
        QStringList totRows;
        for (dm->TableMemTot.first(); !dm->TableMemTot.eof(); dm->TableMemTot.next())
            totRows << dm->TableMemTot.fieldByName(QStringLiteral("CATID")).asString();
        EXPECT_EQ(totRows, (QStringList{"notbudget", "overspent", "income", "incomeexp", "budget", "available"}));
    }
}

TEST_F(DeskBudget, ViewChoosesTheCategoriesCaseSensitively) {
    auto c = newFile(QStringLiteral("Views"));
    const std::vector<std::pair<const char *, QStringList>> cases{
        {"Expenses", {"E1", "I1", "T1"}}, {"expenses", {"E1"}}, {"income", {"I1", "T1"}}, {"", {"E1", "I1", "T1"}}};
    for (const auto &[view, expected] : cases) {
        SCOPED_TRACE(view);
        auto dm = module(QStringLiteral("Views"));
        desk::FillBudget2(*dm, 2024, 3, QString::fromLatin1(view));
        EXPECT_EQ(ids(*dm), expected);
    }
}

TEST_F(DeskBudget, CategoriesAreKeptUntilReopenedAndAmountsAreReadAgain) {
    auto c = newFile(QStringLiteral("Keep"));
    auto dm = module(QStringLiteral("Keep"));
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("expenses"));
    ASSERT_EQ(ids(*dm), QStringList{"E1"});

    // Written by another connection (as the web interface would) after the fill.
    cat(*c, "E0", "Home", "Heating", "Expenses");
    bud(*c, "E1", kMarch, "40");
    tr(*c, "A1", "t1", "E0", "Gas", "-5", QDate(2024, 3, 2));
    // The window moved and the view changed: still the same category rows.
    desk::FillBudget2(*dm, 2024, 2, QStringLiteral("income"));
    EXPECT_EQ(ids(*dm), QStringList{"E1"});
    EXPECT_EQ(rowOf(*dm, "E1").budget[2], m("40"));
    EXPECT_EQ(desk::BudgetTotals(*dm).budget[2], m("-40"));

    desk::TableMemReopen(*dm);
    EXPECT_EQ(dm->TableMem.recordCount(), 0);
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
    EXPECT_EQ(ids(*dm), (QStringList{"E0", "E1", "I1", "T1"}));
    EXPECT_EQ(rowOf(*dm, "E0").outflow[1], m("-5"));
}

TEST_F(DeskBudget, InsertOutflowAddsByMonthAndSkipsUnknownCategories) {
    auto c = newFile(QStringLiteral("Insert"));
    auto dm = module(QStringLiteral("Insert"));
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
    desk::InsertOutflow(*dm,
                        {{"E1", QDate(2023, 12, 31), m("-1")},
                         {"E1", QDate(2024, 3, 31), m("-2")},
                         {"E1", QDate(2024, 8, 1), m("-3")},
                         {"E1", QDate(2024, 9, 1), m("-4")},
                         {"T1", QDate(2024, 3, 1), m("-5")},
                         {"I1", QDate(2024, 4, 15), m("6.25")}},
                        QDate(2024, 3, 17));
    const budget::Row e1 = rowOf(*dm, "E1");
    EXPECT_EQ(e1.outflow, (budget::Amounts{m("-1"), m("-2"), {}, {}, {}, {}, m("-3")}));
    EXPECT_EQ(rowOf(*dm, "I1").outflow[2], m("6.25"));
}

// What the main window and the pages hear from the data module.
struct RecordingHost : desk::TDMHost {
    int localeIds = 0, topTotals = 0;
    QVector<Money> adjustments;
    void SetLocaleId() override { ++localeIds; }
    void Follow(desk::TDM &dm) {
        QObject::connect(&dm.Notices, &desk::TDataNotices::BudgetAmountStored, [this](Money change) {
            ++topTotals;
            adjustments << change;
        });
    }
};

TEST_F(DeskBudget, EveryEditIsStoredAndFillsStoreNothing) {
    auto c = newFile(QStringLiteral("Edit"));
    bud(*c, "E1", apr(), "25");
    RecordingHost host;
    auto dm = module(QStringLiteral("Edit"), &host);
    host.Follow(*dm);
    // The fill reopens the file through the desktop module: any letter case,
    // and the window told of the file's locale.
    dm->DataFilePath = GetAddrBooksPath() + QStringLiteral("EDIT");
    const int localeIds = host.localeIds;
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
    EXPECT_EQ(host.localeIds, localeIds + 1);
    auto budgetRows = [&] {
        return c->rows("SELECT CATID, CAST(TRANSDATE AS DATE), AMOUNT FROM BUDGET ORDER BY CATID, TRANSDATE");
    };
    // The fill wrote every money field and stored nothing.
    EXPECT_EQ(budgetRows().size(), 1);
    EXPECT_EQ(host.topTotals, 0);
    auto editE1 = [&](const char *field, const char *amount) {
        ASSERT_TRUE(dm->TableMem.locate(QStringLiteral("CATID"), QStringLiteral("E1")));
        dm->TableMem.edit();
        dm->TableMem.fieldByName(QString::fromLatin1(field)).setCurrency(m(amount));
        dm->TableMem.post();
    };

    // Whatever the module's web-side flag says, an edit is stored.
    dm->BudgetUpdatesOff = true;
    editE1("BUDGET1", "300");
    editE1("BUDGET2", "0"); // replaces April's 25 by 0
    editE1("BUDGET3", "0"); // a row of 0 for May
    // Each stored amount: the totals shown again and the top figure moved
    // by new minus old.
    EXPECT_EQ(host.topTotals, 3);
    EXPECT_EQ(host.adjustments, (QVector<Money>{m("300"), m("-25"), Money()}));
    const auto after = budgetRows();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].value(1).toDate(), kMarch);
    EXPECT_EQ(after[0].value(2).value<Money>(), m("300"));
    EXPECT_EQ(after[1].value(1).toDate(), apr());
    EXPECT_EQ(after[1].value(2).value<Money>(), Money());
    EXPECT_EQ(after[2].value(1).toDate(), QDate(2024, 5, 1));
    EXPECT_EQ(after[2].value(2).value<Money>(), Money());
    // The row's balances and the totals follow the edit at once.
    EXPECT_EQ(rowOf(*dm, "E1").balance[6], m("300"));
    EXPECT_EQ(desk::BudgetTotals(*dm).budget[1], m("-300"));
    EXPECT_EQ(desk::BudgetTotals(*dm).available[6], m("-300"));

    // A fill after the edits again stores nothing and shows what is stored.
    desk::FillBudget2(*dm, 2024, 2, QStringLiteral("Expenses"));
    EXPECT_EQ(budgetRows(), after);
    EXPECT_EQ(rowOf(*dm, "E1").budget[2], m("300"));
    EXPECT_EQ(host.topTotals, 3);
}

TEST_F(DeskBudget, AnEditThatCannotBeStoredIsNotShown) {
    auto c = newFile(QStringLiteral("Refused"));
    auto dm = module(QStringLiteral("Refused"));
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
    ASSERT_TRUE(dm->TableMem.locate(QStringLiteral("CATID"), QStringLiteral("E1")));
    // The data file goes away under the module: the store fails.
    c->execute("ALTER TABLE BUDGET ADD CHECK_ONLY INTEGER NOT NULL");
    dm->TableMem.edit();
    EXPECT_ANY_THROW(dm->TableMem.fieldByName(QStringLiteral("BUDGET1")).setCurrency(m("75")));
    dm->TableMem.cancel();
    EXPECT_EQ(rowOf(*dm, "E1").budget[1], Money());
    EXPECT_EQ(rowOf(*dm, "E1").balance[1], Money());
    EXPECT_EQ(desk::BudgetTotals(*dm).budget[1], Money());
}

TEST_F(DeskBudget, FailuresReachTheCallerAndKeepTheRows) {
    auto c = newFile(QStringLiteral("Fail"));
    auto dm = module(QStringLiteral("Fail"));
    desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses"));
    EXPECT_THROW(desk::FillBudget2(*dm, 2024, 13, QStringLiteral("Expenses")), std::invalid_argument);
    dm->DataFilePath = GetAddrBooksPath() + QStringLiteral("Missing");
    EXPECT_ANY_THROW(desk::FillBudget2(*dm, 2024, 3, QStringLiteral("Expenses")));
    EXPECT_EQ(ids(*dm), (QStringList{"E1", "I1", "T1"}));
}

namespace {

// The rows a budget lists (as the web page and the budget view do).
QVector<budget::Row> listed(QVector<budget::Row> rows) {
    rows.removeIf([](const budget::Row &r) { return !budget::isListed(r.category.typeMain); });
    return rows;
}

// Rows and totals as texts, for comparisons that show what differs.
QStringList describe(const QVector<budget::Row> &rows) {
    QStringList out;
    auto amounts = [](const budget::Amounts &a) {
        QStringList t;
        for (const Money &v : a) t << v.toString();
        return t.join(u' ');
    };
    for (const budget::Row &r : rows)
        out << QStringLiteral("%1 %2/%3/%4 budget %5 outflow %6 balance %7")
                   .arg(r.category.catId, r.category.typeMain, r.category.type, r.category.name, amounts(r.budget),
                        amounts(r.outflow), amounts(r.balance));
    return out;
}

QStringList describe(const budget::Totals &t) {
    QStringList out;
    for (const budget::Amounts *a : {&t.notBudget, &t.overspent, &t.income, &t.budget, &t.available}) {
        QStringList v;
        for (const Money &m : *a) v << m.toString();
        out << v.join(u' ');
    }
    return out;
}

} // namespace

TEST_F(DeskBudget, RowsEqualTheWebPagesAfterEveryEditAsAfterAFill) {
    // October 2026 to March 2027 of a household: salary, rent, Fuel budgeted
    // at a time of day (as older files and forms that post a time hold it),
    // the checking account's opening balance in its transfer category, a
    // transfer to savings, and an off-budget card with its own "[Card]".
    auto c = newFile(QStringLiteral("Same"));
    cat(*c, "E2", "Auto", "Fuel", "Expenses");
    cat(*c, "T2", "[Card]", "[Card]", "Transfers");
    c->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, DELETED) VALUES "
               "('A3', 'Card', 'Credit Card', 0, 0, 0)");
    tr(*c, "A1", "t1", "T1", "Opening balance", "1000", QDate(2026, 9, 1));
    tr(*c, "A3", "t2", "T2", "Opening balance", "-250", QDate(2026, 9, 1));
    for (int k = 0; k < 3; ++k)
        tr(*c, "A1", QByteArray("s").append(char('0' + k)).constData(), "I1", "Employer", "3000", QDate(2026, 10 + k, 1));
    tr(*c, "A1", "t3", "E1", "Landlord", "-1200", QDate(2026, 10, 3));
    tr(*c, "A1", "t4", "T1", "Savings", "-300.25", QDate(2026, 10, 20)); // a transfer counts nowhere
    tr(*c, "A1", "t5", "E2", "Station", "-35.5", QDate(2026, 12, 5));
    bud(*c, "E1", QDate(2026, 10, 1), "1200");
    c->execute("INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, FITID, DELETED) VALUES "
               "('E2', TIMESTAMP '2026-12-31 18:00:00', 25, 'fuel-at-six', 0)");

    auto dm = module(QStringLiteral("Same"));
    desk::FillBudget2(*dm, 2026, 10, QStringLiteral("Expenses"));
    struct Step {
        const char *what;
        const char *catId; // nullptr: the fill alone
        int column;
        const char *amount;
    };
    const Step steps[] = {{"the fill", nullptr, 0, nullptr},
                          {"Salary in December", "I1", 3, "100"},
                          {"Fuel over its row at six", "E2", 3, "40"},
                          {"Rent in October", "E1", 1, "1150"},
                          {"a transfer's budget stored elsewhere", nullptr, 0, nullptr},
                          {"Fuel to 0", "E2", 3, "0"},
                          {"another program's Rent in November", nullptr, 0, nullptr},
                          {"Fuel in October after it", "E2", 1, "310"},
                          {"Fuel in February to a tenth of a cent", "E2", 5, "55.555"}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (std::string_view(s.what).starts_with("another program")) {
            // A second data module stores it, as the web or a second window would.
            auto other = module(QStringLiteral("Same"));
            other->StoreBudgetAmounts({{QStringLiteral("E1"), QDate(2026, 11, 1), m("1300")}}, QDateTime::currentDateTime(), 1,
                                      false);
            continue; // shown with the next edit
        } else if (s.catId) {
            // As the grid posts a typed amount.
            ASSERT_TRUE(dm->TableMem.locate(QStringLiteral("CATID"), QString::fromLatin1(s.catId)));
            dm->TableMem.edit();
            dm->TableMem.fieldByName(QStringLiteral("BUDGET%1").arg(s.column)).setCurrency(m(s.amount));
            dm->TableMem.post();
        } else if (std::string_view(s.what).starts_with("a transfer")) {
            bud(*c, "T1", QDate(2026, 11, 1), "77");
        }
        const QStringList rows = describe(listed(desk::BudgetRows(*dm))), totals = describe(desk::BudgetTotals(*dm));
        // The web page's routine on the same file and period.
        TBudget().RunFramed(QString(), QStringLiteral("Same"), false, [&](TDM &web) {
            web.FillBudget2(2026, 10, QString(), QString(), QString(), QString(), QString(), QStringLiteral("1280"));
            EXPECT_EQ(rows, describe(listed(desk::BudgetRows(web))));
            EXPECT_EQ(totals, describe(desk::BudgetTotals(web)));
            return QString();
        });
        // And a fresh fill of the desktop.
        auto fresh = module(QStringLiteral("Same"));
        desk::FillBudget2(*fresh, 2026, 10, QStringLiteral("Expenses"));
        EXPECT_EQ(rows, describe(listed(desk::BudgetRows(*fresh))));
        EXPECT_EQ(totals, describe(desk::BudgetTotals(*fresh)));
    }
    // By hand: no transfer row; income rows keep balance 0; the month holds 0
    // for Fuel in one row; the checking account's opening balance is income,
    // the card's (off the budget) is not.
    QStringList shown;
    for (const budget::Row &r : listed(desk::BudgetRows(*dm))) shown << r.category.catId;
    EXPECT_EQ(shown, (QStringList{"E2", "E1", "I1"}));
    // Stored once, rounded, and the row holds what is stored.
    EXPECT_EQ(c->scalar("SELECT AMOUNT FROM BUDGET WHERE CATID = 'E2' AND TRANSDATE = '2027-02-01'").value<Money>(), m("55.56"));
    EXPECT_EQ(rowOf(*dm, "E2").budget[5], m("55.56"));
    EXPECT_EQ(rowOf(*dm, "I1").balance, budget::Amounts{});
    EXPECT_EQ(rowOf(*dm, "I1").budget[3], m("100"));
    EXPECT_EQ(rowOf(*dm, "E2").balance[3], m("274.5")); // October's 310 carried, less December's fuel
    EXPECT_EQ(rowOf(*dm, "E1").balance[1], m("-50"));
    const budget::Totals t = desk::BudgetTotals(*dm);
    EXPECT_EQ(t.income[0], m("1000"));
    EXPECT_EQ(t.income[3], m("3100"));
    // October, December (0, in one row) and February.
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM BUDGET WHERE CATID = 'E2' AND DELETED = 0").toInt(), 3);
}

TEST_F(DeskBudget, AnAmountWhoseSumsWouldLeaveTheRangeIsRefusedAndAFileHoldingThemStillShows) {
    auto c = newFile(QStringLiteral("Huge"));
    cat(*c, "E2", "Home", "Groceries", "Expenses");
    auto dm = module(QStringLiteral("Huge"));
    desk::FillBudget2(*dm, 2026, 10, QStringLiteral("Expenses"));
    auto type = [&](const char *catId, const char *amount) -> QString {
        if (!dm->TableMem.locate(QStringLiteral("CATID"), QString::fromLatin1(catId))) return QStringLiteral("no row");
        try {
            dm->TableMem.edit();
            dm->TableMem.fieldByName(QStringLiteral("BUDGET2")).setCurrency(m(amount));
            dm->TableMem.post();
            return QString();
        } catch (const std::exception &e) {
            if (dm->TableMem.editing()) dm->TableMem.cancel();
            return QString::fromUtf8(e.what());
        }
    };
    EXPECT_EQ(type("E1", "900000000000000"), QString());
    // The month's budgeted total would leave the range: nothing stored.
    EXPECT_EQ(type("E2", "900000000000000"),
              QStringLiteral("\"900000000000000\" would take the budget's sums outside the range of amounts; no budget "
                             "was saved."));
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM BUDGET WHERE CATID = 'E2'").toInt(), 0);
    // The web's form goes through the same store.
    TBudget().RunFramed(QString(), QStringLiteral("Huge"), false, [&](TDM &web) {
        EXPECT_TRUE(web.SaveBudgetFromVars(QString(), QString(), QStringLiteral("2_E2=900000000000000"), 2026, 10, false,
                                           QString())
                        .contains(QStringLiteral("outside the range of amounts")));
        return QString();
    });
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM BUDGET WHERE CATID = 'E2'").toInt(), 0);

    // A file that holds such rows already (written around the store) still
    // shows its window in both programs, and says its sums cannot be shown.
    bud(*c, "E2", QDate(2026, 11, 1), "900000000000000");
    auto fresh = module(QStringLiteral("Huge"));
    desk::FillBudget2(*fresh, 2026, 10, QStringLiteral("Expenses"));
    EXPECT_TRUE(fresh->BudgetOutOfRange);
    EXPECT_EQ(rowOf(*fresh, "E2").budget[2], m("900000000000000"));
    TBudget().RunFramed(QString(), QStringLiteral("Huge"), false, [&](TDM &web) {
        const QString page =
            web.FillBudget2(2026, 10, QString(), QString(), QString(), QString(), QString(), QStringLiteral("1280"));
        EXPECT_TRUE(page.contains(budget::BudgetOutOfRangeNote.left(20))) << page.left(300).toStdString();
        return QString();
    });
}

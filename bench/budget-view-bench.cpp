// By-hand benchmark of the desktop budget window's PopulateGrid (categories
// and amounts read, the engine, TableMem and TableMemTot, the grid's model
// and grouping, the month panels) on a data file of 100,000 transactions,
// 20,000 split lines, 200 categories and 60 months of budgets, against its
// floor: one raw SQL sum of the counted amounts GROUP BY CATID and month.
// Both run in turns in one process, so that the ratio holds on a busy machine.
// Usage: budget-view-bench [runs (15)]   (BENCH_HOME=folder keeps the file)
#include "bench-data.h"
#include "data/BudgetLoader.h"
#include "desktop/data/DeskDataModMain.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/data/UDMUser.h"
#include "desktop/pages/budget/Budget.h"
#include "desktop/shell/Main.h"
#include "desktop/widgets/DataSetModel.h"
#include "DBFuncs.h"
#include "data/Funcs.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>

using kv::db::Connection;

namespace {

// 200 categories (150 expense, 40 income, 10 transfer), six accounts (four on
// the budget), 100,000 transactions over 2021-2025 of which every 10th is
// split into two lines, and a budget for every category and month.
void fill(Connection &c) {
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 200) DO BEGIN "
              "INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED, FITID) VALUES ("
              "'cat' || : I, 'Group ' || (: I / 10), 'Category ' || : I, "
              "TRIM(CASE WHEN : I < 150 THEN 'Expenses' WHEN : I < 190 THEN 'Income' ELSE 'Transfers' END), 0, "
              "'f' || : I); I = I + 1; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 6) DO BEGIN "
              "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, DELETED) VALUES ("
              "'acc' || : I, 'Account ' || : I, 'Checking', CASE WHEN : I < 4 THEN 1 ELSE 0 END, 0); "
              "I = I + 1; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
              "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED, FITID) VALUES ("
              "'acc' || MOD(: I, 6), 'tr' || : I, "
              "CASE WHEN MOD(: I, 10) = 0 THEN '--split--' ELSE 'cat' || MOD(: I * 7, 190) END, "
              "'Payee ' || MOD(: I, 300), "
              "CASE WHEN MOD(: I * 7, 190) >= 150 THEN MOD(: I * 37, 300000) / 100.00 "
              "ELSE -(MOD(: I * 37, 20000) / 100.00 + 1) END, "
              "DATEADD(-MOD(: I * 13, 1826) DAY TO DATE '2025-12-31'), 0, 'f' || : I); "
              "I = I + 1; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
              "INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
              "SELECT ACCOUNTID, TRANS_ID, 's' || TRANS_ID, 'cat' || MOD(: I, 150), AMOUNT / 2, TRANSDATE, 0 "
              "FROM PERSONAL WHERE TRANS_ID = 'tr' || : I; "
              "INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
              "SELECT ACCOUNTID, TRANS_ID, 't' || TRANS_ID, 'cat' || MOD(: I + 1, 150), AMOUNT / 2, TRANSDATE, 0 "
              "FROM PERSONAL WHERE TRANS_ID = 'tr' || : I; "
              "I = I + 10; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE M INTEGER; BEGIN WHILE (I < 200) DO BEGIN M = 0; "
              "WHILE (M < 60) DO BEGIN "
              "INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES ("
              "'cat' || : I, DATEADD(: M MONTH TO TIMESTAMP '2021-01-01 00:00:00'), 50 + MOD(: I * : M, 400), 0, "
              "'b' || : I || '-' || : M); "
              "M = M + 1; END I = I + 1; END END");
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 15;
    bench::prepareRoot();
    const QString name = bench::ownDataFile(QStringLiteral("budgetview"), fill);

    Connection c;
    SetParams(c, bench::ownDataPath(QStringLiteral("budgetview")));
    c.connect();
    std::printf("%s transactions, %s split lines, %s categories, %s budget rows\n",
                qPrintable(c.scalar("SELECT COUNT(*) FROM PERSONAL").toString()),
                qPrintable(c.scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toString()),
                qPrintable(c.scalar("SELECT COUNT(*) FROM CATEGORY").toString()),
                qPrintable(c.scalar("SELECT COUNT(*) FROM BUDGET").toString()));

    kv::desktop::TDM dm;
    kv::desktop::TDMMain dmMain;
    kv::desktop::TDMUser dmUser;
    kv::desktop::TMainForm form(dm, dmMain, dmUser, {});
    form.DataFileName = name;
    dm.DataFilePath = GetAddrBooksPath() + name;
    dm.OpenTables();
    kv::desktop::TfrmBudget view(form);
    view.resize(1800, 900);
    view.show();
    QApplication::processEvents();
    view.SetStartPeriod(QDate(2025, 6, 1));

    // The floor: what the budget counts, summed by the database per category
    // and month, in one statement.
    auto floor = [&] {
        c.rows("SELECT P.CATID, EXTRACT(YEAR FROM P.TRANSDATE) * 100 + EXTRACT(MONTH FROM P.TRANSDATE) M, SUM(P.AMOUNT) "
               "FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID "
               "WHERE A.BUDGETACC = 1 AND (P.DELETED IS NULL OR P.DELETED <> 1) "
               "AND P.CATID <> '--uncategorized--' AND P.CATID <> '--split--' GROUP BY 1, 2");
    };
    auto cold = [&] {
        kv::budget::forgetLoaded();
        view.PopulateGrid();
    };
    auto warm = [&] { view.PopulateGrid(); };
    cold();
    QApplication::processEvents();
    std::vector<double> tf, tc, tw;
    for (int r = 0; r < runs; ++r) {
        tf.push_back(bench::medianMs(1, floor));
        tc.push_back(bench::medianMs(1, cold));
        tw.push_back(bench::medianMs(1, warm));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double f = median(tf), pc = median(tc), pw = median(tw);
    std::printf("grid rows: %d, months shown: %d\n", view.Model()->rowCount(), view.MonthsShown());
    std::printf("floor: one SQL sum GROUP BY CATID and month      median %8.2f ms\n", f);
    std::printf("PopulateGrid, read from the database (cold)      median %8.2f ms (%.2f x floor)\n", pc, pc / f);
    std::printf("PopulateGrid, data file unchanged (warm)         median %8.2f ms (%.2f x floor)\n", pw, pw / f);
    return 0;
}

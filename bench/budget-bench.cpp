// By-hand benchmark of the envelope budget page.
// Data file: 100,000 PERSONAL rows over five years, 2,000 split lines,
// 80 categories, budgets for every category and month of the five years.
// Usage: budget-bench [runs]   (BENCH_HOME=folder keeps the data file between runs)
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "interface/uInterface.h"
#include <QFileInfo>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "timing.h"

using namespace kv::db;

namespace {

using bench::elapsedMs;
using bench::median;

double timeIt(int runs, const std::function<void()> &fn) {
    fn(); // warm the page cache and the statement cache
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

// Fills the data file server-side, one block per table. Variables are written
// ": I" (with a blank) so that the data layer does not take them for parameters.
void fill(Connection &c) {
    c.startTransaction();
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    // 80 categories: 60 expense, 15 income, 5 transfer categories.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 80) DO BEGIN "
              "INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED, FITID) VALUES ("
              "'cat' || : I, 'Group ' || (: I / 8), 'Category ' || : I, "
              // A CASE of literals is a CHAR as wide as its widest literal, padded
              // with blanks: trimmed, the kinds are stored as the program writes them.
              "TRIM(CASE WHEN : I < 60 THEN 'Expenses' WHEN : I < 75 THEN 'Income' ELSE 'Transfers' END), "
              "0, 'f' || : I); "
              "I = I + 1; END END");
    // 6 accounts, 4 of them on the budget.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 6) DO BEGIN "
              "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, DELETED) VALUES ("
              "'acc' || : I, 'Account ' || : I, 'Checking', CASE WHEN : I < 4 THEN 1 ELSE 0 END, 0); "
              "I = I + 1; END END");
    // 100,000 transactions over 2021-2025; every 100th is a split transaction.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
              "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED, FITID) VALUES ("
              "'acc' || MOD(: I, 6), 'tr' || : I, "
              "CASE WHEN MOD(: I, 100) = 0 THEN '--split--' WHEN MOD(: I, 997) = 1 THEN 'cat75' ELSE 'cat' || MOD(: I * 7, 75) END, "
              "CASE WHEN MOD(: I, 997) = 1 THEN 'Opening balance' ELSE 'Payee ' || MOD(: I, 300) END, "
              "CASE WHEN MOD(: I * 7, 75) >= 60 THEN MOD(: I * 37, 300000) / 100.00 ELSE -(MOD(: I * 37, 20000) / 100.00 + 1) END, "
              "DATEADD(-MOD(: I * 13, 1826) DAY TO DATE '2025-12-31'), CASE WHEN MOD(: I, 500) = 3 THEN 1 ELSE 0 END, 'f' || : I); "
              "I = I + 1; END END");
    // Two lines for each split transaction.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
              "INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
              "SELECT ACCOUNTID, TRANS_ID, 's' || TRANS_ID, 'cat' || MOD(: I, 60), AMOUNT / 2, TRANSDATE, 0 FROM PERSONAL "
              "WHERE TRANS_ID = 'tr' || : I; "
              "INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
              "SELECT ACCOUNTID, TRANS_ID, 't' || TRANS_ID, 'cat' || MOD(: I + 1, 60), AMOUNT / 2, TRANSDATE, 0 FROM PERSONAL "
              "WHERE TRANS_ID = 'tr' || : I; "
              "I = I + 100; END END");
    // A budget for every category and month of the five years.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE M INTEGER; BEGIN WHILE (I < 80) DO BEGIN M = 0; "
              "WHILE (M < 60) DO BEGIN "
              "INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES ("
              "'cat' || : I, DATEADD(: M MONTH TO TIMESTAMP '2021-01-01 00:00:00'), 50 + MOD(: I * : M, 400), 0, 'b' || : I || '-' || : M); "
              "M = M + 1; END I = I + 1; END END");
    c.commit();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 30;
    QTemporaryDir tmp;
    const QString home = qEnvironmentVariableIsSet("BENCH_HOME") ? qEnvironmentVariable("BENCH_HOME") : tmp.path();
    qputenv("KESTROVA_HOME", home.toLocal8Bit());
    QDir().mkpath(GetAppPath("DataMain"));
    ensureGlobalDatabase(GetAppPath("DataMain") + "/DATAMAIN.FDB");
    const QString folder = GetAddrBooksPath() + "bench";
    QDir().mkpath(folder);
    const QString data = folder + "/DATA.FDB";
    if (!QFileInfo::exists(data)) {
        createDatabase(data, {"data", "data-seed"});
        writeVersionStamp(folder, productVersion());
        Connection c;
        SetParams(c, data);
        c.connect();
        QElapsedTimer t;
        t.start();
        fill(c);
        std::printf("data file built in %.1f s\n", t.nsecsElapsed() / 1e9);
    }
    Connection c;
    SetParams(c, data);
    c.connect();
    std::printf("data file: %s PERSONAL rows, %s split lines, %s categories, %s budget rows\n",
                qPrintable(c.scalar("SELECT COUNT(*) FROM PERSONAL").toString()),
                qPrintable(c.scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toString()),
                qPrintable(c.scalar("SELECT COUNT(*) FROM CATEGORY").toString()),
                qPrintable(c.scalar("SELECT COUNT(*) FROM BUDGET").toString()));
    const QDate month(2025, 6, 1);

    // The floor: one statement that sums the same transactions.
    const double single = timeIt(runs, [&] {
        c.scalar("SELECT SUM(P.AMOUNT) FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID "
                 "WHERE A.BUDGETACC = 1 AND (P.DELETED IS NULL OR P.DELETED <> 1) "
                 "AND P.CATID <> '--uncategorized--' AND P.CATID <> '--split--'");
    });
    std::printf("single SQL sum of the outflows:       median %7.2f ms\n", single);

    kv::budget::Result result;
    const double engine = timeIt(runs, [&] { result = kv::budget::compute(kv::budget::load(c, month), month); });
    std::printf("loader + engine:                      median %7.2f ms (%.2f x the single sum)\n", engine,
                engine / single);
    c.disconnect();

    // The whole method: frame (data module, both databases, every table),
    // computation, page.
    const QChar E(0xFF);
    const QString qry = QStringLiteral("navyear=2025") + E + "navmonth=6" + E;
    const QString ses = QStringLiteral("ScreenWidth=1280") + E;
    QString page;
    auto call = [&] {
        TBudget b;
        page = b.GetBudgetDetails("bench", qry, QString(), ses, QString(), QString(), QString(), QString(), QString());
    };
    // The page the method times: a row for each of the 60 expense categories.
    call();
    const int categoryRows = int(page.count(QStringLiteral("<td class=\"MytdLeft\">")));
    if (categoryRows != 60) {
        std::printf("the budget page shows %d category rows, not 60 (%lld characters)\n", categoryRows,
                    (long long)page.size());
        return 1;
    }
    const double method = timeIt(runs, call);
    std::printf("GetBudgetDetails:                     median %7.2f ms (%.2f x the single sum), %lld characters\n",
                method, method / single, (long long)page.size());
    // The frame alone, as GetBudgetDetails opens it (every table), for scale.
    const double frame = timeIt(runs, [&] {
        TBudget b;
        b.RunFramed(QString(), "bench", true, [](TDM &) { return QString(); });
    });
    std::printf("  of which the frame with every table: median %7.2f ms\n", frame);
    Connection::setPooling(true);
    const double pooled = timeIt(runs, call);
    Connection::setPooling(false);
    std::printf("GetBudgetDetails, pooled attachments: median %7.2f ms (%.2f x the single sum)\n", pooled,
                pooled / single);
    std::printf("  check: available in June 2025 = %s\n", qPrintable(result.totals.available[1].toString()));
    return 0;
}

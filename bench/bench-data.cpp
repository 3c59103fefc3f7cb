/*
 * Builds the benchmarks' data files once per data root and times work on them. builtDataFile
 * creates DATA.FDB only when it is missing, runs a filler on its own connection and commits
 * whatever transaction the filler leaves open; an existing file only goes through
 * CheckProfileVersion. The dataFile and ownDataFile overloads just pick the name and the filler,
 * fill or the caller's own. prepareRoot has to run first, since it sets KESTROVA_HOME and makes
 * the global database.
 */
#include "bench-data.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "data/ProfileVersion.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using kv::db::Connection;

namespace bench {

// Fills the data file server-side, one block per table. Variables are written
// ": I" (with a blank) so that the data layer does not take them for
// parameters; texts chosen by CASE are trimmed (CASE pads them to the
// longest).
void fill(Connection &c, int rows, bool bigAccount) {
    c.startTransaction();
    // Seeded categories stay only if their id starts with '--', the form of the '--split--' id
    // used below.
    c.execute("DELETE FROM CATEGORY WHERE CATID NOT STARTING WITH '--'");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 80) DO BEGIN "
              "INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED, FITID) VALUES ("
              "'cat' || : I, 'Group ' || (: I / 8), 'Category ' || : I, "
              "TRIM(CASE WHEN : I < 60 THEN 'Expenses' WHEN : I < 75 THEN 'Income' ELSE 'Transfers' END), 0, "
              "'f' || : I); "
              "I = I + 1; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 6) DO BEGIN "
              "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, DELETED) VALUES ("
              "'acc' || : I, 'Account ' || : I, 'Checking', CASE WHEN : I < 4 THEN 1 ELSE 0 END, 0); "
              "I = I + 1; END END");
    // Every 100th row is a split, rows with MOD(I, 997) = 1 (1, 998, ...) are opening balances in
    // cat75, the rest take cat MOD(I * 7, 75). The sign follows MOD(I * 7, 75) on every row: I = 9
    // gives 63, so cat63 and +3.33; I = 1 gives 7, so -(0.37 + 1) = -1.37.
    c.execute(QStringLiteral(
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                  "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED, FITID) VALUES ("
                  "%2, 'tr' || : I, "
                  "CASE WHEN MOD(: I, 100) = 0 THEN '--split--' WHEN MOD(: I, 997) = 1 THEN 'cat75' "
                  "ELSE 'cat' || MOD(: I * 7, 75) END, "
                  "CASE WHEN MOD(: I, 997) = 1 THEN 'Opening balance' ELSE 'Payee ' || MOD(: I, 300) END, "
                  "CASE WHEN MOD(: I * 7, 75) >= 60 THEN MOD(: I * 37, 300000) / 100.00 "
                  "ELSE -(MOD(: I * 37, 20000) / 100.00 + 1) END, "
                  "DATEADD(-MOD(: I * 13, 1826) DAY TO DATE '2025-12-31'), "
                  "CASE WHEN MOD(: I, 500) = 3 THEN 1 ELSE 0 END, 'f' || : I); "
                  "I = I + 1; END END")
                  .arg(rows)
                  .arg(bigAccount ? QStringLiteral("CASE WHEN MOD(: I, 10) < 6 THEN 'acc0' ELSE 'acc' || (1 + MOD(: I, 5)) END")
                                  : QStringLiteral("'acc' || MOD(: I, 6)")));
    // Steps by 100 over exactly the split rows above and gives each two lines of half its amount;
    // I = 200 gets cat20 and cat21.
    c.execute(QStringLiteral(
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                  "INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
                  "SELECT ACCOUNTID, TRANS_ID, 's' || TRANS_ID, 'cat' || MOD(: I, 60), AMOUNT / 2, TRANSDATE, 0 "
                  "FROM PERSONAL WHERE TRANS_ID = 'tr' || : I; "
                  "INSERT INTO PERSONALSPLIT (ACCOUNTID, TRANS_ID, SPLITID, CATID, AMOUNT, TRANSDATE, DELETED) "
                  "SELECT ACCOUNTID, TRANS_ID, 't' || TRANS_ID, 'cat' || MOD(: I + 1, 60), AMOUNT / 2, TRANSDATE, 0 "
                  "FROM PERSONAL WHERE TRANS_ID = 'tr' || : I; "
                  "I = I + 100; END END")
                  .arg(rows));
    // 80 categories times 60 months: 4,800 rows; category 3 in month 10 gets 50 + 30 = 80.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE M INTEGER; BEGIN WHILE (I < 80) DO BEGIN M = 0; "
              "WHILE (M < 60) DO BEGIN "
              "INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES ("
              "'cat' || : I, DATEADD(: M MONTH TO TIMESTAMP '2021-01-01 00:00:00'), 50 + MOD(: I * : M, 400), 0, "
              "'b' || : I || '-' || : M); "
              "M = M + 1; END I = I + 1; END END");
    c.execute("UPDATE USERS SET MPASSWORD = 'bench' WHERE USERNAME = 'admin'");
    c.commit();
}

namespace {
// Holds the temporary root for the life of the process; QTemporaryDir removes it when destroyed.
std::unique_ptr<QTemporaryDir> g_tmp;

} // namespace

void prepareRoot() {
    QString home = qEnvironmentVariable("BENCH_HOME");
    if (home.isEmpty()) {
        g_tmp = std::make_unique<QTemporaryDir>();
        home = g_tmp->path();
    }
    qputenv("KESTROVA_HOME", home.toLocal8Bit());
    QDir().mkpath(GetAppPath("DataMain"));
    kv::db::ensureGlobalDatabase(GetAppPath("DataMain") + "/DATAMAIN.FDB");
}

QString dataFile(int rows) { return dataFile(rows, false); }

QString dataFile(int rows, bool bigAccount) {
    // The name has no "bench-" prefix, so pathOf, not ownDataPath, gives its DATA.FDB.
    return ownDataFile((bigAccount ? QStringLiteral("benchbig%1") : QStringLiteral("bench%1")).arg(rows), rows, bigAccount);
}

namespace {
// The data file name, built once by fill in one transaction when it is missing;
// a file kept from an older build is brought to this build's layout first,
// before anything holds it open.
QString builtDataFile(const QString &name, const std::function<void(Connection &)> &fill) {
    const QString folder = GetAddrBooksPath() + name;
    const QString data = folder + "/DATA.FDB";
    // Only the existence of DATA.FDB decides, so a change to a filler takes effect only under a
    // new root or name.
    if (!QFileInfo::exists(data)) {
        QDir().mkpath(folder);
        kv::db::createDatabase(data, {"data", "data-seed"});
        kv::db::writeVersionStamp(folder, kv::db::productVersion());
        Connection c;
        SetParams(c, data);
        c.connect();
        QElapsedTimer t;
        t.start();
        fill(c);
        // fill commits itself; this covers a filler that leaves its transaction open.
        if (c.inTransaction()) c.commit();
        std::printf("data file %s built in %.1f s\n", qPrintable(name), t.nsecsElapsed() / 1e9);
    } else {
        CheckProfileVersion(folder);
    }
    return name;
}
} // namespace

QString ownDataFile(const QString &name, int rows, bool bigAccount) {
    return builtDataFile(name, [&](Connection &c) { fill(c, rows, bigAccount); });
}

QString ownDataFile(const QString &name, const std::function<void(Connection &)> &fill) {
    // The caller's statements run in the transaction opened here and are committed together with
    // the password update.
    return builtDataFile(QStringLiteral("bench-") + name, [&](Connection &c) {
        c.startTransaction();
        c.execute("UPDATE USERS SET MPASSWORD = 'bench' WHERE USERNAME = 'admin'");
        fill(c);
        c.commit();
    });
}

// Matches only the overload taking a filler; the other one adds no prefix.
QString ownDataPath(const QString &name) { return GetAddrBooksPath() + QStringLiteral("bench-") + name + "/DATA.FDB"; }

QString dataPath(int rows) { return pathOf(dataFile(rows)); }

QString pathOf(const QString &name) { return GetAddrBooksPath() + name + "/DATA.FDB"; }

double medianMs(int runs, const std::function<void()> &fn) {
    // The untimed first run keeps the first call's extra cost out of the median.
    fn();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // The middle of the sorted timings: index 7 of 15; with an even count, the upper of the two
    // middle values.
    return ms[ms.size() / 2];
}

double medianCpuMs(int runs, const std::function<void()> &fn) {
    auto cpuMs = [] {
        timespec t{};
        // This clock counts the processor time of all the process's threads, so time spent waiting
        // is left out.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    fn();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        fn();
        ms.push_back(cpuMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

QVariant floorSum(Connection &c) {
    // Budget accounts only, deleted rows and the two special ids left out; PERSONALSPLIT is not
    // read, so split amounts count nowhere here.
    return c.scalar("SELECT SUM(P.AMOUNT) FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID "
                    "WHERE A.BUDGETACC = 1 AND (P.DELETED IS NULL OR P.DELETED <> 1) "
                    "AND P.CATID <> '--uncategorized--' AND P.CATID <> '--split--'");
}

} // namespace bench

#pragma once
// The data root of the frame benchmarks: DATAMAIN.FDB and one data file
// "bench" made from the template, with a few thousand rows in its tables.
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace kv::bench {

inline constexpr int kTransactions = 5000;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double elapsedMs(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

// Times a and b in turns (so that the load of the machine falls on both
// alike), after one warm-up run of each; returns the two medians.
inline std::pair<double, double> medianPair(int runs, const std::function<void()> &a, const std::function<void()> &b) {
    a();
    b();
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(elapsedMs(a));
        tb.push_back(elapsedMs(b));
    }
    return {median(ta), median(tb)};
}

// Makes the data root under KESTROVA_HOME (which the caller has set) and
// returns the path of the data file's DATA.FDB.
inline QString makeBenchRoot() {
    QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
    kv::db::ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB"));
    const QString templ = GetAppPath(QStringLiteral("Data"));
    kv::db::ensureTemplateFolder(templ);
    const QString folder = GetAddrBooksPath() + QStringLiteral("bench");
    const QString data = folder + QStringLiteral("/DATA.FDB");
    if (QFile::exists(data)) return data;
    QDir().mkpath(folder);
    for (const QString &f : QDir(templ).entryList(QDir::Files)) QFile::copy(templ + u'/' + f, folder + u'/' + f);

    kv::db::Connection c;
    SetParams(c, data);
    c.connect();
    c.startTransaction();
    // 40 categories, 3 accounts, transactions over two years, a budget per
    // category and month. Variables are written ": I" so that the data layer
    // does not take them for parameters.
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 40) DO BEGIN "
              "INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED, FITID) VALUES ("
              "'cat' || : I, 'Group ' || (: I / 8), 'Category ' || : I, "
              "TRIM(CASE WHEN : I < 30 THEN 'Expenses' ELSE 'Income' END), 0, 'f' || : I); "
              "I = I + 1; END END");
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3) DO BEGIN "
              "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, DELETED) VALUES ("
              "'acc' || : I, 'Account ' || : I, 'Checking', 1, 0); I = I + 1; END END");
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                             "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, CATID, PAYEE, AMOUNT, TRANSDATE, DELETED, FITID) "
                             "VALUES ('acc' || MOD(: I, 3), 'tr' || : I, 'cat' || MOD(: I, 40), 'Payee ' || MOD(: I, 90), "
                             "-(MOD(: I * 37, 20000) / 100.00 + 1), DATEADD(-MOD(: I * 13, 730) DAY TO DATE '2025-12-31'), "
                             "0, 'f' || : I); I = I + 1; END END")
                  .arg(kTransactions));
    c.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE M INTEGER; BEGIN WHILE (I < 40) DO BEGIN M = 0; "
              "WHILE (M < 24) DO BEGIN INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, FITID) VALUES ("
              "'cat' || : I, DATEADD(: M MONTH TO TIMESTAMP '2024-01-01 00:00:00'), 50 + MOD(: I * : M, 400), 0, "
              "'b' || : I || '-' || : M); M = M + 1; END I = I + 1; END END");
    c.commit();
    c.disconnect();
    return data;
}

} // namespace kv::bench

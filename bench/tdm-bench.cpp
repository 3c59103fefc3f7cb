// By-hand benchmark of the main data module on a data file with 100,000
// transactions: one web call's work of opening the module, reading one
// account's end balance and closing it.
// Usage: tdm-bench [work folder]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "Datamod.h"
#include "Funcs.h"
#include "Statement.h"
#include "UniqueId.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kv::db;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medianMs(int runs, const std::function<void()> &work) {
    work(); // warm-up
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

const int kRows = 100000;
// One large account and eight ordinary ones.
const QString kBig = QStringLiteral("260101000000000100");
QString account(int i) { return QStringLiteral("2601010000000001%1").arg(i, 2, 10, QLatin1Char('0')); }

void fill(const QString &dataPath) {
    Connection c;
    SetParams(c, dataPath);
    c.connect();
    c.startTransaction();
    for (int i = 0; i <= 8; ++i)
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, ?, 'Checking', 0)"),
                  {account(i), QStringLiteral("Account %1").arg(i)});
    Statement st(c);
    st.prepare(QStringLiteral(
        "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, PAYEE, CATID, CATEGORY, AMOUNT, TRANSDATE, DIRTY, DELETED) "
        "VALUES (?, ?, ?, ?, '--uncategorized--', '--uncategorized--', ?, ?, 0, ?)"));
    for (int i = 0; i < kRows; ++i) {
        // 60% of the rows in the large account, the rest spread over eight.
        const QString acc = (i % 10) < 6 ? kBig : account(1 + i % 8);
        st.execute({acc, kv::newUniqueId(), kv::newUniqueId(), QStringLiteral("Payee %1").arg(i % 50),
                    QVariant::fromValue(kv::Money::fromUnits(-(i % 9000 + 1) * 100)), QDate(2020, 1, 1).addDays(i % 2000),
                    i % 97 == 0 ? 1 : 0});
    }
    c.commit();
}

// One web call: open the module as the frame does, read one account's end
// balance, close it.
// Opens the module as the frame does and positions ACCOUNTS on the account.
void openOn(TDM &dm, const QString &dataPath, const QString &accountId) {
    dm.DataFilePath = dataPath;
    SetParams(dm.IBDatabase1, dm.DataFilePath);
    dm.IBDatabase1.connect();
    dm.DataMainPath = GetAppPath(QStringLiteral("Datamain\\DATAMAIN.FDB"));
    SetParams(dm.IBDatabase3, dm.DataMainPath);
    dm.IBDatabase3.connect();
    dm.OpenTable(dm.TableAccounts);
    if (!dm.TableAccounts.locate(QStringLiteral("ACCOUNTID"), accountId)) std::abort();
}

kv::Money oneCall(const QString &dataPath, const QString &accountId) {
    TDM dm;
    openOn(dm, dataPath, accountId);
    kv::Money total = dm.UpdateEndBalance(accountId);
    dm.CloseTables();
    return total;
}

// One web call that shows the stored end balance (ACCOUNTS.ENDBALANCE, kept by
// every writer that changes an account's transactions).
kv::Money storedBalance(const QString &dataPath, const QString &accountId) {
    TDM dm;
    openOn(dm, dataPath, accountId);
    kv::Money m = dm.TableAccounts.fieldByName(QStringLiteral("ENDBALANCE")).asCurrency();
    dm.CloseTables();
    return m;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    qputenv("KESTROVA_HOME", dir.toLocal8Bit());
    const QString dataPath = dir + QStringLiteral("/Documents/Kestrova/Addrbooks/Bench/DATA.FDB");
    const QString emptyPath = dir + QStringLiteral("/Documents/Kestrova/Addrbooks/Empty/DATA.FDB");
    const QString mainPath = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
    for (const QString &p : {dataPath, emptyPath, mainPath}) {
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile::remove(p);
    }
    createDatabase(mainPath, {QStringLiteral("datamain"), QStringLiteral("datamain-seed")});
    createDatabase(dataPath, {QStringLiteral("data"), QStringLiteral("data-seed")});
    createDatabase(emptyPath, {QStringLiteral("data"), QStringLiteral("data-seed")});
    {
        QElapsedTimer t;
        t.start();
        fill(dataPath);
        std::printf("made %d PERSONAL rows in one transaction: %.0f ms\n", kRows, t.nsecsElapsed() / 1e6);
    }
    const int runs = 50;
    for (bool pooled : {false, true}) {
        Connection::setPooling(pooled);
        const char *how = pooled ? "pooled attachments" : "fresh attachments";
        std::printf("-- %s --\n", how);
        std::printf("open module + ACCOUNTS, read the stored end balance, close: median %.2f ms (%d runs)\n",
                    medianMs(runs, [&] { storedBalance(dataPath, kBig); }), runs);
        std::printf("open module + ACCOUNTS, recompute the end balance of an account with 5,000 rows, close: median %.2f ms (%d runs)\n",
                    medianMs(runs, [&] { oneCall(dataPath, account(1)); }), runs);
        std::printf("open module + ACCOUNTS, recompute the end balance of an account with 60,000 rows, close: median %.2f ms (%d runs)\n",
                    medianMs(runs, [&] { oneCall(dataPath, kBig); }), runs);
        // Every table opened, on the large file and on an empty one.
        for (const QString &p : {dataPath, emptyPath}) {
            const double ms = medianMs(20, [&] {
                TDM dm;
                dm.DataFilePath = p;
                dm.OpenTables();
                dm.CloseTables();
            });
            std::printf("OpenTables + CloseTables (all 32 tables), %s file: median %.2f ms (20 runs)\n",
                        p == dataPath ? "100,000-row" : "empty", ms);
        }
        Connection::releasePooled();
    }
    Connection::setPooling(false);
    std::printf("end balance of the 5,000-row account: %s\n", qPrintable(oneCall(dataPath, account(1)).toString()));
    return 0;
}

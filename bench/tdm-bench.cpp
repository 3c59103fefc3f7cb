// By-hand benchmark of the main data module on a data file with 100,000
// transactions: one web call's work of opening the module, reading one
// account's end balance and closing it. Every figure is given as a ratio to
// its floor, measured in turns with it: attaching to DATA.FDB and DATAMAIN.FDB,
// one statement on each, detaching (fresh or pooled like the work).
// Usage: tdm-bench [work folder]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "Statement.h"
#include "UniqueId.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>
#include "timing.h"

using namespace kv::db;

namespace {

using bench::elapsedMs;
using bench::median;

// Times the floor and the work in turns (so that the load of the machine falls
// on both alike), after a warm-up run of each; returns the two medians.
std::pair<double, double> medianPair(int runs, const std::function<void()> &floor, const std::function<void()> &work) {
    floor();
    work();
    std::vector<double> tf, tw;
    for (int i = 0; i < runs; ++i) {
        tf.push_back(elapsedMs(floor));
        tw.push_back(elapsedMs(work));
    }
    return {median(tf), median(tw)};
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
    // What the work must produce, checked before anything is timed.
    Connection check;
    SetParams(check, dataPath);
    check.connect();
    auto sumOf = [&](const QString &acc) {
        return check.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = ? AND "
                                           "(DELETED IS NULL OR DELETED <> 1)"), {acc}).value<kv::Money>();
    };
    for (const QString &acc : {account(1), kBig}) {
        if (oneCall(dataPath, acc) != sumOf(acc)) {
            std::printf("the end balance of %s is not the sum of its rows\n", qPrintable(acc));
            return 1;
        }
        if (storedBalance(dataPath, acc) != sumOf(acc)) {
            std::printf("the stored end balance of %s is not the sum of its rows\n", qPrintable(acc));
            return 1;
        }
    }
    for (const QString &p : {dataPath, emptyPath}) {
        TDM dm;
        dm.DataFilePath = p;
        dm.OpenTables();
        if (!dm.TablePersonal.active() || !dm.TableCategory.locate(QStringLiteral("CATID"), QStringLiteral("--split--"))) {
            std::printf("OpenTables did not open the tables of %s\n", qPrintable(p));
            return 1;
        }
        dm.CloseTables();
    }
    check.disconnect();

    auto floor = [&] {
        Connection a, b;
        SetParams(a, dataPath);
        SetParams(b, mainPath);
        a.connect();
        b.connect();
        a.scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        b.scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
        a.disconnect();
        b.disconnect();
    };
    auto report = [&](const char *what, int runs, const std::function<void()> &work) {
        const auto [f, w] = medianPair(runs, floor, work);
        std::printf("%-100s median %7.2f ms = %5.2f x the floor (%.2f ms, %d runs)\n", what, w, w / f, f, runs);
    };
    const int runs = 50;
    for (bool pooled : {false, true}) {
        Connection::setPooling(pooled);
        std::printf("-- %s --\n", pooled ? "pooled attachments" : "fresh attachments");
        report("open module + ACCOUNTS, read the stored end balance, close:", runs,
               [&] { storedBalance(dataPath, kBig); });
        report("open module + ACCOUNTS, recompute the end balance of an account with 5,000 rows, close:", runs,
               [&] { oneCall(dataPath, account(1)); });
        report("open module + ACCOUNTS, recompute the end balance of an account with 60,000 rows, close:", runs,
               [&] { oneCall(dataPath, kBig); });
        // Every table opened, on the large file and on an empty one.
        for (const QString &p : {dataPath, emptyPath}) {
            const QByteArray what = QStringLiteral("OpenTables + CloseTables (all 32 tables), %1 file:")
                                        .arg(p == dataPath ? QStringLiteral("100,000-row") : QStringLiteral("empty"))
                                        .toUtf8();
            report(what.constData(), 20, [&] {
                TDM dm;
                dm.DataFilePath = p;
                dm.OpenTables();
                dm.CloseTables();
            });
        }
        Connection::releasePooled();
    }
    Connection::setPooling(false);
    std::printf("end balance of the 5,000-row account: %s\n", qPrintable(oneCall(dataPath, account(1)).toString()));
    return 0;
}

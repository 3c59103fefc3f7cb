// By-hand benchmark of SyncGetServer: the sync text of a user's sync copy
// whose PERSONAL table has 10,000 changed rows (of 20,000), through the method
// table as a page calls it, against its floor, one SQL select of the same rows
// on an open connection, measured in the same run. Attachments are pooled,
// as in the web host.
// Usage: sync-server-bench [data root] (default: $BENCH_HOME, else a
// temporary folder; the data root becomes KESTROVA_HOME).
#include "DBFuncs.h"
#include "DataFolder.h"
#include "Money.h"
#include "data/Funcs.h"
#include "Statement.h"
#include "UniqueId.h"
#include "interface/uInterface.h"
#include "interface/uSyncMethods.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "timing.h"

using namespace kv::db;

namespace {

using bench::elapsedMs;
using bench::median;

constexpr int kRows = 20000;
// Even i are the changed rows: 20,000 rows give 10,000 of them.
constexpr int kChanged = 10000; // every other row is changed after kSince
const QDateTime kSince(QDate(2025, 1, 1), QTime(0, 0));
// Passed as the since argument of SyncGetServer; the floor uses kSince instead.
const QString kSinceText = QStringLiteral("45658"); // 2025-01-01

void fill(const QString &path) {
    Connection c;
    SetParams(c, path);
    c.connect();
    c.startTransaction();
    Statement st(c);
    st.prepare(QStringLiteral(
        "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, NUM, CATID, PAYEE, MEMO, DIRTY, MODIFIED, DELETED, FITID,"
        " PAYTYPE, AMOUNT, AUTOMATIC, CATEGORY, FLAG, ATTACHMENTS, TRANSDATE)"
        " VALUES ('260101000000000001', ?, ?, '--uncategorized--', ?, ?, 1, ?, 0, ?, 0, ?, 0,"
        " '--uncategorized--', 0, 0, ?)"));
    for (int i = 0; i < kRows; ++i) {
        // Even rows fall in June 2025 and odd rows in January 2024, at most 19,999 seconds past
        // their start, so exactly kChanged rows are at or after kSince.
        const QDateTime modified = i % 2 == 0 ? QDateTime(QDate(2025, 6, 1), QTime(12, 0)).addSecs(i)
                                              : QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i);
        st.execute({kv::newUniqueId(), QString::number(1000 + i), QStringLiteral("Payee %1").arg(i % 50),
                    QStringLiteral("Memo of transaction %1").arg(i), modified, kv::newUniqueId(),
                    QVariant::fromValue(kv::Money::fromUnits(-(i % 9000 + 1) * 100)), QDate(2020, 1, 1).addDays(i % 2000)});
    }
    c.commit();
}

// Fetches every changed row and returns their count, the work the sync text is measured against.
int floorSelect(Connection &c) {
    Statement st(c);
    st.prepare(QStringLiteral("SELECT * FROM PERSONAL WHERE MODIFIED >= ?"));
    st.execute({kSince});
    QVector<QVariant> row;
    int n = 0;
    while (st.fetch(row)) ++n;
    return n;
}

// A text of kChanged records holds kChanged + 2 TABs: one after the table name, one after the
// header and one after each record line.
bool checked(const QString &text) {
    return text.startsWith(QStringLiteral("PERSONAL\t")) && text.endsWith(QStringLiteral("\tRecords:%1").arg(kChanged)) &&
           text.count(QChar(0x09)) == kChanged + 2;
}

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir tmp;
    QString home = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("BENCH_HOME");
    if (home.isEmpty()) home = tmp.path();
    home += QStringLiteral("/sync-server");
    // An earlier run's folder is removed so each run starts from empty data.
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    // Set before the application object and every data path call below.
    qputenv("KESTROVA_HOME", QFile::encodeName(home));
    QCoreApplication app(argc, argv);
    Connection::setPooling(true); // as the web host runs

    QDir().mkpath(GetAppPath(QStringLiteral("DataMain")));
    ensureGlobalDatabase(GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB"));
    ensureTemplateFolder(GetAppPath(QStringLiteral("Data")));
    QDir().mkpath(GetAddrBooksPath());
    createDataFileFromTemplate(GetAppPath(QStringLiteral("Data")), GetAddrBooksPath() + QStringLiteral("Bench"));
    {
        Connection c;
        SetParams(c, GetAddrBooksPath() + QStringLiteral("Bench/DATA.FDB"));
        c.connect();
        // The user named in the SyncGetServer arguments.
        c.execute(QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('U1', 'bench', 'User', 0)"));
    }
    auto syncGet = [] {
        TBudget b;
        return b.CallByName(QStringLiteral("SyncGetServer"), {"Bench", "PERSONAL", "bench", kSinceText});
    };
    syncGet(); // makes the sync copy
    // Rows are added to the copy after the first call, so later calls read them there.
    const QString copy = SyncCopyDatabase(QStringLiteral("Bench"), QStringLiteral("bench"));
    fill(copy);

    // A separate open connection to the copy, used only by the floor.
    Connection c;
    SetParams(c, copy);
    c.connect();
    floorSelect(c); // warm-up
    // The first call after filling, checked before the timing starts.
    if (!checked(syncGet())) {
        std::printf("FAILED: the sync text does not hold %d records\n", kChanged);
        return 1;
    }
    std::vector<double> floorMs, ourMs;
    constexpr int kRuns = 15;
    // Each run times the floor and then SyncGetServer, and stops at the first run that reads other
    // than kChanged rows.
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        const int n = floorSelect(c);
        floorMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const QString text = syncGet();
        ourMs.push_back(t.nsecsElapsed() / 1e6);
        if (n != kChanged || !checked(text)) {
            std::printf("FAILED: %d rows selected, text checked: %d\n", n, int(checked(text)));
            return 1;
        }
    }
    std::printf("SyncGetServer of %d changed rows (of %d; text checked):\n", kChanged, kRows);
    std::printf("  floor (one select of the same rows): median %.1f ms; SyncGetServer: median %.1f ms: %.2fx the floor (%d runs)\n",
                median(floorMs), median(ourMs), median(ourMs) / median(floorMs), kRuns);
    return 0;
}

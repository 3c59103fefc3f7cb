// By-hand benchmark of the sync table text of a 100,000-row PERSONAL table:
// GetTableChanges against its floor, one SQL select that reads the changed
// rows (SELECT * ... WHERE MODIFIED >= ?), measured in the same run, once with
// 1,000 changed rows and once with every row changed. Peak memory is the peak
// resident set size (VmHWM of /proc/self/status; getrusage's maxrss would
// count the parent's size at the fork) of a child process that opens the
// database and does the work once, for the floor and for GetTableChanges.
// Usage: sync-changes-bench [work folder]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "Statement.h"
#include "UniqueId.h"
#include "data/uSync.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include "timing.h"

using namespace kv::db;

namespace {

using bench::elapsedMs;
using bench::median;

constexpr int kRows = 100000;
constexpr int kEvery = 100; // every 100th row is changed after kSince
const QDateTime kSince(QDate(2025, 1, 1), QTime(0, 0));

// The "since" number of a moment (days since 30 December 1899).
QString sinceOf(const QDateTime &dt) {
    const double days = QDate(1899, 12, 30).daysTo(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    return QString::number(days, 'f', 10);
}

void fill(const QString &path) {
    Connection c;
    SetParams(c, path);
    c.connect();
    c.startTransaction();
    Statement st(c);
    st.prepare(QStringLiteral(
        "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, NUM, CATID, PAYEE, TAG, MEMO, DIRTY, MODIFIED, DELETED, FITID,"
        " PAYTYPE, AMOUNT, AUTOMATIC, CATEGORY, FLAG, ATTACHMENTS, TRANSDATE)"
        " VALUES ('260101000000000001', ?, ?, '--uncategorized--', ?, '', ?, 1, ?, 0, ?, 0, ?, 0,"
        " '--uncategorized--', 0, 0, ?)"));
    for (int i = 0; i < kRows; ++i) {
        const QDateTime modified = i % kEvery == 0 ? QDateTime(QDate(2025, 6, 1), QTime(12, 0)).addSecs(i)
                                                   : QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i);
        st.execute({kv::newUniqueId(), QString::number(1000 + i), QStringLiteral("Payee %1").arg(i % 50),
                    QStringLiteral("Memo of transaction %1").arg(i), modified, kv::newUniqueId(),
                    QVariant::fromValue(kv::Money::fromUnits(-(i % 9000 + 1) * 100)), QDate(2020, 1, 1).addDays(i % 2000)});
    }
    c.commit();
}

// The floor: the changed rows read by one select. Returns the number of rows.
int floorSelect(Connection &c, const QDateTime &since) {
    Statement st(c);
    st.prepare(QStringLiteral("SELECT * FROM PERSONAL WHERE MODIFIED >= ?"));
    st.execute({since});
    QVector<QVariant> row;
    int n = 0;
    while (st.fetch(row)) ++n;
    return n;
}

// GetTableChanges on the module's PERSONAL dataset; returns the count after
// checking that the text holds as many records.
int changes(TDM &dm, const QDateTime &since, qsizetype *textChars = nullptr) {
    int count = -1;
    QString text;
    dm.TablePersonal.close(); // as a new module finds it
    GetTableChanges(dm.TablePersonal, count, sinceOf(since), text);
    // As many record lines as counted (every line ends in TAB), and the trailer.
    if (text.count(QChar(0x09)) != count + 2 || !text.endsWith(QStringLiteral("\tRecords:%1").arg(count))) {
        std::printf("FAILED: the text does not hold %d records\n", count);
        std::exit(1);
    }
    if (textChars) *textChars = text.size();
    return count;
}

// A child: does the work once and prints its peak resident set size in kB.
int child(const QString &what, const QString &path, const QDateTime &since) {
    TDM dm;
    SetParams(dm.IBDatabase1, path);
    dm.IBDatabase1.connect();
    int n = 0;
    qsizetype chars = 0;
    if (what == u"floor") n = floorSelect(dm.IBDatabase1, since);
    else n = changes(dm, since, &chars);
    long peakKb = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) peakKb = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    std::printf("%d %ld %lld\n", n, peakKb, qlonglong(chars));
    return 0;
}

struct ChildResult {
    int rows = 0;
    long peakKb = 0;
    qlonglong textChars = 0;
};

ChildResult runChild(const QString &what, const QString &path, const QDateTime &since) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), what, path, QString::number(since.toMSecsSinceEpoch())});
    p.waitForFinished(-1);
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
    if (p.exitCode() != 0 || parts.size() != 3) {
        std::printf("FAILED: child %s: %s\n", qPrintable(what), p.readAllStandardError().constData());
        std::exit(1);
    }
    return {parts[0].toInt(), parts[1].toLong(), parts[2].toLongLong()};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     QDateTime::fromMSecsSinceEpoch(QByteArray(argv[4]).toLongLong()));

    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString path = dir + QStringLiteral("/sync-changes/DATA.FDB");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    createDatabase(path, {QStringLiteral("data"), QStringLiteral("data-seed")});
    fill(path);

    TDM dm;
    SetParams(dm.IBDatabase1, path);
    dm.IBDatabase1.connect();
    const QDateTime allRows(QDate(1899, 12, 30), QTime(0, 0));
    struct Case {
        const char *what;
        QDateTime since;
        int expected;
        int runs;
    };
    for (const Case &c : {Case{"1,000 changed rows", kSince, kRows / kEvery, 15}, Case{"every row changed", allRows, kRows, 5}}) {
        std::vector<double> floorMs, ourMs;
        floorSelect(dm.IBDatabase1, c.since); // warm-up
        changes(dm, c.since);
        for (int r = 0; r < c.runs; ++r) {
            QElapsedTimer t;
            t.start();
            const int a = floorSelect(dm.IBDatabase1, c.since);
            floorMs.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const int b = changes(dm, c.since);
            ourMs.push_back(t.nsecsElapsed() / 1e6);
            if (a != c.expected || b != c.expected) {
                std::printf("FAILED: %d and %d rows, %d expected\n", a, b, c.expected);
                return 1;
            }
        }
        const ChildResult fm = runChild(QStringLiteral("floor"), path, c.since);
        const ChildResult om = runChild(QStringLiteral("changes"), path, c.since);
        if (fm.rows != c.expected || om.rows != c.expected) {
            std::printf("FAILED: the children read %d and %d rows\n", fm.rows, om.rows);
            return 1;
        }
        std::printf("GetTableChanges of a %d-row table, %s (text of %d records checked):\n", kRows, c.what, c.expected);
        std::printf("  floor (select of the changed rows): median %.1f ms; GetTableChanges: median %.1f ms: %.2fx the floor (%d runs)\n",
                    median(floorMs), median(ourMs), median(ourMs) / median(floorMs), c.runs);
        std::printf("  peak memory (VmHWM of a child doing it once): floor %.1f MB, GetTableChanges %.1f MB (+%.1f MB; the text is %.1f MB)\n",
                    fm.peakKb / 1024.0, om.peakKb / 1024.0, (om.peakKb - fm.peakKb) / 1024.0,
                    om.textChars * 2 / 1048576.0);
    }
    return 0;
}

// By-hand benchmark of storing a received sync table text: ApplyTableChanges
// of 1,000 PERSONAL records that update stored rows, against its floor, 1,000
// executions of one prepared UPDATE of the same columns in one transaction,
// measured in the same run. Both write every row each round (each round's
// MODIFIED is later than the last), and each round is checked in the database.
// Also shown: 1,000 records that append new rows.
// Usage: sync-apply-bench [work folder] [rounds]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "Statement.h"
#include "UniqueId.h"
#include "data/uSync.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "timing.h"

using namespace kv::db;

namespace {

using bench::elapsedMs;
using bench::median;

// Records in each sync text and rows each floor round updates; floorRound, applyRound and
// storedRows all stop the run when their counts differ from it.
constexpr int kRecords = 1000;
// These rows get fresh unique ids at setup, so no round's text names them; they only make the
// table larger (10,000 rows with the records).
constexpr int kOtherRows = 9000; // rows the text does not touch
// In the sync text TAB ends the table name, the column header and each record line; BS follows
// each column name and each value.
const QChar Tab(0x09), Bs(0x08);
// One column order for the INSERT in main, textOf's header, record's values and floorRound's SET
// list; floorRound reads record's values by position (1 is TRANS_ID, 7 is DIRTY), so they must
// stay in this order.
const QStringList kColumns = {
    QStringLiteral("ACCOUNTID"), QStringLiteral("TRANS_ID"), QStringLiteral("NUM"),     QStringLiteral("CATID"),
    QStringLiteral("PAYEE"),     QStringLiteral("TAG"),      QStringLiteral("MEMO"),    QStringLiteral("DIRTY"),
    QStringLiteral("MODIFIED"),  QStringLiteral("DELETED"),  QStringLiteral("FITID"),   QStringLiteral("PAYTYPE"),
    QStringLiteral("AMOUNT"),    QStringLiteral("AUTOMATIC"), QStringLiteral("CATEGORY"), QStringLiteral("SPLITID"),
    QStringLiteral("FLAG"),      QStringLiteral("ATTACHMENTS"), QStringLiteral("TRANSDATE")};
// Round r's rows carry MODIFIED kBase plus r seconds, so a later round is always later in time,
// and storedRows finds a round's rows by this moment.
const QDateTime kBase(QDate(2025, 3, 1), QTime(9, 0));

// Zero-padded to seven digits, so records 0 to 999 get distinct ids that stay the same in every
// round; setup inserts these rows, and the update rounds target them.
QString transId(int i) { return QStringLiteral("25030100000%1").arg(i, 7, 10, QLatin1Char('0')); }

// The values of record i in round r, in column order.
QVariantList record(int i, int r, const QString &id) {
    // Payee, MODIFIED and AMOUNT depend on r, so every round changes each row: for i = 3 and r = 2
    // the payee is "Round 2 payee 3" and the amount is -(4 * 100) - 2 = -402 units. DIRTY is 1
    // here, and FITID is "F" plus the id without its first character.
    return {QStringLiteral("260101000000000001"), id, QString::number(i), QStringLiteral("--uncategorized--"),
            QStringLiteral("Round %1 payee %2").arg(r).arg(i % 50), QString(), QStringLiteral("Memo %1").arg(i), 1,
            kBase.addSecs(r), 0, QStringLiteral("F") + id.mid(1), 0,
            QVariant::fromValue(kv::Money::fromUnits(-(i % 9000 + 1) * 100 - r)), 0, QStringLiteral("--uncategorized--"),
            QVariant(), 0, 0, QDate(2025, 1, 1).addDays(i % 60)};
}

// The text is the table name, the column names, one line of values per record and a "Records:1000"
// trailer; idOf decides whether the records name stored rows or new ones.
QString textOf(int r, const QString &(*idOf)(int, QString &)) {
    QString t = QStringLiteral("PERSONAL") + Tab;
    for (const QString &c : kColumns) t += c + Bs;
    t += Tab;
    // Reused as idOf's out parameter; idOf writes the id into it and returns it.
    QString id;
    for (int i = 0; i < kRecords; ++i) {
        const QVariantList v = record(i, r, idOf(i, id));
        for (int c = 0; c < v.size(); ++c) {
            QString s;
            // Date-times are written with milliseconds and dates as plain days; every other value
            // goes through valueToString, and its nullness is passed on to SyncEscapeValue with
            // it.
            if (v[c].isNull()) s = QString();
            else if (v[c].metaType().id() == QMetaType::QDateTime) s = v[c].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            else if (v[c].metaType().id() == QMetaType::QDate) s = v[c].toDate().toString(QStringLiteral("yyyy-MM-dd"));
            else s = valueToString(v[c]);
            t += SyncEscapeValue(s, v[c].isNull()) + Bs;
        }
        t += Tab;
    }
    return t + QStringLiteral("Records:%1").arg(kRecords);
}

// storedId names rows that setup already inserted, so applying updates them; newId draws a fresh
// id for each record, so applying appends rows.
const QString &storedId(int i, QString &out) { return out = transId(i); }
const QString &newId(int, QString &out) { return out = kv::newUniqueId(); }

// The floor: one prepared UPDATE, executed once per record, in one transaction.
double floorRound(Connection &c, int r) {
    // Every column but TRANS_ID, in kColumns order, which is why each parameter list moves the id
    // to its end.
    QStringList sets;
    for (const QString &col : kColumns)
        if (col != u"TRANS_ID") sets << col + QStringLiteral(" = ?");
    std::vector<QVariantList> params;
    for (int i = 0; i < kRecords; ++i) {
        QVariantList v = record(i, r, transId(i));
        // storedRows counts only rows with DIRTY 0, so the floor stores 0 where record gives 1.
        v[7] = 0; // DIRTY
        // The id moves from its column position to the end, matching the last ? in WHERE TRANS_ID
        // = ?.
        const QVariant id = v.takeAt(1);
        v << id;
        params.push_back(v);
    }
    // The parameter lists are built before the timer starts, so only the transaction, prepare,
    // executions and commit are timed.
    QElapsedTimer t;
    t.start();
    c.startTransaction();
    Statement st(c);
    st.prepare(QStringLiteral("UPDATE PERSONAL SET %1 WHERE TRANS_ID = ?").arg(sets.join(QStringLiteral(", "))));
    int changed = 0;
    for (const QVariantList &v : params) {
        st.execute(v);
        changed += st.rowsAffected();
    }
    c.commit();
    const double ms = t.nsecsElapsed() / 1e6;
    // Each execution must change exactly one stored row.
    if (changed != kRecords) {
        std::printf("FAILED: the floor changed %d rows\n", changed);
        std::exit(1);
    }
    return ms;
}

// Rows of round r as the apply stores them.
int storedRows(Connection &c, int r) {
    // A round counts as stored only when all of its rows carry its MODIFIED moment, DIRTY 0 and
    // its payee prefix.
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM PERSONAL WHERE MODIFIED = ? AND DIRTY = 0 AND PAYEE STARTING WITH ?"),
                    {kBase.addSecs(r), QStringLiteral("Round %1 payee").arg(r)})
        .toInt();
}

double applyRound(const QString &path, const QStringList &lines) {
    // A new module for each call, connected before the timer starts, so connecting is not timed.
    TDM dm;
    SetParams(dm.IBDatabase1, path);
    dm.IBDatabase1.connect();
    QElapsedTimer t;
    t.start();
    int count = 0;
    // count receives the number of records read from the lines.
    dm.ApplyTableChanges(QStringLiteral("PERSONAL"), lines, count);
    const double ms = t.nsecsElapsed() / 1e6;
    if (count != kRecords) {
        std::printf("FAILED: %d records read\n", count);
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // Without a work folder the temporary folder is used.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const QString path = dir + QStringLiteral("/sync-apply/DATA.FDB");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A data file left at the path is removed so that createDatabase starts from a new one.
    QFile::remove(path);
    createDatabase(path, {QStringLiteral("data"), QStringLiteral("data-seed")});

    Connection c;
    SetParams(c, path);
    c.connect();
    {
        c.startTransaction();
        Statement ins(c);
        QStringList marks;
        for (int k = 0; k < kColumns.size(); ++k) marks << QStringLiteral("?");
        ins.prepare(QStringLiteral("INSERT INTO PERSONAL (%1) VALUES (%2)").arg(kColumns.join(u','), marks.join(u',')));
        for (int i = 0; i < kRecords; ++i) ins.execute(record(i, 0, transId(i)));
        for (int i = 0; i < kOtherRows; ++i) ins.execute(record(kRecords + i, 0, kv::newUniqueId()));
        c.commit();
    }

    std::vector<double> floorMs, applyMs, ratios;
    // The floor takes odd r and the apply even r (round 0: 1 and 2; round 1: 3 and 4), so each
    // write is later than the last; the text is built before the timed parts.
    for (int round = 0; round <= rounds; ++round) { // round 0 warms up
        const int rf = 2 * round + 1, ra = 2 * round + 2;
        const QStringList lines = SplitSyncText(textOf(ra, storedId));
        const double f = floorRound(c, rf);
        if (storedRows(c, rf) != kRecords) {
            std::printf("FAILED: the floor's rows are not stored\n");
            return 1;
        }
        const double a = applyRound(path, lines);
        if (storedRows(c, ra) != kRecords) {
            std::printf("FAILED: the applied rows are not stored (%d of %d)\n", storedRows(c, ra), kRecords);
            return 1;
        }
        // The warm-up round is checked but not recorded.
        if (round == 0) continue;
        floorMs.push_back(f);
        applyMs.push_back(a);
        // The per-round ratio is kept too, printed beside the ratio of the medians.
        ratios.push_back(a / f);
    }
    std::printf("ApplyTableChanges of %d PERSONAL records that update stored rows (%d rows in the table; every round's rows checked):\n",
                kRecords, kRecords + kOtherRows);
    std::printf("  floor (%d executions of one prepared UPDATE): median %.1f ms; ApplyTableChanges: median %.1f ms: %.2fx the floor "
                "(median of round ratios %.2fx, %d rounds)\n",
                kRecords, median(floorMs), median(applyMs), median(applyMs) / median(floorMs), median(ratios), rounds);

    // Records of rows the table does not have yet.
    std::vector<double> appendMs;
    // Each append round writes 1,000 new rows, so the table grows by that much per round.
    for (int round = 0; round < 3; ++round) {
        // r from 1000 up, so the append rounds' rows carry their own MODIFIED moments and payees,
        // apart from the update rounds' ones.
        const int ra = 1000 + round;
        const QStringList lines = SplitSyncText(textOf(ra, newId));
        appendMs.push_back(applyRound(path, lines));
        if (storedRows(c, ra) != kRecords) {
            std::printf("FAILED: the appended rows are not stored\n");
            return 1;
        }
    }
    std::printf("  %d records that append new rows: median %.1f ms (%.2fx the update floor)\n", kRecords, median(appendMs),
                median(appendMs) / median(floorMs));
    return 0;
}

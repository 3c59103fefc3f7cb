// Upgrade of a data file holding 100,000 PERSONAL rows (run by hand).
//   upgrade-bench [rows]
#include "Connection.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Funcs.h"
#include "Money.h"
#include "data/DataFileReplace.h"
#include "data/ProfileVersion.h"
#include "Statement.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv) {
    // Defaults to 100,000 rows; a non-numeric argument gives 0 rows.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir home;
    // The data root is a temporary folder, removed when home goes out of scope.
    qputenv("KESTROVA_HOME", home.path().toLocal8Bit());
    try {
        kv::db::ensureTemplateFolder(GetAppPath(QStringLiteral("Data")));
        const QString folder = GetAddrBooksPath() + QStringLiteral("Bench");
        kv::db::createDatabase(folder + QStringLiteral("/DATA.FDB"), {QStringLiteral("data"), QStringLiteral("data-seed")});
        {
            kv::db::Connection c;
            c.setParams(kv::db::connectionParams(folder + QStringLiteral("/DATA.FDB")));
            c.connect();
            c.startTransaction();
            kv::db::Statement ins(c);
            ins.prepare(QStringLiteral(
                "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, NUM, CATID, PAYEE, MEMO, DIRTY, MODIFIED, DELETED, FITID, "
                "PAYTYPE, AMOUNT, CATEGORY, TRANSDATE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            const QDateTime t0(QDate(2020, 1, 1), QTime(9, 0));
            for (int i = 0; i < rows; ++i) {
                // The row number zero-padded to 18 digits (42 gives "000000000000000042"), used as
                // both TRANS_ID and FITID so every row's IDs are distinct.
                const QString id = QStringLiteral("%1").arg(i, 18, 10, QLatin1Char('0'));
                // Rows cycle over 7 accounts, 40 categories and 500 payees; MODIFIED advances a
                // minute per row and TRANSDATE cycles over 1,500 days.
                ins.execute({QStringLiteral("ACC%1").arg(i % 7), id, QString::number(i), QStringLiteral("CAT%1").arg(i % 40),
                             QStringLiteral("Payee number %1").arg(i % 500), QStringLiteral("Memo of row %1").arg(i), 1,
                             t0.addSecs(i * 60), 0, id, 1, QVariant::fromValue(kv::Money::fromUnits(-(i % 100000) * 100)),
                             QStringLiteral("Groceries"), t0.date().addDays(i % 1500)});
            }
            // All rows go in under a single commit.
            c.commit();
            c.disconnect();
        }
        // Drops pooled attachments so none is left on the new file when the upgrade starts.
        kv::db::Connection::releasePooled();
        // Stamps the folder with an older version so that CheckProfileVersion has an upgrade to
        // run.
        kv::db::writeVersionStamp(folder, QStringLiteral("3.1.0.0"));

        QElapsedTimer timer;
        const bool verbose = qEnvironmentVariableIsSet("UPGRADE_BENCH_STEPS");
        // The observer shares the timer, so each step is printed with the seconds since the
        // upgrade began, and only when UPGRADE_BENCH_STEPS is set.
        SetReplaceObserver([&](const QString &step) {
            if (verbose) std::printf("  %7.2f s  %s\n", timer.nsecsElapsed() / 1e9, qPrintable(step));
        });
        timer.start();
        // Only this call is timed.
        const bool ok = CheckProfileVersion(folder);
        const double seconds = timer.nsecsElapsed() / 1e9;

        kv::db::Connection c;
        c.setParams(kv::db::connectionParams(folder + QStringLiteral("/DATA.FDB")));
        c.connect();
        const qint64 copied = c.scalar(QStringLiteral("SELECT COUNT(*) FROM PERSONAL")).toLongLong();
        std::printf("upgrade of %d PERSONAL rows: %s in %.2f s (%lld rows in the upgraded file)\n", rows,
                    ok ? "done" : "FAILED", seconds, static_cast<long long>(copied));
        // Succeeds only when the upgrade reports success and every inserted row is still there.
        return ok && copied == rows ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "upgrade-bench: %s\n", e.what());
        return 1;
    }
}

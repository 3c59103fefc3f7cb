// By-hand check of the desktop's statement file reader against the web's
// staging on real statement files: for each file given (or every file of a
// folder), both stage it into an account of their own on one fresh data file,
// and the rows (date, amount), their count and their sum are compared.
// With --round-trip, each statement is posted by one program and staged
// again by the other (both ways): the rows the second finds new and held.
// Usage: statement-files-compare [--round-trip] <file or folder>...
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ImportPosting.h"
#include "finance/ImportRules.h"
#include "finance/StatementFile.h"
#include "finance/StatementStaging.h"
#include "Transaction.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using kv::Money;

namespace {

struct Staged {
    QStringList rows; // date|amount, sorted
    Money sum;
    QString error;
};

Staged rowsOf(kv::db::Connection &c, const QString &acc) {
    Staged s;
    for (const auto &r : c.rows("SELECT CAST(MDATE AS DATE), AMOUNT FROM IMPORT WHERE ACCOUNTID = ? ORDER BY 1, 2", {acc})) {
        s.rows << r.value(0).toDate().toString(Qt::ISODate) + u'|' + r.value(1).value<Money>().toFixed(2);
        s.sum += r.value(1).value<Money>();
    }
    return s;
}

void categoriseAll(kv::db::Connection &c, const QString &acc) {
    c.execute("UPDATE IMPORT SET CATID = '--uncategorized--', CATEGORY = 'Uncategorized' WHERE ACCOUNTID = ? AND "
              "(CATID IS NULL OR TRIM(CATID) = '')",
              {acc});
}

// Posts the file with one program, then stages it with the other: "posted n,
// staged s (new x, held y)", or the error.
QString roundTrip(TDM &dm, const QString &path, const QString &acc, bool desktopFirst) {
    kv::db::Connection &c = dataFile(dm);
    auto webStage = [&] {
        const QString dest = ImportFolderOf(QStringLiteral("Cmp"), acc) + u'/' + QFileInfo(path).fileName();
        QFile::remove(dest);
        QFile::copy(path, dest);
        const TStagingReport r = StageImportTransactionsReport(dm, QStringLiteral("Cmp"), acc);
        return std::pair{r.staged, r.duplicates};
    };
    auto desktopStage = [&] {
        const TStatementFileResult r = TStatementFileReader(dm, acc).reload(path);
        RunImportRules(dm, acc);
        return std::pair{r.staged, r.duplicates};
    };
    try {
        qint64 posted = 0;
        if (desktopFirst) {
            desktopStage();
            categoriseAll(c, acc);
            posted = PostImportedStatement(dm, acc, QString()).saved;
        } else {
            webStage();
            categoriseAll(c, acc);
            posted = kv::db::runInTransaction(c, [&] { return PostStagedRows(dm, acc, 1); }).saved;
        }
        const auto [staged, held] = desktopFirst ? webStage() : desktopStage();
        c.execute("DELETE FROM IMPORT WHERE ACCOUNTID = ?", {acc});
        return QStringLiteral("posted %1, staged %2 (new %3, held %4)").arg(posted).arg(staged).arg(staged - held).arg(held);
    } catch (const std::exception &e) {
        c.execute("DELETE FROM IMPORT WHERE ACCOUNTID = ?", {acc});
        return QStringLiteral("[") + QString::fromUtf8(e.what()).left(90) + u']';
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList files;
    bool roundTrips = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--round-trip") {
            roundTrips = true;
            continue;
        }
        const QFileInfo fi(QString::fromLocal8Bit(argv[i]));
        if (fi.isDir())
            for (const QFileInfo &f : QDir(fi.filePath()).entryInfoList({"*.ofx", "*.qfx", "*.qif", "*.csv"}, QDir::Files, QDir::Name))
                files << f.filePath();
        else files << fi.filePath();
    }
    QTemporaryDir tmp;
    qputenv("KESTROVA_HOME", tmp.path().toLocal8Bit());
    const QString folder = GetAddrBooksPath() + QStringLiteral("Cmp");
    QDir().mkpath(folder);
    kv::db::createDatabase(folder + "/DATA.FDB", {QStringLiteral("data"), QStringLiteral("data-seed")});
    TDM dm;
    SetParams(dm.IBDatabase1, folder + "/DATA.FDB");
    kv::db::Connection &c = dataFile(dm);

    int n = 0;
    for (const QString &path : files) {
        ++n;
        const QString web = QStringLiteral("WEB%1").arg(n, 15, 10, QChar(u'0'));
        const QString desk = QStringLiteral("DSK%1").arg(n, 15, 10, QChar(u'0'));
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, 'Web', 'Bank', 0)", {web});
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, DELETED) VALUES (?, 'Desk', 'Bank', 0)", {desk});
        if (roundTrips) {
            if (path.toUpper().endsWith(QLatin1String(".CSV"))) continue;
            std::printf("%-50s desktop then web: %s | web then desktop: %s\n", qPrintable(QFileInfo(path).fileName()),
                        qPrintable(roundTrip(dm, path, desk, true)), qPrintable(roundTrip(dm, path, web, false)));
            continue;
        }
        Staged w, d;
        const bool csv = path.toUpper().endsWith(QLatin1String(".CSV"));
        // The web reads by content; the desktop by the file's name (a .qfx is
        // read as QIF there), so the desktop gets the name's own reader.
        if (csv) w.error = QStringLiteral("(the web reads no CSV)");
        else
            try {
                const QString dest = ImportFolderOf(QStringLiteral("Cmp"), web) + u'/' + QFileInfo(path).fileName();
                QFile::copy(path, dest);
                StageImportTransactionsReport(dm, QStringLiteral("Cmp"), web);
                w = rowsOf(c, web);
            } catch (const std::exception &e) {
                w.error = QString::fromUtf8(e.what());
            }
        QStringList lineErrors;
        try {
            const TStatementFileResult r = TStatementFileReader(dm, desk).reload(path);
            d = rowsOf(c, desk);
            lineErrors = r.lineErrors;
        } catch (const std::exception &e) {
            d.error = QString::fromUtf8(e.what());
        }
        // The same rows, or the same refusal.
        const bool same = w.error == d.error && w.rows == d.rows;
        std::printf("%-50s %s web %3lld rows %12s%s | desktop %3lld rows %12s%s%s\n",
                    qPrintable(QFileInfo(path).fileName()), same ? "SAME" : "DIFF", (long long)w.rows.size(),
                    qPrintable(w.sum.toFixed(2)), qPrintable(w.error.isEmpty() ? QString() : " [" + w.error.left(90) + "]"),
                    (long long)d.rows.size(), qPrintable(d.sum.toFixed(2)),
                    qPrintable(d.error.isEmpty() ? QString() : " [" + d.error.left(90) + "]"),
                    qPrintable(lineErrors.isEmpty() ? QString() : QStringLiteral(" (%1 CSV lines refused: %2)").arg(lineErrors.size()).arg(lineErrors.first().left(80))));
    }
    dm.CloseTables();
    return 0;
}

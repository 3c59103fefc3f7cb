// By-hand benchmark of the account export: the 60,000 rows of account "acc0"
// of a data file of 100,000 transactions, framed call included, written to
// the comma-separated file and to the workbook (.xlsx); for scale also the
// XML spreadsheet and the whole PadAccExportDirect call (all four files).
// The floor is the one SQL statement that reads the same rows.
// Usage: exports-bench [runs (7)]   (BENCH_HOME=folder keeps the data file)
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "finance/ExportFiles.h"
#include "data/Funcs.h"
#include "finance/SpreadsheetExport.h"
#include "bench-data.h"
#include "interface/uExports.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using kv::db::Connection;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 7;
    bench::prepareRoot();
    const QString name = bench::dataFile(100000, true);
    Connection::setPooling(true);

    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();
    const QString select = QStringLiteral(
        "SELECT P.TRANSDATE, P.PAYEE, C.TYPE, P.CATEGORY, P.AMOUNT FROM PERSONAL P "
        "JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND (A.DELETED IS NULL OR A.DELETED <> 1) "
        "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND (C.DELETED IS NULL OR C.DELETED <> 1) "
        "WHERE P.ACCOUNTID = 'acc0' AND (P.DELETED IS NULL OR P.DELETED <> 1) ORDER BY P.TRANSDATE, P.TRANS_ID");
    qsizetype floorRows = 0;
    auto floorRun = [&] {
        c.startTransaction();
        floorRows = c.rows(select).size();
        c.commit();
    };

    QStringList written;
    qsizetype exported = 0;
    // One framed call that reads the rows and writes one file.
    auto exportRun = [&](const char *suffix, const std::function<void(const QList<TSheetRow> &, int, const QString &)> &write) {
        TBudget b;
        b.RunFramed(QStringLiteral("English"), name, false, [&](TDM &dm) {
            const QList<TSheetRow> rows = AccountExportRows(dm, QStringLiteral("acc0"));
            const TExportFile file = NewExportFile(name, QStringLiteral("bench"), QLatin1String(suffix));
            write(rows, DataFileLocaleID(dm), file.path());
            exported = rows.size();
            written << ExportFolder(name) + u'/' + file.name();
            return QString();
        });
    };
    auto csvRun = [&] {
        exportRun("csv", [](const QList<TSheetRow> &rows, int, const QString &path) {
            WriteExportFile(path, AccountExportText(rows, u','));
        });
    };
    auto xlsxRun = [&] { exportRun("xlsx", WriteWorkbook); };
    auto xmlRun = [&] { exportRun("xml", WriteXmlSpreadsheet); };
    QString reply;
    auto directRun = [&] {
        TBudget b;
        reply = b.CallByName(QStringLiteral("PadAccExportDirect"),
                             {name, "", "", QStringLiteral("accountid=acc0") + QChar(0xFF)});
    };

    const double floorBefore = bench::medianMs(runs, floorRun);
    const double csvMs = bench::medianMs(runs, csvRun);
    const QString csvFile = written.last();
    const double xlsxMs = bench::medianMs(runs, xlsxRun);
    const QString xlsxFile = written.last();
    const double xmlMs = bench::medianMs(runs, xmlRun);
    const double directMs = bench::medianMs(runs, directRun);
    const double floorAfter = bench::medianMs(runs, floorRun);
    const double floor = (floorBefore + floorAfter) / 2;

    // The work timed gave the expected result: the export read the rows the
    // floor reads, the CSV file holds a line for each and the workbook is whole.
    QFile csv(csvFile);
    csv.open(QIODevice::ReadOnly);
    const qsizetype csvLines = csv.readAll().count("\r\n") - 1;
    const bool ok = floorRows > 50000 && exported == floorRows && csvLines == floorRows &&
                    QFileInfo(xlsxFile).size() > 100000 && reply.count(u'|') == 4;
    if (!ok) {
        std::fprintf(stderr, "check failed: floor %lld rows, exported %lld, csv lines %lld, xlsx %lld bytes, reply %s\n",
                     (long long)floorRows, (long long)exported, (long long)csvLines,
                     (long long)QFileInfo(xlsxFile).size(), qPrintable(reply.left(200)));
        return 1;
    }
    for (const QString &f : written) QFile::remove(f);
    std::printf("account acc0: %lld live rows; floor (one select of the same rows): median %.1f ms (%.1f before, %.1f after)\n",
                (long long)floorRows, floor, floorBefore, floorAfter);
    std::printf("export to CSV, framed          median %8.1f ms  %6.2f x the floor\n", csvMs, csvMs / floor);
    std::printf("export to .xlsx, framed        median %8.1f ms  %6.2f x the floor\n", xlsxMs, xlsxMs / floor);
    std::printf("export to .xml, framed         median %8.1f ms  %6.2f x the floor\n", xmlMs, xmlMs / floor);
    std::printf("PadAccExportDirect (4 files)   median %8.1f ms  %6.2f x the floor\n", directMs, directMs / floor);
    return 0;
}

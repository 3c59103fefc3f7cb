// By-hand benchmark of the desktop's statement import, as the import window
// runs it for one account: the count of the account's staged rows, the
// delete of those and the reading of the OFX file in one transaction
// (TStatementFileReader), the rule run (RunImportRules, 200 rules) and the
// posting (PostImportedStatement). The account "acc0" holds 60,000 of the
// data file's 100,000 PERSONAL rows, each with a bank reference in NUM; a
// tenth of the statement's FITIDs are already in the register, every other
// row is categorised by a rule.
// The floor, timed in turns with it: 10,000 prepared INSERTs of register rows
// in one transaction plus 10,000 look-ups of a NUM through its index.
// Statements of 10,000 and 20,000 transactions; the rows posted are removed
// after each run (not timed).
// Usage: import-desktop-bench [runs (5)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "DBFuncs.h"
#include "Statement.h"
#include "Transaction.h"
#include "UniqueId.h"
#include "bench-data.h"
#include "data/Datamod.h"
#include "finance/ImportPosting.h"
#include "finance/ImportRules.h"
#include "finance/StatementFile.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using kv::Money;
using kv::db::Connection;
using kv::db::Statement;

namespace {

const QString Account = QStringLiteral("acc0");
constexpr int Rules = 200;

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Transaction i of a statement of n: a tenth of them carry the bank
// reference of a register row of acc0 ("BKtr<10 i>"), the others a new one.
QString fitIdOf(int n, int i) {
    return i < n / 10 ? QStringLiteral("BKtr%1").arg(i * 10) : QStringLiteral("NEW%1-%2").arg(n).arg(i);
}
Money amountOf(int i) { return Money::fromUnits(-(i % 7919 + 1) * 100 - (i % 100) * 10000); }
// Payees spread over the rules, so that a row passes half of them on average.
int ruleOf(int i) { return (i * 37) % Rules; }

QString statementText(int n) {
    QString ofx = QStringLiteral("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS>"
                                 "<STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>123456<ACCTTYPE>CHECKING</BANKACCTFROM>"
                                 "<BANKTRANLIST>\n");
    for (int i = 0; i < n; ++i)
        ofx += QStringLiteral("<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>%1\n<TRNAMT>%2\n<FITID>%3\n"
                              "<NAME>SHOP %4 STORE #%5\n<MEMO>CARD PURCHASE\n</STMTTRN>\n")
                   .arg(QDate(2025, 1, 1).addDays(i % 300).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("120000[-5:EST]"),
                        amountOf(i).toFixed(2),
                        fitIdOf(n, i))
                   .arg(ruleOf(i), 3, 10, QChar('0'))
                   .arg(i);
    ofx += QStringLiteral("</BANKTRANLIST><LEDGERBAL><BALAMT>-1.00<DTASOF>20251231</LEDGERBAL></STMTRS></STMTTRNRS>"
                          "</BANKMSGSRSV1></OFX>\n");
    return ofx;
}

struct PathTimes {
    double stage = 0, rules = 0, post = 0;
    double total() const { return stage + rules + post; }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 5;
    bench::prepareRoot();
    const QString name = bench::ownDataFile(QStringLiteral("import-desktop"), 100000, true);
    const QString data = bench::pathOf(name);
    const QString importFolder = QFileInfo(data).path() + QStringLiteral("/ImportFiles/") + Account + QStringLiteral("/final");
    QDir().mkpath(importFolder);
    QTemporaryDir files;

    Connection c;
    SetParams(c, data);
    c.connect();
    {
        kv::db::TransactionScope tx(c);
        c.execute("UPDATE PERSONAL SET NUM = 'BK' || TRANS_ID WHERE ACCOUNTID = ? AND NUM IS NULL", {Account});
        c.execute("UPDATE ACCOUNTS SET ACCNO = '123456', DL_FILE = NULL WHERE ACCOUNTID = ?", {Account});
        c.execute("DELETE FROM IMPORTRULES");
        c.execute("DELETE FROM IMPORT");
        for (int r = 0; r < Rules; ++r)
            c.execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, FITID, SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY, "
                      "ONETIMEONLY) VALUES (?, ?, ?, ?, ?, 0, ?, ?, 0)",
                      {QStringLiteral("RULE%1").arg(r, 4, 10, QChar('0')), kv::newUniqueId(), kv::newUniqueId(),
                       QStringLiteral("SHOP %1 ").arg(r, 3, 10, QChar('0')), r % 10 == 0 ? QStringLiteral("STORE") : QString(),
                       QStringLiteral("cat%1").arg(r % 60), QStringLiteral("Category %1").arg(r % 60)});
        tx.commit();
    }
    const int registerRows = c.scalar("SELECT COUNT(*) FROM PERSONAL").toInt();
    const int accountRows = c.scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ?", {Account}).toInt();

    QHash<int, QString> fileOf;
    for (const int n : {10000, 20000}) {
        fileOf[n] = files.path() + QStringLiteral("/statement-%1.ofx").arg(n);
        QFile f(fileOf[n]);
        f.open(QIODevice::WriteOnly);
        f.write(statementText(n).toLatin1());
    }

    // The rows a run added removed, and the old row versions collected (a
    // full read on a new attachment does it), so that no run pays for the
    // previous one's.
    auto clear = [&] {
        c.disconnect();
        c.connect();
        c.startTransaction();
        c.execute("DELETE FROM PERSONAL WHERE ACCOUNTID = ? AND NUM STARTING WITH 'NEW'", {Account});
        c.execute("DELETE FROM PERSONAL WHERE ACCOUNTID = ? AND NUM STARTING WITH 'FLOOR'", {Account});
        c.execute("DELETE FROM IMPORT");
        c.commit();
        c.disconnect();
        c.connect();
        c.scalar("SELECT COUNT(*) FROM PERSONAL");
        c.scalar("SELECT COUNT(*) FROM PERSONAL WHERE NUM > ''");
        c.scalar("SELECT COUNT(*) FROM IMPORT");
        c.disconnect();
        c.connect();
    };

    auto floorRun = [&](int n) {
        QElapsedTimer t;
        t.start();
        kv::db::TransactionScope tx(c);
        Statement ins(c), look(c);
        ins.prepare("INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, FITID, TRANSDATE, PAYEE, MEMO, NUM, TAG, CATID, CATEGORY, "
                    "SPLITID, AMOUNT, AUTOMATIC, PAYTYPE, FLAG, ATTACHMENTS, DIRTY, MODIFIED, DELETED) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)");
        look.prepare("SELECT FIRST 1 P.PAYEE, P.CATID FROM PERSONAL P WHERE P.NUM = ?");
        const QDateTime now = QDateTime::currentDateTime();
        QVector<QVariant> row;
        for (int i = 0; i < n; ++i) {
            look.execute({fitIdOf(n, i)});
            while (look.fetch(row)) {
            }
            ins.execute({Account, kv::newUniqueId(), kv::newUniqueId(), QDate(2025, 1, 1).addDays(i % 300),
                         QStringLiteral("Shop %1 Store #%2").arg(ruleOf(i)).arg(i), QStringLiteral("Card Purchase"),
                         QStringLiteral("FLOOR%1").arg(i), QString(), QStringLiteral("cat%1").arg(ruleOf(i) % 60),
                         QStringLiteral("Category %1").arg(ruleOf(i) % 60), QVariant(), QVariant::fromValue(amountOf(i)), 1,
                         2, QVariant(), QVariant(), now});
        }
        tx.commit();
        return t.nsecsElapsed() / 1e6;
    };

    TImportRuleRunCounts ruled;
    TImportPostCounts posted;
    TStatementFileResult read;
    auto pathRun = [&](int n) {
        TDM dm;
        SetParams(dm.IBDatabase1, data);
        Connection &db = dm.IBDatabase1;
        db.scalar("SELECT COUNT(*) FROM ACCOUNTS"); // the window's data module is open already
        PathTimes times;
        QElapsedTimer t;
        t.start();
        // "Import"
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?"), {Account});
        TStatementFileReader reader(dm, Account);
        read = kv::db::runInTransaction(db, [&] {
            db.execute(QStringLiteral("DELETE FROM IMPORT WHERE ACCOUNTID = ?"), {Account});
            return reader.reload(fileOf[n]);
        });
        times.stage = t.nsecsElapsed() / 1e6;
        t.restart();
        ruled = RunImportRules(dm, Account);
        times.rules = t.nsecsElapsed() / 1e6;
        t.restart();
        // "Step 2"
        posted = PostImportedStatement(dm, Account, importFolder);
        times.post = t.nsecsElapsed() / 1e6;
        dm.CloseTables();
        return times;
    };

    // The work timed gives the expected result.
    auto check = [&](int n) {
        const int overlap = n / 10;
        const int added =
            c.scalar("SELECT COUNT(*) FROM PERSONAL WHERE ACCOUNTID = ? AND NUM STARTING WITH 'NEW'", {Account}).toInt();
        const bool ok = read.staged == n && read.duplicates == overlap && ruled.categorised == n - overlap &&
                        ruled.notCategorised == 0 && posted.saved == n - overlap && posted.duplicates == overlap &&
                        posted.uncategorised == 0 && added == n - overlap &&
                        c.scalar("SELECT COUNT(*) FROM IMPORT").toInt() == 0;
        if (!ok)
            std::fprintf(stderr, "check failed (%d): staged %d, duplicates %d, categorised %d, %s; %d in the register\n", n,
                         read.staged, read.duplicates, ruled.categorised, qPrintable(posted.message()), added);
        return ok;
    };
    for (const int n : {10000, 20000}) {
        clear();
        pathRun(n);
        c.disconnect();
        c.connect();
        if (!check(n)) return 1;
    }

    std::printf("data file: %d PERSONAL rows, %d of them in %s; %d rules\n", registerRows, accountRows, qPrintable(Account),
                Rules);
    QVector<double> floors, floors20;
    QHash<int, QVector<PathTimes>> paths;
    for (int r = 0; r < runs; ++r) {
        clear();
        floors << floorRun(10000);
        clear();
        paths[10000] << pathRun(10000);
        clear();
        paths[20000] << pathRun(20000);
        clear();
        floors20 << floorRun(20000);
    }
    clear();

    const double floor = median(floors);
    auto step = [&](int n, double PathTimes::*part) {
        QVector<double> v;
        for (const PathTimes &p : paths[n]) v << p.*part;
        return median(v);
    };
    auto total = [&](int n) {
        QVector<double> v;
        for (const PathTimes &p : paths[n]) v << p.total();
        return median(v);
    };
    const double t10 = total(10000), t20 = total(20000);
    std::printf("%d runs in turns, medians\n", runs);
    std::printf("floor: 10,000 prepared INSERTs + 10,000 indexed look-ups, one transaction  %9.2f ms\n", floor);
    std::printf("       the same for 20,000                                               %9.2f ms\n", median(floors20));
    for (const int n : {10000, 20000})
        std::printf("desktop import of %d: stage %9.2f  rules %9.2f  post %9.2f  ms\n", n, step(n, &PathTimes::stage),
                    step(n, &PathTimes::rules), step(n, &PathTimes::post));
    std::printf("desktop import of 10,000 (stage, rules, post)  %9.2f ms  %5.2f x the floor (aim <= 3)\n", t10, t10 / floor);
    std::printf("desktop import of 20,000 (stage, rules, post)  %9.2f ms  %5.2f x the 10,000 time (aim <= 2.3)\n", t20,
                t20 / t10);
    return 0;
}

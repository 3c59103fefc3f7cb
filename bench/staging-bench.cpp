// By-hand benchmark of the statement staging: an OFX statement of 10,000
// transactions (1,000 of them already in the register) staged into an account
// whose register holds 100,000 rows, with 50 import rules. The floor, timed
// in turns with it: plain inserts of the same 10,000 IMPORT rows in one
// transaction. Also timed: a later view of the staged account (no reading).
// With "qif", the statement is a QIF (no bank ids): every register row holds
// the number computed from its content, as a posted statement row does, and
// the rows already there are found by those numbers.
// Usage: staging-bench [runs (7)] [qif]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "Statement.h"
#include "finance/StatementMatch.h"
#include "finance/StatementStaging.h"
#include "Transaction.h"
#include "UniqueId.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using kv::Money;
using kv::db::Connection;

namespace {

const QString Account = QStringLiteral("BENCHACCOUNT000001");
constexpr int RegisterRows = 100000, StatementRows = 10000, Rules = 50, Overlap = 1000;

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 7;
    const bool qif = argc > 2 && QLatin1String(argv[2]) == QLatin1String("qif");
    QTemporaryDir tmp;
    qputenv("KESTROVA_HOME", tmp.path().toLocal8Bit());
    const QString folder = GetAddrBooksPath() + QStringLiteral("Bench");
    const QString data = folder + QStringLiteral("/DATA.FDB");
    QDir().mkpath(folder);
    kv::db::createDatabase(data, {QStringLiteral("data"), QStringLiteral("data-seed")});
    Connection c;
    SetParams(c, data);
    c.connect();

    // The register, the rules and the statement.
    {
        kv::db::TransactionScope tx(c);
        c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, DELETED) VALUES (?, 'Bench', 'Bank', '12-3456', 0)",
                  {Account});
        kv::db::Statement ins(c);
        ins.prepare("INSERT INTO PERSONAL (TRANS_ID, FITID, ACCOUNTID, NUM, PAYEE, AMOUNT, TRANSDATE, DELETED) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
        for (int i = 0; i < RegisterRows; ++i) {
            const QString payee = QStringLiteral("Payee %1").arg(i % 300);
            const Money amount = Money::fromUnits(-(i % 5000 + 1) * 100);
            const QDate date = QDate(2020, 1, 1).addDays(i % 1800);
            const QString num = qif ? ComputedStatementNum(date, payee, QString(), amount, 1)
                                    : QStringLiteral("REG%1").arg(i, 7, 10, QChar('0'));
            ins.execute({kv::newUniqueId(), kv::newUniqueId(), Account, num, payee, QVariant::fromValue(amount), date});
        }
        // The rules name a category of their own: a rule naming a coded
        // category ("--uncategorized--") categorises nothing.
        c.execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED, FITID) VALUES "
                  "('benchrule', 'Shopping', 'Rule', 'Expenses', 0, 'benchrule')");
        for (int r = 0; r < Rules; ++r)
            c.execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, AMOUNT, CATID, CATEGORY) VALUES (?, ?, ?, 0, "
                      "'benchrule', 'Rule')",
                      {kv::newUniqueId(), kv::newUniqueId(), QStringLiteral("Shop %1 ").arg(r, 2, 10, QChar('0'))});
        tx.commit();
    }
    QString ofx = QStringLiteral("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>"
                                 "<BANKACCTFROM><ACCTID>123456</BANKACCTFROM><BANKTRANLIST>\n");
    Money expectedSum;
    int expectedRuled = 0;
    for (int i = 0; i < StatementRows; ++i) {
        const QString fitid = i < Overlap ? QStringLiteral("REG%1").arg(i * 7, 7, 10, QChar('0'))
                                          : QStringLiteral("NEW-%1-%2").arg(i).arg(QString(40, u'x'));
        const Money amount = Money::fromUnits(-(i % 7919 + 1) * 100 - (i % 100) * 10000);
        expectedSum += amount;
        if (i >= Overlap && i % 100 < Rules) ++expectedRuled;
        ofx += QStringLiteral("<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>%1\n<TRNAMT>%2\n<FITID>%3\n<NAME>SHOP %4 "
                              "STORE #%5\n<MEMO>CARD PURCHASE\n</STMTTRN>\n")
                   .arg(QDate(2025, 1, 1).addDays(i % 300).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("120000[-5:EST]"),
                        amount.toFixed(2), fitid)
                   .arg(i % 100, 2, 10, QChar('0'))
                   .arg(i);
    }
    ofx += QStringLiteral("</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n");
    if (qif) {
        // The same statement without bank ids; its first rows are register
        // rows as they were posted.
        ofx = QStringLiteral("!Type:Bank\n");
        for (int i = 0; i < StatementRows; ++i) {
            const int r = i * 7;
            const bool held = i < Overlap;
            const Money amount = held ? Money::fromUnits(-(r % 5000 + 1) * 100)
                                      : Money::fromUnits(-(i % 7919 + 1) * 100 - (i % 100) * 10000);
            const QDate date = held ? QDate(2020, 1, 1).addDays(r % 1800) : QDate(2025, 1, 1).addDays(i % 300);
            ofx += QStringLiteral("D%1\nT%2\nP%3\n%4^\n")
                       .arg(date.toString(QStringLiteral("MM/dd/yyyy")), amount.toFixed(2),
                            held ? QStringLiteral("Payee %1").arg(r % 300)
                                 : QStringLiteral("SHOP %1 STORE #%2").arg(i % 100, 2, 10, QChar('0')).arg(i),
                            held ? QString() : QStringLiteral("MCARD PURCHASE\n"));
        }
        expectedSum = Money();
        expectedRuled = 0;
        for (int i = 0; i < StatementRows; ++i) {
            const int r = i * 7;
            expectedSum += i < Overlap ? Money::fromUnits(-(r % 5000 + 1) * 100)
                                       : Money::fromUnits(-(i % 7919 + 1) * 100 - (i % 100) * 10000);
            if (i >= Overlap && i % 100 < Rules) ++expectedRuled;
        }
    }
    const QString importDir = folder + QStringLiteral("/ImportFiles/") + Account + QStringLiteral("/final");
    QDir().mkpath(importDir);
    {
        QFile f(importDir + (qif ? QStringLiteral("/statement.qif") : QStringLiteral("/statement.ofx")));
        f.open(QIODevice::WriteOnly);
        f.write(ofx.toUtf8());
    }

    // The same rows as plain inserts, values ready.
    QVector<QVariantList> plain;
    for (int i = 0; i < StatementRows; ++i)
        plain << QVariantList{QString(), Account, QDateTime(QDate(2025, 1, 1).addDays(i % 300), QTime(0, 0)),
                              QStringLiteral("Shop %1 Store #%2").arg(i % 100).arg(i), QStringLiteral("Card Purchase"),
                              QVariant(), QVariant::fromValue(Money::fromUnits(-(i % 7919 + 1) * 100)),
                              QStringLiteral("NEW-%1").arg(i), 0, QVariant(), QVariant(), QVariant()};
    // Emptied, and the old row versions collected (a full read does it), so
    // that neither timed step pays for the previous one's rows.
    // A connection of its own each time: a long-lived one would keep the
    // old row versions from being collected.
    auto clearImport = [&] {
        c.disconnect();
        c.connect();
        c.execute("DELETE FROM IMPORT");
        c.disconnect();
        c.connect();
        c.scalar("SELECT COUNT(*) FROM IMPORT");
        c.scalar("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?", {Account});
        c.disconnect();
        c.connect();
    };
    auto floorRun = [&] {
        QElapsedTimer t;
        t.start();
        kv::db::TransactionScope tx(c);
        kv::db::Statement ins(c);
        ins.prepare("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, DUPLICATE, CATID, "
                    "CATEGORY, RULEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (QVariantList p : plain) {
            p[0] = kv::newUniqueId();
            ins.execute(p);
        }
        tx.commit();
        return t.nsecsElapsed() / 1e6;
    };
    TStagingReport last;
    auto stageRun = [&] {
        QElapsedTimer t;
        t.start();
        TDM dm;
        SetParams(dm.IBDatabase1, data);
        last = StageImportTransactionsReport(dm, QStringLiteral("Bench"), Account);
        const double ms = t.nsecsElapsed() / 1e6;
        dm.CloseTables();
        return ms;
    };
    auto viewRun = [&] {
        QElapsedTimer t;
        t.start();
        TDM dm;
        SetParams(dm.IBDatabase1, data);
        StageImportTransactionsReport(dm, QStringLiteral("Bench"), Account);
        const double ms = t.nsecsElapsed() / 1e6;
        dm.CloseTables();
        return ms;
    };

    // The work timed gives the expected result.
    clearImport();
    stageRun();
    const int rows = c.scalar("SELECT COUNT(*) FROM IMPORT WHERE ACCOUNTID = ?", {Account}).toInt();
    const int dups = c.scalar("SELECT COUNT(*) FROM IMPORT WHERE DUPLICATE = 1").toInt();
    const int ruled = c.scalar("SELECT COUNT(*) FROM IMPORT WHERE RULEID IS NOT NULL").toInt();
    const Money sum = c.scalar("SELECT SUM(AMOUNT) FROM IMPORT").value<Money>();
    if (rows != StatementRows || dups != Overlap || ruled != expectedRuled || sum != expectedSum ||
        last.staged != StatementRows) {
        std::fprintf(stderr, "check failed: %d rows, %d duplicates, %d categorised, sum %s (expected %s)\n", rows, dups,
                     ruled, qPrintable(sum.toFixed(2)), qPrintable(expectedSum.toFixed(2)));
        return 1;
    }

    QVector<double> floors, stages, views;
    for (int r = 0; r < runs; ++r) {
        clearImport();
        floors << floorRun();
        clearImport();
        stages << stageRun();
        views << viewRun();
    }
    const double fl = median(floors), st = median(stages), vw = median(views);
    std::printf("register %d rows, %d rules; %s statement %d transactions (%d already in the register)\n", RegisterRows,
                Rules, qif ? "QIF" : "OFX", StatementRows, Overlap);
    std::printf("floor: plain inserts of %d IMPORT rows in one transaction  median %8.2f ms\n", StatementRows, fl);
    std::printf("staging (read, duplicates, rules, inserts)            median %8.2f ms  %5.2f x the floor\n", st, st / fl);
    std::printf("a later view of the staged account                    median %8.2f ms  %5.2f x the floor\n", vw, vw / fl);
    std::printf("check: %d staged, %d duplicates, %d categorised, sum %s\n", rows, dups, ruled, qPrintable(sum.toFixed(2)));
    return 0;
}

// By-hand benchmark of the whole-QIF import: a file of 50,000 transactions in
// two accounts, 1,000 of them split into five lines (5,000 split lines), 40
// categories, read into a fresh data file. The floor, timed in turns with it:
// plain inserts of the same 50,000 PERSONAL and 5,000 PERSONALSPLIT rows in
// one transaction. Also timed: the same file imported again (all of it
// already in the register).
// Usage: qif-import-bench [runs (3)]
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ImportStaging.h"
#include "Statement.h"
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

// Every Transactions / SplitTransactions = 50th transaction (n = 0, 50, 100, ...) is split, 1,000
// in all.
constexpr int Transactions = 50000, SplitTransactions = 1000, LinesPerSplit = 5;

// Sorts its own copy. For an even count it takes the upper of the two middle values, e.g. index 2
// of four.
double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // The variable is set before GetAddrBooksPath is called. tmp removes its folder, with the
    // template, the file and every data file made under it, when main returns.
    QTemporaryDir tmp;
    qputenv("KESTROVA_HOME", tmp.path().toLocal8Bit());
    const QString root = GetAddrBooksPath();
    QDir().mkpath(root);
    const QString templ = root + QStringLiteral("template.fdb");
    // Made once; each run copies it instead of creating a data file again.
    kv::db::createDatabase(templ, {QStringLiteral("data"), QStringLiteral("data-seed")});

    // The file.
    QString qif = QStringLiteral("!Type:Cat\n");
    // Forty categories in eight groups of five: k = 17 gives Group 3:Item 17.
    for (int k = 0; k < 40; ++k) qif += QStringLiteral("NGroup %1:Item %2\nE\n^\n").arg(k / 5).arg(k);
    Money expectedSum;
    // n counts across both accounts, so the second account's transactions start at n = 25,000.
    const int perAccount = Transactions / 2;
    for (int a = 0; a < 2; ++a) {
        qif += QStringLiteral("!Account\nNAccount %1\nTBank\n^\n!Type:Bank\n").arg(a);
        for (int i = 0; i < perAccount; ++i) {
            const int n = a * perAccount + i;
            // The amount is always negative and cycles with n: n = 0 gives fromUnits(-100), n =
            // 9972 gives fromUnits(-997300), and n = 9973 starts again.
            const Money amount = Money::fromUnits(-(n % 9973 + 1) * 100);
            expectedSum += amount;
            const QDate d = QDate(2015, 1, 1).addDays(n % 3650);
            // The date is written month/day'year, so 1 January 2015 becomes 1/1'2015. Payees
            // repeat every 500 transactions, and each memo is distinct.
            qif += QStringLiteral("D%1/%2'%3\nT%4\nPPayee %5\nMMemo %6\n").arg(d.month()).arg(d.day()).arg(d.year())
                       .arg(amount.toFixed(2)).arg(n % 500).arg(n);
            // A split puts the parent under Group 0:Item 0. Line s goes to Group s:Item 5s, one of
            // the 40 made above: s = 2 gives Group 2:Item 10.
            if (n % (Transactions / SplitTransactions) == 0) {
                qif += QStringLiteral("LGroup 0:Item 0\n");
                for (int s = 0; s < LinesPerSplit; ++s) {
                    // The five lines add up to the amount.
                    const Money part = s < LinesPerSplit - 1 ? Money::fromUnits(-100) : amount + Money::fromUnits(400);
                    qif += QStringLiteral("SGroup %1:Item %2\nEline %3\n$%4\n").arg(s).arg(s * 5).arg(s).arg(part.toFixed(2));
                }
            } else {
                // An unsplit transaction takes category n % 40, so n = 17 gives Group 3:Item 17.
                qif += QStringLiteral("LGroup %1:Item %2\n").arg((n % 40) / 5).arg(n % 40);
            }
            qif += QStringLiteral("^\n");
        }
    }
    const QString file = root + QStringLiteral("all.qif");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(qif.toUtf8());
    }

    // The folders are named Run1, Run2 and so on, each with its own copy of the template.
    int fresh = 0;
    auto newDataFile = [&] {
        const QString folder = root + QStringLiteral("Run%1").arg(++fresh);
        QDir().mkpath(folder);
        QFile::copy(templ, folder + QStringLiteral("/DATA.FDB"));
        return folder + QStringLiteral("/DATA.FDB");
    };
    QString reply, again;
    // The timer starts before the TDM is made and stops after the import, so CloseTables is not
    // timed.
    auto importInto = [&](const QString &data, QString &answer) {
        QElapsedTimer t;
        t.start();
        TDM dm;
        SetParams(dm.IBDatabase1, data);
        answer = ImportQIFAccounts(dm, QString(), QString(), file);
        const double ms = t.nsecsElapsed() / 1e6;
        dm.CloseTables();
        return ms;
    };
    // The connection is made before the timer starts. The timer covers the transaction, the
    // inserts of every row and the commit. The rows follow the file's amounts, dates and split
    // pattern, but all go to one account and one category, and every split line is -100 dated 1
    // January 2015.
    auto floorInto = [&](const QString &data) {
        Connection c;
        SetParams(c, data);
        c.connect();
        QElapsedTimer t;
        t.start();
        kv::db::TransactionScope tx(c);
        kv::db::Statement p(c), s(c);
        p.prepare("INSERT INTO PERSONAL (TRANS_ID, FITID, ACCOUNTID, TRANSDATE, PAYEE, MEMO, NUM, TAG, CATID, CATEGORY, "
                  "SPLITID, AMOUNT, DIRTY, MODIFIED, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)");
        s.prepare("INSERT INTO PERSONALSPLIT (SPLITID, FITID, ACCOUNTID, TRANS_ID, TRANSDATE, CATID, CATEGORY, PAYEE, MEMO, "
                  "AMOUNT, DIRTY, MODIFIED, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0)");
        const QDateTime now = QDateTime::currentDateTime();
        for (int n = 0; n < Transactions; ++n) {
            // One id serves as TRANS_ID and FITID, and as both again on this transaction's split
            // lines.
            const QString id = kv::newUniqueId();
            p.execute({id, id, QStringLiteral("ACC"), QDate(2015, 1, 1).addDays(n % 3650), QStringLiteral("Payee %1").arg(n % 500),
                       QStringLiteral("Memo %1").arg(n), QVariant(), QVariant(), QStringLiteral("CAT"), QStringLiteral("Item"),
                       QVariant(), QVariant::fromValue(Money::fromUnits(-(n % 9973 + 1) * 100)), now});
            if (n % (Transactions / SplitTransactions) == 0)
                for (int k = 0; k < LinesPerSplit; ++k)
                    s.execute({kv::newUniqueId(), id, QStringLiteral("ACC"), id, QDate(2015, 1, 1), QStringLiteral("CAT"),
                               QStringLiteral("Item"), QStringLiteral("Payee"), QStringLiteral("line"),
                               QVariant::fromValue(Money::fromUnits(-100)), now});
        }
        tx.commit();
        return t.nsecsElapsed() / 1e6;
    };

    // The work timed gives the expected result: the file's two accounts
    // made, the second import all held.
    const QString madeReply =
        QStringLiteral("The account \"Account 0\" was made, as no account of this data file has that name; %1 transactions "
                       "went into it. The account \"Account 1\" was made, as no account of this data file has that name; %1 "
                       "transactions went into it.")
            .arg(Transactions / 2);
    {
        // Checked on one fresh file: the row counts, agreeing sums and balances, the exact reply,
        // and that a second import adds no rows.
        const QString data = newDataFile();
        importInto(data, reply);
        Connection c;
        SetParams(c, data);
        c.connect();
        const int rows = c.scalar("SELECT COUNT(*) FROM PERSONAL").toInt();
        const int lines = c.scalar("SELECT COUNT(*) FROM PERSONALSPLIT").toInt();
        const Money sum = c.scalar("SELECT SUM(AMOUNT) FROM PERSONAL").value<Money>();
        const Money balances = c.scalar("SELECT SUM(ENDBALANCE) FROM ACCOUNTS WHERE NAME STARTING WITH 'Account '").value<Money>();
        const Money splitSum = c.scalar("SELECT SUM(AMOUNT) FROM PERSONALSPLIT").value<Money>();
        // The file's split lines add up to their parent's amount, so the split lines' total must
        // equal the total of the parents with a SPLITID.
        const Money splitParents = c.scalar("SELECT SUM(AMOUNT) FROM PERSONAL WHERE SPLITID IS NOT NULL").value<Money>();
        // This repeat import is timed once and only printed; it is not part of the medians.
        const double againMs = importInto(data, again);
        const int rowsAfter = c.scalar("SELECT COUNT(*) FROM PERSONAL").toInt();
        if (rows != Transactions || lines != SplitTransactions * LinesPerSplit || sum != expectedSum || balances != sum ||
            splitSum != splitParents || reply != madeReply || rowsAfter != rows ||
            !again.startsWith(QStringLiteral("%1 transactions were already").arg(Transactions))) {
            std::fprintf(stderr, "check failed: %d rows, %d split lines, sum %s (expected %s), balances %s, reply \"%s\", "
                                 "again \"%s\"\n",
                         rows, lines, qPrintable(sum.toFixed(2)), qPrintable(expectedSum.toFixed(2)),
                         qPrintable(balances.toFixed(2)), qPrintable(reply), qPrintable(again.left(80)));
            return 1;
        }
        std::printf("check: %d transactions, %d split lines, sum %s; imported again: %.0f ms, \"%s\"\n", rows, lines,
                    qPrintable(sum.toFixed(2)), againMs, qPrintable(again));
    }

    // Floors and imports take turns, each into a data file of its own, so a drift over the runs
    // falls on both.
    QVector<double> floors, imports;
    for (int r = 0; r < runs; ++r) {
        floors << floorInto(newDataFile());
        imports << importInto(newDataFile(), reply);
    }
    const double fl = median(floors), im = median(imports);
    // qif.size() counts UTF-16 characters, not the bytes written to the file.
    std::printf("file: %d transactions, %d split lines, %lld characters\n", Transactions, SplitTransactions * LinesPerSplit,
                (long long)qif.size());
    std::printf("floor: plain inserts of the same rows in one transaction  median %8.2f ms\n", fl);
    std::printf("whole-QIF import into a fresh data file               median %8.2f ms  %5.2f x the floor\n", im, im / fl);
    return 0;
}

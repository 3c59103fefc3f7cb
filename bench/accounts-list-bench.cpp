// By-hand benchmark of the accounts list view: PadGetAccounts through the
// method table (frame included) on a data file of 20 accounts and 100,000
// transactions, against one select of the balances it shows on an open
// attachment; for scale, also the one statement that sums the balances from
// the transactions.
// Usage: accounts-list-bench [transactions (100000)] [runs (15)]
//        (BENCH_HOME=folder keeps the data file between runs)
#include "DBFuncs.h"
#include "DataFolder.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "Money.h"
#include "data/ProfileVersion.h"
#include "bench-data.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using kv::db::Connection;

namespace {

constexpr int kAccounts = 20;

// "accounts<rows>": 20 accounts of five types, the rows spread over them,
// every 50th deleted; ENDBALANCE as UpdateEndBalance writes it.
QString buildDataFile(int rows) {
    const QString name = QStringLiteral("accounts%1").arg(rows);
    const QString folder = GetAddrBooksPath() + name;
    const QString data = folder + "/DATA.FDB";
    // A file that already exists is reused as it is after CheckProfileVersion; nothing is inserted
    // again, and the name carries only the row count, so a kept file keeps the account count it
    // was built with.
    if (QFileInfo::exists(data)) {
        CheckProfileVersion(folder);
        return name;
    }
    QDir().mkpath(folder);
    kv::db::createDatabase(data, {"data", "data-seed"});
    kv::db::writeVersionStamp(folder, kv::db::productVersion());
    Connection c;
    SetParams(c, data);
    c.connect();
    // The three statements share one transaction, so the ENDBALANCE update sees the rows inserted
    // just before it.
    c.startTransaction();
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                             "INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, BUDGETACC, DELETED) VALUES ('acc' || : I, "
                             "'Account ' || : I, TRIM(CASE MOD(: I, 5) WHEN 0 THEN 'Checking' WHEN 1 THEN 'Savings' "
                             "WHEN 2 THEN 'Credit Card' WHEN 3 THEN 'House' ELSE 'Mortgage' END), MOD(: I, 2), 0); "
                             "I = I + 1; END END")
                  .arg(kAccounts));
    c.execute(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                             "INSERT INTO PERSONAL (ACCOUNTID, TRANS_ID, TRANSDATE, PAYEE, AMOUNT, CATID, DELETED) VALUES "
                             "('acc' || MOD(: I, %2), LPAD(: I, 18, '0'), DATEADD(-MOD(: I, 1800) DAY TO DATE '2025-12-31'), "
                             "'Payee ' || MOD(: I, 300), MOD(: I * 37, 20000) / 100.00 - 120, 'cat' || MOD(: I, 60), "
                             "IIF(MOD(: I, 50) = 7, 1, 0)); I = I + 1; END END")
                  .arg(rows)
                  .arg(kAccounts));
    // The same row filter as the summing statement below, so every stored balance must equal its
    // account's sum.
    c.execute("UPDATE ACCOUNTS A SET ENDBALANCE = (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PERSONAL P "
              "WHERE P.ACCOUNTID = A.ACCOUNTID AND COALESCE(P.DELETED, 0) <> 1)");
    c.commit();
    return name;
}

} // namespace

// The digits of an amount as the list shows them, without its sign.
QString digits(kv::Money m) {
    QString s = m.toFixed(2, u'.', u',', 3);
    // Dropping the sign lets the check find the digits whatever the page puts around a negative
    // amount.
    if (s.startsWith(u'-')) s.remove(0, 1);
    return QStringLiteral("$") + s;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // A count below the floor, or text that atoi reads as 0, becomes 1,000 rows or 5 runs.
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, atoi(argv[2])) : 15;
    bench::prepareRoot();
    const QString name = buildDataFile(rows);
    Connection c;
    SetParams(c, GetAddrBooksPath() + name + "/DATA.FDB");
    c.connect();

    const QString select = QStringLiteral("SELECT ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE FROM ACCOUNTS "
                                          "WHERE (DELETED IS NULL OR DELETED <> 1) ORDER BY TYPE, NAME");
    QVector<QVariantList> stored;
    auto floorRun = [&] {
        c.startTransaction();
        stored = c.rows(select);
        c.commit();
    };
    QVector<QVariantList> summed;
    auto sumRun = [&] {
        c.startTransaction();
        // No join with ACCOUNTS is needed, since no account here is deleted.
        summed = c.rows("SELECT ACCOUNTID, SUM(AMOUNT) FROM PERSONAL WHERE COALESCE(DELETED, 0) <> 1 GROUP BY ACCOUNTID");
        c.commit();
    };
    QString page;
    auto pageRun = [&] {
        TBudget b;
        // Each run builds its own TBudget; the page from the last run is the one checked.
        page = b.CallByName(QStringLiteral("PadGetAccounts"), {name, "b", "", "", "", "", "", ""});
    };

    auto emptyRun = [&] {
        TBudget b;
        // The callback returns an empty string without any statement, so this times only what
        // RunFramed does around a call.
        b.RunFramed(QString(), name, false, [](TDM &) { return QString(); });
    };

    Connection::setPooling(true);
    // The floor is timed before and after the page so that a change of cache between them shows as
    // two differing floors.
    const double floorBefore = bench::medianMs(runs, floorRun);
    const double pageMs = bench::medianMs(runs, pageRun);
    const double floorAfter = bench::medianMs(runs, floorRun);
    const double sumMs = bench::medianMs(runs, sumRun);
    const double emptyMs = bench::medianMs(runs, emptyRun);
    // E.g. 0.8 ms before and 1.0 ms after give a floor of 0.9 ms, and a 2.7 ms page prints as 3.00
    // x.
    const double floor = (floorBefore + floorAfter) / 2;

    // The work timed gave the expected result: every account's card shows
    // the balance its transactions sum to, and the net worth is their total.
    QHash<QString, kv::Money> sums;
    kv::Money total;
    // The net worth is the total of the summed rows, not of ENDBALANCE, so the final line also
    // tests the stored balances.
    for (const QVariantList &r : summed) {
        sums.insert(r[0].toString(), r[1].value<kv::Money>());
        total += r[1].value<kv::Money>();
    }
    int checked = 0;
    // Each account card opens with this tag, so the page must hold exactly one per account.
    bool ok = stored.size() == kAccounts && page.count(QStringLiteral("<li ><a ")) == kAccounts;
    for (const QVariantList &r : stored) {
        const kv::Money balance = r[4].value<kv::Money>();
        ok = ok && balance == sums.value(r[0].toString());
        const QString shown = digits(balance);
        // Each account needs its link and its digits; the digits alone could match another card
        // with the same balance.
        ok = ok && page.contains(QStringLiteral("option=") + r[0].toString() + QStringLiteral("&accountname")) && page.contains(shown);
        ++checked;
    }
    // The page must end with the net worth's digits and these closing tags, so any text after the
    // last card fails the check.
    const QString net = digits(total) + QStringLiteral("</span></font></li></ul>");
    if (!ok || !page.endsWith(net)) {
        std::fprintf(stderr, "check failed: %lld accounts selected, %lld cards, net worth line %s\n", (long long)stored.size(),
                     (long long)page.count(QStringLiteral("<li ><a ")), qPrintable(page.right(80)));
        return 1;
    }
    std::printf("%d accounts, %d transactions; floor (one select of the shown balances): median %.3f ms (%.3f before, %.3f after)\n",
                kAccounts, rows, floor, floorBefore, floorAfter);
    std::printf("accounts list view, framed call   median %8.3f ms  %6.2f x the floor\n", pageMs, pageMs / floor);
    std::printf("the frame alone (no statement)    median %8.3f ms  %6.2f x the floor\n", emptyMs, emptyMs / floor);
    std::printf("one statement summing the balances median %8.3f ms  %6.2f x the floor\n", sumMs, sumMs / floor);
    std::printf("check: %d balances equal their transactions' sums; net worth %s\n", checked, qPrintable(total.toString()));
    return 0;
}

// By-hand benchmark of what opening every table costs a call: the same framed
// call (IsAwake) made as a method whose row asks for all tables and as it
// stands (opening nothing), both on pooled attachments. The call that opens
// nothing is the floor.
// Usage: frame-tables-bench [runs]
#include "data/Datamod.h"
#include "FrameBenchData.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 200;
    QTemporaryDir tmp;
    qputenv("KESTROVA_HOME", tmp.path().toLocal8Bit());
    kv::bench::makeBenchRoot();
    kv::db::Connection::setPooling(true);

    const TMethodInfo plain = *FindMethod(QStringLiteral("IsAwake"));
    TMethodInfo allTables = plain;
    allTables.Tables = TTables::All;

    // What a call with every table gets: the tables open on their first row,
    // the two standard categories, the transactions in key order.
    {
        TBudget b;
        const QString seen = b.RunFramed(QString(), QStringLiteral("bench"), true, [](TDM &dm) {
            int rows = 0;
            for (dm.TablePersonal.first(); !dm.TablePersonal.eof(); dm.TablePersonal.next()) ++rows;
            const bool ok = dm.TablePersonal.indexName() == QStringLiteral("IDX_PERSONAL_TRANS_ID") &&
                            dm.TableCategory.locate(QStringLiteral("CATID"), QStringLiteral("--split--")) &&
                            dm.TableAccounts.active() && dm.TableAccounts.recNo() == 0;
            return ok ? QString::number(rows) : QStringLiteral("wrong");
        });
        if (seen != QString::number(kv::bench::kTransactions)) {
            std::printf("a call with every table saw \"%s\", not %d transactions\n", qPrintable(seen),
                        kv::bench::kTransactions);
            return 1;
        }
    }
    QString a1, a2;
    auto none = [&] {
        TBudget b;
        a1 = b.Call(plain, {QStringLiteral("bench")});
    };
    auto all = [&] {
        TBudget b;
        a2 = b.Call(allTables, {QStringLiteral("bench")});
    };
    const auto [f, t] = kv::bench::medianPair(runs, none, all);
    if (a1 != QStringLiteral("true") || a2 != QStringLiteral("true")) {
        std::printf("the calls answered \"%s\" and \"%s\"\n", qPrintable(a1), qPrintable(a2));
        return 1;
    }
    std::printf("floor: IsAwake opening nothing, pooled:       median %7.3f ms\n", f);
    std::printf("IsAwake opening every table, pooled:          median %7.3f ms = %.2f x the floor (%d runs)\n", t,
                t / f, runs);
    kv::db::Connection::setPooling(false);
    return 0;
}

// By-hand benchmark of the per-call frame with fresh attachments: an IsAwake
// call (open the session module on a data file, close it) against its floor,
// attaching to DATA.FDB and DATAMAIN.FDB and detaching again.
// Usage: frame-bench [runs]
#include "FrameBenchData.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 40;
    QTemporaryDir tmp;
    qputenv("KESTROVA_HOME", tmp.path().toLocal8Bit());
    const QString data = kv::bench::makeBenchRoot();
    const QString datamain = GetAppPath(QStringLiteral("DataMain")) + QStringLiteral("/DATAMAIN.FDB");
    kv::db::Connection::setPooling(false);

    auto floor = [&] {
        kv::db::Connection a, b;
        SetParams(a, data);
        SetParams(b, datamain);
        a.connect();
        b.connect();
        a.disconnect();
        b.disconnect();
    };
    QString answer;
    auto isAwake = [&] {
        TBudget b;
        answer = b.IsAwake(QStringLiteral("bench"));
    };
    isAwake();
    if (answer != QStringLiteral("true")) {
        std::printf("IsAwake answered \"%s\", not \"true\"\n", qPrintable(answer));
        return 1;
    }
    const auto [f, call] = kv::bench::medianPair(runs, floor, isAwake);
    std::printf("floor: attach DATA.FDB and DATAMAIN.FDB, detach: median %7.2f ms\n", f);
    std::printf("IsAwake, fresh attachments:                  median %7.2f ms = %.2f x the floor (%d runs)\n", call,
                call / f, runs);
    return 0;
}

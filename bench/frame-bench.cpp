// By-hand benchmark of the per-call frame with fresh attachments: an IsAwake
// call (open the session module on a data file, close it) against its floor,
// attaching to DATA.FDB and DATAMAIN.FDB and detaching again.
// Usage: frame-bench [runs]
#include "FrameBenchData.h"
#include "interface/uInterface.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <ctime>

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

    // As the web host calls it: attachments pooled. Per call, from batches of
    // 100; its processor time is what a host's call costs beyond HTTP.
    kv::db::Connection::setPooling(true);
    auto batch = [&] {
        for (int i = 0; i < 100; ++i) isAwake();
    };
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    batch();
    std::vector<double> wall, cpu;
    for (int r = 0; r < runs; ++r) {
        const double c0 = cpuMs();
        wall.push_back(kv::bench::elapsedMs(batch) / 100);
        cpu.push_back((cpuMs() - c0) / 100);
    }
    kv::db::Connection::setPooling(false);
    std::printf("IsAwake, pooled attachments (as the web host): median %7.3f ms, processor %.3f ms a call\n",
                kv::bench::median(wall), kv::bench::median(cpu));
    return 0;
}

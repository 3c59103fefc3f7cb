// The ad block through the advertisement server against a floor of the same
// database work done directly on the client API, in one run, the whole
// process pinned to two cores.
//   ads-bench [--clients 8] [--seconds 10]
// Server: each client keeps one connection and posts the ad block request
// (device "pad": five campaigns, five impressions). Floors, each client a
// thread doing per operation: (1) attach, select the five campaigns, five
// increments, commit, detach; (2) the same on an attachment the thread keeps
// (what the server's attachment pool gives it). ADS_BENCH_SERVER_ONLY set:
// the server alone. Prints the operations a
// second and the server's time per operation as a ratio of each floor's.
#include "AdsHost.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "DataFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <httplib.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *const Select =
    "SELECT FIRST 5 C.ADVERID, C.ADID, C.NAME, C.HEADLINE, C.WEBSITE, C.LINE1, C.IMAGENAME FROM CAMPAIGNS C JOIN ADVERTISER A "
    "ON A.ADVERID = C.ADVERID WHERE A.VERIFIED = 1 AND A.FUNDSAVAIL > 0 AND C.STATUS = 'active' ORDER BY MOD((CAST(MAXVALUE(0, "
    "MINVALUE(COALESCE(C.WEIGHT, 0), 1000000)) AS BIGINT) + ?) * 4294967291, 49157)";

// Runs op on `clients` threads for `seconds`; operations a second.
double rate(int clients, int seconds, const std::function<void(int)> &op) {
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            while (!stop) {
                op(c);
                ++done;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &t : threads) t.join();
    return double(done) / std::chrono::duration<double>(Clock::now() - start).count();
}

void floorOp(kv::db::Connection &db) {
    db.startTransaction();
    const auto rows = db.rows(QString::fromLatin1(Select), {7});
    for (const auto &r : rows)
        db.executeRetrying(QStringLiteral("UPDATE CAMPAIGNS SET IMPRESSIONS = COALESCE(IMPRESSIONS, 0) + 1 WHERE ADID = ?"), {r[1]}, 50);
    db.commit();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int clients = 8, seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--clients") clients = std::max(1, std::atoi(argv[i + 1]));
        else if (k == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    CPU_SET(1, &cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);

    QTemporaryDir root;
    qputenv("KESTROVA_HOME", root.path().toUtf8());
    qputenv("KESTROVA_ADSDATAPATH", (root.path() + QStringLiteral("/ads")).toUtf8());
    QDir().mkpath(root.path() + QStringLiteral("/ads"));
    const QString file = root.path() + QStringLiteral("/ads/ADS.FDB");
    kv::db::ensureAdsDatabase(file);
    {
        kv::db::Connection db;
        db.setParams(kv::db::connectionParams(file));
        db.connect();
        db.execute(QStringLiteral("INSERT INTO ADVERTISER (ADVERID, USERNAME, VERIFIED, FUNDSAVAIL) VALUES ('A', 'a', 1, 1000)"));
        for (int i = 1; i <= 5; ++i)
            db.execute(QStringLiteral("INSERT INTO CAMPAIGNS (ADID, ADVERID, NAME, HEADLINE, LINE1, WEBSITE, STATUS, WEIGHT, IMAGENAME) "
                                      "VALUES (?, 'A', 'Campaign', 'Head line', 'Line one', 'shop.example', 'active', ?, '')"),
                       {QStringLiteral("C%1").arg(i), i * 10});
        db.disconnect();
    }
    const QStringList params = kv::db::connectionParams(file);

    const bool skipFloors = qEnvironmentVariableIsSet("ADS_BENCH_SERVER_ONLY");
    const double attachFloor = skipFloors ? 1 : rate(clients, seconds, [&](int) {
        kv::db::Connection db;
        db.setParams(params);
        db.connect();
        floorOp(db);
        db.disconnect();
    });
    std::vector<std::unique_ptr<kv::db::Connection>> kept;
    kept.resize(size_t(clients));
    for (auto &c : kept) {
        c = std::make_unique<kv::db::Connection>();
        c->setParams(params);
        c->connect();
    }
    const double keptFloor = skipFloors ? 1 : rate(clients, seconds, [&](int c) { floorOp(*kept[size_t(c)]); });
    kept.clear();

    kv::adserver::AdsHostOptions o;
    o.port = 0;
    kv::adserver::AdsHost host(o);
    host.start();
    std::vector<std::unique_ptr<httplib::Client>> http;
    http.resize(size_t(clients));
    for (auto &h : http) {
        h = std::make_unique<httplib::Client>("127.0.0.1", host.port());
        h->set_keep_alive(true);
        h->set_read_timeout(60, 0);
    }
    std::atomic<long> bad{0};
    const double server = rate(clients, seconds, [&](int c) {
        auto r = http[size_t(c)]->Post("/kvads/GetMobileAds.asp", "wh=1200&device=pad", "application/x-www-form-urlencoded");
        if (!r || r->status != 200 || r->body.find("Update.asp?id=C") == std::string::npos) ++bad;
    });
    http.clear();
    host.stop();
    kv::db::Connection::releasePooled();

    std::printf("ad block, %d clients, %d s each, 2 cores\n", clients, seconds);
    std::printf("  floor, attach per operation:   %8.1f op/s\n", attachFloor);
    std::printf("  floor, attachment kept:        %8.1f op/s\n", keptFloor);
    std::printf("  server (GetMobileAds.asp):     %8.1f op/s (%ld bad answers)\n", server, bad.load());
    std::printf("  server time / floor time: %.2fx (attach per operation), %.2fx (attachment kept)\n", attachFloor / server,
                keptFloor / server);
    return bad ? 1 : 0;
}

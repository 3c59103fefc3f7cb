// By-hand benchmark of the budget page through the web host when every page
// is read cold: a write to PERSONAL (a stamped table) comes before each page,
// so the kept inputs never answer. On a data file of its own ("bench-
// budgethost", 100,000 transactions as the other budget benchmarks have), with
// the host in this process on 127.0.0.1 and one keep-alive client:
// - cold pages: the time of the page alone, its processor time (all threads,
//   the write excluded), and pages per second of the write-and-page loop;
// - warm pages (no write between), for scale;
// - the floor: the single SQL sum of the outflows the budget counts.
// Usage: budget-host-bench [pages per run (30)]   (BENCH_HOME=folder keeps the data file)
#include "DBFuncs.h"
#include "WebHost.h"
#include "bench-data.h"
#include "data/UserLogon.h"
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <vector>
#include "timing.h"

using kv::db::Connection;

namespace {

using bench::elapsedMs;
using bench::median;
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(5, atoi(argv[1])) : 30;
    bench::prepareRoot();
    const QString name = bench::ownDataFile(QStringLiteral("budgethost"), [](Connection &c) {
        c.commit(); // fill writes in a transaction of its own
        bench::fill(c, 100000, false);
        c.startTransaction();
    });
    Connection c;
    SetParams(c, bench::ownDataPath(QStringLiteral("budgethost")));
    c.connect();
    c.startTransaction();
    c.execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE USERNAME = 'admin'"), {HashLogonPassword(QStringLiteral("bench"))});
    c.commit();

    kv::webhost::HostOptions o;
    o.port = 0;
    kv::webhost::WebHost host(o);
    host.start();
    httplib::Client cli("127.0.0.1", host.port());
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(120, 0);
    const std::string file = name.toStdString();
    auto r = cli.Post("/rpc/Budget/IsValidPassword", httplib::Params{{"DataFromPath", file}, {"Username", "admin"}, {"MyPassword", "bench"}});
    if (!r || r->body != "true") {
        std::fprintf(stderr, "logon failed: %d %s\n", r ? r->status : 0, r ? r->body.c_str() : "");
        return 1;
    }
    const std::string setCookie = r->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    const httplib::Params params{{"DataFromPath", file},
                                 {"QryVars", "navyear=2025\xC3\xBFnavmonth=6\xC3\xBF"},
                                 {"SesVars", "ScreenWidth=1280\xC3\xBF"}};
    int failed = 0;
    auto page = [&] {
        auto res = cli.Post("/rpc/Budget/GetBudgetDetails", headers, params);
        if (!res || res->status != 200 || res->body.find("|6|2025|1280") == std::string::npos) ++failed;
    };
    int n = 0;
    auto write = [&] {
        c.startTransaction();
        c.execute(QStringLiteral("UPDATE PERSONAL SET MEMO = ? WHERE TRANS_ID = 'tr1'"), {QString::number(++n)});
        c.commit();
    };
    for (int i = 0; i < 3; ++i) page(); // the pool of attachments, the statement cache

    std::vector<double> coldMs, coldCpu, warmMs;
    const double loopStart = wallMs();
    for (int i = 0; i < pages; ++i) {
        write();
        const double w = wallMs(), p = cpuMs();
        page();
        coldCpu.push_back(cpuMs() - p);
        coldMs.push_back(wallMs() - w);
    }
    const double loopSeconds = (wallMs() - loopStart) / 1000;
    for (int i = 0; i < pages; ++i) {
        const double w = wallMs();
        page();
        warmMs.push_back(wallMs() - w);
    }
    const double floorMs = bench::medianMs(std::max(5, pages / 3), [&] {
        c.startTransaction();
        bench::floorSum(c);
        c.commit();
    });
    c.disconnect();
    host.stop();
    if (failed) {
        std::fprintf(stderr, "%d pages failed\n", failed);
        return 1;
    }
    std::printf("cold budget page through the host: median %.1f ms (%.2f x the floor), %.1f ms of processor time "
                "(%.1f pages per core-second); %.1f pages/s with the write between pages\n",
                median(coldMs), median(coldMs) / floorMs, median(coldCpu), 1000 / median(coldCpu), pages / loopSeconds);
    std::printf("warm budget page through the host: median %.1f ms; floor (one SQL sum of the outflows) median %.1f ms\n",
                median(warmMs), floorMs);
    return 0;
}

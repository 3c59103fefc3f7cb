// One method through a running web host, with the full per-call frame, from
// several concurrent clients (each one keep-alive connection); IsAwake unless
// told otherwise.
//   webhost-bench [--port 8080] [--data demo] [--user admin] [--password demo]
//                 [--clients 8] [--seconds 10]
//                 [--method IsAwake] [--arg Name=Value ...] [--expect TEXT]
// Each answer must have status 200 and contain TEXT ("true" for IsAwake).
// Request-variable strings take their 0xFF separators as "\xFF"; e.g. the
// budget page of June 2025:
//   webhost-bench --data bench100000 --password bench --method GetBudgetDetails
//     --arg 'QryVars=navyear=2025\xFFnavmonth=6\xFF' --arg 'SesVars=ScreenWidth=1280\xFF'
//     --expect '|6|2025|1280'
// With --get PATH the clients download PATH (a site file, or /files/<name>
// of the session's data file) instead of calling a method, with --range the
// Range header to send; each answer must be 200 or 206 and, with --bytes N,
// hold N bytes.
// Start the host first, e.g. pinned to two cores:
//   taskset -c 0,1 build/webhost/kestrova-web
// With --floor (default on) the same clients then call Ostmere's GetTest
// (no data file, no frame) through the same host and session for the same
// time, and the method's rate is printed as a fraction of that floor's.
// With --host-pid P the host's processor time (from /proc/P/stat) per call
// of each is printed too. With --tls 1 every connection (the logon's too) is
// HTTPS to --port (the host's HTTPS port; its certificate is not checked).
#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The processor time the process has used so far, in milliseconds; 0 when it
// cannot be read.
double processCpuMs(int pid) {
    if (pid <= 0) return 0;
    std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[2048];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');
    if (!p) return 0;
    // Fields after the name: state is the 3rd field; utime and stime the 14th and 15th.
    unsigned long long utime = 0, stime = 0;
    int field = 2;
    for (const char *q = p + 1; *q && field < 15; ++q) {
        if (*q != ' ') continue;
        ++field;
        if (field == 14) utime = std::strtoull(q + 1, nullptr, 10);
        if (field == 15) stime = std::strtoull(q + 1, nullptr, 10);
    }
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Phase {
    double perSecond = 0, cpuMsPerCall = 0, medianMs = 0, p95Ms = 0;
    long calls = 0, failed = 0;
    double seconds = 0;
};

} // namespace

int main(int argc, char **argv) {
    int port = 8080, clients = 8, seconds = 10, hostPid = 0;
    bool withFloor = true, tls = false;
    std::string data = "demo", user = "admin", password = "demo", method = "IsAwake", expect, getPath, range;
    long expectBytes = -1;
    std::vector<std::pair<std::string, std::string>> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") port = std::stoi(v);
        else if (k == "--data") data = v;
        else if (k == "--user") user = v;
        else if (k == "--password") password = v;
        else if (k == "--clients") clients = std::max(1, std::stoi(v));
        else if (k == "--seconds") seconds = std::max(1, std::stoi(v));
        else if (k == "--method") method = v;
        else if (k == "--expect") expect = v;
        else if (k == "--get") getPath = v;
        else if (k == "--range") range = v;
        else if (k == "--bytes") expectBytes = std::stol(v);
        else if (k == "--host-pid") hostPid = std::stoi(v);
        else if (k == "--floor") withFloor = v != "0" && v != "off";
        else if (k == "--tls") tls = v != "0" && v != "off";
        else if (k == "--arg" && v.find('=') != std::string::npos) {
            std::string value = v.substr(v.find('=') + 1);
            for (size_t at; (at = value.find("\\xFF")) != std::string::npos;) value.replace(at, 4, "\xC3\xBF");
            args.emplace_back(v.substr(0, v.find('=')), value);
        }
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }

    const std::string origin = (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
    // A client of the host: over HTTPS with --tls.
    auto client = [&origin] {
        auto c = std::make_unique<httplib::Client>(origin);
        c->enable_server_certificate_verification(false);
        return c;
    };
    auto logonClient = client();
    httplib::Client &logon = *logonClient;
    auto r = logon.Post("/rpc/Budget/IsValidPassword",
                        httplib::Params{{"DataFromPath", data}, {"Username", user}, {"MyPassword", password}});
    if (!r || r->body != "true") {
        std::fprintf(stderr, "logon to %s as %s failed\n", data.c_str(), user.c_str());
        return 1;
    }
    const std::string setCookie = r->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    httplib::Headers getHeaders = headers;
    if (!range.empty()) getHeaders.emplace("Range", range);
    auto fetched = [&](const httplib::Result &res) {
        return res && (res->status == 200 || res->status == 206) &&
               (expectBytes < 0 || long(res->body.size()) == expectBytes);
    };
    httplib::Params params{{"DataFromPath", data}};
    for (const auto &[k, v] : args) params.emplace(k, v);
    if (expect.empty() && method == "IsAwake") expect = "true";
    const std::string path = "/rpc/Budget/" + method;

    // A short warm-up fills the host's pool of database attachments.
    {
        auto cp = client();
        httplib::Client &c = *cp;
        for (int i = 0; i < 20 && !getPath.empty(); ++i) {
            auto res = c.Get(getPath, getHeaders);
            if (!fetched(res)) {
                std::fprintf(stderr, "GET %s answered %d with %zu bytes\n", getPath.c_str(), res ? res->status : 0,
                             res ? res->body.size() : size_t(0));
                return 1;
            }
        }
        for (int i = 0; i < 20 && getPath.empty(); ++i) {
            auto res = c.Post(path, headers, params);
            if (!res || res->status != 200 || res->body.find(expect) == std::string::npos) {
                std::fprintf(stderr, "%s answered %d: %.300s\n", method.c_str(), res ? res->status : 0,
                             res ? res->body.c_str() : "");
                return 1;
            }
        }
    }

    // Every client calls path with params for the given time on a keep-alive
    // connection of its own; each answer must hold text.
    auto run = [&](const std::string &path, const httplib::Params &params, const std::string &text) {
        std::atomic<bool> stop{false};
        std::atomic<long> ok{0}, failed{0};
        std::vector<std::vector<double>> latencies(clients);
        std::vector<std::thread> threads;
        const double cpu0 = processCpuMs(hostPid);
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                auto cp = client();
                httplib::Client &c = *cp;
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                while (!stop) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const bool download = !getPath.empty() && path == getPath;
                    auto res = download ? c.Get(getPath, getHeaders) : c.Post(path, headers, params);
                    const auto t1 = std::chrono::steady_clock::now();
                    if (download ? fetched(res) : res && res->status == 200 && res->body.find(text) != std::string::npos) ++ok;
                    else ++failed;
                    latencies[t].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        for (auto &th : threads) th.join();
        Phase ph;
        ph.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = processCpuMs(hostPid) - cpu0;
        std::vector<double> all;
        for (auto &l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        const auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * all.size()))]; };
        ph.calls = ok;
        ph.failed = failed;
        ph.perSecond = ok / ph.seconds;
        ph.cpuMsPerCall = ok > 0 ? cpu / double(ok) : 0;
        ph.medianMs = pct(0.5);
        ph.p95Ms = pct(0.95);
        return ph;
    };
    auto print = [&](const std::string &name, const Phase &ph) {
        std::printf("%s on \"%s\": %d clients, %.1f s: %ld calls, %ld failed, %.1f calls/s, "
                    "latency median %.1f ms, p95 %.1f ms",
                    name.c_str(), data.c_str(), clients, ph.seconds, ph.calls, ph.failed, ph.perSecond, ph.medianMs, ph.p95Ms);
        if (hostPid > 0) std::printf(", host CPU %.3f ms a call", ph.cpuMsPerCall);
        std::printf("\n");
    };

    const std::string name = (tls ? "HTTPS " : "") +
                             (getPath.empty() ? method : "GET " + getPath + (range.empty() ? "" : " (" + range + ")"));
    const Phase called = run(getPath.empty() ? path : getPath, params, expect);
    print(name, called);
    long failed = called.failed;
    if (withFloor) {
        const Phase floor = run("/rpc/Ostmere/GetTest", {}, "Die global test");
        print("GetTest (floor)", floor);
        failed += floor.failed;
        std::printf("%s: %.3f of the floor's rate (%.1f / %.1f calls/s)", name.c_str(),
                    floor.perSecond > 0 ? called.perSecond / floor.perSecond : 0.0, called.perSecond, floor.perSecond);
        if (hostPid > 0 && floor.cpuMsPerCall > 0)
            std::printf("; host CPU %.3f ms a call, %.2f x the floor's %.3f ms", called.cpuMsPerCall,
                        called.cpuMsPerCall / floor.cpuMsPerCall, floor.cpuMsPerCall);
        std::printf("\n");
    }
    return failed ? 1 : 0;
}

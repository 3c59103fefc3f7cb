// IsAwake through a running web host, with the full per-call frame, from
// several concurrent clients (each one keep-alive connection).
//   webhost-bench [--port 8080] [--data demo] [--user admin] [--password demo]
//                 [--clients 8] [--seconds 10]
// Start the host first, e.g. pinned to two cores:
//   taskset -c 0,1 build/webhost/kestrova-web
#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv) {
    int port = 8080, clients = 8, seconds = 10;
    std::string data = "demo", user = "admin", password = "demo";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port") port = std::stoi(v);
        else if (k == "--data") data = v;
        else if (k == "--user") user = v;
        else if (k == "--password") password = v;
        else if (k == "--clients") clients = std::max(1, std::stoi(v));
        else if (k == "--seconds") seconds = std::max(1, std::stoi(v));
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }

    httplib::Client logon("127.0.0.1", port);
    auto r = logon.Post("/rpc/Budget/IsValidPassword",
                        httplib::Params{{"DataFromPath", data}, {"Username", user}, {"MyPassword", password}});
    if (!r || r->body != "true") {
        std::fprintf(stderr, "logon to %s as %s failed\n", data.c_str(), user.c_str());
        return 1;
    }
    const std::string setCookie = r->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    const httplib::Params params{{"DataFromPath", data}};

    // A short warm-up fills the host's pool of database attachments.
    {
        httplib::Client c("127.0.0.1", port);
        for (int i = 0; i < 20; ++i) c.Post("/rpc/Budget/IsAwake", headers, params);
    }

    std::atomic<bool> stop{false};
    std::atomic<long> ok{0}, failed{0};
    std::vector<std::vector<double>> latencies(clients);
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            while (!stop) {
                const auto t0 = std::chrono::steady_clock::now();
                auto res = c.Post("/rpc/Budget/IsAwake", headers, params);
                const auto t1 = std::chrono::steady_clock::now();
                if (res && res->status == 200 && res->body == "true") ++ok;
                else ++failed;
                latencies[t].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &th : threads) th.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<double> all;
    for (auto &l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * all.size()))]; };
    std::printf("IsAwake on \"%s\": %d clients, %.1f s: %ld calls, %ld failed, %.0f calls/s, "
                "latency median %.1f ms, p95 %.1f ms\n",
                data.c_str(), clients, elapsed, ok.load(), failed.load(), ok / elapsed, pct(0.5), pct(0.95));
    return failed ? 1 : 0;
}

// A new client's IsAwake through the web host while many other connections
// sit idle or send a request a header line at a time, against the same call
// with no other connection (the floor), in one run on a fresh data root.
//   webhost-idle-bench [--idle 100] [--calls 50] [--port P --password DEMO]
// With --port the host is the one running there (its demo data file's admin
// logs on with --password), else one of its own on a fresh data root.
// The other connections come from several loopback addresses (127.0.0.2 on,
// 50 from each, within the host's share of one address). Half of them send
// nothing; the other half send a header line every half second and never
// finish their request. The target: every call
// answered in under 100 ms.
#include "DataRoot.h"
#include "WebHost.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A connection from the loopback address 127.0.0.<from>.
int connectRaw(int port, int from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl((127u << 24) | unsigned(from));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the host still keeps the connection open.
bool stillOpen(int fd) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Each call from a client of its own (connect, IsAwake, close); the latencies
// in milliseconds, sorted; -1 when an answer was not "true".
std::vector<double> newClientCalls(int port, const std::string &cookie, int calls) {
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        auto r = c.Post("/rpc/Budget/IsAwake", httplib::Headers{{"Cookie", cookie}},
                        httplib::Params{{"DataFromPath", "demo"}});
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!r || r->status != 200 || r->body != "true") return {-1};
        ms.push_back(took);
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

double median(const std::vector<double> &v) { return v[v.size() / 2]; }

// The other connections from one address, fewer than the host's share.
constexpr int PerAddress = 50;

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int idle = 100, calls = 50, port = 0;
    std::string password = "demo";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--idle") idle = std::max(2, std::atoi(argv[i + 1]));
        else if (k == "--calls") calls = std::max(5, std::atoi(argv[i + 1]));
        else if (k == "--port") port = std::atoi(argv[i + 1]);
        else if (k == "--password") password = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: webhost-idle-bench [--idle N] [--calls N] [--port P --password DEMO]\n");
            return 2;
        }
    }

    // A host of its own on a fresh data root, unless --port names a running
    // one (whose demo data file's admin has the password --password).
    QTemporaryDir home;
    std::unique_ptr<kv::webhost::WebHost> host;
    if (port <= 0) {
        qputenv("KESTROVA_HOME", home.path().toLocal8Bit());
        qputenv("KESTROVA_DEMOPASSWORD", "demo");
        kv::tools::prepareDataRoot();
        kv::webhost::HostOptions o;
        o.port = 0;
        host = std::make_unique<kv::webhost::WebHost>(o);
        host->start();
        port = host->port();
        password = "demo";
    }

    httplib::Client logon("127.0.0.1", port);
    auto r = logon.Post("/rpc/Budget/IsValidPassword",
                        httplib::Params{{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", password}});
    if (!r || r->body != "true") {
        std::fprintf(stderr, "logon to demo failed\n");
        return 1;
    }
    const std::string setCookie = r->get_header_value("Set-Cookie");
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));

    newClientCalls(port, cookie, 10); // warm-up: the pool of attachments
    const std::vector<double> floor = newClientCalls(port, cookie, calls);
    if (floor.empty() || floor[0] < 0) {
        std::fprintf(stderr, "IsAwake did not answer \"true\"\n");
        return 1;
    }

    // The other connections.
    std::vector<int> fds;
    // Spread over loopback addresses other than the new clients' (127.0.0.1),
    // PerAddress from each, within the host's share of one address.
    for (int i = 0; i < idle; ++i) fds.push_back(connectRaw(port, 2 + i / PerAddress));
    std::atomic<bool> stop{false};
    std::thread slow([&] {
        const std::string start = "POST /rpc/Budget/IsAwake HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (size_t i = 1; i < fds.size(); i += 2) ::send(fds[i], start.data(), start.size(), MSG_NOSIGNAL);
        for (int n = 0; !stop; ++n) {
            const std::string line = "X-Slow-" + std::to_string(n) + ": 1\r\n";
            for (size_t i = 1; i < fds.size(); i += 2) ::send(fds[i], line.data(), line.size(), MSG_NOSIGNAL);
            for (int k = 0; k < 50 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<double> loaded = newClientCalls(port, cookie, calls);
    int open = 0;
    for (int fd : fds) open += fd >= 0 && stillOpen(fd) ? 1 : 0;
    stop = true;
    slow.join();
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    if (host) host->stop();

    if (loaded.empty() || loaded[0] < 0) {
        std::fprintf(stderr, "IsAwake did not answer \"true\" beside the other connections\n");
        return 1;
    }
    const double worst = loaded.back();
    std::printf("A new client's IsAwake, %d calls: floor (no other connection) median %.2f ms, max %.2f ms; "
                "beside %d other connections (%d still open at the end) median %.2f ms, max %.2f ms: "
                "median %.2fx the floor; target: every call under 100 ms: %s\n",
                calls, median(floor), floor.back(), idle, open, median(loaded), worst,
                median(loaded) / median(floor), worst < 100.0 ? "met" : "NOT met");
    return worst < 100.0 && open == idle ? 0 : 1;
}

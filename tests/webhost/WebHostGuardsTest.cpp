// What the web host refuses or bounds: ports, foreign hosts and origins, large
// bodies, idle and slow clients, password guessing, and what a caller without
// a session learns from a failure.
#include "TestSupport.h"
#include "HostFixture.h"
#include "CallSlots.h"
#include "LogonThrottle.h"
#include "data/RC4.h"
#include <QProcess>
#include <QSysInfo>
#include <QUuid>
#include <mutex>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <functional>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kv::webhost;
using kv::test::Reply;

namespace {

class GuardsTest : public kv::test::HostFixture {};

struct HostRun {
    int exitCode = -1;
    QString errors;
};

// kestrova-web with the arguments and settings given, on the test's data root.
HostRun runHost(const QStringList &args, const QMap<QString, QString> &env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(KV_WEB_PROGRAM), args);
    if (!p.waitForFinished(kv::test::ChildWaitMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// A raw connection to the host.
int connectRaw(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

// Whether the peer has closed the connection: waits up to ms for it.
bool closedByPeer(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

} // namespace

TEST_F(GuardsTest, APortInUseOrNotAPortIsRefused) {
    // A second host on the first one's port: refused, not shared.
    HostOptions o;
    o.port = host->port();
    WebHost second(o);
    try {
        second.bind();
        ADD_FAILURE() << "a second host listens on a port in use";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_EQ(call("GetTest", {}).status, 200);

    const QString busy = QString::number(host->port());
    const struct {
        QStringList args;
        QMap<QString, QString> env;
        const char *says;
    } cases[] = {
        {{QStringLiteral("--port"), busy}, {}, "in use"},
        {{QStringLiteral("--port"), QStringLiteral("abc")}, {}, "--port must be a whole number from 1 to 65535"},
        {{QStringLiteral("--port"), QStringLiteral("99999")}, {}, "--port must be a whole number"},
        {{QStringLiteral("--port"), QStringLiteral("0")}, {}, "--port must be a whole number"},
        {{}, {{QStringLiteral("KESTROVA_WEBPORT"), QStringLiteral("abc")}}, "KESTROVA_WEBPORT"},
        {{}, {{QStringLiteral("KESTROVA_WEBPORT"), QStringLiteral("70000")}}, "WebPort"},
        {{}, {{QStringLiteral("KESTROVA_WEBTHREADS"), QStringLiteral("many")}}, "WebThreads"},
    };
    for (const auto &c : cases) {
        const HostRun r = runHost(c.args, c.env);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(c.says))) << r.errors.toStdString();
    }
}

TEST_F(GuardsTest, TheProgramServesUntilAStopSignalAndEndsCleanly) {
    const QString port = QString::number(kv::test::closedPort());

    for (const int sig : {SIGTERM, SIGINT}) {
        QProcess p;
        p.start(QStringLiteral(KV_WEB_PROGRAM), {QStringLiteral("--port"), port});
        QByteArray out;
        while (!out.contains("Press Ctrl+C") && p.waitForReadyRead(kv::test::ChildWaitMs)) out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("Kestrova web host: http://127.0.0.1:" + port.toUtf8())) << out.constData();
        httplib::Client cli("127.0.0.1", port.toInt());
        kv::test::patient(cli);
        const auto res = cli.Get("/hello.txt");
        EXPECT_TRUE(res) << "the program answers while it runs";
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(kv::test::ChildWaitMs)) << sig;
        out += p.readAllStandardOutput();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << sig;
        EXPECT_TRUE(out.endsWith("Kestrova web host stopped.\n")) << out.constData();
    }
}

TEST_F(GuardsTest, OnlyRequestsAddressedToThisHostFromItsOwnPages) {
    const std::string port = std::to_string(host->port());
    const std::string machine = QSysInfo::machineHostName().toLower().toStdString();
    const struct {
        std::string hostHeader, origin;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, "", 200},
        {"localhost:" + port, "", 200},
        {"LOCALHOST", "", 200},
        {machine + ":" + port, "", 200},
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
        {"127.0.0.1:" + port, "http://localhost:" + port, 200},
        {"attacker.example:" + port, "", 403},
        {"attacker.example", "", 403},
        {"127.0.0.1:1", "", 403},
        {"127.0.0.1:" + port, "http://attacker.example", 403},
        {"127.0.0.1:" + port, "http://127.0.0.1", 403},
        {"127.0.0.1:" + port, "https://127.0.0.1:" + port, 403},
        {"127.0.0.1:" + port, "null", 403},
    };
    for (const auto &c : cases) {
        httplib::Client cli("127.0.0.1", host->port());
        kv::test::patient(cli);
        httplib::Headers h{{"Host", c.hostHeader}};
        if (!c.origin.empty()) h.emplace("Origin", c.origin);
        auto res = cli.Post("/rpc/Budget/GetDateToday", h, httplib::Params{});
        ASSERT_TRUE(res) << c.hostHeader << " " << c.origin;
        EXPECT_EQ(res->status, c.status) << c.hostHeader << " " << c.origin << ": " << res->body;
    }
    // A foreign Host is refused for pages too, and for the logon.
    httplib::Client cli("127.0.0.1", host->port());
    kv::test::patient(cli);
    auto page = cli.Get("/", httplib::Headers{{"Host", "attacker.example:" + port}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    auto logon = cli.Post("/rpc/Budget/IsValidPassword", httplib::Headers{{"Origin", "http://attacker.example"}},
                          httplib::Params{{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "sesame"}});
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->status, 403);
    EXPECT_EQ(logon->get_header_value("Set-Cookie"), "");
}

// Once remote access is set up (the host listens beyond loopback), a phone
// sent on by the directory server names this computer by its public address,
// which the router forwards: an address in the Host header is taken then; a
// name still has to be one of the host's own (a DNS name could be rebound).
TEST(HostAddresses, BeyondLoopbackAnAddressInTheHostHeaderIsTakenAndANameIsNot) {
    kv::test::TempRoot root;
    for (const bool remote : {false, true}) {
        HostOptions o;
        o.address = remote ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
        o.port = 0;
        WebHost h(o);
        h.start();
        const std::string port = std::to_string(h.port());
        const struct {
            std::string hostHeader, origin;
            int status;
        } cases[] = {
            {"203.0.113.7:" + port, "", remote ? 200 : 403},
            {"203.0.113.7:" + port, "http://203.0.113.7:" + port, remote ? 200 : 403},
            {"[2001:db8::7]:" + port, "", remote ? 200 : 403},
            {"203.0.113.7:1", "", 403},
            {"203.0.113.7:" + port, "http://203.0.113.8:" + port, 403},
            {"attacker.example:" + port, "", 403},
            {"1.2.3.4.attacker.example:" + port, "", 403},
        };
        for (const auto &c : cases) {
            httplib::Client cli("127.0.0.1", h.port());
            kv::test::patient(cli);
            httplib::Headers hd{{"Host", c.hostHeader}};
            if (!c.origin.empty()) hd.emplace("Origin", c.origin);
            auto res = cli.Post("/rpc/Budget/GetDateToday", hd, httplib::Params{});
            ASSERT_TRUE(res) << c.hostHeader;
            EXPECT_EQ(res->status, c.status) << (remote ? "remote " : "loopback ") << c.hostHeader << " " << c.origin;
        }
        h.stop();
    }
}

TEST_F(GuardsTest, FormsUpToTheDocumentedLimit) {
    httplib::Client cli("127.0.0.1", host->port());
    kv::test::patient(cli);
    cli.set_keep_alive(true);
    // A form of 100 budget fields and more: far over the library's 8 kB.
    httplib::Params form{{"DataFromPath", "demo"}, {"Language", "English"}};
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "word" + std::to_string(i) + ' ';
    form.emplace("LangString", text);
    auto taken = cli.Post("/rpc/Budget/Translate", form);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200);
    EXPECT_EQ(taken->body, text);

    // Over the limit: a message, and the connection stays usable.
    httplib::Params huge{{"LangString", std::string(size_t(HostOptions().formMaxBytes) + 1, 'x')}};
    auto refused = cli.Post("/rpc/Budget/Translate", huge);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_NE(refused->body.find("WebFormMaxBytes"), std::string::npos) << refused->body;
    auto after = cli.Post("/rpc/Budget/GetTest", httplib::Params{});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);

    // Multipart forms go by the upload limit.
    httplib::MultipartFormDataItems parts{{"LangString", std::string(2 << 20, 'y'), "", ""}};
    auto upload = cli.Post("/rpc/Budget/Translate", parts);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 200);
    EXPECT_EQ(upload->body.size(), size_t(2 << 20));
}

TEST(HostConnections, IdleAndSlowClientsHoldNothing) {
    kv::test::TempRoot root;
    HostOptions o;
    o.port = 0;
    o.threads = 2;
    o.logonThreads = 1;
    o.keepAliveSeconds = 1;
    o.requestSeconds = 2;
    WebHost h(o);
    h.start();

    // More idle connections than call slots, and slow clients that send a
    // header line every few hundred milliseconds and never finish.
    std::vector<int> idle, slow;
    for (int i = 0; i < 8; ++i) idle.push_back(connectRaw(h.port()));
    std::atomic<bool> done{false};
    std::vector<std::thread> senders;
    std::atomic<int> closedSlow{0};
    for (int i = 0; i < 8; ++i) {
        const int fd = connectRaw(h.port());
        slow.push_back(fd);
        senders.emplace_back([&, fd] {
            const std::string start = "POST /rpc/Budget/GetTest HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            for (int n = 0; n < 60 && !done; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const std::string line = "X-Slow-" + std::to_string(n) + ": 1\r\n";
                if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) break;
            }
            if (closedByPeer(fd, 3000)) ++closedSlow;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A new client is answered meanwhile.
    httplib::Client cli("127.0.0.1", h.port());
    cli.set_read_timeout(5, 0);
    auto res = cli.Post("/rpc/Budget/GetTest", httplib::Params{});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // Idle connections and requests that never arrive whole are closed.
    for (int fd : idle) EXPECT_TRUE(closedByPeer(fd, 10000));
    for (auto &t : senders) t.join();
    done = true;
    EXPECT_EQ(closedSlow.load(), 8);
    for (int fd : idle) ::close(fd);
    for (int fd : slow) ::close(fd);
    h.stop();
}

// Owners take slots up to their share; a call beyond it waits, while other
// owners still get the slots that are free.
TEST(CallSlots, NoOwnerHoldsMoreThanItsShare) {
    CallSlots pool(4, 2);
    pool.acquire(QStringLiteral("a"));
    pool.acquire(QStringLiteral("a"));
    std::atomic<bool> third{false};
    std::thread t([&] {
        pool.acquire(QStringLiteral("a"));
        third = true;
    });
    for (int i = 0; i < 10000 && pool.waiting() == 0 && !third; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(third.load()) << "a third slot for one owner of four slots";
    EXPECT_EQ(pool.waiting(), 1);
    pool.acquire(QStringLiteral("b")); // other owners are not held up
    pool.acquire(QStringLiteral("c"));
    EXPECT_EQ(pool.heldBy(QStringLiteral("a")), 2);
    pool.release(QStringLiteral("b"));
    EXPECT_FALSE(third.load()) << "a free slot went beyond the owner's share";
    pool.release(QStringLiteral("a"));
    t.join();
    EXPECT_TRUE(third.load());
    EXPECT_EQ(pool.heldBy(QStringLiteral("a")), 2);
    pool.release(QStringLiteral("a"));
    pool.release(QStringLiteral("a"));
    pool.release(QStringLiteral("c"));
    EXPECT_EQ(pool.heldBy(QStringLiteral("a")), 0);

    // One slot in all: the one owner may take it.
    CallSlots one(1, 0);
    one.acquire(QStringLiteral("a"));
    one.release(QStringLiteral("a"));
}

namespace {
// A bank's OFX server on 127.0.0.1 that takes connections and never answers.
class SilentBank {
public:
    SilentBank() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(listener, nullptr, nullptr);
                if (c < 0) return;
                std::lock_guard l(m);
                taken.push_back(c);
            }
        });
    }
    ~SilentBank() { stop(); }
    // Ends every connection: the posts fail at once.
    void stop() {
        if (listener < 0) return;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        listener = -1;
        thread.join();
        std::lock_guard l(m);
        for (int c : taken) ::close(c);
        taken.clear();
    }
    int connections() {
        std::lock_guard l(m);
        return int(taken.size());
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/ofx").arg(port); }

    int listener = -1, port = 0;
    std::thread thread;
    std::mutex m;
    std::vector<int> taken;
};
} // namespace

// A call that waits on another server holds no method slot meanwhile: one
// session's downloads from a server that never answers, more of them than
// there are slots, leave the host answering its own and other sessions' calls.
TEST_F(GuardsTest, DownloadsWaitingOnTheNetworkHoldNoSlot) {
    qputenv("KESTROVA_OFXALLOWLOOPBACKHTTP", "1");
    qputenv("KESTROVA_OFXREADTIMEOUTMS", "600000");
    qputenv("KESTROVA_FILESERVERALLOWLOOPBACKHTTP", "1");
    HostOptions o;
    o.port = 0;
    o.threads = 2; // one per session
    WebHost h(o);
    h.start();
    auto post = [&](const std::string &method, const httplib::Params &form, const std::string &cookie) {
        httplib::Client cli("127.0.0.1", h.port());
        patient(cli);
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return toReply(cli.Post(("/rpc/Budget/" + method).c_str(), headers, form));
    };
    const std::string demo = post("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "Sesame"}}, {}).cookie;
    const std::string other = post("IsValidPassword", {{"DataFromPath", "other"}, {"Username", "admin"}, {"MyPassword", "pw"}}, {}).cookie;
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(other.empty());
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("demo/DATA.FDB"));

    const int downloads = 5;
    const struct {
        const char *name;
        std::string method;
        std::function<httplib::Params(int)> form;
        const char *failure; // what a download says once the server has gone
    } cases[] = {
        {"statements (GetOFX)", "GetOFX",
         [](int i) { return httplib::Params{{"DataFromPath", "demo"}, {"accountid", "SLOW" + std::to_string(i)}}; },
         "could not be reached"},
        {"data file (DownloadDB)", "DownloadDB",
         [](int i) { return httplib::Params{{"DataFromPath", "demo"}, {"syncdatabase", "db" + std::to_string(i)}}; },
         "Error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SilentBank server;
        ASSERT_GT(server.port, 0);
        qputenv("KESTROVA_FILESERVERADDRESS", (server.url().chopped(3)).toUtf8()); // "http://127.0.0.1:<port>/"
        for (int i = 0; i < downloads; ++i)
            db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, BANKID, OFXUSERID, OFXUSERPASS, OFXORG, "
                        "OFXFID, OFXURL, ENDBALANCE, DELETED) VALUES (?, ?, 'Checking', '1', '011000000', 'jo', ?, 'Bank', "
                        "'1', ?, 0, 0)",
                        {QStringLiteral("SLOW%1").arg(i), QStringLiteral("Slow %1").arg(i),
                         RC4EncodeText(QStringLiteral("pw")), server.url()});
        std::vector<std::thread> calls;
        std::vector<Reply> replies(downloads);
        for (int i = 0; i < downloads; ++i)
            calls.emplace_back([&, i] { replies[i] = post(c.method, c.form(i), demo); });
        for (int i = 0; i < 60000 && server.connections() < downloads; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(server.connections(), downloads) << "downloads waiting on the server at once, of " << downloads;

        // Both sessions are answered while every download still waits.
        const Reply mine = post("IsAwake", {{"DataFromPath", "demo"}}, demo);
        const Reply theirs = post("IsAwake", {{"DataFromPath", "other"}}, other);
        EXPECT_EQ(mine.status, 200);
        EXPECT_EQ(theirs.status, 200);
        EXPECT_EQ(server.connections(), downloads);

        server.stop();
        for (auto &t : calls) t.join();
        for (const Reply &r : replies) {
            EXPECT_EQ(r.status, 200);
            EXPECT_NE(r.body.find(c.failure), std::string::npos) << r.body;
        }
        db->execute("DELETE FROM ACCOUNTS WHERE ACCOUNTID STARTING WITH 'SLOW'");
    }
    h.stop();
    for (const char *v : {"KESTROVA_OFXALLOWLOOPBACKHTTP", "KESTROVA_OFXREADTIMEOUTMS", "KESTROVA_FILESERVERALLOWLOOPBACKHTTP",
                          "KESTROVA_FILESERVERADDRESS"})
        qunsetenv(v);
}

TEST(LogonThrottle, SlowsRepeatedFailuresPerUserAndAddress) {
    qint64 now = 0;
    LogonThrottle t([&] { return now; });
    const QString user = LogonThrottle::userKey(QStringLiteral("file:demo"), QStringLiteral("Admin"));
    const QString address = LogonThrottle::addressKey(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(user, LogonThrottle::userKey(QStringLiteral("FILE:demo"), QStringLiteral(" admin ")));
    for (int i = 0; i < LogonThrottle::FreeUserFailures - 1; ++i) t.failed(user, address);
    EXPECT_EQ(t.waitSeconds(user, address), 0);
    // From the free failures on, each further attempt waits twice as long.
    const struct {
        qint64 advanceMs;
        int failuresBefore; // failures to add first
        int wait;
    } steps[] = {{0, 1, 1}, {999, 0, 1}, {1, 0, 0}, {0, 1, 2}, {0, 1, 4}, {4000, 0, 0}, {0, 5, 60}, {0, 1, 60}};
    for (const auto &s : steps) {
        now += s.advanceMs;
        for (int i = 0; i < s.failuresBefore; ++i) t.failed(user, address);
        EXPECT_EQ(t.waitSeconds(user, address), s.wait) << "at " << now << " ms";
    }
    // Another user from the same address is not held up, until the address
    // has failed too often.
    const QString other = LogonThrottle::userKey(QStringLiteral("file:demo"), QStringLiteral("bob"));
    EXPECT_EQ(t.waitSeconds(other, address), 0);
    for (int i = 0; i < LogonThrottle::FreeAddressFailures; ++i) t.failed(other, address);
    EXPECT_GT(t.waitSeconds(LogonThrottle::userKey(QStringLiteral("file:demo"), QStringLiteral("carol")), address), 0);
    // A success forgets the user's failures, not the address's.
    t.succeeded(user);
    EXPECT_EQ(t.waitSeconds(user, LogonThrottle::addressKey(QStringLiteral("10.0.0.1"))), 0);
    EXPECT_GT(t.waitSeconds(user, address), 0);
    // Everything is forgotten a while after the last failure.
    now += LogonThrottle::ForgetAfterMs + 1;
    EXPECT_EQ(t.waitSeconds(other, address), 0);
}

TEST_F(GuardsTest, RepeatedFailedLogonsAreRefusedUnchecked) {
    const std::string admin = logon("other", "admin", "pw");
    ASSERT_EQ(call("PadSetUser",
                   {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", "guessed"}, {"usertype", "User"},
                    {"Password", "right"}, {"password2", "right"}},
                   admin)
                  .status,
              200);
    const quint64 checksBefore = LogonHashStats().Checks;
    for (int i = 0; i < LogonThrottle::FreeUserFailures; ++i)
        EXPECT_EQ(call("IsValidPassword", {{"DataFromPath", "other"}, {"Username", "guessed"}, {"MyPassword", "wrong"}}).body,
                  "false");
    const Reply refused =
        call("IsValidPassword", {{"DataFromPath", "other"}, {"Username", "GUESSED"}, {"MyPassword", "right"}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("try again"), std::string::npos);
    bool retryAfter = false;
    for (const auto &[k, v] : refused.headers) retryAfter = retryAfter || (k == "Retry-After" && std::stoi(v) >= 1);
    EXPECT_TRUE(retryAfter);
    EXPECT_TRUE(refused.cookie.empty());
    // The refused attempt cost no password check.
    EXPECT_EQ(LogonHashStats().Checks - checksBefore, quint64(LogonThrottle::FreeUserFailures));
    // Another user is not held up.
    logon("other", "admin", "pw");
}

TEST_F(GuardsTest, FailuresBeforeASessionTellNothing) {
    // A data file that is not there is the request's fault, said in words.
    const Reply r = call("IsValidPassword", {{"DataFromPath", "nosuchfile"}, {"Username", "admin"}, {"MyPassword", "x"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "There is no data file \"nosuchfile\"");

    // Inside a session the caller gets the failure's message.
    const std::string cookie = logon("demo", "admin", "sesame");
    const Reply inside = call("SetLocaleID", {{"DataFromPath", "demo"}, {"LocaleID", "x"}}, cookie);
    EXPECT_EQ(inside.status, 400); // a typo of the request's, in its plain words
    EXPECT_NE(inside.body.find("LocaleID: 'x' is not a whole number"), std::string::npos) << inside.body;
}

// At most `most` actions of a key in any window; a refused action counts for
// no key, and an action of several keys waits for the busiest.
TEST(ActionLimit, CountsPerKeyWithinTheWindow) {
    qint64 now = 0;
    ActionLimit limit(2, 10000, [&] { return now; });
    const QString a = QStringLiteral("addr"), e = QStringLiteral("mail"), f = QStringLiteral("other mail");
    EXPECT_TRUE(limit.take({a, e}));
    now = 4000;
    EXPECT_TRUE(limit.take({a, e}));
    EXPECT_FALSE(limit.take({a, f})); // a is spent; f is not counted
    EXPECT_EQ(limit.waitSeconds({a, f}), 6);
    now = 9000;
    EXPECT_FALSE(limit.take({e, QString()}));
    EXPECT_TRUE(limit.take({f}));
    now = 10000; // the first actions of a and e left the window
    EXPECT_EQ(limit.waitSeconds({a, e}), 0);
    EXPECT_TRUE(limit.take({a, f}));
    EXPECT_FALSE(limit.take({a}));
    now = 14000;
    EXPECT_TRUE(limit.take({a}));
    EXPECT_FALSE(limit.take({f}));
    EXPECT_EQ(limit.waitSeconds({f}), 5);
}

// A full table neither blinds the throttle to the keys it counts nor locks
// anyone out: keys whose failures slow nothing yet and are not recent make
// room, a key that limits or was just counted is never dropped, so a guess
// alternated with failures under other names is still slowed; a key that
// finds no room is not held back; a flood of names takes bounded memory.
TEST(LogonThrottle, AFullTableNeitherBlindsNorLocksOut) {
    qint64 now = 0;
    LogonThrottle t([&] { return now; }, 10);
    auto user = [](const std::string &n) { return LogonThrottle::userKey(QStringLiteral("file:demo"), QString::fromStdString(n)); };
    auto address = [](int i) { return LogonThrottle::addressKey(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256)); };
    // Nine users that limit and one that does not, a while ago.
    for (int u = 0; u < 9; ++u)
        for (int i = 0; i < LogonThrottle::FreeUserFailures; ++i) t.failed(user("limited-" + std::to_string(u)), address(u));
    t.failed(user("idle"), address(100));
    now += LogonThrottle::KeptAtLeastMs;

    int slowedAfter = -1;
    for (int i = 0; i < 3 * LogonThrottle::FreeUserFailures; ++i) {
        if (t.waitSeconds(user("guessed"), address(200 + i)) > 0) {
            slowedAfter = i;
            break;
        }
        t.failed(user("guessed"), address(200 + i));
        t.failed(user("made-up-" + std::to_string(i)), address(300 + i));
        ASSERT_LE(t.size(), 20);
    }
    EXPECT_EQ(slowedAfter, LogonThrottle::FreeUserFailures);

    // A newcomer finds no room: not counted, and not held back.
    t.failed(user("newcomer"), address(999));
    EXPECT_EQ(t.waitSeconds(user("newcomer"), address(999)), 0);
    for (int i = 1; i <= 500; ++i) {
        t.failed(user("flood-" + std::to_string(i)), address(1000 + i));
        ASSERT_LE(t.size(), 20) << i;
    }
    EXPECT_GT(t.waitSeconds(user("guessed"), address(5000)), 0);
    // The users that limit kept their counts: one more failure slows them.
    t.failed(user("limited-8"), address(5000));
    EXPECT_GT(t.waitSeconds(user("limited-8"), address(5001)), 0);
    // Once they expire, room comes again.
    now += LogonThrottle::ForgetAfterMs + 1;
    for (int i = 0; i < LogonThrottle::FreeUserFailures; ++i) t.failed(user("newcomer"), address(999));
    EXPECT_GT(t.waitSeconds(user("newcomer"), address(6000)), 0);
    EXPECT_LE(t.size(), 20);
}

// A full limit drops no live key: a new key is refused until one leaves its
// window or is given back.
TEST(ActionLimit, AFullLimitKeepsEveryLiveKey) {
    qint64 now = 0;
    ActionLimit limit(1, 10000, [&] { return now; }, 3);
    for (const char *k : {"k1", "k2", "k3"}) ASSERT_TRUE(limit.take({QLatin1String(k)})) << k;
    const struct {
        qint64 at;
        const char *key;
        bool taken;
        const char *giveBack;
    } steps[] = {
        {1000, "k4", false, nullptr}, {1000, "k1", false, nullptr}, {2000, "k4", false, "k3"},
        {2000, "k4", true, nullptr},  {2000, "k3", false, nullptr}, {10000, "k5", true, nullptr},
        {10000, "k2", true, nullptr},
    };
    for (const auto &s : steps) {
        now = s.at;
        EXPECT_EQ(limit.take({QLatin1String(s.key)}), s.taken) << s.key << " at " << s.at;
        EXPECT_LE(limit.size(), 3);
        if (s.giveBack) limit.giveBack({QLatin1String(s.giveBack)});
    }
    EXPECT_GT(limit.waitSeconds({QStringLiteral("k9")}), 0); // full of live keys
}

// What no client undoes through the web host: its share of the connections,
// the logon throttle (by failures that check no password, or long names), the host's own
// reading of Range headers, and a plain 400 for a value longer than any field.
#include "ByteRanges.h"
#include "HostFixture.h"
#include "HttpServe.h"
#include "LogonThrottle.h"
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kv::webhost;
using kv::test::RawAnswer;
using kv::test::Reply;
using ServerFor = kv::webhost::Server;

namespace {

class ServerLimits : public kv::test::HostFixture {};

std::string formValue(const std::string &name, const std::string &value) { return name + '=' + value; }

std::string getRequest(const std::string &path, const std::string &extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace

// One client opening more keep-alive connections than the host serves at
// once gets its share, the rest answered 503; another client is answered
// meanwhile. A connection takes no new request once its time is over.
TEST(HostConnectionShare, OneClientNeverHoldsEveryConnection) {
    kv::test::TempRoot root;
    HostOptions o;
    o.port = 0;
    o.maxConnections = 8;
    o.connectionsPerClient = 3;
    o.keepAliveSeconds = 600; // idle connections would hold their threads for the whole test
    o.requestSeconds = 600;
    WebHost h(o);
    h.start();

    std::vector<int> held;
    int answered = 0, busy = 0;
    for (int i = 0; i < o.maxConnections + 1; ++i) {
        const int fd = kv::test::connectFrom("127.0.0.2", h.port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        const RawAnswer a = kv::test::exchangeRaw(fd, getRequest("/"), 60000);
        answered += a.status == 200;
        busy += a.status == 503;
    }
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(busy, o.maxConnections + 1 - 3);

    // Another client is answered while those connections stay open and idle.
    httplib::Client cli("127.0.0.1", h.port());
    cli.set_connection_timeout(20, 0);
    cli.set_read_timeout(20, 0);
    const auto res = cli.Post("/rpc/Budget/GetTest", httplib::Params{});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    for (int fd : held) ::close(fd);
    h.stop();
}

// Several addresses holding every connection their share allows, kept alive
// and idle or halfway through a request's head, leave the host free: more
// connections than it has threads hold none, and a client from another
// address is answered meanwhile.
TEST(HostConnectionShare, AddressesHoldingTheirSharesStarveNoOne) {
    kv::test::TempRoot root;
    HostOptions o;
    o.port = 0;
    o.keepAliveSeconds = 600; // nothing is closed for its time during the test
    o.requestSeconds = 600;
    WebHost h(o);
    h.start();
    std::vector<int> held;
    const std::string halfHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int a = 2; a <= 6; ++a) { // 5 x 64 connections: more than the host's 256 threads
        const std::string from = "127.0.0." + std::to_string(a);
        for (int i = 0; i < o.connectionsPerClient; ++i) {
            const int fd = kv::test::connectFrom(from.c_str(), h.port());
            ASSERT_GE(fd, 0);
            held.push_back(fd);
            if (i % 2 == 0) ASSERT_EQ(kv::test::exchangeRaw(fd, getRequest("/"), 60000).status, 200) << from << " " << i;
            else ASSERT_EQ(::send(fd, halfHead.data(), halfHead.size(), MSG_NOSIGNAL), ssize_t(halfHead.size()));
        }
    }
    EXPECT_EQ(kv::test::requestFrom("127.0.0.9", h.port(), "GET", "/").status, 200);
    EXPECT_EQ(kv::test::requestFrom("127.0.0.2", h.port(), "GET", "/").status, 503); // its share is taken
    // The idle ones are still served.
    EXPECT_EQ(kv::test::exchangeRaw(held[0], getRequest("/"), 60000).status, 200);
    for (int fd : held) ::close(fd);
    h.stop();
}

// A head the host refuses gets one answer and ends the connection: nothing
// of it, nor what follows it, is read as another request. A head over the
// limit is refused whole before anything of it runs.
TEST_F(ServerLimits, ARefusedHeadGetsOneAnswerAndEndsTheConnection) {
    const std::string hidden = getRequest("/hello.txt");
    std::string bigHead = "POST /rpc/Budget/IsValidPassword HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=x\r\n";
    for (int i = 0; bigHead.size() <= ServerFor::MaxHeadBytes; ++i)
        bigHead += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    bigHead += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n";
    const struct {
        const char *what;
        std::string head;
        int status;
    } cases[] = {
        {"a header line over 8 KB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"a request line over 8 KB", "GET /" + std::string(9000, 'p') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
        {"a head over 64 KiB", bigHead, 431},
        {"a request line the library refuses", "NOT-A-REQUEST\r\nHost: 127.0.0.1\r\n\r\n", 400},
    };
    const quint64 checks = LogonHashStats().Checks;
    for (const auto &c : cases) {
        const int fd = kv::test::connectFrom("127.0.0.1", host->port());
        ASSERT_GE(fd, 0);
        bool closed = false;
        const std::string got = kv::test::sendAndReadToEnd(fd, c.head + hidden, closed, 60000);
        ::close(fd);
        EXPECT_EQ(kv::test::answersIn(got), 1) << c.what << ":\n" << got.substr(0, 400);
        EXPECT_EQ(std::atoi(got.c_str() + 9), c.status) << c.what;
        EXPECT_TRUE(closed) << c.what;
    }
    EXPECT_EQ(LogonHashStats().Checks, checks); // the logon in the head over the limit never ran
}

// A request whose body the host refuses, or reads only up to its limit, gets
// one answer and ends the connection: the request sent behind it is never
// answered. A request that announces no length has no body: the one behind
// it is answered in turn.
TEST_F(ServerLimits, ABodyRefusedOrCutEndsTheConnection) {
    const std::string behind = getRequest("/hello.txt", "Connection: close\r\n");
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string overForm(size_t(1 << 20) + 1, 'a'); // the host's forms are 1 MiB at most
    const struct {
        const char *what;
        std::string request;
        int status, answers;
    } cases[] = {
        {"a site file asked for with a body", getRequest("/hello.txt", "Content-Length: 5\r\n") + "hello", 413, 1},
        {"a chunked body to an unknown address",
         "POST /no/such HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413, 1},
        {"a form past its limit",
         "POST /rpc/Budget/IsAwake HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form +
             "Content-Length: " + std::to_string(overForm.size()) + "\r\n\r\n" + overForm,
         413, 1},
        {"a body longer than the host takes, announced",
         "POST /rpc/Budget/IsAwake HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form + "Content-Length: 1099511627776\r\n\r\n", 413, 1},
        {"an upload refused before its body is read",
         "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
         "Content-Length: 5\r\n\r\nhello",
         403, 1},
        {"a call that announces no length", "POST /rpc/Budget/GetTest HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, 2},
    };
    for (const auto &c : cases) {
        const int fd = kv::test::connectFrom("127.0.0.1", host->port());
        ASSERT_GE(fd, 0);
        bool closed = false;
        const std::string got = kv::test::sendAndReadToEnd(fd, c.request + behind, closed, 60000);
        ::close(fd);
        EXPECT_EQ(kv::test::answersIn(got), c.answers) << c.what << ":\n" << got.substr(0, 600);
        EXPECT_EQ(std::atoi(got.c_str() + 9), c.status) << c.what;
    }
}

TEST(HostConnectionShare, AConnectionTakesNoRequestAfterItsTime) {
    kv::test::TempRoot root;
    HostOptions o;
    o.port = 0;
    o.connectionSeconds = 1;
    o.keepAliveSeconds = 600;
    WebHost h(o);
    h.start();
    const int fd = kv::test::connectFrom("127.0.0.1", h.port());
    EXPECT_EQ(kv::test::exchangeRaw(fd, getRequest("/"), 60000).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The host has closed it: the request finds no one.
    EXPECT_EQ(kv::test::exchangeRaw(fd, getRequest("/"), 60000).status, 0);
    ::close(fd);
    h.stop();
}

// A Range header the library could not parse is the host's to judge: ignored
// on a method call; on a site file answered as the planner says.
TEST_F(ServerLimits, OddRangeHeadersAreTheHostsToJudge) {
    QByteArray file;
    for (int i = 0; i < 100; ++i) file += char('a' + i % 26);
    QFile f(site + QStringLiteral("/odd.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    for (const std::string range : {"items=0-1", "bytes=3-2", "Bytes=0-1", "bytes=0-999999999999999999999999999999",
                                    "bytes= 0-1", "bytes=0-1", "bytes=500-", "bytes=x"}) {
        SCOPED_TRACE(range);
        const RangePlan plan = PlanRanges(QByteArray::fromStdString(range), file.size());
        const int expected = plan.kind == RangePlan::Whole ? 200 : plan.kind == RangePlan::Partial ? 206 : 416;
        const RawAnswer site = kv::test::requestFrom("127.0.0.1", host->port(), "GET", "/odd.txt", {}, "Range: " + range + "\r\n");
        EXPECT_EQ(site.status, expected);
        if (expected == 200) EXPECT_EQ(site.body, file.toStdString());
        if (expected == 206) EXPECT_EQ(site.body, file.mid(plan.ranges[0].first, plan.ranges[0].last - plan.ranges[0].first + 1).toStdString());
        const RawAnswer method =
            kv::test::requestFrom("127.0.0.1", host->port(), "POST", "/rpc/Budget/GetTest", {}, "Range: " + range + "\r\n");
        EXPECT_EQ(method.status, 200) << method.body;
    }
    // Several requests on one connection, each with its own Range.
    const int fd = kv::test::connectFrom("127.0.0.1", host->port());
    EXPECT_EQ(kv::test::exchangeRaw(fd, getRequest("/odd.txt", "Range: items=0-1\r\n")).status, 200);
    const RawAnswer second = kv::test::exchangeRaw(fd, getRequest("/odd.txt", "Range: bytes=2-4\r\n"));
    EXPECT_EQ(second.status, 206);
    EXPECT_EQ(second.body, "cde");
    EXPECT_EQ(kv::test::exchangeRaw(fd, getRequest("/odd.txt")).body, file.toStdString());
    ::close(fd);
}

// A value longer than any field is a bad request in plain words, at any length.
TEST_F(ServerLimits, ValuesLongerThanAnyFieldAreBadRequests) {
    const std::string admin = logon("other", "admin", "pw");
    auto db = kv::test::connectTo(GetAddrBooksPath() + QStringLiteral("other/DATA.FDB"));
    const int users = db->scalar("SELECT COUNT(*) FROM USERS").toInt();
    for (const size_t n : {size_t(33000), size_t(400000)}) {
        SCOPED_TRACE(n);
        const std::string value(n, 'v');
        const Reply logon = call("IsValidPassword", {{"DataFromPath", "other"}, {"Username", value}, {"MyPassword", "pw"}});
        EXPECT_EQ(logon.status, 400);
        EXPECT_NE(logon.body.find("The user name is longer than any user's"), std::string::npos) << logon.body.substr(0, 200);
        const Reply user = call("PadSetUser",
                                {{"DataFromPath", "other"}, {"UserID", "new"}, {"Username", value}, {"usertype", "User"},
                                 {"Password", "right"}, {"password2", "right"}},
                                admin);
        EXPECT_EQ(user.status, 400);
        EXPECT_EQ(user.body.find("truncation"), std::string::npos) << user.body.substr(0, 200);
        EXPECT_EQ(user.body.find("Text too long"), std::string::npos) << user.body.substr(0, 200);
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM USERS").toInt(), users);
}

// Only a wrong password of a real user of a real data file counts toward the
// logon throttle. What a request got wrong before any password was checked is
// a 400 in words (a data file that is not there, malformed, empty or too
// long; a name longer than any user's); a name no user has is answered as a
// wrong password: neither counts, however often, and the real user with the
// right password is let in after them.
TEST_F(ServerLimits, OnlyAWrongPasswordOfARealUserCounts) {
    const qint64 before = host->logonThrottleBytes();
    const std::string longFile(500, 'd');
    const struct {
        const char *method;
        httplib::Params form;
        int status;
        std::string body; // found in the answer
    } cases[] = {
        {"IsValidPassword", {{"DataFromPath", "nosuch"}, {"Username", "admin"}, {"MyPassword", "x"}}, 400,
         "There is no data file \"nosuch\""},
        {"IsValidPassword", {{"DataFromPath", "../demo"}, {"Username", "admin"}, {"MyPassword", "x"}}, 400,
         "There is no data file \"../demo\""},
        {"IsValidPassword", {{"DataFromPath", "demo:x"}, {"Username", "admin"}, {"MyPassword", "x"}}, 400,
         "There is no data file"},
        {"IsValidPassword", {{"DataFromPath", ""}, {"Username", "admin"}, {"MyPassword", "x"}}, 400,
         "No data file was named"},
        {"IsValidPassword", {{"DataFromPath", longFile}, {"Username", "admin"}, {"MyPassword", "x"}}, 400,
         "There is no data file \"" + std::string(40, 'd') + "...\""},
        {"IsValidPassword", {{"DataFromPath", "demo"}, {"Username", std::string(41, 'n')}, {"MyPassword", "x"}}, 400,
         "longer than any user's"},
        {"IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "nobody"}, {"MyPassword", "x"}}, 200, "false"},
        {"IsServerAdministrator", {{"Username", "made-up"}, {"Password", "x"}}, 200, "False"},
        {"IsValidProfAdmin", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"Password", "x"}}, 200, "False"},
    };
    for (int round = 0; round < LogonThrottle::FreeUserFailures + 2; ++round)
        for (const auto &c : cases) {
            const Reply r = call(c.method, c.form);
            ASSERT_EQ(r.status, c.status) << c.method << " " << r.body;
            EXPECT_NE(r.body.find(c.body), std::string::npos) << r.body;
            EXPECT_LT(r.body.size(), 200u);
        }
    EXPECT_EQ(host->logonThrottleBytes(), before);
    logon("demo", "admin", "sesame");
    // A wrong password of the real user counts, whatever spelling of its name.
    for (const char *name : {"admin", " ADMIN", "Admin ", "admin", "aDmin"})
        EXPECT_EQ(call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", name}, {"MyPassword", "wrong"}}).body,
                  "false");
    EXPECT_GT(host->logonThrottleBytes(), before);
    EXPECT_EQ(call("IsValidPassword", {{"DataFromPath", "demo"}, {"Username", "admin"}, {"MyPassword", "sesame"}}).status,
              429);
}

// Failed logons under names no user has, short or very long, take none of
// the host's memory.
TEST(HostLogonThrottle, LongNamesTakeNoMoreMemoryThanShortOnes) {
    kv::test::TempRoot root;
    HostOptions o;
    o.port = 0;
    WebHost h(o);
    h.start();
    auto fail = [&](const std::string &method, const std::string &name) {
        const std::string body = formValue("Username", name) + "&Password=wrong&MyPassword=wrong&DataFromPath=nosuch";
        return kv::test::requestFrom("127.0.0.1", h.port(), "POST", "/rpc/Budget/" + method, body).status;
    };
    const qint64 start = h.logonThrottleBytes();
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(fail("IsServerAdministrator", "short-" + std::to_string(i)), 200);
        const std::string name = std::to_string(i) + std::string(300000, 'n');
        ASSERT_EQ(fail("IsServerAdministrator", name), 200);
        ASSERT_EQ(fail("IsValidPassword", name), 400); // no data file: refused, not counted
    }
    EXPECT_EQ(h.logonThrottleBytes(), start);
    h.stop();
}

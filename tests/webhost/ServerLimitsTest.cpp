// What no client undoes through the web host: its share of the connections,
// the logon throttle (by a flood of names or by long ones), the host's own
// reading of Range headers, and a plain 400 for a value longer than any field.
#include "ByteRanges.h"
#include "HostFixture.h"
#include "LogonThrottle.h"
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kv::webhost;
using kv::test::RawAnswer;
using kv::test::Reply;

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

// A throttle full of keys that limit still counts a newcomer: the key of a
// failure being counted is never the one dropped to make room.
TEST(HostLogonThrottle, AFullThrottleStillLimitsANewNameFromANewAddress) {
    kv::test::TempRoot root;
    HostOptions o;
    o.port = 0;
    o.logonThrottleKeys = 3;
    WebHost h(o);
    h.start();
    auto logon = [&](const char *from, const std::string &name) {
        return kv::test::requestFrom(from, h.port(), "POST", "/rpc/Budget/IsServerAdministrator",
                                     formValue("Username", name) + "&Password=wrong")
            .status;
    };
    // Two names that limit, from one address.
    for (const char *name : {"a", "b"})
        for (int i = 0; i < LogonThrottle::FreeUserFailures; ++i) ASSERT_EQ(logon("127.0.0.2", name), 200) << name;
    // A new name from a new address is limited within a few tries.
    bool limited = false;
    for (int i = 0; i < LogonThrottle::FreeUserFailures + 2 && !limited; ++i) limited = logon("127.0.0.3", "admin") == 429;
    EXPECT_TRUE(limited);
    h.stop();
}

// Failed logons with very long names take no more of the host's memory than
// short ones.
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
    for (int i = 0; i < 6; ++i) ASSERT_EQ(fail("IsServerAdministrator", "short-" + std::to_string(i)), 200);
    const qint64 shortGrowth = h.logonThrottleBytes() - start;
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::to_string(i) + std::string(300000, 'n');
        ASSERT_EQ(fail("IsServerAdministrator", name), 200);
        ASSERT_EQ(fail("IsValidPassword", name), 400); // no user's name: refused, not counted
    }
    const qint64 longGrowth = h.logonThrottleBytes() - start - shortGrowth;
    EXPECT_GT(shortGrowth, 0);
    EXPECT_LE(longGrowth, 4 * shortGrowth);
    h.stop();
}

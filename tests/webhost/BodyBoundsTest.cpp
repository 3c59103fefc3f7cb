// Every request body, on every route, is read up to one bound and no further:
// the host's process never holds what a client sends past it.
#include "BodyFlood.h"
#include "Certificate.h"
#include "HostFixture.h"
#include <thread>

using kv::test::RawAnswer;

namespace {

// Bodies larger than the host takes, three at a time, to every kind of route:
// a site file (also with GET), an export, an unknown address, a method, and
// IsAwake with a body past a form's limit but within the host's bound;
// chunked and with their length, over HTTP and HTTPS. Each connection is
// answered 413, another client is served meanwhile, and the peak memory of
// the host's process stays far below what was sent.
TEST(BodyBounds, EveryRouteReadsABodyUpToOneBound) {
    kv::test::TempRoot root;
    QString error;
    ASSERT_TRUE(kv::remote::makeSelfSignedCertificate({"localhost", "127.0.0.1"}, &error, root.file(QStringLiteral("tls/web.crt")),
                                                      root.file(QStringLiteral("tls/web.key"))))
        << error.toStdString();
    const QString site = root.file(QStringLiteral("Site"));
    QDir().mkpath(site);
    QFile hello(site + QStringLiteral("/hello.txt"));
    ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
    hello.write("hi");
    hello.close();
    const int httpsPort = kv::test::closedPort();
    kv::test::WebProgram web(site, {{QStringLiteral("KESTROVA_WEBHTTPSPORT"), QString::number(httpsPort)}});
    ASSERT_EQ(web.get("/hello.txt").status, 200);
    const kv::test::ProcessMemory before = kv::test::memoryOf(web.pid());
    ASSERT_GT(before.peakKiB, 0);

    constexpr qint64 Sent = 128 << 20; // per connection: three hold 384 MiB, past the bound in any build
    const struct {
        const char *method, *path;
        qint64 bytes;
    } cases[] = {
        {"POST", "/hello.txt", Sent},
        {"GET", "/hello.txt", Sent},
        {"POST", "/files/report.csv", Sent},
        {"POST", "/no/such/address", Sent},
        {"POST", "/rpc/Budget/SaveOrder", Sent},
        {"POST", "/rpc/Budget/IsAwake", Sent},
        {"POST", "/rpc/Budget/IsAwake", 8 << 20},
    };
    for (const bool tls : {false, true}) {
        for (const auto &c : cases) {
            for (const bool chunked : {true, false}) {
                SCOPED_TRACE(std::string(tls ? "https " : "http ") + c.method + ' ' + c.path + ' ' +
                             std::to_string(c.bytes) + (chunked ? " chunked" : " with its length"));
                std::vector<RawAnswer> answers;
                std::thread flood([&] {
                    answers = kv::test::sendAtOnce(tls ? httpsPort : web.port, tls, {c.method, c.path, c.bytes, chunked}, 3);
                });
                EXPECT_EQ(kv::test::requestFrom("127.0.0.9", web.port, "GET", "/hello.txt").body, "hi");
                flood.join();
                for (const RawAnswer &a : answers) EXPECT_EQ(a.status, 413) << a.body;
            }
        }
    }
    const kv::test::ProcessMemory after = kv::test::memoryOf(web.pid());
    EXPECT_LT(after.peakKiB - before.peakKiB, kv::test::BodyFloodGrowthKiB)
        << "peak " << before.peakKiB << " KiB before, " << after.peakKiB << " KiB after";
}

} // namespace

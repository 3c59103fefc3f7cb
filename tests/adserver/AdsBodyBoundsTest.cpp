// Velmquay reads every request body up to one bound and no further: its
// process never holds what a client sends past it.
#include "AdsFixture.h"
#include "BodyFlood.h"
#include <QProcess>
#include <csignal>
#include <thread>

namespace {

class AdsBodyBounds : public kv::test::AdsFixture {};

// Bodies larger than the server takes, three at a time, to every kind of
// route: a picture (also with GET), an unknown address, a method, and a page
// that reads a form; chunked and with their length. Each connection is
// answered 413, another client is served meanwhile, and the peak memory of
// the server's process stays far below what was sent.
TEST_F(AdsBodyBounds, EveryRouteReadsABodyUpToOneBound) {
    const int port = kv::test::closedPort();
    QProcess server;
    server.start(QStringLiteral(KV_ADS_PROGRAM), {QStringLiteral("--port"), QString::number(port)});
    QByteArray out;
    while (!out.contains("Press Ctrl+C") && server.waitForReadyRead(kv::test::ChildWaitMs)) out += server.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Velmquay")) << out.constData() << server.readAllStandardError().constData();
    struct Stop {
        QProcess &p;
        ~Stop() {
            ::kill(pid_t(p.processId()), SIGTERM);
            if (!p.waitForFinished(kv::test::ChildWaitMs)) p.kill();
        }
    } stop{server};
    const std::string page = "/kvweb/ads/default.asp";
    ASSERT_EQ(kv::test::requestFrom("127.0.0.1", port, "GET", page).status, 200);
    const kv::test::ProcessMemory before = kv::test::memoryOf(server.processId());
    ASSERT_GT(before.peakKiB, 0);

    constexpr qint64 Sent = 128 << 20; // per connection: three hold 384 MiB, past the bound in any build
    const struct {
        const char *method, *path;
    } cases[] = {
        {"POST", "/kvweb/ads/ads/A1/shop.png"},
        {"GET", "/kvweb/ads/ads/A1/shop.png"},
        {"POST", "/no/such/address"},
        {"POST", "/rpc/Ads/GetMobileAd"},
        {"POST", "/kvweb/ads/default.asp"},
    };
    for (const auto &c : cases) {
        for (const bool chunked : {true, false}) {
            SCOPED_TRACE(std::string(c.method) + ' ' + c.path + (chunked ? " chunked" : " with its length"));
            std::vector<kv::test::RawAnswer> answers;
            std::thread flood([&] { answers = kv::test::sendAtOnce(port, false, {c.method, c.path, Sent, chunked}, 3); });
            EXPECT_EQ(kv::test::requestFrom("127.0.0.9", port, "GET", page).status, 200);
            flood.join();
            for (const kv::test::RawAnswer &a : answers) EXPECT_EQ(a.status, 413) << a.body;
        }
    }
    const kv::test::ProcessMemory after = kv::test::memoryOf(server.processId());
    EXPECT_LT(after.peakKiB - before.peakKiB, kv::test::BodyFloodGrowthKiB)
        << "peak " << before.peakKiB << " KiB before, " << after.peakKiB << " KiB after";
}

} // namespace

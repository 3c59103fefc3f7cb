// The service program: its first report a second after the start, the web
// host started once, and its status lines.
#include "TestSupport.h"
#include "ComputerId.h"
#include "RemoteFixture.h"
#include "ServiceControl.h"
#include "WebHostControl.h"

#include "SharedIni.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using kv::platform::FeedbackSkinPath;
using kv::platform::TSharedIni;

namespace {

QString status(const QString &key) { return TSharedIni(FeedbackSkinPath()).ReadString("Kes-Trova IP Service", key, {}); }

bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

TEST(IpService, ReportsASecondAfterItsStartStartsTheHostOnceAndWritesStoppedOnSigterm) {
    kv::test::TempRoot root;
    kv::test::LocalServer server([](const httplib::Request &, httplib::Response &res) {
        res.set_content("Existed - Update IP = 127.0.0.1", "text/plain");
    });
    kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", server.url());
    kv::test::EnvScope program("KESTROVA_WEBHOSTPROGRAM", KV_WEB_PROGRAM);
    kv::test::EnvScope port("KESTROVA_WEBPORT", QString::number(kv::test::closedPort()));
    TSharedIni(FeedbackSkinPath()).WriteString("Connection", "CurrentEMail", "me@x.org");
    kv::test::WebHostGuard guard;

    const auto run = [](QProcess &p) {
        p.setProgram(KV_IPSERVICE_PROGRAM);
        p.start();
        return p.waitForStarted();
    };
    QProcess service;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(run(service));
    // The service starts the web host first (waiting up to ten seconds for it,
    // longer on a loaded machine under the sanitizers), then arms its first report.
    ASSERT_TRUE(waitUntil([] { return !status("IISExpressStartupError").isEmpty(); }, kv::test::ChildWaitMs));
    EXPECT_TRUE(server.seen().empty());
    ASSERT_TRUE(waitUntil([&] { return server.seen().size() == 1; }, 60000));
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_EQ(server.seen()[0], "/UpdateIP.asp?e=me%40x.org&p=8080&m=" + kv::remote::computerIdentifier());
    ASSERT_TRUE(waitUntil([] { return !TSharedIni(FeedbackSkinPath()).ReadString("Connection", "LastMessage", {}).isEmpty(); }, 60000));
    EXPECT_TRUE(TSharedIni(FeedbackSkinPath())
                    .ReadString("Connection", "LastMessage", {})
                    .endsWith(" - Existed - Update IP = 127.0.0.1"));
    EXPECT_TRUE(status("Status").startsWith("Started: "));
    EXPECT_EQ(status("IISExpressStartupError"), "0");
    EXPECT_EQ(status("Prog"), QFileInfo(KV_WEB_PROGRAM).canonicalFilePath());
    const qint64 host = kv::remote::runningWebHostPid();
    EXPECT_NE(host, 0);

    // A second service on the same data root ends at once and starts nothing.
    QProcess second;
    ASSERT_TRUE(run(second));
    ASSERT_TRUE(second.waitForFinished(kv::test::ChildWaitMs));
    EXPECT_EQ(second.exitCode(), 3);

    service.terminate();
    ASSERT_TRUE(service.waitForFinished(kv::test::ChildWaitMs));
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(status("Status").startsWith("Stopped: "));
    EXPECT_EQ(server.seen().size(), 1);
    // The web host keeps running after the service stopped; a new start finds it.
    EXPECT_EQ(kv::remote::runningWebHostPid(), host);
    QProcess again;
    ASSERT_TRUE(run(again));
    ASSERT_TRUE(waitUntil([&] { return server.seen().size() == 2; }, 60000));
    EXPECT_EQ(kv::remote::runningWebHostPid(), host);
    again.terminate();
    again.waitForFinished(5000);
    EXPECT_TRUE(kv::remote::stopWebHost());
}

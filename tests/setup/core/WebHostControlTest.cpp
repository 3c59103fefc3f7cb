// Starting and stopping the web host by its PID lock: once, and only ours.
#include "TestSupport.h"
#include "WebHostControl.h"
#include "RemoteFixture.h"

#include "PidLock.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kv::remote;

namespace {

// A data root whose web host is the built kestrova-web on a free port.
struct HostRoot {
    kv::test::TempRoot root;
    kv::test::EnvScope program{"KESTROVA_WEBHOSTPROGRAM", QStringLiteral(KV_WEB_PROGRAM)};
    kv::test::EnvScope port{"KESTROVA_WEBPORT", QString::number(kv::test::closedPort())};
    kv::test::WebHostGuard guard;
};

int countHosts(const QString &root) {
    QProcess p;
    p.start("pgrep", {"-f", "-c", QStringLiteral("kestrova-web --pid-file %1/run/kestrova-web.pid").arg(root)});
    p.waitForFinished();
    return p.readAllStandardOutput().trimmed().toInt();
}

} // namespace

TEST(WebHostControl, StartsAtOnceFromSeveralCallersGiveOneHost) {
    HostRoot h;
    constexpr int Callers = 4;
    std::vector<WebHostStart> starts(Callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < Callers; ++i) threads.emplace_back([&starts, i] { starts[i] = startWebHost(); });
    for (auto &t : threads) t.join();
    const qint64 pid = runningWebHostPid();
    ASSERT_NE(pid, 0);
    for (const WebHostStart &s : starts) {
        EXPECT_TRUE(s.ok) << s.error.toStdString();
        EXPECT_EQ(s.pid, pid);
    }
    EXPECT_TRUE(processIsProgram(pid, KV_WEB_PROGRAM));
    EXPECT_EQ(countHosts(h.root.path()), 1);
    const WebHostStart again = startWebHost();
    EXPECT_TRUE(again.ok && again.alreadyRunning);
    EXPECT_EQ(again.pid, pid);

    QString error;
    EXPECT_TRUE(stopWebHost(&error)) << error.toStdString();
    EXPECT_EQ(runningWebHostPid(), 0);
    EXPECT_EQ(countHosts(h.root.path()), 0);
}

TEST(WebHostControl, StopSparesAnotherHostAndAnyOtherProgramHoldingTheLock) {
    HostRoot h;
    // A kestrova-web run by hand, without the lock, on a port of its own.
    QProcess other;
    other.setProgram(KV_WEB_PROGRAM);
    other.setArguments({"--port", QString::number(kv::test::closedPort())});
    other.start();
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(startWebHost().ok);
    EXPECT_TRUE(stopWebHost());
    EXPECT_EQ(other.state(), QProcess::Running);

    // A lock held by a process that is not the web host (this test program): refused, and it lives on.
    kv::platform::PidLock lock;
    ASSERT_TRUE(lock.acquire(webHostPidFile()));
    ASSERT_TRUE(lock.publish());
    QString error;
    EXPECT_FALSE(stopWebHost(&error));
    EXPECT_TRUE(error.contains("is not")) << error.toStdString();
    EXPECT_EQ(runningWebHostPid(), qint64(::getpid()));
    lock.release();

    other.terminate();
    other.waitForFinished();
}

TEST(WebHostControl, AHostThatCannotStartReportsWhy) {
    HostRoot h;
    kv::test::EnvScope badPort("KESTROVA_WEBPORT", "70000");
    const WebHostStart s = startWebHost(kv::test::ChildWaitMs);
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.error.contains("65535")) << s.error.toStdString();
    EXPECT_EQ(runningWebHostPid(), 0);
}

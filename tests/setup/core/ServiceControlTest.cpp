// Service control through a fake systemctl on PATH, and the supervised
// process with the real service program.
#include "ServiceControl.h"
#include "RemoteFixture.h"

#include "PidLock.h"
#include "SharedIni.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace kv::remote;

namespace {

// A systemctl that logs its arguments and answers `show` with the state in
// <root>/fake-state ("not-found" for LoadState when the file says so); onStart
// is what `start` runs, STATE standing for that file.
struct FakeSystemctl {
    kv::test::TempRoot root;
    QString bin = root.path() + "/bin";
    QString log = root.path() + "/systemctl.log";
    QString stateFile = root.path() + "/fake-state";
    kv::test::EnvScope path{"PATH", root.path() + "/bin:" + qEnvironmentVariable("PATH")};
    kv::test::EnvScope config{"XDG_CONFIG_HOME", root.path() + "/config"};

    explicit FakeSystemctl(const QString &initial, const QString &onStart = QString()) {
        QDir().mkpath(bin);
        setState(initial);
        QFile f(bin + "/systemctl");
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("#!/bin/sh\n"
                               "echo \"$*\" >> '%1'\n"
                               "case \"$2\" in\n"
                               "  show)\n"
                               "    s=$(cat '%2')\n"
                               "    if [ \"$s\" = not-found ]; then echo LoadState=not-found; echo ActiveState=inactive;\n"
                               "    else echo LoadState=loaded; echo ActiveState=$s; fi ;;\n"
                               "  start) %3 ;;\n"
                               "esac\n"
                               "exit 0\n")
                    .arg(log, stateFile, onStart.isEmpty() ? QStringLiteral(":") : QString(onStart).replace("STATE", stateFile))
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void setState(const QString &s) {
        QFile f(stateFile);
        f.open(QIODevice::WriteOnly);
        f.write(s.toUtf8());
    }
    QStringList calls() const { return kv::test::fileText(log).split('\n', Qt::SkipEmptyParts); }
};

// Supervisors (kestrova-ipservice --supervised) running on the data root.
int supervisors(const QString &root) {
    int n = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (!pid.toInt()) continue;
        const QByteArray cmd = kv::test::fileText("/proc/" + pid + "/cmdline").toUtf8();
        QFile env("/proc/" + pid + "/environ");
        if (!cmd.contains("kestrova-ipservice") || !cmd.contains("--supervised") || !env.open(QIODevice::ReadOnly)) continue;
        if (env.readAll().split('\0').contains("KESTROVA_HOME=" + root.toUtf8())) ++n;
    }
    return n;
}

} // namespace

TEST(ServiceControl, InstallWritesTheUserUnitAndEnablesIt) {
    FakeSystemctl fake("not-found");
    kv::test::EnvScope secret("KESTROVA_DBPASSWORD", "s3cret-Pw");
    auto control = makeServiceControl();
    EXPECT_EQ(control->kind(), "systemd");
    EXPECT_EQ(control->state(), ServiceState::NotInstalled);
    EXPECT_EQ(serviceStateText(control->state()), "");
    QString error;
    ASSERT_TRUE(control->install(&error)) << error.toStdString();
    const QString unit = kv::test::fileText(fake.root.path() + "/config/systemd/user/KestrovaIP.service");
    EXPECT_TRUE(unit.contains("ExecStart=\"" + serviceProgram() + "\"\n")) << unit.toStdString();
    EXPECT_TRUE(unit.contains("Environment=\"KESTROVA_HOME=" + fake.root.path() + "\"\n"));
    EXPECT_TRUE(unit.contains("WantedBy=default.target"));
    const QStringList calls = fake.calls();
    EXPECT_TRUE(calls.contains("--user daemon-reload"));
    EXPECT_TRUE(calls.contains("--user enable KestrovaIP.service"));
    // No argument list and no unit holds a password.
    EXPECT_FALSE(kv::test::fileText(fake.log).contains("s3cret-Pw"));
    EXPECT_FALSE(unit.contains("s3cret-Pw"));
}

TEST(ServiceControl, StartAndStopWaitForTheStateWithinTheLimit) {
    FakeSystemctl fake("inactive", QStringLiteral("echo active > 'STATE'"));
    auto control = makeSystemdControl();
    EXPECT_EQ(serviceStateText(control->state()), "The service is not running");
    EXPECT_TRUE(startServiceAndWait(*control, 5000));
    EXPECT_TRUE(fake.calls().contains("--user start --no-block KestrovaIP.service"));
    EXPECT_EQ(serviceStateText(control->state()), "The service is running.");
    // Already running: reported as not started, as the window shows it.
    EXPECT_FALSE(startServiceAndWait(*control, 5000));
}

TEST(ServiceControl, AServiceThatNeverRunsFailsWithinTheLimitWithoutSpinning) {
    FakeSystemctl fake("inactive", QStringLiteral("echo activating > 'STATE'"));
    auto control = makeSystemdControl();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(startServiceAndWait(*control, 1500));
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_LT(t.elapsed(), 10000); // ended by the limit, however loaded the machine
    EXPECT_EQ(control->state(), ServiceState::StartPending);
    // Looks are at least 100 ms apart: at most 1500 / 100 + the first two.
    EXPECT_LE(fake.calls().filter("show").size(), 18);
}

TEST(ServiceControl, WithoutSystemdTheServiceRunsSupervisedRestartsAfterACrashAndStopsOnSigterm) {
    kv::test::TempRoot root;
    kv::test::EnvScope path("PATH", root.path() + "/empty-bin");
    kv::test::EnvScope program("KESTROVA_WEXLANSERVICEPROGRAM", KV_IPSERVICE_PROGRAM);
    kv::test::EnvScope host("KESTROVA_WEBHOSTPROGRAM", "/bin/false");
    kv::test::EnvScope dir("KESTROVA_DIRECTORYSERVERADDRESS", QStringLiteral("http://127.0.0.1:%1").arg(kv::test::closedPort()));
    auto control = makeServiceControl();
    EXPECT_EQ(control->kind(), "process");
    EXPECT_EQ(control->state(), ServiceState::Stopped);
    ASSERT_TRUE(startServiceAndWait(*control, 10000));
    EXPECT_EQ(control->state(), ServiceState::Running);
    const kv::platform::TSharedIni ini(kv::platform::FeedbackSkinPath());
    EXPECT_TRUE(ini.ReadString("Kes-Trova IP Service", "Status", {}).startsWith("Started: "));
    EXPECT_EQ(supervisors(root.path()), 1);

    // A crash: the supervisor starts the service again.
    const qint64 first = kv::platform::pidHoldingLock(servicePidFile());
    ASSERT_GT(first, 0);
    ::kill(pid_t(first), SIGKILL);
    QElapsedTimer t;
    t.start();
    qint64 second = 0;
    while (t.elapsed() < 10000 && ((second = kv::platform::pidHoldingLock(servicePidFile())) == 0 || second == first))
        QThread::msleep(100);
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);

    ASSERT_TRUE(stopServiceAndWait(*control, 10000));
    EXPECT_TRUE(ini.ReadString("Kes-Trova IP Service", "Status", {}).startsWith("Stopped: "));
    EXPECT_FALSE(stopServiceAndWait(*control, 1000));
    t.restart();
    while (t.elapsed() < 5000 && supervisors(root.path()) > 0) QThread::msleep(100);
    EXPECT_EQ(supervisors(root.path()), 0);
}

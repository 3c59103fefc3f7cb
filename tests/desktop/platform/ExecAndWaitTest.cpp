// Starting a program and waiting for it: the exit code, a program that cannot
// start, window events going on meanwhile, and no busy polling.
#include "desktop/platform/DeskFuncs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace kv::desktop;

TEST(ExecAndWait, ReturnsTheExitCode) {
    struct Case {
        QString params;
        int code;
    };
    for (const Case &c : {Case{"-c \"exit 0\"", 0}, Case{"-c \"exit 3\"", 3}, Case{"-c \"exit 255\"", 255}}) {
        int code = -2;
        EXPECT_TRUE(ExecAndWait("/bin/sh", c.params, &code)) << c.params.toStdString();
        EXPECT_EQ(code, c.code) << c.params.toStdString();
    }
    EXPECT_TRUE(ExecAndWait("/bin/sh", "-c true"));
}

TEST(ExecAndWait, QuotedParametersAndWindowsProgramNames) {
    QTemporaryDir dir;
    QFile script(dir.path() + "/Ormbridge");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n[ \"$1\" = 'C:\\Old Books\\' ] && [ \"$2\" = '/new books/' ] && exit 5\nexit 1\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    int code = -2;
    EXPECT_TRUE(ExecAndWait(dir.path() + "/Ormbridge.exe", "\"C:\\Old Books\\\"  \"/new books/\"", &code));
    EXPECT_EQ(code, 5);
}

TEST(ExecAndWait, FalseWhenTheProgramCannotStart) {
    int code = -2;
    EXPECT_FALSE(ExecAndWait("/nonexistent/program", "", &code));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(ExecAndWait("/etc/hostname", "", &code)); // not a program
}

TEST(ExecAndWait, EventsGoOnWithoutBusyPolling) {
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    int wakes = 0;
    auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);

    int code = -2;
    EXPECT_TRUE(ExecAndWait("/bin/sh", "-c \"sleep 1; exit 7\"", &code));
    timer.stop();
    QObject::disconnect(counter);
    EXPECT_EQ(code, 7);
    EXPECT_GE(ticks, 2); // the timer ran during the wait
    // A waiting loop wakes for the timer and the process; a polling one
    // wakes for every pass, many thousand times a second.
    EXPECT_LT(wakes, 200) << "the wait woke up " << wakes << " times";
}

// Quitting the application ends the wait; the program goes on by itself
// (for five seconds: a sanitized child on a loaded machine takes a while to end).
// Run in a child copy of this test program, since a quit application runs no
// further event loops.
TEST(ExecAndWait, ReturnsWhenTheApplicationQuits) {
    const QString mark = QDir::tempPath() + "/kv-exec-quit-" + QString::number(QCoreApplication::applicationPid());
    if (qEnvironmentVariableIsSet("KV_EXEC_QUIT_CHILD")) {
        QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
        const bool ok = ExecAndWait("/bin/sh", "-c \"sleep 5; touch '" + qEnvironmentVariable("KV_EXEC_QUIT_CHILD") + "'\"");
        printf("wait returned %s\n", ok ? "true" : "false");
        fflush(stdout);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KV_EXEC_QUIT_CHILD", mark);
    QFile::remove(mark);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExecAndWait.ReturnsWhenTheApplicationQuits"});
    ASSERT_TRUE(child.waitForFinished(30000)) << "the wait did not end when the application quit";
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains("wait returned true")) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(mark)); // the test program ended before its program
    QDeadlineTimer later(60000);
    while (!QFileInfo::exists(mark) && !later.hasExpired()) QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(mark)) << "the program was ended with the application";
    QFile::remove(mark);
}

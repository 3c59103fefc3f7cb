// The desktop program as a process.
#include "data/Funcs.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Waits until path exists, or the process ended, or 60 s passed.
bool waitForFile(const QString &path, QProcess &p) {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(path)) return true;
        if (p.state() == QProcess::NotRunning) return false;
        p.waitForFinished(100);
    }
    return false;
}

} // namespace

// The database engine catches SIGTERM and SIGINT; the program still ends on
// them, through its window's destruction (which writes Sites.csv).
TEST(Program, EndsOnTermSignalsWhileTheFileDialogIsOpen) {
    for (const int sig : {SIGTERM, SIGINT}) {
        kv::test::TempRoot root;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(KV_KESTROVA, {});
        ASSERT_TRUE(p.waitForStarted());
        // FeedbackSkin.ini is made just before the file dialog opens.
        ASSERT_TRUE(waitForFile(GetAppPath("FeedbackSkin.ini"), p));
        QThread::msleep(300);
        ASSERT_EQ(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), sig);
        const bool ended = p.waitForFinished(30000);
        if (!ended) p.kill();
        ASSERT_TRUE(ended) << "signal " << sig;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(GetAppPath("Sites.csv")));
    }
}

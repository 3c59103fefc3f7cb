// The desktop program as a process, and what it shows before its first window.
#include "desktop/program/StartProgress.h"

#include "data/Funcs.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace {

// Waits until path exists or the process ended, however long the program
// takes to start (a sanitized build on a loaded machine takes long); the
// test's own time limit ends a program that hangs.
bool waitForFile(const QString &path, QProcess &p) {
    for (;;) {
        if (QFileInfo::exists(path)) return true;
        if (p.state() == QProcess::NotRunning) return false;
        p.waitForFinished(100);
    }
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
        ASSERT_TRUE(p.waitForFinished(-1)) << "signal " << sig;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(GetAppPath("Sites.csv")));
    }
}

TEST(StartProgress, ShowsWhileSlowWorkRunsAndHandsOnItsFailure) {
    using kv::desktop::RunWithProgress;
    QStringList shown; // the texts of the busy dialogs seen while the work ran
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible() && shown.isEmpty())
                shown << d->labelText();
    });
    probe.start();
    RunWithProgress(QStringLiteral("Quick"), [] {}, 500);
    EXPECT_TRUE(shown.isEmpty());
    RunWithProgress(kv::desktop::DataRootProgressText(), [] { QThread::msleep(800); }, 100);
    EXPECT_EQ(shown, QStringList{kv::desktop::DataRootProgressText()});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog *>(w)) EXPECT_FALSE(w->isVisible());
    EXPECT_THROW(RunWithProgress(QStringLiteral("Failing"), [] { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
}

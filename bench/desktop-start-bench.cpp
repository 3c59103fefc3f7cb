// By-hand benchmark of the desktop program's start on the demo data file
// (offscreen): the data modules and the main window are created, the file
// choice and the logon run (answered by code: the demo file, its
// administrator), and the window is shown at its first usable page; then it is
// closed and freed. The floor, timed in turns with it: an empty QMainWindow
// created, shown and freed. Also the program's own start as a process, from
// its launch to its file dialog (FeedbackSkin.ini is written just before the
// dialog opens; the process is then ended with SIGTERM), with the floor of a
// process that does nothing (/bin/true) launched and waited for.
// Usage: desktop-start-bench [runs]   (BENCH_HOME / KESTROVA_HOME: the data root)
#include "desktop/shell/Main.h"

#include "DataRoot.h"
#include "data/Funcs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "timing.h"

namespace {

using bench::elapsedMs;
using bench::median;

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsEmpty("BENCH_HOME") && qEnvironmentVariableIsEmpty("KESTROVA_HOME"))
        qputenv("KESTROVA_HOME", qgetenv("BENCH_HOME"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    kv::tools::prepareDataRoot();

    kv::desktop::TStartSteps steps;
    steps.ChooseDataFile = [](kv::desktop::TMainForm &) { return std::optional<QString>(QStringLiteral("demo")); };
    steps.LogOn = [](kv::desktop::TMainForm &, const kv::desktop::TLogonRequest &) {
        return std::optional<kv::desktop::TLogonResult>(kv::desktop::TLogonResult{{}, QStringLiteral("admin")});
    };
    bool usable = true;
    auto start = [&] {
        kv::desktop::TDM dm;
        kv::desktop::TDMMain dmMain;
        kv::desktop::TDMUser dmUser;
        kv::desktop::TMainForm form(dm, dmMain, dmUser, steps);
        form.Terminate = [] {};
        usable = usable && form.FormCreate();
        form.show();
        QApplication::processEvents();
        usable = usable && form.ActivePage() && form.ActivePage()->objectName() == QLatin1String("TabHome");
    };
    auto floor = [] {
        QMainWindow w;
        w.resize(1200, 800);
        w.show();
        QApplication::processEvents();
    };

    floor();
    start();
    std::vector<double> tf, tw;
    for (int i = 0; i < runs; ++i) {
        tf.push_back(elapsedMs(floor));
        tw.push_back(elapsedMs(start));
    }
    if (!usable) {
        std::fprintf(stderr, "desktop-start-bench: the main window did not reach its Home page\n");
        return 1;
    }
    const double f = median(tf), w = median(tw);
    std::printf("desktop start to the first usable main window (demo, offscreen), %d runs\n", runs);
    std::printf("  floor (empty QMainWindow shown): %8.2f ms\n", f);
    std::printf("  start:                           %8.2f ms   ratio %.1f\n", w, w / f);

    // The program as a process, beside this one (build/desktop/kestrova).
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../desktop/kestrova");
    if (!QFileInfo::exists(program)) return 0;
    const QString skin = GetAppPath(QStringLiteral("FeedbackSkin.ini"));
    std::vector<double> tp, tt;
    for (int i = 0; i < std::min(runs, 7); ++i) {
        tt.push_back(elapsedMs([] { QProcess::execute(QStringLiteral("/bin/true"), {}); }));
        QFile::remove(skin);
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(program, {QStringLiteral("IgnoreMultiple")});
        while (!QFileInfo::exists(skin) && p.state() != QProcess::NotRunning && t.elapsed() < 30000)
            QThread::usleep(500);
        tp.push_back(t.nsecsElapsed() / 1e6);
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000)) p.kill();
    }
    const double pf = median(tt), pw = median(tp);
    std::printf("the program's launch to its file dialog, %zu runs\n", tp.size());
    std::printf("  floor (/bin/true launched):      %8.2f ms\n", pf);
    std::printf("  launch:                          %8.2f ms   ratio %.1f\n", pw, pw / pf);
    std::printf("  launch + start:                  %8.2f ms\n", pw + w);
    return 0;
}

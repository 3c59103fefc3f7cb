// The desktop program kestrova: one instance per data root, then the data
// modules and the main window, whose creation runs the file choice and logon.
#include "desktop/platform/Dialogs.h"
#include "desktop/shell/Main.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/platform/SingleInstance.h"
#include "desktop/program/StartProgress.h"
#include "desktop/program/StartSteps.h"
#include "desktop/platform/TermSignals.h"
#include "desktop/platform/Version.h"

#include "DataRoot.h"

#include <QApplication>
#include <memory>

namespace {

using namespace kv::desktop;

// The program's run after the single-instance decision; its exit code.
int RunProgram(TSingleInstance &single) {
    try {
        // The first start on an empty data root builds its databases: the
        // user sees that the program is busy.
        RunWithProgress(DataRootProgressText(), [] { kv::tools::prepareDataRoot(); });
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return 1;
    }
    // After the database engine is loaded: it catches these signals itself.
    bool ended = false;
    EndOnTermSignals([&ended] {
        ended = true;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        QCoreApplication::exit(0); // also ends a modal dialog's loop
    });

    // In this order: the main, the global and the user data module.
    kv::desktop::TDM dm;
    kv::desktop::TDMMain dmMain;
    TDMUser dmUser;
    TMainForm form(dm, dmMain, dmUser, DesktopStartSteps());
    QObject::connect(&single, &TSingleInstance::CommandLineReceived, &form, [&form] {
        form.showNormal();
        form.raise();
        form.activateWindow();
    });
    if (!form.FormCreate() || ended) return 0;
    form.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    using namespace kv::desktop;
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramName());
    PrepareApplication(app);
    const QStringList args = QApplication::arguments().mid(1);

    auto single = std::make_unique<TSingleInstance>();
    const bool goOn =
        GoOnWithThisStart(*single, args, [](const QString &question) { return AskYesNo(question); });
    if (!goOn) return 0;
    const int code = RunProgram(*single);
    // A restart (a new language) starts once this instance's lock is free.
    single.reset();
    if (RestartRequested()) StartAgain(QApplication::applicationFilePath(), args);
    return code;
}

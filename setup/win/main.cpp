// Wexlan, the remote-access set-up window: one instance per user's data root;
// a later start brings the running window forward and ends.
#include "FirstInstance.h"
#include "desktop/platform/TermSignals.h"
#include "setup/win/MainForm.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wexlan"));
    QApplication::setApplicationDisplayName(kv::setup::WexlanTitle());
    // The window hides to the tray; the program ends only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments().mid(1);

    kv::platform::TSingleInstance single(QString(), nullptr, QStringLiteral("wexlan"));
    if (!single.IsFirst()) {
        single.HandOver(args);
        return 0;
    }
    kv::setup::TMainForm form(args.value(0));
    QObject::connect(&single, &kv::platform::TSingleInstance::CommandLineReceived, &form, &kv::setup::TMainForm::Activate);
    kv::desktop::EndOnTermSignals([] { QCoreApplication::quit(); });
    form.Start();
    return QApplication::exec();
}

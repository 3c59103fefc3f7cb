#pragma once
// StartKVNow: opens the local web interface in the default browser when the
// local site answers as Kes-Trova's (LocalSite.h: 5 redirects at most, 5 s in
// all), through the platform opener (desktop/platform/Shell.h), once; otherwise
// it shows the dialog "Starting Kes-Trova", whose button starts the set-up
// step: Wexlan with "autostart" (no elevation). A set-up step that cannot be
// started is shown in the dialog; once it started the program ends 5 s later.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kv::remote {

// The Wexlan program: the setting WexlanProgram, else "wexlan" beside this
// program (or in ../setup/win/ of a build tree).
QString wexlanProgram();

class StartKVDialog : public QDialog {
public:
    explicit StartKVDialog(const QString &why = QString(), QWidget *parent = nullptr);
    QPushButton *startButton() const { return button_; }
    QLabel *problemLabel() const { return problem_; }
    // The button: starts Wexlan "autostart"; true when it started.
    bool startSetup();

private:
    QPushButton *button_;
    QLabel *problem_;
};

enum class LaunchOutcome { BrowserOpened, SetupOffered };

// The look and its consequence. With SetupOffered, *dialog (when given)
// receives the shown dialog (owned by the caller), else it is run modally.
LaunchOutcome runStartKV(const QString &startUrl = QString(), StartKVDialog **dialog = nullptr,
                         int timeoutMs = 5000);

} // namespace kv::remote

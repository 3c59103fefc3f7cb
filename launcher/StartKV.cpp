/*
 * Chooses between opening the browser and offering set-up. runStartKV looks at the local site and
 * opens its address through the platform opener when the site is ours; otherwise it builds
 * StartKVDialog with the reason. The dialog's button calls startSetup, which starts the Wexlan
 * program detached with "autostart". Once that start succeeds, the button is disabled and the
 * dialog accepts itself 5 s later. A failed start is written into the problem label, and the
 * button stays usable for another try.
 */
#include "StartKV.h"

#include "LocalSite.h"
#include "Settings.h"
#include "desktop/platform/Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::remote {

namespace {
constexpr int EndAfterSetupMs = 5000;
const char *const ButtonText = "Click to start IISExpress and Kes-Trova";
} // namespace

QString wexlanProgram() {
    const QString set = kv::platform::setting(QStringLiteral("WexlanProgram")).trimmed();
    if (!set.isEmpty()) return set;
    const QString dir = QCoreApplication::applicationDirPath();
    // A non-blank setting wins without any check. A candidate counts only when it is executable,
    // and it is returned canonical. With no candidate, the path beside this program is returned,
    // so the failure message names that path.
    for (const QString &candidate : {dir + QStringLiteral("/wexlan"), dir + QStringLiteral("/../setup/win/wexlan")})
        if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
    return dir + QStringLiteral("/wexlan");
}

StartKVDialog::StartKVDialog(const QString &why, QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Starting Kes-Trova"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Starting Kes-Trova"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    button_ = new QPushButton(QString::fromLatin1(ButtonText), this);
    layout->addWidget(button_);
    layout->addWidget(new QLabel(QStringLiteral("Why should I do this?"), this));
    layout->addWidget(new QLabel(QStringLiteral("Kes-Trova Desktop can then be accessed by most browsers."), this));
    problem_ = new QLabel(why, this);
    problem_->setWordWrap(true);
    problem_->setObjectName(QStringLiteral("problem"));
    layout->addWidget(problem_);
    connect(button_, &QPushButton::clicked, this, [this] { startSetup(); });
}

bool StartKVDialog::startSetup() {
    button_->setText(QStringLiteral("Starting..please wait"));
    // repaint() draws the waiting text at once, because startDetached runs before the event loop
    // gets a chance to paint.
    button_->repaint();
    const QString program = wexlanProgram();
    const bool started = QProcess::startDetached(program, {QStringLiteral("autostart")});
    button_->setText(QString::fromLatin1(ButtonText));
    if (!started) {
        problem_->setText(QStringLiteral("Kes-Trova's set-up (%1) could not be started.").arg(QFileInfo(program).filePath()));
        return false;
    }
    button_->setEnabled(false);
    QTimer::singleShot(EndAfterSetupMs, this, [this] { accept(); });
    return true;
}

LaunchOutcome runStartKV(const QString &startUrl, StartKVDialog **dialog, int timeoutMs) {
    const SiteLook look = lookAtLocalSite(startUrl, timeoutMs);
    QString why = look.error;
    // A site that is ours but that no browser opens still falls through to the dialog, with that
    // as the reason. In every other case the reason is look.error.
    if (look.ours) {
        if (kv::desktop::ShellOpen(QUrl(look.openUrl))) return LaunchOutcome::BrowserOpened;
        why = QStringLiteral("No browser could open %1").arg(look.openUrl);
    }
    auto *d = new StartKVDialog(why);
    // Given a dialog pointer, the dialog is only shown, not run modally, and this returns at once;
    // the caller then owns it.
    if (dialog) {
        *dialog = d;
        d->show();
    } else {
        d->exec();
        delete d;
    }
    return LaunchOutcome::SetupOffered;
}

} // namespace kv::remote

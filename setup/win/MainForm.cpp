/*
 * Drives the setup window from start to end. The constructor wires four timers and restores the
 * stored e-mail, ports and last check, then Start uses the start argument to decide whether the
 * window shows, hides, or after a pause runs a check or the Connect sequence. Timer1 ticks the
 * countdown once a second and at zero runs btnCheckNowClick, which starts it again from the
 * interval spin box. StartIISExpress writes settings and a certificate only while started_ is
 * false. The service methods create service_ on first use, and btnConnectClick chains the check,
 * the web host and the service before endProgram ends the run.
 */
#include "setup/win/MainForm.h"
#include "desktop/platform/ScreenPlace.h"

#include "AddressReport.h"
#include "Certificate.h"
#include "Clock.h"
#include "DbAdminPassword.h"
#include "HostSettings.h"
#include "Settings.h"
#include "ShellOpen.h"
#include "WebHostControl.h"
#include "desktop/platform/Dialogs.h"
#include "setup/win/Autostart.h"
#include "setup/win/ConnectionUrls.h"
#include "setup/win/LocalAddress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHostAddress>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpSocket>

namespace kv::setup {

using kv::desktop::ShowError;

QString WexlanCaption() { return QStringLiteral("Kes-Trova Web Services"); }
QString WexlanTitle() { return QStringLiteral("Kes-trova Web Services Setup"); }

namespace {

// Shows a label's new text at once, while the window thread is busy.
void repaintNow(QWidget *w) {
    // Excluding user input lets the paint events through while no click can start another handler
    // in the middle of the step.
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The wait cursor for the length of a step.
struct WaitCursor {
    // Qt stacks override cursors, so each WaitCursor removes only the one it pushed, and nested
    // waits (btnConnectClick calling btnCheckNowClick) unwind in order.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// nm_ is built from parts_.nmcli, which works because parts_ is declared, and so moved in, before
// nm_.
TMainForm::TMainForm(const QString &argument, TWexlanParts parts, QWidget *parent)
    : QMainWindow(parent), argument_(argument), parts_(std::move(parts)), nm_(parts_.nmcli) {
    setWindowTitle(WexlanCaption());
    buildWindow();
    buildTray();

    // Timer1 repeats every second for the countdown. The other three fire once and defer
    // start-mode work until the event loop runs.
    Timer1.setInterval(1000);
    Timer2.setInterval(100);
    Timer3.setInterval(1000);
    Timer4.setInterval(1000);
    for (QTimer *t : {&Timer2, &Timer3, &Timer4}) t->setSingleShot(true);
    // At zero the timer is stopped before the check, so no tick arrives while it blocks.
    // btnCheckNowClick then resets countdown_ and starts Timer1 again.
    connect(&Timer1, &QTimer::timeout, this, [this] {
        --countdown_;
        ShowNextCheck();
        if (countdown_ > 0) return;
        labNextCheck->setText(QStringLiteral("Checking...This can take up to 15 seconds"));
        repaintNow(labNextCheck);
        Timer1.stop();
        btnCheckNowClick();
    });
    // Any argument other than "SHOW", such as "-tray", hides the window. shownOnce_ is set either
    // way, so a later Activate does not centre it again.
    connect(&Timer2, &QTimer::timeout, this, [this] {
        if (argument_ == QLatin1String("SHOW")) {
            ShowFromTray();
            if (!shownOnce_) centre(); // whole on the screen, as a start by hand shows it
        } else
            HideToTray();
        shownOnce_ = true;
    });
    // The "start" mode: a check, then the window's details open on the connection addresses tab.
    connect(&Timer3, &QTimer::timeout, this, [this] {
        WaitCursor wait;
        btnCheckNowClick();
        Tabs->setCurrentIndex(TabConnectionUrls);
        btnDetails->setChecked(true);
        btnDetailsClick();
    });
    // Pending events are handled three times over before the Connect sequence, which ends the
    // program.
    connect(&Timer4, &QTimer::timeout, this, [this] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        btnConnectClick();
    });

    // The window's creation: the stored e-mail address and port, the addresses,
    // the service's state.
    Tabs->setCurrentIndex(TabAutoCheck);
    MsgBack->clear();
    lblStatus->clear();
    lblEmail->setText(kv::remote::storedEmail());
    // The ports this data root's web host is set to, as its settings give them.
    const kv::remote::HostSettings host = kv::remote::readHostSettings();
    // A stored port outside 1..65535, such as 0 when unset, falls back to the default. The https
    // port is taken as it is, and the spin box's range clamps it.
    lblPort->setValue(host.port > 0 && host.port <= 65535 ? host.port : kv::remote::DefaultHttpPort);
    lblPorthttps->setValue(host.httpsPort);
    // The interval is read in minutes and counted in seconds: 5 gives 300.
    countdown_ = cxSpinEdit1->value() * 60;
    // The last check's answer, and the countdown where it stands since then.
    if (const auto last = kv::remote::lastWindowCheck()) {
        MsgBack->setPlainText(last->answer);
        const qint64 since = last->at.secsTo(kv::Clock::now());
        // The cycle continues as if checks had gone on while the program was closed. With 300 s
        // and a check 700 s ago, 700 % 300 = 100, so 200 s remain. A clock set back, giving a
        // negative since, leaves the full interval.
        if (since >= 0) countdown_ -= int(since % countdown_);
    }
    ShowNextCheck();
    UpdateConnectionURLs();
    ShowServiceStatus();
    showWebHostState();
    // The Database tab is hidden, so its Button1 is out of reach for the user.
    Tabs->setTabVisible(TabDatabase, false);
}

TMainForm::~TMainForm() = default;

// With no argument this is a start by hand. btnDetailsClick sizes the window to btnDetails, which
// is unchecked at first, so the window shows collapsed.
void TMainForm::Start() {
    if (argument_.isEmpty()) {
        ShowFromTray();
        centre();
        shownOnce_ = true;
        btnDetailsClick();
        UpdateConnectionURLs();
        return;
    }
    // With an argument the window first stays out of sight.
    SetDatabaseAdminPassword();
    if (!shownOnce_) Timer2.start();
    btnDetailsClick();
    UpdateConnectionURLs();
    // Start may run more than once, and started_ keeps Timer3 and Timer4 from being armed twice.
    // Once started_ is true, StartIISExpress skips its full set-up.
    if (!started_) {
        if (argument_ == QLatin1String("start")) Timer3.start();
        if (argument_ == QLatin1String("autostart")) Timer4.start();
        started_ = argument_ == QLatin1String("start") || argument_ == QLatin1String("autostart");
    }
}

void TMainForm::showEvent(QShowEvent *e) {
    QMainWindow::showEvent(e);
    // Only shows made by the program itself, such as showNormal, set the password. A spontaneous
    // show from the window system does not.
    if (!e->spontaneous()) SetDatabaseAdminPassword();
}

// A first close runs the whole ending instead of only closing the window. Once ending_ is set,
// later close events, such as one that quitting brings, are accepted at once.
void TMainForm::closeEvent(QCloseEvent *e) {
    if (!ending_) {
        endProgram();
        if (!ending_) {
            e->ignore();
            return;
        }
    }
    e->accept();
}

void TMainForm::centre() {
    kv::desktop::CentreOnScreen(this);
}

void TMainForm::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

// Without a tray icon a hidden window could not be brought back, so it is minimised instead.
void TMainForm::HideToTray() {
    if (tray_)
        hide();
    else
        showMinimized();
}

void TMainForm::Activate() {
    ShowFromTray();
    if (!shownOnce_) {
        centre();
        shownOnce_ = true;
    }
}

void TMainForm::endProgram() {
    ending_ = true;
    Timer1.stop();
    if (tray_) tray_->hide();
    // An injected endProgram replaces quitting, so tests can see the end without leaving the event
    // loop.
    if (parts_.endProgram)
        parts_.endProgram();
    else
        QCoreApplication::quit();
}

void TMainForm::log(const QString &line) { cxMemo1->appendPlainText(line); }

// --- The address report -----------------------------------------------------

void TMainForm::btnCheckNowClick() {
    // The countdown stops for the length of the blocking check. Afterwards it restarts from the
    // full interval, whatever time was left before.
    Timer1.stop();
    {
        WaitCursor wait;
        labNextCheck->setText(QStringLiteral("Checking...This can take up to 15 seconds"));
        MsgBack->clear();
        repaintNow(labNextCheck);
        QString answer = QStringLiteral("<html><body>Nothing here yet</body></html>");
        try {
            // Any std::exception becomes the answer text itself, so an error is shown and stored
            // like a reply, and the next check still follows on schedule.
            answer = kv::remote::reportFromWindow(lblEmail->text(), lblPort->value()).text;
        } catch (const std::exception &e) {
            answer = QString::fromUtf8(e.what());
        }
        MsgBack->setPlainText(answer);
        // The stored answer is what the constructor restores and times the countdown from at the
        // next start.
        kv::remote::storeWindowCheck(answer);
    }
    countdown_ = cxSpinEdit1->value() * 60;
    Timer1.start();
    ShowNextCheck();
}

void TMainForm::ShowNextCheck() {
    // 200 s shows as "3m 20s".
    labNextCheck->setText(QString::number(countdown_ / 60) + QStringLiteral("m ") + QString::number(countdown_ % 60) +
                          QStringLiteral("s"));
    // An immediate repaint, because Timer1 and the check both run on the busy window thread.
    labNextCheck->repaint();
}

// At 0 the countdown would be zero and the constructor's modulo would divide by zero. setValue(1)
// emits valueChanged, so this call returns and the re-entered one sets the countdown. Any change
// restarts the full interval.
void TMainForm::IntervalChanged() {
    if (cxSpinEdit1->value() <= 0) {
        cxSpinEdit1->setValue(1); // runs this again with 1
        return;
    }
    countdown_ = cxSpinEdit1->value() * 60;
    ShowNextCheck();
}

// --- The web host -----------------------------------------------------------

void TMainForm::showWebHostState() {
    // This data root's host, asked on the port its settings give: a program
    // that merely listens there is not it.
    const int port = kv::remote::readHostSettings().port;
    lblWebHostState->setText(kv::remote::webHostStateText(kv::remote::webHostState(port), port));
}

// The ports come from the spin boxes, not from the settings. After a "start" or "autostart" start,
// only the host start below runs.
void TMainForm::StartIISExpress(const QString &mode) {
    WaitCursor wait;
    const int p = lblPort->value(), ps = lblPorthttps->value();
    if (!started_) {
        // The full set-up: the host's settings, the certificate, the notes.
        cxMemo1->clear();
        // A refused pair of ports stops the set-up before anything is written.
        const QString refusal = kv::remote::portRefusal(p, ps);
        if (!refusal.isEmpty()) {
            log(refusal);
            ShowError(refusal, this);
            return;
        }
        const TLocalAddress here = localAddress();
        bool changed = false; // the running host must read new settings
        try {
            kv::remote::HostSettings s = kv::remote::readHostSettings();
            changed = s.address != QLatin1String("0.0.0.0") || s.port != p || s.httpsPort != ps;
            s.address = QStringLiteral("0.0.0.0");
            s.port = p;
            s.httpsPort = ps;
            kv::remote::writeHostSettings(s);
            log(QStringLiteral("Web host settings: WebAddress=%1 WebPort=%2 WebHttpsPort=%3 (%4)")
                    .arg(s.address)
                    .arg(p)
                    .arg(ps)
                    .arg(kv::platform::settingsFilePath()));
        } catch (const std::exception &e) {
            log(QString::fromUtf8(e.what()));
            ShowError(QString::fromUtf8(e.what()), this);
            return;
        }
        QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        if (!here.address.isEmpty()) names.prepend(here.address);
        const QStringList present = kv::remote::certificateNames();
        if (here.address.isEmpty() ? present.isEmpty() : !present.contains(QStringLiteral("IP:") + here.address)) {
            QString error;
            changed = true;
            if (kv::remote::makeSelfSignedCertificate(names, &error))
                log(QStringLiteral("HTTPS certificate made for ") + names.join(QStringLiteral(", ")));
            else
                log(QStringLiteral("The HTTPS certificate could not be made: ") + error);
        }
        log(kv::remote::urlReservationNote(p, ps));
        const QString subnet = localSubnet(here);
        FirewallCommands->setPlainText(
            kv::remote::firewallCommands(subnet.isEmpty() ? QStringLiteral("192.168.1.0/24") : subnet, p, ps)
                .join(u'\n'));
        // The host reads its settings when it starts: a host that runs with
        // other settings is started again.
        QString error;
        // Only a running host whose settings or certificate changed is stopped, and the start
        // below brings it up on the new ones. A failed stop is logged, and the start is still
        // tried.
        if (changed && kv::remote::runningWebHostPid() > 0 && !kv::remote::stopWebHost(&error)) log(error);
    }
    const kv::remote::WebHostStart r = kv::remote::startWebHost();
    if (!r.program.isEmpty()) log(u'"' + r.program + QStringLiteral("\" ") + r.arguments.join(u' '));
    if (r.ok)
        log(r.alreadyRunning ? QStringLiteral("The web host already runs (process %1).").arg(r.pid)
                             : QStringLiteral("The web host started (process %1).").arg(r.pid));
    else
        log(QStringLiteral("The web host did not start: ") + r.error);
    // "SW_HIDE", which the Connect sequence passes, never opens the log.
    if (mode == QLatin1String("SW_NORMAL") || mode == QLatin1String("SW_ALL"))
        kv::platform::ShellOpen(kv::remote::webHostLogFile());
    showWebHostState();
}

void TMainForm::btnKillIISExpressClick() {
    QString error;
    if (kv::remote::stopWebHost(&error))
        log(QStringLiteral("The web host is stopped."));
    else
        log(QStringLiteral("The web host could not be stopped: ") + error);
    showWebHostState();
}

// The settings path is shown in the field first, so it can still be read if opening it fails.
void TMainForm::btnOpenConfigClick() {
    cxTextEdit1->setText(kv::platform::settingsFilePath());
    kv::platform::ShellOpen(cxTextEdit1->text());
}

// --- The addresses ----------------------------------------------------------

void TMainForm::UpdateConnectionURLs() {
    // The red hint shows only while the e-mail is blank or whitespace.
    lblEnterEmail->setVisible(lblEmail->text().trimmed().isEmpty());
    // This runs on every e-mail or port edit, and it asks for the local address anew each time.
    const TConnectionUrls u = ConnectionUrls(lblEmail->text(), GetLocalIP(), lblPort->value(), lblPorthttps->value());
    lblCompUrl->setText(u.remote);
    lblCompUrlLocal->setText(u.local);
    lblCompUrlLocalhttps->setText(u.localHttps);
}

void TMainForm::btnOpenClick() {
    // An invalid e-mail does nothing, and no message is shown.
    if (IsEmailValid(lblEmail->text())) kv::platform::ShellOpen(QUrl(lblCompUrl->text()));
}

void TMainForm::btnOpenLocalClick() { kv::platform::ShellOpen(QUrl(LocalInterfaceUrl(lblPort->value()))); }

// --- The service ------------------------------------------------------------

void TMainForm::btnStartClick() {
    bool ok = false;
    {
        WaitCursor wait;
        lblStatus->setText(QStringLiteral("Starting Service..."));
        repaintNow(lblStatus);
        try {
            // service_ is made on first use by whichever service method runs first, and the
            // injected factory comes before the default.
            if (!service_) service_ = parts_.makeService ? parts_.makeService() : kv::remote::makeServiceControl();
            QString error;
            // A missing service is installed first. A failed install is logged, and the start is
            // still tried.
            if (service_->state() == kv::remote::ServiceState::NotInstalled && !service_->install(&error))
                log(QStringLiteral("The KestrovaIP service could not be set up: ") + error);
            // Waits at most parts_.serviceLimitMs for the service to run.
            ok = kv::remote::startServiceAndWait(*service_, parts_.serviceLimitMs);
        } catch (const std::exception &e) {
            log(QString::fromUtf8(e.what()));
        }
        const QString text = ok ? QStringLiteral("KestrovaIP Service was Started")
                                : QStringLiteral("Error: KestrovaIP Service could not be Started");
        lblStatus->setText(text);
        log(text);
    }
    ShowServiceStatus();
}

void TMainForm::btnStopClick() {
    // Unlike the start, the status text here is painted before the wait cursor is set.
    lblStatus->setText(QStringLiteral("Stopping Service..."));
    repaintNow(lblStatus);
    bool ok = false;
    {
        WaitCursor wait;
        try {
            if (!service_) service_ = parts_.makeService ? parts_.makeService() : kv::remote::makeServiceControl();
            ok = kv::remote::stopServiceAndWait(*service_, parts_.serviceLimitMs);
        } catch (const std::exception &e) {
            log(QString::fromUtf8(e.what()));
        }
        const QString text = ok ? QStringLiteral("KestrovaIP Service was Stopped")
                                : QStringLiteral("Error: KestrovaIP Service could not be Stopped");
        lblStatus->setText(text);
        log(text);
    }
    ShowServiceStatus();
}

void TMainForm::ShowServiceStatus() {
    try {
        // An empty state text leaves the label as it is. Any std::exception replaces it with the
        // failure text.
        if (!service_) service_ = parts_.makeService ? parts_.makeService() : kv::remote::makeServiceControl();
        const QString text = kv::remote::serviceStateText(service_->state());
        if (!text.isEmpty()) lblStatus->setText(text);
    } catch (const std::exception &) {
        lblStatus->setText(QStringLiteral("Cannot Get Status of KestrovaIP service!"));
    }
}

void TMainForm::AutoStartChanged(bool on) {
    QString error;
    // The program's own path is registered, so the autostart runs this executable.
    const bool ok = on ? EnableAutostart(QCoreApplication::applicationFilePath(), &error) : DisableAutostart(&error);
    if (!ok) ShowError(AutostartErrorText(on, error), this);
}

// --- The database administrator's password ----------------------------------

void TMainForm::SetDatabaseAdminPassword() {
    try {
        const kv::remote::PasswordChange r = kv::remote::setDatabaseAdminPassword();
        // A change that was not attempted, or that succeeded, logs nothing. Failures go to the
        // set-up log and are never shown in a dialog.
        if (r.attempted && !r.ok) log(r.message);
    } catch (const std::exception &e) {
        log(QString::fromUtf8(e.what()));
    }
}

// --- The Connect sequence ---------------------------------------------------

void TMainForm::btnDetailsClick() {
    // The layout is activated first so that minimumSizeHint counts the tabs just shown or hidden.
    // Opening gives at least 520 px of height, closing shrinks to the hint, and the width never
    // shrinks.
    const bool open = btnDetails->isChecked();
    Tabs->setVisible(open);
    centralWidget()->layout()->activate();
    resize(std::max(width(), minimumSizeHint().width()), open ? std::max(520, minimumSizeHint().height())
                                                              : minimumSizeHint().height());
    // A window that grew stays on its screen.
    if (isVisible()) kv::desktop::PlaceOnScreen(this, frameGeometry().topLeft());
}

// The steps run in order: the check, which stores its answer, then the web host and then the
// service. Each step logs its own failure and the sequence goes on.
void TMainForm::btnConnectClick() {
    {
        WaitCursor wait;
        btnCheckNowClick();
        StartIISExpress(QStringLiteral("SW_HIDE"));
        btnStartClick();
        Tabs->setCurrentIndex(TabConnectionUrls);
        // The tab switch is painted before the wait cursor ends.
        QCoreApplication::processEvents();
    }
    Tabs->setCurrentIndex(TabConnectionUrls);
    btnDetails->setChecked(true);
    btnDetailsClick();
    SetDatabaseAdminPassword();
    kv::platform::ShellOpen(QUrl(LocalInterfaceUrl(lblPort->value())));
    // The window is disabled, so no control can run during the pause before the end.
    centralWidget()->setEnabled(false);
    // The Final button cuts this pause to 1 s.
    QTimer::singleShot(parts_.connectEndPauseMs, this, &TMainForm::endProgram);
}

} // namespace kv::setup

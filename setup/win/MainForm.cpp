#include "setup/win/MainForm.h"

#include "AddressReport.h"
#include "Certificate.h"
#include "DbAdminPassword.h"
#include "HostSettings.h"
#include "Settings.h"
#include "ShellOpen.h"
#include "WebHostControl.h"
#include "desktop/platform/Dialogs.h"
#include "setup/win/Autostart.h"
#include "setup/win/ConnectionUrls.h"
#include "setup/win/FixedIPWindow.h"
#include "setup/win/LocalAddress.h"
#include "setup/win/QRWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::setup {

using kv::desktop::ShowError;

QString WexlanCaption() { return QStringLiteral("Kes-Trova Web Services"); }
QString WexlanTitle() { return QStringLiteral("Kes-trova Web Services Setup"); }

namespace {

const QString ServiceName = QStringLiteral("KestrovaIP");

// A read-only address field.
QLineEdit *addressField(QWidget *parent) {
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMinimumWidth(420);
    return e;
}

// Shows a label's new text at once, while the window thread is busy.
void repaintNow(QWidget *w) {
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The wait cursor for the length of a step.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TMainForm::TMainForm(const QString &argument, TWexlanParts parts, QWidget *parent)
    : QMainWindow(parent), argument_(argument), parts_(std::move(parts)), nm_(parts_.nmcli) {
    setWindowTitle(WexlanCaption());
    buildWindow();
    buildTray();

    Timer1.setInterval(1000);
    Timer2.setInterval(100);
    Timer3.setInterval(1000);
    Timer4.setInterval(1000);
    for (QTimer *t : {&Timer2, &Timer3, &Timer4}) t->setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        --countdown_;
        ShowNextCheck();
        if (countdown_ > 0) return;
        labNextCheck->setText(QStringLiteral("Checking...This can take up to 15 seconds"));
        repaintNow(labNextCheck);
        Timer1.stop();
        btnCheckNowClick();
    });
    connect(&Timer2, &QTimer::timeout, this, [this] {
        if (argument_ == QLatin1String("SHOW"))
            ShowFromTray();
        else
            HideToTray();
        shownOnce_ = true;
    });
    connect(&Timer3, &QTimer::timeout, this, [this] {
        WaitCursor wait;
        btnCheckNowClick();
        Tabs->setCurrentIndex(TabConnectionUrls);
        btnDetails->setChecked(true);
        btnDetailsClick();
    });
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
    const int storedPort = kv::remote::storedPort();
    lblPort->setValue(storedPort > 0 && storedPort <= 65535 ? storedPort : kv::remote::DefaultHttpPort);
    lblPorthttps->setValue(kv::remote::readHostSettings().httpsPort);
    countdown_ = cxSpinEdit1->value() * 60;
    ShowNextCheck();
    UpdateConnectionURLs();
    ShowServiceStatus();
    showWebHostState();
    Tabs->setTabVisible(TabDatabase, false);
}

TMainForm::~TMainForm() = default;

void TMainForm::buildWindow() {
    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Email"), central), 0, 0);
    lblEmail = new QLineEdit(central);
    lblEmail->setMinimumWidth(260);
    top->addWidget(lblEmail, 0, 1);
    lblEnterEmail = new QLabel(QStringLiteral("Enter your Email address"), central);
    lblEnterEmail->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    top->addWidget(lblEnterEmail, 0, 2, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("http"), central), 1, 0);
    lblPort = new QSpinBox(central);
    lblPort->setRange(1, 65535);
    lblPort->setValue(kv::remote::DefaultHttpPort);
    top->addWidget(lblPort, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("https"), central), 2, 0);
    lblPorthttps = new QSpinBox(central);
    lblPorthttps->setRange(1, 65535);
    lblPorthttps->setValue(kv::remote::DefaultHttpsPort);
    top->addWidget(lblPorthttps, 2, 1);
    btnConnect = new QPushButton(QStringLiteral("Connect"), central);
    btnDetails = new QPushButton(QStringLiteral("Details"), central);
    btnDetails->setCheckable(true);
    btnCloseExit = new QPushButton(QStringLiteral("Close and exit"), central);
    btnFinal = new QPushButton(QStringLiteral("Final"), central);
    top->addWidget(btnConnect, 1, 2);
    top->addWidget(btnDetails, 1, 3);
    top->addWidget(btnCloseExit, 1, 4);
    top->addWidget(btnFinal, 2, 4);
    v->addLayout(top);

    Tabs = new QTabWidget(central);
    Tabs->addTab(autoCheckTab(), QStringLiteral("Auto-check"));
    Tabs->addTab(webHostTab(), QStringLiteral("IIS Express"));
    Tabs->addTab(urlsTab(), QStringLiteral("Connection URLS"));
    Tabs->addTab(staticTab(), QStringLiteral("Static IP Address"));
    Tabs->addTab(serviceTab(), QStringLiteral("Run as a Service"));
    Tabs->addTab(databaseTab(), QStringLiteral("Database"));
    v->addWidget(Tabs, 1);
    setCentralWidget(central);

    connect(lblEmail, &QLineEdit::textChanged, this, &TMainForm::UpdateConnectionURLs);
    connect(lblPort, &QSpinBox::valueChanged, this, &TMainForm::UpdateConnectionURLs);
    connect(lblPorthttps, &QSpinBox::valueChanged, this, &TMainForm::UpdateConnectionURLs);
    connect(btnConnect, &QPushButton::clicked, this, &TMainForm::btnConnectClick);
    connect(btnDetails, &QPushButton::clicked, this, &TMainForm::btnDetailsClick);
    connect(btnCloseExit, &QPushButton::clicked, this, &TMainForm::endProgram);
    connect(btnFinal, &QPushButton::clicked, this, [this] {
        parts_.connectEndPauseMs = 1000;
        btnConnectClick();
    });
    btnDetails->setChecked(false);
    btnDetailsClick();
}

QWidget *TMainForm::autoCheckTab() {
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    btnCheckNow = new QPushButton(QStringLiteral("Check now"), w);
    g->addWidget(btnCheckNow, 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Check every (minutes)"), w), 0, 1);
    cxSpinEdit1 = new QSpinBox(w);
    cxSpinEdit1->setRange(0, 1440);
    cxSpinEdit1->setValue(5);
    g->addWidget(cxSpinEdit1, 0, 2);
    labNextCheck = new QLabel(w);
    g->addWidget(labNextCheck, 0, 3);
    MsgBack = new QPlainTextEdit(w);
    MsgBack->setReadOnly(true);
    g->addWidget(MsgBack, 1, 0, 1, 4);
    connect(btnCheckNow, &QPushButton::clicked, this, &TMainForm::btnCheckNowClick);
    connect(cxSpinEdit1, &QSpinBox::valueChanged, this, &TMainForm::IntervalChanged);
    return w;
}

QWidget *TMainForm::webHostTab() {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->addWidget(new QLabel(QStringLiteral("The local web host (kestrova-web) serves the Kes-Trova web interface."), w));
    lblWebHostState = new QLabel(w);
    v->addWidget(lblWebHostState);
    auto *row = new QHBoxLayout;
    btnStartIISExpress = new QPushButton(QStringLiteral("Start IIS Express"), w);
    btnStartIISExpressLog = new QPushButton(QStringLiteral("Start IIS Express and show log file"), w);
    btnKillIISExpress = new QPushButton(QStringLiteral("Stop IIS Express"), w);
    row->addWidget(btnStartIISExpress);
    row->addWidget(btnStartIISExpressLog);
    row->addWidget(btnKillIISExpress);
    v->addLayout(row);
    v->addWidget(new QLabel(QStringLiteral("The 2 buttons below are for debugging"), w));
    auto *row2 = new QHBoxLayout;
    btnOpenConfig = new QPushButton(QStringLiteral("Open config file"), w);
    cxTextEdit1 = new QLineEdit(w);
    cxTextEdit1->setReadOnly(true);
    row2->addWidget(btnOpenConfig);
    row2->addWidget(cxTextEdit1, 1);
    v->addLayout(row2);
    cxMemo1 = new QPlainTextEdit(w);
    cxMemo1->setReadOnly(true);
    v->addWidget(cxMemo1, 1);
    v->addWidget(new QLabel(QStringLiteral("Kes-Trova does not change the firewall. To let the devices of your local "
                                           "network reach the web host, run one of these commands:"),
                            w));
    FirewallCommands = new QPlainTextEdit(w);
    FirewallCommands->setReadOnly(true);
    FirewallCommands->setMaximumHeight(60);
    v->addWidget(FirewallCommands);
    connect(btnStartIISExpress, &QPushButton::clicked, this, [this] { StartIISExpress(QStringLiteral("SW_HIDE")); });
    connect(btnStartIISExpressLog, &QPushButton::clicked, this, [this] { StartIISExpress(QStringLiteral("SW_NORMAL")); });
    connect(btnKillIISExpress, &QPushButton::clicked, this, &TMainForm::btnKillIISExpressClick);
    connect(btnOpenConfig, &QPushButton::clicked, this, &TMainForm::btnOpenConfigClick);
    return w;
}

QWidget *TMainForm::urlsTab() {
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    auto *remoteText = new QLabel(QStringLiteral("To connect from a remote tablet, computer or smartphone to this computer "
                                                 "over the internet , use the URL below from the device browser"),
                                  w);
    remoteText->setWordWrap(true);
    g->addWidget(remoteText, 0, 0, 1, 3);
    lblCompUrl = addressField(w);
    btnOpen = new QPushButton(QStringLiteral("Open"), w);
    btnQR1 = new QPushButton(QStringLiteral("QR"), w);
    g->addWidget(lblCompUrl, 1, 0);
    g->addWidget(btnOpen, 1, 1);
    g->addWidget(btnQR1, 1, 2);
    auto *localText = new QLabel(QStringLiteral("To connect using a local wifi network from a tablet, computer or "
                                                "smartphone to this computer , use the URLS below from the device browser"),
                                 w);
    localText->setWordWrap(true);
    g->addWidget(localText, 2, 0, 1, 3);
    lblCompUrlLocal = addressField(w);
    btnOpenLocal = new QPushButton(QStringLiteral("Open"), w);
    btnQR2 = new QPushButton(QStringLiteral("QR"), w);
    g->addWidget(lblCompUrlLocal, 3, 0);
    g->addWidget(btnOpenLocal, 3, 1);
    g->addWidget(btnQR2, 3, 2);
    lblCompUrlLocalhttps = addressField(w);
    lblCompUrlLocalhttps->hide();
    g->addWidget(lblCompUrlLocalhttps, 4, 0);
    g->setRowStretch(5, 1);
    connect(btnOpen, &QPushButton::clicked, this, &TMainForm::btnOpenClick);
    connect(btnOpenLocal, &QPushButton::clicked, this, &TMainForm::btnOpenLocalClick);
    connect(btnQR1, &QPushButton::clicked, this, [this] { ShowQRCode(this, lblCompUrl->text()); });
    connect(btnQR2, &QPushButton::clicked, this, [this] { ShowQRCode(this, lblCompUrlLocal->text()); });
    return w;
}

QWidget *TMainForm::staticTab() {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    auto *text = new QLabel(QStringLiteral("A fixed address lets your router forward a port to this computer. "
                                           "Only the connection you select is changed."),
                            w);
    text->setWordWrap(true);
    v->addWidget(text);
    auto *row = new QHBoxLayout;
    btnIP = new QPushButton(QStringLiteral("Static IP"), w);
    btnDHCP = new QPushButton(QStringLiteral("DHCP - Dynamic IP"), w);
    row->addWidget(btnIP);
    row->addWidget(btnDHCP);
    row->addStretch();
    v->addLayout(row);
    v->addStretch();
    auto openFixed = [this] {
        TfrmFixed form(nm_, this);
        form.FormCreate();
        form.exec();
    };
    connect(btnIP, &QPushButton::clicked, this, openFixed);
    connect(btnDHCP, &QPushButton::clicked, this, openFixed);
    return w;
}

QWidget *TMainForm::serviceTab() {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    auto *text = new QLabel(QStringLiteral("You can also run the KestrovaIP service. This service will start when the "
                                           "computer starts and remote access is possible even if no user is logged in on "
                                           "this computer"),
                            w);
    text->setWordWrap(true);
    v->addWidget(text);
    auto *row = new QHBoxLayout;
    btnStart = new QPushButton(QStringLiteral("Start Service"), w);
    btnStop = new QPushButton(QStringLiteral("Stop Service"), w);
    row->addWidget(btnStart);
    row->addWidget(btnStop);
    row->addStretch();
    v->addLayout(row);
    lblStatus = new QLabel(w);
    v->addWidget(lblStatus);
    chkAutoStart = new QCheckBox(QStringLiteral("Start this application automatically when this user logs in"), w);
    chkAutoStart->setChecked(AutostartEnabled());
    v->addWidget(chkAutoStart);
    v->addStretch();
    connect(btnStart, &QPushButton::clicked, this, &TMainForm::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TMainForm::btnStopClick);
    connect(chkAutoStart, &QCheckBox::toggled, this, &TMainForm::AutoStartChanged);
    return w;
}

QWidget *TMainForm::databaseTab() {
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    Button1 = new QPushButton(QStringLiteral("Button1"), w);
    v->addWidget(Button1);
    v->addStretch();
    connect(Button1, &QPushButton::clicked, this, &TMainForm::SetDatabaseAdminPassword);
    return w;
}

void TMainForm::buildTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    tray_->setToolTip(QStringLiteral("Kes-Trova IP Update"));
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Open Kes-Trova Web Services"), this, &TMainForm::ShowFromTray);
    menu->addAction(QStringLiteral("Hide Kes-Trova Web Services"), this, &TMainForm::HideToTray);
    menu->addAction(QStringLiteral("Exit and unload"), this, &TMainForm::endProgram);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this, menu](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick)
            ShowFromTray();
        else if (why == QSystemTrayIcon::Trigger)
            menu->popup(QCursor::pos());
    });
    tray_->show();
}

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
    if (!started_) {
        if (argument_ == QLatin1String("start")) Timer3.start();
        if (argument_ == QLatin1String("autostart")) Timer4.start();
        started_ = argument_ == QLatin1String("start") || argument_ == QLatin1String("autostart");
    }
}

void TMainForm::showEvent(QShowEvent *e) {
    QMainWindow::showEvent(e);
    if (!e->spontaneous()) SetDatabaseAdminPassword();
}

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
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TMainForm::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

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
    if (parts_.endProgram)
        parts_.endProgram();
    else
        QCoreApplication::quit();
}

void TMainForm::log(const QString &line) { cxMemo1->appendPlainText(line); }

// --- The address report -----------------------------------------------------

void TMainForm::btnCheckNowClick() {
    Timer1.stop();
    {
        WaitCursor wait;
        labNextCheck->setText(QStringLiteral("Checking...This can take up to 15 seconds"));
        MsgBack->clear();
        repaintNow(labNextCheck);
        QString answer = QStringLiteral("<html><body>Nothing here yet</body></html>");
        try {
            answer = kv::remote::reportFromWindow(lblEmail->text(), lblPort->value()).text;
        } catch (const std::exception &e) {
            answer = QString::fromUtf8(e.what());
        }
        MsgBack->setPlainText(answer);
    }
    countdown_ = cxSpinEdit1->value() * 60;
    Timer1.start();
    ShowNextCheck();
}

void TMainForm::ShowNextCheck() {
    labNextCheck->setText(QString::number(countdown_ / 60) + QStringLiteral("m ") + QString::number(countdown_ % 60) +
                          QStringLiteral("s"));
    labNextCheck->repaint();
}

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
    const qint64 pid = kv::remote::runningWebHostPid();
    lblWebHostState->setText(pid > 0 ? QStringLiteral("The web host is running (process %1).").arg(pid)
                                     : QStringLiteral("The web host is not running."));
}

void TMainForm::StartIISExpress(const QString &mode) {
    WaitCursor wait;
    const int p = lblPort->value(), ps = lblPorthttps->value();
    if (!started_) {
        // The full set-up: the host's settings, the certificate, the notes.
        cxMemo1->clear();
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
        if (changed && kv::remote::runningWebHostPid() > 0 && !kv::remote::stopWebHost(&error)) log(error);
    }
    const kv::remote::WebHostStart r = kv::remote::startWebHost();
    if (!r.program.isEmpty()) log(u'"' + r.program + QStringLiteral("\" ") + r.arguments.join(u' '));
    if (r.ok)
        log(r.alreadyRunning ? QStringLiteral("The web host already runs (process %1).").arg(r.pid)
                             : QStringLiteral("The web host started (process %1).").arg(r.pid));
    else
        log(QStringLiteral("The web host did not start: ") + r.error);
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

void TMainForm::btnOpenConfigClick() {
    cxTextEdit1->setText(kv::platform::settingsFilePath());
    kv::platform::ShellOpen(cxTextEdit1->text());
}

// --- The addresses ----------------------------------------------------------

void TMainForm::UpdateConnectionURLs() {
    lblEnterEmail->setVisible(lblEmail->text().trimmed().isEmpty());
    const TConnectionUrls u = ConnectionUrls(lblEmail->text(), GetLocalIP(), lblPort->value(), lblPorthttps->value());
    lblCompUrl->setText(u.remote);
    lblCompUrlLocal->setText(u.local);
    lblCompUrlLocalhttps->setText(u.localHttps);
}

void TMainForm::btnOpenClick() {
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
            if (!service_) service_ = parts_.makeService ? parts_.makeService() : kv::remote::makeServiceControl();
            QString error;
            if (service_->state() == kv::remote::ServiceState::NotInstalled && !service_->install(&error))
                log(QStringLiteral("The KestrovaIP service could not be set up: ") + error);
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
        if (!service_) service_ = parts_.makeService ? parts_.makeService() : kv::remote::makeServiceControl();
        const QString text = kv::remote::serviceStateText(service_->state());
        if (!text.isEmpty()) lblStatus->setText(text);
    } catch (const std::exception &) {
        lblStatus->setText(QStringLiteral("Cannot Get Status of KestrovaIP service!"));
    }
}

void TMainForm::AutoStartChanged(bool on) {
    QString error;
    const bool ok = on ? EnableAutostart(QCoreApplication::applicationFilePath(), &error) : DisableAutostart(&error);
    if (!ok) ShowError(AutostartErrorText(on, error), this);
}

// --- The database administrator's password ----------------------------------

void TMainForm::SetDatabaseAdminPassword() {
    try {
        const kv::remote::PasswordChange r = kv::remote::setDatabaseAdminPassword();
        if (r.attempted && !r.ok) log(r.message);
    } catch (const std::exception &e) {
        log(QString::fromUtf8(e.what()));
    }
}

// --- The Connect sequence ---------------------------------------------------

void TMainForm::btnDetailsClick() {
    const bool open = btnDetails->isChecked();
    Tabs->setVisible(open);
    centralWidget()->layout()->activate();
    resize(std::max(width(), minimumSizeHint().width()), open ? std::max(520, minimumSizeHint().height())
                                                              : minimumSizeHint().height());
    // A window that grew stays on its screen.
    if (!isVisible() || !screen()) return;
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
    if (x != frame.left() || y != frame.top()) move(x, y);
}

void TMainForm::btnConnectClick() {
    {
        WaitCursor wait;
        btnCheckNowClick();
        StartIISExpress(QStringLiteral("SW_HIDE"));
        btnStartClick();
        Tabs->setCurrentIndex(TabConnectionUrls);
        QCoreApplication::processEvents();
    }
    Tabs->setCurrentIndex(TabConnectionUrls);
    btnDetails->setChecked(true);
    btnDetailsClick();
    SetDatabaseAdminPassword();
    kv::platform::ShellOpen(QUrl(LocalInterfaceUrl(lblPort->value())));
    centralWidget()->setEnabled(false);
    QTimer::singleShot(parts_.connectEndPauseMs, this, &TMainForm::endProgram);
}

} // namespace kv::setup

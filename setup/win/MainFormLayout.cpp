// The controls and tabs of Wexlan's window, and its tray icon.
#include "setup/win/MainForm.h"

#include "HostSettings.h"
#include "setup/win/Autostart.h"
#include "setup/win/FixedIPWindow.h"
#include "setup/win/QRWindow.h"

#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv::setup {

namespace {

// A read-only address field.
QLineEdit *addressField(QWidget *parent) {
    // Read-only, so an address can be selected and copied but not edited. The width is at least
    // 420 px.
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMinimumWidth(420);
    return e;
}

} // namespace

// The tabs are added in TWexlanTab order because the code switches tabs by those indexes. The
// connections are made after every control exists, since UpdateConnectionURLs reads several of
// them.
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
    // The 1..65535 range also clamps any port the constructor sets, so a stored https port outside
    // it shows at the nearest bound.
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
    // The order of these tabs must match TWexlanTab: Tabs->setCurrentIndex(TabConnectionUrls)
    // depends on it.
    Tabs->addTab(autoCheckTab(), QStringLiteral("Auto-check"));
    Tabs->addTab(webHostTab(), QStringLiteral("IIS Express"));
    Tabs->addTab(urlsTab(), QStringLiteral("Connection URLS"));
    Tabs->addTab(staticTab(), QStringLiteral("Static IP Address"));
    Tabs->addTab(serviceTab(), QStringLiteral("Run as a Service"));
    Tabs->addTab(databaseTab(), QStringLiteral("Database"));
    v->addWidget(Tabs, 1);
    setCentralWidget(central);

    // Each e-mail or port edit rebuilds the addresses at once.
    connect(lblEmail, &QLineEdit::textChanged, this, &TMainForm::UpdateConnectionURLs);
    connect(lblPort, &QSpinBox::valueChanged, this, &TMainForm::UpdateConnectionURLs);
    connect(lblPorthttps, &QSpinBox::valueChanged, this, &TMainForm::UpdateConnectionURLs);
    connect(btnConnect, &QPushButton::clicked, this, &TMainForm::btnConnectClick);
    connect(btnDetails, &QPushButton::clicked, this, &TMainForm::btnDetailsClick);
    // "Close and exit" runs the whole ending, not just a window close.
    connect(btnCloseExit, &QPushButton::clicked, this, &TMainForm::endProgram);
    connect(btnFinal, &QPushButton::clicked, this, [this] {
        // Final runs the Connect sequence with a 1 s pause. The shorter pause stays in parts_ for
        // the rest of the run.
        parts_.connectEndPauseMs = 1000;
        btnConnectClick();
    });
    // setCentralWidget must come first, because btnDetailsClick lays out centralWidget(). The
    // window starts collapsed to the top row.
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
    // 0 is in the range, but IntervalChanged turns it into 1. The value 5 is set before the
    // connection below, so building the tab does not reset the countdown.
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
    // Plain text, so the host state shows exactly as given.
    lblWebHostState->setTextFormat(Qt::PlainText);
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
    // The height is capped at 60 px so the commands do not take room from the set-up log above.
    FirewallCommands->setMaximumHeight(60);
    v->addWidget(FirewallCommands);
    // The plain start leaves the log closed, and the second button passes "SW_NORMAL" to open it
    // after the start.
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
    // Hidden, but UpdateConnectionURLs still keeps its text current.
    lblCompUrlLocalhttps->hide();
    g->addWidget(lblCompUrlLocalhttps, 4, 0);
    g->setRowStretch(5, 1);
    connect(btnOpen, &QPushButton::clicked, this, &TMainForm::btnOpenClick);
    connect(btnOpenLocal, &QPushButton::clicked, this, &TMainForm::btnOpenLocalClick);
    // Each QR code is made from the field's text at the moment of the click.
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
    // Both buttons open the same dialog on the stack. FormCreate runs before exec and may disable
    // btnFixedIP, in which case the dialog is not opened.
    auto openFixed = [this] {
        TfrmFixed form(nm_, this);
        form.FormCreate();
        if (form.btnFixedIP->isEnabled()) form.exec(); // else the refusal was shown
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
    lblStatus->setTextFormat(Qt::PlainText);
    v->addWidget(lblStatus);
    chkAutoStart = new QCheckBox(QStringLiteral("Start this application automatically when this user logs in"), w);
    // The box is set from the current autostart state before it is connected, so setting it does
    // not call AutoStartChanged.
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
    // The constructor hides this tab, so the button is out of the user's reach.
    connect(Button1, &QPushButton::clicked, this, &TMainForm::SetDatabaseAdminPassword);
    return w;
}

void TMainForm::buildTray() {
    // Without a system tray, tray_ stays null, HideToTray minimises and HasTrayIcon reports false.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Parented to the window, so it is deleted with it. endProgram hides it first.
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    tray_->setToolTip(QStringLiteral("Kes-Trova IP Update"));
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Open Kes-Trova Web Services"), this, &TMainForm::ShowFromTray);
    menu->addAction(QStringLiteral("Hide Kes-Trova Web Services"), this, &TMainForm::HideToTray);
    menu->addAction(QStringLiteral("Exit and unload"), this, &TMainForm::endProgram);
    tray_->setContextMenu(menu);
    // A double click brings the window forward, and a single click opens the same menu at the
    // cursor. Other activations are left to the context menu set above.
    connect(tray_, &QSystemTrayIcon::activated, this, [this, menu](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick)
            ShowFromTray();
        else if (why == QSystemTrayIcon::Trigger)
            menu->popup(QCursor::pos());
    });
    tray_->show();
}

} // namespace kv::setup

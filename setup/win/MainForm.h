#pragma once
// Wexlan's one window "Kes-Trova Web Services": the address report with its
// countdown, the local web host's set-up and start, the connection addresses
// and their QR codes, a fixed network address, the KestrovaIP service and the
// log-in autostart. The start modes (none, "SHOW", "-tray", "start",
// "autostart") decide how it appears; the Connect sequence reports, starts
// the web host and the service, opens the local web interface and ends.
#include "ServiceControl.h"
#include "setup/win/StaticAddress.h"

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace kv::setup {

// What the window works with; tests put their own in place.
struct TWexlanParts {
    std::function<std::unique_ptr<kv::remote::ServiceControl>()> makeService; // default: makeServiceControl
    QString nmcli = QStringLiteral("nmcli");
    int serviceLimitMs = 30000;        // the longest wait for the service to start or stop
    int connectEndPauseMs = 10000;     // the pause before the Connect sequence ends the program
    std::function<void()> endProgram;  // default: QCoreApplication::quit
};

// The tab indexes.
enum TWexlanTab { TabAutoCheck, TabWebHost, TabConnectionUrls, TabStaticIP, TabService, TabDatabase };

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const QString &argument = QString(), TWexlanParts parts = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The start: shows the window, or keeps it in the tray, as the argument says.
    void Start();

    // The address report and its countdown.
    void btnCheckNowClick();
    void ShowNextCheck();
    void IntervalChanged();
    // The web host: the full set-up (settings, certificate, notes), or the
    // quick start after a "start"/"autostart" start; mode "SW_NORMAL" also
    // opens the host's log.
    void StartIISExpress(const QString &mode);
    void btnKillIISExpressClick();
    void btnOpenConfigClick();
    // The addresses and the red hint.
    void UpdateConnectionURLs();
    void btnOpenClick();
    void btnOpenLocalClick();
    // The service.
    void btnStartClick();
    void btnStopClick();
    void ShowServiceStatus();
    void AutoStartChanged(bool on);
    // The database administrator's password (nothing with the embedded engine).
    void SetDatabaseAdminPassword();
    // The Connect sequence; ends the program after its pause.
    void btnConnectClick();
    void btnDetailsClick();
    // Tray: show, hide (minimised where there is no tray).
    void ShowFromTray();
    void HideToTray();
    // A later start of Wexlan: this window comes forward.
    void Activate();

    int Countdown() const { return countdown_; }
    bool CountdownRunning() const { return Timer1.isActive(); }
    bool Started() const { return started_; }
    bool HasTrayIcon() const { return tray_ != nullptr; }

    // The controls, named as the user sees them.
    QLineEdit *lblEmail = nullptr;
    QLabel *lblEnterEmail = nullptr;   // "Enter your Email address"
    QSpinBox *lblPort = nullptr;
    QSpinBox *lblPorthttps = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnDetails = nullptr;
    QPushButton *btnCloseExit = nullptr;
    QPushButton *btnFinal = nullptr;
    QTabWidget *Tabs = nullptr;
    QPushButton *btnCheckNow = nullptr;
    QSpinBox *cxSpinEdit1 = nullptr;
    QLabel *labNextCheck = nullptr;
    QPlainTextEdit *MsgBack = nullptr;
    QPushButton *btnStartIISExpress = nullptr;
    QPushButton *btnStartIISExpressLog = nullptr;
    QPushButton *btnKillIISExpress = nullptr;
    QPushButton *btnOpenConfig = nullptr;
    QLineEdit *cxTextEdit1 = nullptr;
    QLabel *lblWebHostState = nullptr;
    QPlainTextEdit *cxMemo1 = nullptr;      // the web host's set-up log
    QPlainTextEdit *FirewallCommands = nullptr;
    QLineEdit *lblCompUrl = nullptr;
    QLineEdit *lblCompUrlLocal = nullptr;
    QLineEdit *lblCompUrlLocalhttps = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnOpenLocal = nullptr;
    QPushButton *btnQR1 = nullptr;
    QPushButton *btnQR2 = nullptr;
    QPushButton *btnIP = nullptr;
    QPushButton *btnDHCP = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnStop = nullptr;
    QLabel *lblStatus = nullptr;
    QCheckBox *chkAutoStart = nullptr;
    QPushButton *Button1 = nullptr;

    QTimer Timer1, Timer2, Timer3, Timer4;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildWindow();
    void buildTray();
    QWidget *autoCheckTab();
    QWidget *webHostTab();
    QWidget *urlsTab();
    QWidget *staticTab();
    QWidget *serviceTab();
    QWidget *databaseTab();
    void log(const QString &line);
    void showWebHostState();
    void endProgram();
    void centre();

    QString argument_;
    TWexlanParts parts_;
    std::unique_ptr<kv::remote::ServiceControl> service_;
    TNetworkManager nm_;
    QSystemTrayIcon *tray_ = nullptr;
    bool shownOnce_ = false;
    bool started_ = false;
    bool ending_ = false;
    int countdown_ = 300;
};

// "Kes-Trova Web Services"
QString WexlanCaption();
// "Kes-trova Web Services Setup"
QString WexlanTitle();

} // namespace kv::setup

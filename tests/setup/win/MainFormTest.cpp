// Wexlan's window: the start modes, the report, the Connect sequence, the
// web host's tab, the service buttons and the single instance.
#include "AddressReport.h"
#include "Certificate.h"
#include "Clock.h"
#include "FirstInstance.h"
#include "HostSettings.h"
#include "RemoteFixture.h"
#include "ShellOpen.h"
#include "WebHostControl.h"
#include "desktop/platform/Dialogs.h"
#include "setup/win/Autostart.h"
#include "setup/win/LocalAddress.h"
#include "setup/win/MainForm.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace kv::setup;
using kv::remote::ServiceState;
using kv::test::EnvScope;

namespace {

// A service that starts (or never starts) as the test says.
struct StandInService : kv::remote::ServiceControl {
    // This state is shared by the fixture and every StandInService the window creates, so a test
    // can preset the state and read the install and start counts after the window has made its own
    // service object.
    struct Shared {
        ServiceState state = ServiceState::NotInstalled;
        bool runsWhenStarted = true;
        int installs = 0, starts = 0;
    };
    std::shared_ptr<Shared> s;
    explicit StandInService(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
    QString kind() const override { return "process"; }
    // An install always succeeds and leaves the service Stopped, so a later start still has
    // something to do.
    bool install(QString *) override {
        ++s->installs;
        s->state = ServiceState::Stopped;
        return true;
    }
    bool uninstall(QString *) override { return true; }
    // Every request is counted, but the state only moves to Running when runsWhenStarted is true;
    // false gives a service that is asked to start and never runs.
    bool requestStart(QString *) override {
        ++s->starts;
        if (s->runsWhenStarted) s->state = ServiceState::Running;
        return true;
    }
    bool requestStop(QString *) override {
        s->state = ServiceState::Stopped;
        return true;
    }
    ServiceState state() override { return s->state; }
};

// A data root with its own settings, a directory server on 127.0.0.1, a
// recording opener, a stand-in service and no real end of the program.
struct WexlanFixture {
    // Members are built in declaration order, so config must come before xdg, which reads
    // config.path(), and directory must come before dirAddress, which reads directory.url().
    kv::test::TempRoot root;
    QTemporaryDir config;
    EnvScope xdg{"XDG_CONFIG_HOME", config.path()};
    // The directory answers every request with this fixed text, which the tests then expect to see
    // in MsgBack.
    kv::test::LocalServer directory{[](const httplib::Request &, httplib::Response &res) {
        res.set_content("Existed - Update IP = 127.0.0.1", "text/plain");
    }};
    EnvScope dirAddress{"KESTROVA_DIRECTORYSERVERADDRESS", directory.url()};
    std::shared_ptr<StandInService::Shared> service = std::make_shared<StandInService::Shared>();
    QStringList opened;
    bool ended = false;
    kv::platform::TShellOpener previous;
    kv::desktop::TScriptedDialogs dialogs;
    kv::desktop::TScopedDialogs scoped{dialogs};

    WexlanFixture() {
        // SetShellOpener returns the opener it replaces. It is kept in previous and put back in
        // the destructor, and in between each URL is recorded instead of opened.
        previous = kv::platform::SetShellOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
    }
    ~WexlanFixture() {
        kv::platform::SetShellOpener(previous);
        // A web host left running by a test is killed outright, so it cannot hold a port or a pid
        // for the next test.
        if (const qint64 pid = kv::remote::runningWebHostPid()) ::kill(pid_t(pid), SIGKILL);
    }
    // Each call hands the window a factory that makes a new StandInService over the same Shared
    // state. The end pause is zero, and endProgram only sets ended, so the test process keeps
    // running.
    TWexlanParts parts(int serviceLimitMs = 2000) {
        TWexlanParts p;
        p.makeService = [this] { return std::make_unique<StandInService>(service); };
        p.serviceLimitMs = serviceLimitMs;
        p.connectEndPauseMs = 0;
        p.endProgram = [this] { ended = true; };
        return p;
    }
    // Lets the window's timers run for ms.
    static void run(int ms) { QTest::qWait(ms); }
};

} // namespace

TEST(WexlanWindow, TheAddressesFollowTheEmailAndPortFields) {
    WexlanFixture f;
    TMainForm form("", f.parts());
    EXPECT_EQ(form.windowTitle(), "Kes-Trova Web Services");
    EXPECT_EQ(form.lblPort->value(), 8080);
    // Before an email is entered, the remote address shows the error and the "enter email" hint
    // stays visible.
    EXPECT_EQ(form.lblCompUrl->text(), "Email address is not valid");
    EXPECT_FALSE(form.lblEnterEmail->isHidden());
    form.lblEmail->setText("a+b@x.org");
    form.lblPort->setValue(18123);
    EXPECT_TRUE(form.lblEnterEmail->isHidden());
    EXPECT_EQ(form.lblCompUrl->text(), f.directory.url() + "?e=a%2Bb%40x.org");
    const QString local = form.lblCompUrlLocal->text();
    // The local address has the LAN form with /kvs/ when a local address was found, and the
    // localhost form with /kv/ when none was.
    EXPECT_TRUE(local.endsWith(":18123/kvs/?data=desktop") || local == "http://localhost:18123/kv/?data=desktop")
        << local.toStdString();
    EXPECT_FALSE(local.contains("://127.")) << local.toStdString();

    form.btnOpenLocalClick();
    EXPECT_EQ(f.opened, QStringList({"http://localhost:18123/kv"}));
    // The interval never goes below one minute.
    form.cxSpinEdit1->setValue(0);
    EXPECT_EQ(form.cxSpinEdit1->value(), 1);
    EXPECT_EQ(form.Countdown(), 60);
    EXPECT_EQ(form.labNextCheck->text(), "1m 0s");
    EXPECT_FALSE(form.CountdownRunning());
}

TEST(WexlanWindow, ShowsThePortOfThisDataRootsWebHostAndNeverCountsAForeignListenerAsIt) {
    WexlanFixture f;
    // Another program (another data root's host, say) listens on the port
    // this data root's host is set to: it is not this host.
    kv::test::LocalServer foreign{[](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); }};
    kv::remote::HostSettings s = kv::remote::readHostSettings();
    s.port = foreign.port;
    // The HTTPS port only has to differ from the HTTP port: it is 44300, or 44301 when the foreign
    // server happened to get 44300.
    s.httpsPort = foreign.port == 44300 ? 44301 : 44300;
    kv::remote::writeHostSettings(s);
    {
        TMainForm form("", f.parts());
        EXPECT_EQ(form.lblPort->value(), foreign.port);
        EXPECT_EQ(form.lblWebHostState->text(),
                  QStringLiteral("The web host is not running; another program uses port %1.").arg(foreign.port));
        EXPECT_TRUE(form.lblCompUrlLocal->text().contains(QStringLiteral(":%1/").arg(foreign.port)))
            << form.lblCompUrlLocal->text().toStdString();
    }
    // Nothing answers there: not running.
    s.port = kv::test::closedPort();
    kv::remote::writeHostSettings(s);
    TMainForm form("", f.parts());
    EXPECT_EQ(form.lblPort->value(), s.port);
    EXPECT_EQ(form.lblWebHostState->text(), "The web host is not running.");
}

TEST(WexlanWindow, OpenedAgainItShowsTheLastCheckAndTheCountdownWhereItStands) {
    WexlanFixture f;
    // The clock is fixed so that the restart gap is exactly 90 s.
    const QDateTime checked(QDate(2026, 12, 16), QTime(10, 0));
    kv::Clock::setFixed(checked);
    QString answer;
    {
        TMainForm form("", f.parts());
        form.lblEmail->setText("me@x.org");
        form.btnCheckNowClick();
        answer = form.MsgBack->toPlainText();
        ASSERT_FALSE(answer.isEmpty());
    }
    // Opened again a minute and a half later (Connect ended the program).
    kv::Clock::setFixed(checked.addSecs(90));
    TMainForm again("", f.parts());
    EXPECT_EQ(again.MsgBack->toPlainText(), answer);
    // The countdown resumes from the saved check time. For example, a 5-minute interval is 300 s,
    // and 300 - 90 = 210 s, shown as "3m 30s".
    const int interval = again.cxSpinEdit1->value() * 60;
    EXPECT_EQ(again.Countdown(), interval - 90);
    EXPECT_EQ(again.labNextCheck->text(),
              QStringLiteral("%1m %2s").arg((interval - 90) / 60).arg((interval - 90) % 60));
    kv::Clock::reset();
}

TEST(WexlanWindow, TheStartModesShowTheWindowOrKeepItInTheTray) {
    struct Case {
        QString argument;
        bool shownAtOnce, shownLater;
    };
    // "" shows the window at once. "SHOW" shows it within 400 ms, though not at once. "-tray" and
    // "Tray" keep it hidden. None of these modes starts the connection or sends a report.
    for (const Case &k : {Case{"", true, true}, Case{"SHOW", false, true}, Case{"-tray", false, false},
                          Case{"Tray", false, false}}) {
        WexlanFixture f;
        TMainForm form(k.argument, f.parts());
        form.Start();
        auto shown = [&form] { return form.isVisible() && !form.isMinimized(); };
        EXPECT_EQ(shown(), k.shownAtOnce) << k.argument.toStdString();
        f.run(400);
        EXPECT_EQ(shown(), k.shownLater) << k.argument.toStdString();
        EXPECT_FALSE(form.Started());
        EXPECT_TRUE(f.directory.seen().isEmpty());
        form.hide();
    }
}

TEST(WexlanWindow, AutostartConnectsUnseenOpensTheLocalSiteAndEnds) {
    WexlanFixture f;
    // The web host program points at a file that does not exist, so the host cannot start, and the
    // sequence must go on to the end anyway.
    EnvScope host("KESTROVA_WEBHOSTPROGRAM", f.root.file("no-such-host"));
    TMainForm form("autostart", f.parts());
    form.lblEmail->setText("me@x.org");
    form.lblPort->setValue(18124);
    bool everShown = false;
    form.Start();
    // The loop waits up to 30 × 100 ms for endProgram, noting whether the window was ever shown on
    // the way.
    for (int i = 0; i < 30 && !f.ended; ++i) {
        f.run(100);
        everShown = everShown || (form.isVisible() && !form.isMinimized());
    }
    EXPECT_TRUE(f.ended);
    EXPECT_FALSE(everShown);
    EXPECT_EQ(f.directory.seen().size(), 1);
    // The local site is opened on the port typed in, 18124, not the stored one.
    EXPECT_EQ(f.opened, QStringList({"http://localhost:18124/kv"}));
    EXPECT_EQ(f.service->starts, 1);
}

TEST(WexlanWindow, StartSendsExactlyOneReportArmsTheCountdownAndShowsTheAddresses) {
    WexlanFixture f;
    TMainForm form("start", f.parts());
    form.lblEmail->setText("a+b@x.org");
    form.lblPort->setValue(18123);
    form.Start();
    EXPECT_TRUE(form.Started());
    // 300 ms is too early for the first report.
    f.run(300);
    EXPECT_EQ(f.directory.seen().size(), 0); // not before a second has passed
    // Without a tray icon the window is minimized rather than hidden.
    EXPECT_TRUE(form.HasTrayIcon() ? form.isHidden() : form.isMinimized());
    // The loop waits up to 8 s for the first report. The extra 300 ms afterwards gives any
    // duplicate report time to arrive before the count is checked.
    for (int i = 0; i < 80 && f.directory.seen().isEmpty(); ++i) f.run(100);
    f.run(300);
    ASSERT_EQ(f.directory.seen().size(), 1);
    // The report carries the encoded email, the port and an m parameter, whose value is not
    // checked.
    EXPECT_TRUE(f.directory.seen().first().startsWith("/UpdateIP.asp?e=a%2Bb%40x.org&p=18123&m="));
    EXPECT_EQ(form.MsgBack->toPlainText(), "Existed - Update IP = 127.0.0.1");
    EXPECT_TRUE(form.CountdownRunning());
    EXPECT_GE(form.Countdown(), 298);
    EXPECT_EQ(form.Tabs->currentIndex(), TabConnectionUrls);
    EXPECT_TRUE(form.btnDetails->isChecked());
    // A successful start stores the email and port for the next launch.
    EXPECT_EQ(kv::remote::storedEmail(), "a+b@x.org");
    EXPECT_EQ(kv::remote::storedPort(), 18123);

    // Showing the window again sends nothing more.
    form.Activate();
    form.Start();
    f.run(1500);
    EXPECT_EQ(f.directory.seen().size(), 1);
    EXPECT_FALSE(f.ended);
}

TEST(WexlanWindow, TheConnectSequenceOpensTheConfiguredPortAndEnds) {
    WexlanFixture f;
    // The host program is missing, so "did not start" must reach the log while Connect still
    // finishes its remaining steps.
    EnvScope host("KESTROVA_WEBHOSTPROGRAM", f.root.file("no-such-host"));
    // The database password is set only so the test can check that its value never appears in the
    // log.
    EnvScope password("KESTROVA_DBPASSWORD", "Secret-Marker-7781");
    TMainForm form("", f.parts());
    form.lblEmail->setText("me@x.org");
    form.lblPort->setValue(18123);
    form.lblPorthttps->setValue(18443);
    form.btnConnectClick();
    // With the end pause at zero, 50 ms of events is enough for the report, the opener and the end
    // to have run.
    f.run(50);
    EXPECT_EQ(f.directory.seen().size(), 1);
    EXPECT_EQ(f.opened, QStringList({"http://localhost:18123/kv"}));
    EXPECT_TRUE(f.ended);
    EXPECT_EQ(f.service->installs, 1);
    EXPECT_EQ(f.service->starts, 1);
    EXPECT_EQ(form.lblStatus->text(), "The service is running.");
    const QString log = form.cxMemo1->toPlainText();
    EXPECT_TRUE(log.contains("KestrovaIP Service was Started")) << log.toStdString();
    EXPECT_TRUE(log.contains("The web host did not start")) << log.toStdString();
    EXPECT_FALSE(log.contains("Secret-Marker-7781"));
    const kv::remote::HostSettings s = kv::remote::readHostSettings();
    EXPECT_EQ(s.address, "0.0.0.0");
    EXPECT_EQ(s.port, 18123);
    EXPECT_EQ(s.httpsPort, 18443);
    EXPECT_FALSE(form.FirewallCommands->toPlainText().isEmpty());
}

TEST(WexlanWindow, RefusedPortsStopTheSetUpBeforeAnythingIsWritten) {
    WexlanFixture f;
    TMainForm form("", f.parts());
    // Three pairs are refused: HTTP port 80, the same port for both, and HTTPS port 1000. Each
    // refusal must show portRefusal's text, leave the stored port at DefaultHttpPort and start no
    // host.
    for (auto [p, ps] : {std::pair{80, 44300}, std::pair{18123, 18123}, std::pair{18123, 1000}}) {
        form.lblPort->setValue(p);
        form.lblPorthttps->setValue(ps);
        form.StartIISExpress("SW_HIDE");
        EXPECT_EQ(f.dialogs.Messages().last(), kv::remote::portRefusal(p, ps));
        EXPECT_EQ(kv::remote::readHostSettings().port, kv::remote::DefaultHttpPort);
        EXPECT_EQ(kv::remote::runningWebHostPid(), 0);
    }
}

TEST(WexlanWindow, AServiceThatNeverRunsIsToldWithinTheLimit) {
    WexlanFixture f;
    f.service->state = ServiceState::Stopped;
    f.service->runsWhenStarted = false;
    // The service limit is 600 ms, so a service that never reaches Running is reported well inside
    // the 10 s bound below.
    TMainForm form("", f.parts(600));
    QElapsedTimer t;
    t.start();
    form.btnStartClick();
    EXPECT_LT(t.elapsed(), 10000); // ended by the limit, however loaded the machine
    EXPECT_TRUE(form.cxMemo1->toPlainText().contains("Error: KestrovaIP Service could not be Started"));
    EXPECT_EQ(form.lblStatus->text(), "The service is not running");
    // The service already counts as installed (Stopped), so Start must not install it again.
    EXPECT_EQ(f.service->installs, 0);

    // Starting a service that already runs still logs "could not be Started", so the count rises
    // to 2, while the status follows the real state.
    f.service->state = ServiceState::Running; // already running: "could not be Started", then its state
    form.btnStartClick();
    EXPECT_EQ(form.cxMemo1->toPlainText().count("could not be Started"), 2);
    EXPECT_EQ(form.lblStatus->text(), "The service is running.");
    form.btnStopClick();
    EXPECT_TRUE(form.cxMemo1->toPlainText().endsWith("KestrovaIP Service was Stopped"));
    EXPECT_EQ(form.lblStatus->text(), "The service is not running");
}

TEST(WexlanWindow, TheWebHostStartsAndStopsFromItsTab) {
    WexlanFixture f;
    // This test uses the real web host program, so it really starts and stops a process.
    EnvScope host("KESTROVA_WEBHOSTPROGRAM", KV_WEB_PROGRAM);
    TMainForm form("", f.parts());
    form.lblPort->setValue(kv::test::closedPort());
    form.lblPorthttps->setValue(kv::test::closedPort());
    // Its HTTPS listener with the certificate made at set-up ends with the host, every time.
    for (int round = 0; round < 4; ++round) {
        form.btnStartIISExpress->click();
        const qint64 pid = kv::remote::runningWebHostPid();
        ASSERT_NE(pid, 0) << form.cxMemo1->toPlainText().toStdString();
        EXPECT_EQ(form.lblWebHostState->text(),
                  QString("The web host is running on port %1 (process %2).").arg(form.lblPort->value()).arg(pid));
        form.btnStartIISExpress->click(); // a second start gives no second host
        EXPECT_EQ(kv::remote::runningWebHostPid(), pid);
        QElapsedTimer t;
        t.start();
        form.btnKillIISExpress->click();
        EXPECT_LT(t.elapsed(), 9000); // ended by the stop signal, before the 10 s wait runs out
        ASSERT_EQ(kv::remote::runningWebHostPid(), 0) << form.cxMemo1->toPlainText().toStdString();
        EXPECT_EQ(form.lblWebHostState->text(), "The web host is not running.");
    }
    // The certificate file made while setting up stays after the host has stopped.
    EXPECT_TRUE(QFile::exists(kv::remote::certificatePath()));
}

TEST(WexlanWindow, TheAutostartEntryStartsWexlanToTheTray) {
    WexlanFixture f;
    TMainForm form("", f.parts());
    EXPECT_FALSE(form.chkAutoStart->isChecked());
    form.chkAutoStart->setChecked(true);
    // The fixture's XDG_CONFIG_HOME puts the entry under that directory's autostart folder. The
    // Exec line quotes the program path and passes -tray.
    const QString entry = kv::test::fileText(AutostartFile());
    EXPECT_TRUE(AutostartFile().startsWith(f.config.path() + "/autostart/"));
    EXPECT_TRUE(entry.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\" -tray\n"))
        << entry.toStdString();
    form.chkAutoStart->setChecked(false);
    // Unchecking the box deletes the entry file rather than leaving it in place.
    EXPECT_FALSE(QFile::exists(AutostartFile()));
}

TEST(WexlanWindow, ASecondStartBringsTheFirstWindowForwardAndEnds) {
    WexlanFixture f;
    // The test process takes the single-instance name first, so the program started below finds an
    // instance already running.
    kv::platform::TSingleInstance single(QString(), nullptr, "wexlan");
    ASSERT_TRUE(single.IsFirst());
    TMainForm form("-tray", f.parts());
    // The command line passed on by a second instance is what brings this window forward.
    QObject::connect(&single, &kv::platform::TSingleInstance::CommandLineReceived, &form, &TMainForm::Activate);
    form.Start();
    f.run(300);
    EXPECT_FALSE(form.isVisible() && !form.isMinimized());

    QProcess second;
    // The second program is told SHOW. It has up to 10 s to hand its command line to this instance
    // and exit with code 0, and then 200 ms are allowed for the window to appear.
    second.start(KV_WEXLAN, {"SHOW"});
    ASSERT_TRUE(second.waitForStarted());
    QElapsedTimer t;
    t.start();
    while (second.state() != QProcess::NotRunning && t.elapsed() < 10000) QTest::qWait(50);
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0);
    QTest::qWait(200);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

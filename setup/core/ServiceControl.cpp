/*
 * Runs the background service program behind one ServiceControl interface, either as a systemd
 * user unit or as a detached process tracked by its PID lock. makeServiceControl picks the systemd
 * variant when a user manager answers, and the process variant otherwise. Start and stop requests
 * return without waiting. startServiceAndWait and stopServiceAndWait issue them and then poll
 * state() until the wanted state is reached, NotInstalled appears or the time limit passes.
 * serviceProgram and servicePidFile supply the paths both variants share.
 */
#include "ServiceControl.h"
#include "WebHostControl.h"

#include "KnownFolders.h"
#include "PidLock.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace kv::remote {

namespace {

// Each systemctl call gets up to this long to start, and the same again to finish.
constexpr int CommandMs = 15000;
// The floor for the sleep between state polls.
constexpr int MinPollMs = 100;

QString unitName() { return serviceName() + QStringLiteral(".service"); }

// Follows the XDG rule: $XDG_CONFIG_HOME, else ~/.config, then systemd/user, where user units are
// looked up.
QString unitFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user");
}

// The outcome of one systemctl call. ok is set only for a normal exit with code 0; exitCode stays
// -1 when the call did not run or crashed.
struct Run {
    bool ok = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs systemctl --user with args (an argument list: nothing passes a shell).
Run systemctl(const QStringList &args) {
    Run r;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty()) {
        r.err = QStringLiteral("systemctl was not found");
        return r;
    }
    QProcess p;
    p.start(program, QStringList{QStringLiteral("--user")} + args);
    // A hung call is killed and briefly waited for before the failure is reported.
    if (!p.waitForStarted(CommandMs) || !p.waitForFinished(CommandMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.err = QStringLiteral("systemctl did not answer");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.ok = r.exitCode == 0;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

bool fail(QString *error, const QString &why) {
    if (error) *error = why;
    return false;
}

// Quotes a value for a unit file. Backslashes are doubled first so the ones added for quotes are
// not doubled again, and % becomes %% because systemd expands % specifiers. E.g. 50%"x becomes
// "50%%\"x".
QString quoteForUnit(const QString &text) {
    QString t = text;
    t.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'%', QStringLiteral("%%"));
    return u'"' + t + u'"';
}

class SystemdControl : public ServiceControl {
public:
    QString kind() const override { return QStringLiteral("systemd"); }

    bool install(QString *error) override {
        if (!QDir().mkpath(unitFolder())) return fail(error, QStringLiteral("Unable to create ") + unitFolder());
        // QSaveFile replaces the unit only on commit, so a failed write leaves the old unit in
        // place.
        QSaveFile f(unitFolder() + u'/' + unitName());
        if (!f.open(QIODevice::WriteOnly)) return fail(error, QStringLiteral("Unable to write ") + f.fileName());
        const QString unit = QStringLiteral("[Unit]\n"
                                            "Description=Kestrova Remote Access\n"
                                            "After=network-online.target\n\n"
                                            "[Service]\n"
                                            "Type=simple\n"
                                            "Environment=%1\n"
                                            "ExecStart=%2\n"
                                            "KillSignal=SIGTERM\n"
                                            "Restart=on-failure\n"
                                            "RestartSec=5\n\n"
                                            "[Install]\n"
                                            "WantedBy=default.target\n")
                                 .arg(quoteForUnit(QStringLiteral("KESTROVA_HOME=") + kv::platform::dataRoot()), quoteForUnit(serviceProgram()));
        f.write(unit.toUtf8());
        if (!f.commit()) return fail(error, QStringLiteral("Unable to write ") + f.fileName());
        // The reload must come before enable so systemd knows about the new or changed unit.
        const Run reload = systemctl({QStringLiteral("daemon-reload")});
        if (!reload.ok) return fail(error, reload.err);
        const Run enable = systemctl({QStringLiteral("enable"), unitName()});
        return enable.ok || fail(error, enable.err);
    }

    bool uninstall(QString *error) override {
        // Its result is ignored, so removal goes on when the unit was not running or not enabled.
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), unitName()});
        QFile::remove(unitFolder() + u'/' + unitName());
        const Run reload = systemctl({QStringLiteral("daemon-reload")});
        return reload.ok || fail(error, reload.err);
    }

    bool requestStart(QString *error) override {
        // --no-block queues the job and returns; callers that need to wait poll state().
        const Run r = systemctl({QStringLiteral("start"), QStringLiteral("--no-block"), unitName()});
        return r.ok || fail(error, r.err);
    }

    bool requestStop(QString *error) override {
        const Run r = systemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), unitName()});
        return r.ok || fail(error, r.err);
    }

    ServiceState state() override {
        const Run r = systemctl({QStringLiteral("show"), QStringLiteral("--property=LoadState,ActiveState"), unitName()});
        if (r.exitCode != 0) return ServiceState::Unknown;
        QString load, active;
        for (const QString &line : r.out.split(u'\n')) {
            // 10 and 12 are the lengths of "LoadState=" and "ActiveState=".
            if (line.startsWith(QLatin1String("LoadState="))) load = line.mid(10).trimmed();
            if (line.startsWith(QLatin1String("ActiveState="))) active = line.mid(12).trimmed();
        }
        // Checked before ActiveState, so a missing unit is never reported as Stopped.
        if (load == QLatin1String("not-found")) return ServiceState::NotInstalled;
        if (active == QLatin1String("active") || active == QLatin1String("reloading")) return ServiceState::Running;
        if (active == QLatin1String("activating")) return ServiceState::StartPending;
        if (active == QLatin1String("deactivating")) return ServiceState::StopPending;
        if (active == QLatin1String("inactive") || active == QLatin1String("failed")) return ServiceState::Stopped;
        return ServiceState::Unknown;
    }
};

// The PID of the running service program: it holds its PID lock while it runs.
qint64 runningServicePid() { return kv::platform::pidHoldingLock(servicePidFile()); }

// Used without systemd: no unit exists, the program is started detached, and its PID lock alone
// tells whether it runs.
class ProcessControl : public ServiceControl {
public:
    QString kind() const override { return QStringLiteral("process"); }
    bool install(QString *) override { return true; }
    bool uninstall(QString *error) override { return requestStop(error); }

    bool requestStart(QString *error) override {
        // A live lock holder means the program already runs, so nothing is started.
        if (runningServicePid()) return true;
        // The run folder is made so the started program can take its PID lock there.
        QDir().mkpath(QFileInfo(servicePidFile()).absolutePath());
        QProcess p;
        p.setProgram(serviceProgram());
        p.setArguments({QStringLiteral("--supervised")});
        p.setWorkingDirectory(kv::platform::dataRoot());
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTROVA_HOME"), kv::platform::dataRoot());
        p.setProcessEnvironment(env);
        return p.startDetached() || fail(error, QStringLiteral("Unable to start ") + serviceProgram());
    }

    bool requestStop(QString *error) override {
        const qint64 pid = runningServicePid();
        if (!pid) return true;
        // Keeps the code from signalling an unrelated process that now holds the recorded PID.
        if (!processIsProgram(pid, serviceProgram()))
            return fail(error, QStringLiteral("Process %1 is not %2").arg(pid).arg(serviceProgram()));
        return ::kill(pid_t(pid), SIGTERM) == 0 || fail(error, QStringLiteral("Unable to stop process %1").arg(pid));
    }

    // Reports only Running or Stopped, never a pending state.
    ServiceState state() override { return runningServicePid() ? ServiceState::Running : ServiceState::Stopped; }
};

bool waitFor(ServiceControl &control, ServiceState want, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (true) {
        const ServiceState s = control.state();
        if (s == want) return true;
        if (s == ServiceState::NotInstalled) return false;
        if (t.elapsed() >= limitMs) return false;
        // Sleeps 500 ms, or less near the limit, but never under MinPollMs. With a 2000 ms limit,
        // 150 ms left gives a 150 ms sleep and 50 ms left gives 100 ms, so the last poll may come
        // a little after the limit.
        QThread::msleep(qMax<qint64>(MinPollMs, qMin<qint64>(500, limitMs - t.elapsed())));
    }
}

} // namespace

QString serviceName() { return QStringLiteral("KestrovaIP"); }

// E.g. <data root>/run/KestrovaIP.pid.
QString servicePidFile() { return kv::platform::dataRoot() + QStringLiteral("/run/") + serviceName() + QStringLiteral(".pid"); }

QString serviceProgram() {
    // The setting, when not blank, overrides any search.
    const QString set = kv::platform::setting(QStringLiteral("WexlanServiceProgram")).trimmed();
    if (!set.isEmpty()) return set;
    const QString dir = QCoreApplication::applicationDirPath();
    // Looks beside the application, then in an ipservice folder one and two levels up. The first
    // executable found is returned as its canonical path.
    for (const QString &candidate : {dir + QStringLiteral("/kestrova-ipservice"),
                                     dir + QStringLiteral("/../ipservice/kestrova-ipservice"),
                                     dir + QStringLiteral("/../../ipservice/kestrova-ipservice")})
        if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
    // When nothing is found, returns the path beside the application, even though it may not
    // exist.
    return dir + QStringLiteral("/kestrova-ipservice");
}

std::unique_ptr<ServiceControl> makeSystemdControl() { return std::make_unique<SystemdControl>(); }
std::unique_ptr<ServiceControl> makeProcessControl() { return std::make_unique<ProcessControl>(); }

std::unique_ptr<ServiceControl> makeServiceControl() {
    // Succeeds only when systemctl exists and a user manager answers within the time limit.
    const Run r = systemctl({QStringLiteral("show-environment")});
    if (r.ok) return makeSystemdControl();
    return makeProcessControl();
}

bool startServiceAndWait(ServiceControl &control, int limitMs) {
    const ServiceState before = control.state();
    // Returns false both when there is nothing to do and when the request or the wait fails. A
    // service that is already running or not installed is never started.
    if (before == ServiceState::Running || before == ServiceState::NotInstalled) return false;
    if (!control.requestStart()) return false;
    return waitFor(control, ServiceState::Running, limitMs);
}

bool stopServiceAndWait(ServiceControl &control, int limitMs) {
    const ServiceState before = control.state();
    // Mirrors the start: false when the service is already stopped or not installed.
    if (before == ServiceState::Stopped || before == ServiceState::NotInstalled) return false;
    if (!control.requestStop()) return false;
    return waitFor(control, ServiceState::Stopped, limitMs);
}

QString serviceStateText(ServiceState state) {
    switch (state) {
    case ServiceState::Stopped: return QStringLiteral("The service is not running");
    case ServiceState::StartPending: return QStringLiteral("The service is starting.");
    case ServiceState::StopPending: return QStringLiteral("The service is stopping.");
    case ServiceState::Running: return QStringLiteral("The service is running.");
    // NotInstalled, Unknown and any other state give an empty text.
    default: return {};
    }
}

} // namespace kv::remote

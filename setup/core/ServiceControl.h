#pragma once
// Control of the address-report service (KestrovaIP, the program
// WexlanService). Two kinds behind one interface:
//  - a systemd user unit, KestrovaIP.service in the user's systemd folder
//    ($XDG_CONFIG_HOME/systemd/user), driven by `systemctl --user` (the
//    systemctl found on PATH);
//  - where systemd cannot be used, a supervised process: WexlanService started
//    detached with --supervised (it runs the service as its child and starts
//    it again after a crash); the service holds its PID lock, and a stop is
//    SIGTERM to that PID only (after checking /proc/<pid>/exe), which ends the
//    supervisor too.
// No call asks for a password or elevation; no argument list holds a secret.
#include <QString>
#include <memory>

namespace kv::remote {

enum class ServiceState { NotInstalled, Stopped, StartPending, StopPending, Running, Unknown };

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual QString kind() const = 0;  // "systemd" or "process"
    // Writes the unit and enables it (systemd), or nothing to do (process).
    virtual bool install(QString *error = nullptr) = 0;
    virtual bool uninstall(QString *error = nullptr) = 0;
    // Ask for a start or stop; do not wait.
    virtual bool requestStart(QString *error = nullptr) = 0;
    virtual bool requestStop(QString *error = nullptr) = 0;
    virtual ServiceState state() = 0;
};

// "KestrovaIP"
QString serviceName();
// The service program's PID lock (platform/PidLock.h), held while it runs
// however it was started: <data root>/run/KestrovaIP.pid.
QString servicePidFile();
// The WexlanService program: the setting WexlanServiceProgram, else
// "kestrova-ipservice" beside the running program.
QString serviceProgram();

// systemd when `systemctl --user` answers, else the supervised process.
std::unique_ptr<ServiceControl> makeServiceControl();
std::unique_ptr<ServiceControl> makeSystemdControl();
std::unique_ptr<ServiceControl> makeProcessControl();

// Requests the start (stop) and polls the state, sleeping at least 100 ms
// between looks, for at most limitMs in all. True when it reached Running
// (Stopped). A service already in that state counts as a failure, as the
// window reports it ("could not be Started").
bool startServiceAndWait(ServiceControl &control, int limitMs = 30000);
bool stopServiceAndWait(ServiceControl &control, int limitMs = 30000);

// The status label's text: "The service is not running", "The service is
// starting.", "The service is stopping.", "The service is running."; empty
// for NotInstalled and Unknown (the label keeps its text).
QString serviceStateText(ServiceState state);

} // namespace kv::remote

#pragma once
// Starting and stopping the local web host (kestrova-web) for the remote-access
// programs. The host holds its PID lock, <data root>/run/kestrova-web.pid
// (locked with flock while it runs, holding its PID); a start is idempotent:
// while the lock is held nothing is started. A stop ends only the PID of that
// lock, and only after /proc/<pid>/exe shows it is our kestrova-web program;
// another kestrova-web (another user's, or one run by hand without the lock)
// is never touched.
#include <QString>
#include <QStringList>

namespace kv::remote {

// The web host program: the setting WebHostProgram, else "kestrova-web"
// beside the running program (or in ../webhost/ of a build tree).
QString webHostProgram();
QString webHostPidFile();
// The host's output: <data root>/run/kestrova-web.log.
QString webHostLogFile();

// The PID holding the lock, 0 when none (the lock is free).
qint64 runningWebHostPid();

struct WebHostStart {
    bool ok = false;            // the host runs (started now, or already)
    bool alreadyRunning = false;
    qint64 pid = 0;
    QString program;            // what was started
    QStringList arguments;
    QString error;              // when !ok: why (the host's own message when it ended)
};
// Starts the host detached with the user's data root (KESTROVA_HOME of this
// process) unless its lock is held; waits up to waitMs for it to take the lock.
// When another start took the lock first, the host started here has ended
// by the time this returns: one host runs, whatever the number of callers.
WebHostStart startWebHost(int waitMs = 10000);

// Stops our host (SIGTERM, then waits up to waitMs for its process to be
// gone, not only its lock). True when none of ours runs afterwards. error: why not.
bool stopWebHost(QString *error = nullptr, int waitMs = 10000);

// The state of this data root's host on a port, as the remote-access window
// tells it: the host that holds this data root's PID lock, and an HTTP answer
// from that very process on the port (its listening socket is one of the
// process's own). A program that merely listens there (another data root's
// host, anything else) is not this host.
struct WebHostState {
    qint64 pid = 0;          // the lock's holder; 0: none
    bool answers = false;    // the holder answered HTTP on the port
    bool portTaken = false;  // no holder, or not on the port, but another program listens there
};
WebHostState webHostState(int port, int waitMs = 1500);
// The plain words of a state.
QString webHostStateText(const WebHostState &state, int port);

// Whether the process pid has a socket listening on the TCP port (its
// /proc/<pid>/fd against /proc/net/tcp and tcp6).
bool processListensOn(qint64 pid, int port);

// Whether /proc/<pid>/exe is the given program (real paths compared).
bool processIsProgram(qint64 pid, const QString &program);

} // namespace kv::remote

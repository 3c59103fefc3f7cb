/*
 * Starts, stops and reports on the local web host through its PID lock file in the data root's run
 * folder. runningWebHostPid asks pidHoldingLock who holds that lock, and every start, stop and
 * state check begins from that answer. startWebHost launches the program detached, appends its
 * output to the log, then polls until some process holds the lock, ending its own child if another
 * start won. stopWebHost signals the holder only after its /proc exe link matches the configured
 * program. webHostState checks the lock holder, an HTTP reply and a /proc socket match, so another
 * listener on the port is reported as portTaken and not as this host.
 */
#include "WebHostControl.h"

#include "HttpGet.h"
#include "KnownFolders.h"
#include "PidLock.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTcpSocket>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace kv::remote {

namespace {

// The interval between looks in every wait loop here; waitMs is stepped in units of it, so 10000
// ms gives 101 looks.
constexpr int PollMs = 100;

QString runFolder() { return kv::platform::dataRoot() + QStringLiteral("/run"); }

// Joins the last count non-empty lines with spaces. An unreadable file gives an empty string,
// which startWebHost replaces with its generic message. For example, count 1 on a log ending "bind
// failed\n\n" gives "bind failed".
QString lastLines(const QString &path, int count) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(qMax(0, lines.size() - count)).join(u' ').trimmed();
}

// Gone: no such process, or only its zombie left (nothing of it runs).
bool processGone(qint64 pid) {
    // Signal 0 only tests existence. A failure other than ESRCH, such as EPERM for another user's
    // process, means the process exists, so the result is false.
    if (::kill(pid_t(pid), 0) != 0) return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A stat file that cannot be opened after kill succeeded is taken as the process having ended
    // between the two looks.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The state letter follows ") " after the command name. The last ')' is used because the name
    // itself may contain ')'. In "42 (a) b) Z ..." the letter found is 'Z'.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// Waits up to waitMs for pid to be gone.
bool waitGone(qint64 pid, int waitMs) {
    // With waitMs 0 the process is still checked once before giving up.
    for (int waited = 0; waited <= waitMs; waited += PollMs) {
        if (processGone(pid)) return true;
        QThread::msleep(PollMs);
    }
    return false;
}

} // namespace

QString webHostProgram() {
    // A non-blank WebHostProgram setting is used as it stands. Otherwise siblingProgram looks for
    // kestrova-web, with "webhost" as the extra folder.
    const QString set = kv::platform::setting(QStringLiteral("WebHostProgram")).trimmed();
    if (!set.isEmpty()) return set;
    return kv::platform::siblingProgram(QStringLiteral("kestrova-web"), {QStringLiteral("webhost")});
}

// The pid file path is also passed to the host as --pid-file, so the host locks the same file that
// runningWebHostPid reads.
QString webHostPidFile() { return runFolder() + QStringLiteral("/kestrova-web.pid"); }
QString webHostLogFile() { return runFolder() + QStringLiteral("/kestrova-web.log"); }

bool processListensOn(qint64 pid, int port) {
    // An invalid pid or port returns false without reading /proc.
    if (pid <= 0 || port <= 0 || port > 65535) return false;
    // The inodes of the sockets listening on the port (state 0A).
    QSet<QByteArray> inodes;
    // Both IPv4 and IPv6 tables are read; an unreadable table is skipped and the other still
    // counts.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        f.readLine(); // the heading
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            // Column 3 is the state (0A means listening), column 1 is the local address:port in
            // hex, and column 9 is the socket inode. For example, "0100007F:1F90" has port 0x1F90
            // = 8080.
            if (cols.size() < 10 || cols[3] != "0A") continue;
            const QByteArray local = cols[1];
            const qsizetype colon = local.lastIndexOf(':');
            bool ok = false;
            if (colon < 0 || local.mid(colon + 1).toInt(&ok, 16) != port || !ok) continue;
            inodes.insert(cols[9]);
        }
    }
    // With no listener on the port at all, no process can match, so the fd scan is skipped.
    if (inodes.isEmpty()) return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // If the fd folder cannot be listed, the list is empty and the result is false.
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // The link reads "socket:[12345]" for a socket.
        char buf[64];
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        // readlink does not add a terminator, so n gives the length; n <= 0 skips descriptors that
        // closed or cannot be read.
        const ssize_t n = ::readlink(path.constData(), buf, sizeof buf - 1);
        if (n <= 0) continue;
        const QByteArray t(buf, n);
        // For "socket:[12345]", mid(8, size - 9) yields "12345", which is compared with the inode
        // column.
        if (t.startsWith("socket:[") && t.endsWith(']') && inodes.contains(t.mid(8, t.size() - 9))) return true;
    }
    return false;
}

WebHostState webHostState(int port, int waitMs) {
    WebHostState st;
    st.pid = runningWebHostPid();
    // An out-of-range port fills in only pid; answers and portTaken stay false.
    if (port <= 0 || port > 65535) return st;
    HttpGetOptions o;
    // waitMs bounds both the connect and the whole request.
    o.connectMs = waitMs;
    o.totalMs = waitMs;
    const HttpAnswer a = httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(port), o);
    if (st.pid > 0 && a.reached && processListensOn(st.pid, port)) {
        st.answers = true;
        return st;
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    // The port counts as taken when anyone replied to HTTP, or else when a bare TCP connect
    // succeeds within at most 500 ms.
    st.portTaken = a.reached || probe.waitForConnected(qMin(waitMs, 500));
    probe.abort();
    return st;
}

// Picks one of five sentences from pid, answers and portTaken. For example, pid 0 with portTaken
// on 8080 gives "The web host is not running; another program uses port 8080."
QString webHostStateText(const WebHostState &s, int port) {
    if (s.pid > 0 && s.answers) return QStringLiteral("The web host is running on port %1 (process %2).").arg(port).arg(s.pid);
    if (s.pid > 0) {
        return s.portTaken ? QStringLiteral("The web host (process %1) is running, but another program uses port %2.").arg(s.pid).arg(port)
                           : QStringLiteral("The web host (process %1) does not answer on port %2.").arg(s.pid).arg(port);
    }
    return s.portTaken ? QStringLiteral("The web host is not running; another program uses port %1.").arg(port)
                       : QStringLiteral("The web host is not running.");
}

bool processIsProgram(qint64 pid, const QString &program) {
    if (pid <= 0) return false;
    // The exe link target is compared with the program's canonical path. If either side is empty
    // (unreadable link, missing program file), the result is false.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    const QString want = QFileInfo(program).canonicalFilePath();
    return !exe.isEmpty() && !want.isEmpty() && exe == want;
}

qint64 runningWebHostPid() {
    return kv::platform::pidHoldingLock(webHostPidFile());
}

WebHostStart startWebHost(int waitMs) {
    WebHostStart r;
    r.program = webHostProgram();
    // program and arguments are filled before the early return, so the result reports them even
    // when nothing is started.
    r.arguments = {QStringLiteral("--pid-file"), webHostPidFile()};
    // An existing lock holder means nothing is started; ok and alreadyRunning are both set.
    if (const qint64 pid = runningWebHostPid()) {
        r.ok = r.alreadyRunning = true;
        r.pid = pid;
        return r;
    }
    // The run folder must exist before the log is opened for the child's output and before the
    // host creates its pid file there.
    QDir().mkpath(runFolder());
    QProcess p;
    p.setProgram(r.program);
    p.setArguments(r.arguments);
    p.setWorkingDirectory(kv::platform::dataRoot());
    p.setStandardInputFile(QProcess::nullDevice());
    // stdout and stderr append to one log, so its last line can explain a failed start.
    p.setStandardOutputFile(webHostLogFile(), QIODevice::Append);
    p.setStandardErrorFile(webHostLogFile(), QIODevice::Append);
    // The user's data root goes with the environment (KESTROVA_HOME as this process has it).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets this process's data root, so it resolves the same run folder and lock.
    env.insert(QStringLiteral("KESTROVA_HOME"), kv::platform::dataRoot());
    p.setProcessEnvironment(env);
    qint64 pid = 0;
    // pid receives the detached child's id, which is compared with the lock holder below.
    if (!p.startDetached(&pid)) {
        r.error = QStringLiteral("The web host %1 could not be started").arg(r.program);
        return r;
    }
    // Polls until some process holds the lock, the child is gone, or waitMs passes.
    for (int waited = 0; waited <= waitMs; waited += PollMs) {
        if (const qint64 held = runningWebHostPid()) {
            // Another start may have won the lock; the host that holds it is the one,
            // and ours, which lost it, is let end before this returns.
            r.ok = true;
            r.alreadyRunning = held != pid;
            r.pid = held;
            // If another process holds the lock, our child first gets waitMs to exit on its own.
            // It is sent SIGTERM only if it still runs and its exe is still the program, which
            // keeps a reused pid from being signalled. It is then waited on again.
            if (held != pid && !waitGone(pid, waitMs) && processIsProgram(pid, r.program)) {
                ::kill(pid_t(pid), SIGTERM);
                waitGone(pid, waitMs);
            }
            return r;
        }
        // The child ended without taking the lock, so polling stops and the lock is checked once
        // more below.
        if (processGone(pid)) break;
        QThread::msleep(PollMs);
    }
    // One that ended because another took the lock first is no failure.
    if (const qint64 held = runningWebHostPid()) {
        r.ok = r.alreadyRunning = true;
        r.pid = held;
        return r;
    }
    // This point is also reached when waitMs ran out with the child still running but no lock
    // held. The error is the log's last non-empty line, or else "The web host did not start".
    const QString why = lastLines(webHostLogFile(), 1);
    r.error = why.isEmpty() ? QStringLiteral("The web host did not start") : why;
    return r;
}

bool stopWebHost(QString *error, int waitMs) {
    const qint64 pid = runningWebHostPid();
    // No lock holder counts as already stopped.
    if (pid == 0) return true;
    // Refuses when the holder's executable is not webHostProgram, so a lock held by some other
    // program is never signalled.
    if (!processIsProgram(pid, webHostProgram())) {
        if (error) *error = QStringLiteral("Process %1 holds the web host's lock but is not %2").arg(pid).arg(webHostProgram());
        return false;
    }
    // A failed kill (no permission, or the process already ended) is reported as "could not be
    // stopped".
    if (::kill(pid_t(pid), SIGTERM) != 0) {
        if (error) *error = QStringLiteral("The web host (process %1) could not be stopped").arg(pid);
        return false;
    }
    // The lock goes free as the host ends; the stop is done when the process is gone.
    if (waitGone(pid, waitMs)) return true;
    // Whole seconds rounded down: a waitMs of 1500 reports 1 second.
    if (error) *error = QStringLiteral("The web host (process %1) did not stop within %2 seconds").arg(pid).arg(waitMs / 1000);
    return false;
}

} // namespace kv::remote

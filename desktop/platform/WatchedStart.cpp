/*
 * Starts an outside program detached in a session of its own and polls it with a timer for a set
 * time, turning an early failure into a translated message. StartWatched checks the file, opens a
 * temporary file for the child's error output and spawns through spawn(); a QTimer owned by
 * context then calls waitpid every PollMs. Once the watch ends the timer slows to ReapMs and keeps
 * reaping the child until it exits. lastLine adds the error output's last line to a failure
 * message.
 */
#include "desktop/platform/WatchedStart.h"

#include "desktop/platform/Translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kv::desktop {

namespace {

constexpr int PollMs = 50;
// After the watch the program is still reaped when it ends, at this pace.
constexpr int ReapMs = 1000;

// The last non-empty line of file, at most 300 characters of it.
QString lastLine(QFile &file) {
    // The child's descriptor 2 shares this file's offset, so reading starts over from 0.
    if (!file.seek(0)) return {};
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (const QString l = it->trimmed(); !l.isEmpty()) return l.left(300);
    return {};
}

// Spawns program in a session of its own, with only standard input, output
// and error open (error output into errFd); 0 and pid set, or the errno.
int spawn(const QString &program, const QStringList &args, int errFd, pid_t *pid) {
    // The byte arrays must outlive argv, which points into their buffers; argv[0] is the path
    // itself, since posix_spawn does not search PATH.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : args) bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no data file or socket of ours goes along
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Default signal handling and a session of its own: it outlives this program.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

} // namespace

void StartWatched(const QString &program, const QStringList &args, int watchMs, QObject *context,
                  std::function<void(const QString &why)> failed, std::function<void()> done) {
    // Every outcome goes through finish: an empty why reports no failure and only runs done.
    auto finish = [failed, done](const QString &why) {
        if (!why.isEmpty() && failed) failed(why);
        if (done) done();
    };
    const QString shown = QDir::toNativeSeparators(program);
    const QFileInfo file(program);
    if (!file.isFile() || !file.isExecutable()) {
        finish(Translate(QStringLiteral("The program %1 could not be started: it was not found or is not a program"))
                   .arg(shown));
        return;
    }
    auto err = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kestrova-start-XXXXXX"));
    if (!err->open()) {
        finish(Translate(QStringLiteral("The program %1 could not be started: %2")).arg(shown, err->errorString()));
        return;
    }
    pid_t pid = 0;
    if (const int rc = spawn(program, args, err->handle(), &pid); rc != 0) {
        finish(Translate(QStringLiteral("The program %1 could not be started: %2"))
                   .arg(shown, QString::fromLocal8Bit(std::strerror(rc))));
        return;
    }
    auto *timer = new QTimer(context);
    timer->setInterval(PollMs);
    // The timer lambda is not mutable, so the elapsed time is kept through a shared pointer.
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // watching is taken before the count grows, so the tick that crosses watchMs still counts
        // as part of the watch. Example with watchMs 120: ticks bring waited to 50, 100, 150; on
        // the third a running child ends the watch with finish(QString()), and later ticks only
        // reap. err lives as long as this lambda, which holds a copy of it.
        const bool watching = *waited < watchMs;
        *waited += timer->interval();
        if (r == 0) {
            if (watching && *waited >= watchMs) {
                timer->setInterval(ReapMs); // still running: started
                finish(QString());
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        // A child that ends after the watch was already reported as started; it is reaped and
        // nothing more is said.
        if (!watching) return;
        QString why;
        if (r < 0)
            why.clear(); // reaped elsewhere: nothing known against it
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            why = Translate(QStringLiteral("The program %1 ended at once with exit code %2")).arg(shown).arg(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            why = Translate(QStringLiteral("The program %1 ended at once on signal %2")).arg(shown).arg(WTERMSIG(status));
        // Exit code 0 leaves why empty, so only failures get the error output's last line.
        if (!why.isEmpty())
            if (const QString line = lastLine(*err); !line.isEmpty()) why += QStringLiteral(":\n") + line;
        finish(why);
    });
    timer->start();
}

} // namespace kv::desktop

#pragma once
// What the foreground programs of the HTTP hosts (kestrova-web, velmquay)
// share around their host: the stop signals and the thread that waits for
// them, the command line, the messages and the whole numbers of options and
// settings.
#include <QString>
#include <QStringList>
#include <csignal>
#include <exception>
#include <functional>
#include <vector>

namespace kv::webhost {

// An option of the command line that takes a value ("--port N").
struct HostOption {
    const char *name;
    std::function<void(const QString &value)> take; // may throw std::invalid_argument
};

class HostProgram {
public:
    // Blocks SIGINT and SIGTERM in the calling thread and in every thread
    // started after it, so that they reach only the thread that waits for
    // them: made first in main, before any other thread.
    HostProgram(const char *name, const char *usage);

    // Takes the arguments after the program's name by options. False (the
    // usage printed) for an unknown option or one without its value; what a
    // take throws goes on to the caller.
    bool parse(const QStringList &arguments, const std::vector<HostOption> &options) const;
    // "name: what" on standard error; returns status.
    int fail(const QString &what, int status = 1) const;
    int fail(const std::exception &e, int status = 1) const;

    // Prints the lines and "Press Ctrl+C to stop it.", then runs run() on
    // this thread. The first SIGINT or SIGTERM calls stop() from a thread of
    // its own; once run() has returned and that thread has ended, the pooled
    // database attachments are released and stoppedLine printed. Returns 0.
    int serve(const QStringList &lines, const std::function<void()> &run, const std::function<void()> &stop,
              const QString &stoppedLine);

private:
    const char *name_, *usage_;
    sigset_t stopSignals_;
};

// text (blanks around it ignored) as a whole number from min to max; else
// throws std::invalid_argument: "<what> must be a whole number from <min> to
// <max>, not "<text>"".
int WholeNumber(const QString &text, int min, int max, const QString &what);
// The setting name (platform/Settings.h) as a whole number from min to max,
// def when it is not set; throws as WholeNumber, naming the setting and its
// environment variable.
int WholeNumberSetting(const QString &name, int def, int min, int max);

} // namespace kv::webhost

#pragma once
// Starting another program of the system from a window, so that a failure is
// said in words rather than lost: the program runs on its own (it outlives
// this one) and is watched for a short while after its start.
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace kv::desktop {

// Starts program with args (standard input from /dev/null, its error output
// kept) and watches it for watchMs milliseconds. failed(why) is called once,
// on context's thread while context lives, when the program cannot be started
// (missing, not executable) or ends within that time with a failure (a
// non-zero exit code or a signal); why names the program and the cause in
// words, with the last line the program wrote to its error output. A program
// that ends with code 0 (e.g. one that handed over to its running instance)
// or still runs after watchMs is no failure. done(), when given, is called
// once the watch is over, whatever its outcome.
void StartWatched(const QString &program, const QStringList &args, int watchMs, QObject *context,
                  std::function<void(const QString &why)> failed, std::function<void()> done = {});

} // namespace kv::desktop

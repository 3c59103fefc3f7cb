/*
 * Decides whether a start that found another running instance goes on, or hands its command line
 * to the first instance.
 */
#include "desktop/platform/SingleInstance.h"

namespace kv::desktop {

QString ApplicationTitle() { return QStringLiteral("Kes-Trova"); }

QString SecondInstanceQuestion() {
    return QStringLiteral("There is an instance of ") + ApplicationTitle() +
           QStringLiteral(".  Do you want to open another?");
}

bool GoOnAsSecondInstance(const QStringList &arguments, const std::function<bool(const QString &)> &askYesNo) {
    // Only an exact, case-sensitive "IgnoreMultiple" as the first argument skips the question.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("IgnoreMultiple")) return true;
    return askYesNo(SecondInstanceQuestion());
}

bool GoOnWithThisStart(TSingleInstance &single, const QStringList &arguments,
                       const std::function<bool(const QString &)> &askYesNo) {
    // The first instance never asks.
    if (single.IsFirst()) return true;
    if (GoOnAsSecondInstance(arguments, askYesNo)) return true;
    // The command line is handed over only when this start does not go on; the caller must then
    // end the process.
    single.HandOver(arguments);
    return false;
}

} // namespace kv::desktop

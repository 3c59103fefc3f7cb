#pragma once
// One running desktop program per data root (kv::platform::TSingleInstance):
// a later start hands its command line to the first instance and ends, unless
// it is asked to run as a second instance.
#include "FirstInstance.h"

#include <QStringList>
#include <functional>

namespace kv::desktop {

using kv::platform::TSingleInstance;

// The application title the question names.
QString ApplicationTitle(); // "Kes-Trova"
// The question asked when another instance runs.
QString SecondInstanceQuestion();
// Whether a start that found another instance goes on: without asking when the
// first argument is exactly "IgnoreMultiple", otherwise as the user answers.
bool GoOnAsSecondInstance(const QStringList &arguments, const std::function<bool(const QString &)> &askYesNo);

// The start's decision: true when this process goes on (the first instance,
// or a second one allowed by GoOnAsSecondInstance); otherwise the command line
// has been handed to the first instance, which comes to the front, and this
// process is to end.
bool GoOnWithThisStart(TSingleInstance &single, const QStringList &arguments,
                       const std::function<bool(const QString &)> &askYesNo);

} // namespace kv::desktop

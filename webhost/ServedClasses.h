#pragma once
// The classes the web host serves at /rpc/<Class>/<Method>: the classes of
// the class registry (ClassRegistry.h) that the host has a method table for,
// named by coclass or ProgID without regard to letter case. Budget's rows are
// its method table; Ostmere's are made like them (its parameters and access
// column, no session module, the plain result form), and their handler calls
// a TOstmere whose waits on the advertisement server lend the call's slot out
// (TBudget::WaitOutside). Either is called through TBudget::Call.
#include "interface/uInterface.h"
#include <QString>

namespace kv::webhost {

// The method's row, or null when the class or the method is unknown.
const TMethodInfo *FindServedMethod(const QString &className, const QString &method);

} // namespace kv::webhost

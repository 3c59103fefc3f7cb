#pragma once
// The class registry: the COM identities of the classes this system's servers
// offer to late-bound callers. A class is found by its coclass name or its
// ProgID, without regard to letter case. Nothing else in the system spells
// these identities.
#include <QString>
#include <vector>

namespace kv::platform {

struct ComClass {
    QString Name;        // the coclass ("Budget", "Ostmere")
    QString ProgID;
    QString CLSID;
    QString Interface;   // the default, dual interface
    QString IID;
    QString TypeLibrary;
    QString LIBID;
};

// Every registered class.
const std::vector<ComClass> &ComClasses();
// The class named (coclass or ProgID); null when none is registered.
const ComClass *FindComClass(const QString &nameOrProgID);

} // namespace kv::platform

/*
 * Holds the fixed table of COM class identities and finds one entry by name. ComClasses builds the
 * table once, on its first call, as a function-local static and returns a reference to it.
 * FindComClass walks that same table and returns a pointer into it, so the pointer stays valid for
 * the life of the program.
 */
#include "ClassRegistry.h"

namespace kv::platform {

const std::vector<ComClass> &ComClasses() {
    static const std::vector<ComClass> classes{
        {QStringLiteral("Budget"), QStringLiteral("Tamberlin.Budget"),
         QStringLiteral("{E4EB3274-DE94-43F9-A3D4-84EB780684CC}"), QStringLiteral("IBudget"),
         QStringLiteral("{ACD4204B-9465-43F3-BCDE-744333E4B86F}"), QStringLiteral("Tamberlin"),
         QStringLiteral("{521E8BA5-BCF2-440E-84ED-4AAE94438FED}")},
        {QStringLiteral("Ostmere"), QStringLiteral("Ostmere.Ostmere"),
         QStringLiteral("{DB0DDD6F-E188-4A9D-AF7B-9444716589E1}"), QStringLiteral("IOstmere"),
         QStringLiteral("{3C3F9015-CC44-499A-A14A-6B5A3AE1120B}"), QStringLiteral("Ostmere"),
         QStringLiteral("{085501E8-766E-4602-A36A-2F1AB2A616CB}")},
        {QStringLiteral("Ads"), QStringLiteral("Velmquay.Ads"),
         QStringLiteral("{6F92CAF1-5B20-452B-A158-ED2ACB92F2FA}"), QStringLiteral("IAds"),
         QStringLiteral("{483992D9-2784-41B3-83F9-89D5CCDE711C}"), QStringLiteral("Velmquay"),
         QStringLiteral("{3B4C64B1-4FC8-43C9-B7BE-965F5FDCB99F}")},
    };
    return classes;
}

// Each row is tested on its coclass name, then on its ProgID, both ignoring letter case; the first
// row matching either is returned.
const ComClass *FindComClass(const QString &nameOrProgID) {
    for (const ComClass &c : ComClasses())
        if (c.Name.compare(nameOrProgID, Qt::CaseInsensitive) == 0 ||
            c.ProgID.compare(nameOrProgID, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

} // namespace kv::platform

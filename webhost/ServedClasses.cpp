/*
 * Resolves a class and method name to a method-table row: Budget's come from FindMethod, Ostmere's
 * from rows built once from its own method table.
 */
#include "ServedClasses.h"
#include "ClassRegistry.h"
#include "ostmere/uInterfaceGlobal.h"

namespace kv::webhost {

namespace {

// Ostmere's rows in the form of the method table.
const std::vector<TMethodInfo> &ostmereRows() {
    // Built on first use only; a static local is initialised once even when several threads get
    // here together.
    static const std::vector<TMethodInfo> rows = [] {
        std::vector<TMethodInfo> out;
        for (const TOstmereMethod &o : OstmereMethodTable()) {
            TMethodInfo m;
            m.DispID = o.DispID;
            m.Name = o.Name;
            m.Params = o.Params;
            m.Access = o.Access;
            // -1 when no parameter is named DataFromPath.
            m.DataFileParam = int(o.Params.indexOf(QStringLiteral("DataFromPath")));
            m.Handler = [row = &o](TMethodCall &c) {
                TOstmere object;
                // A new TOstmere per call; its waits run through the call's budget, so the call's
                // slot is lent out meanwhile.
                object.WaitOutside = [&c](const std::function<void()> &wait) { c.Budget().WaitOutside(wait); };
                return object.Call(*row, c.Args());
            };
            out.push_back(std::move(m));
        }
        return out;
    }();
    return rows;
}

} // namespace

const TMethodInfo *FindServedMethod(const QString &className, const QString &method) {
    const kv::platform::ComClass *c = kv::platform::FindComClass(className);
    if (!c) return nullptr;
    if (c->Name == u"Budget") return FindMethod(method);
    if (c->Name == u"Ostmere") {
        // Method names compare without regard to case, by a linear search.
        for (const TMethodInfo &m : ostmereRows())
            if (m.Name.compare(method, Qt::CaseInsensitive) == 0) return &m;
    }
    return nullptr;
}

} // namespace kv::webhost

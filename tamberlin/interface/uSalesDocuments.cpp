// The document editor of the invoicing pages: SaveOrder and GetOrder. Each
// runs its finance worker inside the per-call frame; a refused save fails the
// call and has written nothing.
#include "Datamod.h"
#include "SalesDocuments.h"
#include "Transaction.h"
#include "uInterface.h"

namespace {

// The frame's transaction holds the whole call, so a save that met a
// concurrent writer (two documents drawing a number of one series at once)
// has written nothing and runs again in a fresh frame, seeing what the other
// committed.
QString framedRetrying(TMethodCall &call, const std::function<QString(TDM &)> &worker) {
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        try {
            return call.Framed(worker);
        } catch (const kv::db::DbError &e) {
            if (attempt >= kAttempts || !kv::db::isWriteConflict(e)) throw;
        }
    }
}

QString doSaveOrder(TMethodCall &call, const TSaveOrderArgs &a) {
    return framedRetrying(call, [&](TDM &dm) {
        return SaveOrderForm(dm, a.DataFromPath, a.MyFrmVars, a.MyQryVars, a.ounique_id, a.Unique_ID);
    });
}

QString doGetOrder(TMethodCall &call, const TGetOrderArgs &a) {
    return call.Framed([&](TDM &dm) { return GetOrderFields(dm, a.MyQryVars, a.ounique_id); });
}

} // namespace

void RegisterSalesDocumentMethods(TMethodBinder &b) {
    b.Bind<TSaveOrderArgs>(doSaveOrder);
    b.Bind<TGetOrderArgs>(doGetOrder);
}

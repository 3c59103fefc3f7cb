// The document editor of the invoicing pages: SaveOrder and GetOrder. Each
// runs its finance worker inside the per-call frame; a refused save fails the
// call and has written nothing.
#include "data/Datamod.h"
#include "finance/SalesDocuments.h"
#include "interface/uInterface.h"

namespace {

QString doSaveOrder(TMethodCall &call, const TSaveOrderArgs &a) {
    return call.Framed([&](TDM &dm) {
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
    // The save reads the document and its customer from the posted pairs
    // (SaveOrderRecord), never from these arguments.
    b.ReadsField<TSaveOrderArgs>("ounique_id", TRequestField::Form, QStringLiteral("ounique_id"));
    b.ReadsField<TSaveOrderArgs>("Unique_ID", TRequestField::Form, QStringLiteral("unique_id"));
}

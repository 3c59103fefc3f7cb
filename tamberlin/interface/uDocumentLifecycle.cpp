// The document life cycle of the invoicing pages: EstToInvoice,
// InvoiceFromRecur, Newrecurring, GetDelete, DeleteVoid and
// StartFreshBusiness. Each runs its worker (DocumentLifecycle.h) inside the
// per-call frame, whose transaction holds all of the call's writes.
#include "data/Datamod.h"
#include "finance/DocumentLifecycle.h"
#include "interface/uInterface.h"

namespace {

QString doEstToInvoice(TMethodCall &call, const TEstToInvoiceArgs &a) {
    return call.Framed([&](TDM &dm) { return ConvertEstimateToInvoice(dm, a.ounique_id); });
}

QString doInvoiceFromRecur(TMethodCall &call, const TInvoiceFromRecurArgs &a) {
    return call.Framed([&](TDM &dm) { return CreateInvoiceFromRecurring(dm, a.ounique_id); });
}

QString doNewrecurring(TMethodCall &call, const TNewrecurringArgs &) {
    return call.Framed([&](TDM &dm) { return CreateDueRecurringInvoices(dm); });
}

QString doGetDelete(TMethodCall &call, const TGetDeleteArgs &a) {
    return call.Framed([&](TDM &dm) { return GetDeleteSummary(dm, a.ounique_id, a.Trans_id, a.otrans_id); });
}

QString doDeleteVoid(TMethodCall &call, const TDeleteVoidArgs &a) {
    return call.Framed([&](TDM &dm) { return DeleteOrVoidDocument(dm, a.ounique_id, a.Action, a.otrans_id); });
}

// Opens the data file only when the form asks for something.
QString doStartFreshBusiness(TMethodCall &call, const TStartFreshBusinessArgs &a) {
    if (!StartFreshBusinessHasWork(a.MyFrmVars)) return QStringLiteral("No action taken");
    return call.Framed([&](TDM &dm) { return StartFreshBusinessData(dm, a.MyFrmVars); });
}

} // namespace

void RegisterDocumentLifecycleMethods(TMethodBinder &b) {
    b.Bind<TEstToInvoiceArgs>(doEstToInvoice);
    b.Bind<TInvoiceFromRecurArgs>(doInvoiceFromRecur);
    b.Bind<TNewrecurringArgs>(doNewrecurring);
    b.Bind<TGetDeleteArgs>(doGetDelete);
    b.Bind<TDeleteVoidArgs>(doDeleteVoid);
    b.Bind<TStartFreshBusinessArgs>(doStartFreshBusiness);
}

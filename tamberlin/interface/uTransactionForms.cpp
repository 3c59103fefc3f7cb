// The thin entry points of the transaction form and the printable invoice:
// GetPrintTrans, SaveTransaction and GetTransaction. Each runs its finance
// worker inside the per-call frame; a refusal of the worker fails the call
// (the frame's transaction is rolled back, so nothing is written).
#include "data/AspVars.h"
#include "data/Datamod.h"
#include "finance/PrintableInvoice.h"
#include "finance/TransactionForms.h"
#include "interface/uInterface.h"

namespace {

QString doGetPrintTrans(TMethodCall &call, const TGetPrintTransArgs &a) {
    bool hadComma = false;
    QString key;
    GetFormVar(QStringLiteral("ounique_id"), a.MyQryVars, hadComma, key, true);
    return call.Framed([&](TDM &dm) { return BuildPrintableInvoice(dm, key); });
}

QString doSaveTransaction(TMethodCall &call, const TSaveTransactionArgs &a) {
    return call.Framed([&](TDM &dm) { return SaveTransactionForm(dm, a.DataFromPath, a.MyFrmVars); });
}

QString doGetTransaction(TMethodCall &call, const TGetTransactionArgs &a) {
    return call.Framed([&](TDM &dm) { return GetTransactionFields(dm, a.TransID); });
}

} // namespace

void RegisterTransactionFormMethods(TMethodBinder &b) {
    b.Bind<TGetPrintTransArgs>(doGetPrintTrans);
    b.Bind<TSaveTransactionArgs>(doSaveTransaction);
    b.Bind<TGetTransactionArgs>(doGetTransaction);
}

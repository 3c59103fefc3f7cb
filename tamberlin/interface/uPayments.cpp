// The payment and credit dialogs and the aging summary: GetPayment,
// SetPayment, SetCredit, GetCredit and CalculateAging. GetPayment, SetCredit
// and GetCredit take the row's number from the query variable trans_id;
// SetPayment from its Trans_id argument. A refused save fails the call and
// the frame's transaction is rolled back: nothing is written, no number drawn.
#include "data/AspVars.h"
#include "finance/Payments.h"
#include "interface/uInterface.h"

namespace {

// The query field that names the payment or credit: their Trans_id is read from it.
const char *const TransIdField = "trans_id";

QString queryTransID(const QString &MyQryVars) {
    bool hadComma = false;
    QString t;
    GetFormVar(QLatin1String(TransIdField), MyQryVars, hadComma, t, true);
    return t;
}

QString doGetPayment(TMethodCall &call, const TGetPaymentArgs &a) {
    const QString t = queryTransID(a.MyQryVars);
    return call.Framed([&](TDM &dm) { return GetPaymentFields(dm, t, a.ounique_id); });
}

QString doSetPayment(TMethodCall &call, const TSetPaymentArgs &a) {
    return call.Framed([&](TDM &dm) { return SavePayment(dm, a.MyFrmVars, a.ounique_id, a.Trans_id); });
}

QString doSetCredit(TMethodCall &call, const TSetCreditArgs &a) {
    const QString t = queryTransID(a.MyQryVars);
    return call.Framed([&](TDM &dm) { return SaveCredit(dm, a.MyFrmVars, a.ounique_id, t); });
}

QString doGetCredit(TMethodCall &call, const TGetCreditArgs &a) {
    const QString t = queryTransID(a.MyQryVars);
    return call.Framed([&](TDM &dm) { return GetCreditFields(dm, t, a.ounique_id); });
}

QString doCalculateAging(TMethodCall &call, const TCalculateAgingArgs &) {
    return call.Framed([&](TDM &dm) { return CalculateAgingSummary(dm); });
}

} // namespace

void RegisterPaymentMethods(TMethodBinder &b) {
    b.Bind<TGetPaymentArgs>(doGetPayment);
    b.Bind<TSetPaymentArgs>(doSetPayment);
    b.Bind<TSetCreditArgs>(doSetCredit);
    b.Bind<TGetCreditArgs>(doGetCredit);
    b.Bind<TCalculateAgingArgs>(doCalculateAging);
    b.ReadsField<TGetPaymentArgs>("Trans_id", TRequestField::Query, QLatin1String(TransIdField));
    b.ReadsField<TSetCreditArgs>("Trans_id", TRequestField::Query, QLatin1String(TransIdField));
    b.ReadsField<TGetCreditArgs>("Trans_id", TRequestField::Query, QLatin1String(TransIdField));
}

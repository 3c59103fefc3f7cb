// The entry points of the customer form and the contact searches: SaveCust,
// GetCust, SearchCust, GetCustFromSelect, and the product methods SaveProduct,
// GetProductList and GetProduct, which answer the empty text. Each runs its
// worker inside the per-call frame; a refused save fails the call with
// nothing written.
#include "data/AspVars.h"
#include "finance/CustomerForms.h"
#include "data/Datamod.h"
#include "interface/uInterface.h"

namespace {

QString doSaveCust(TMethodCall &call, const TSaveCustArgs &a) {
    return call.Framed([&](TDM &dm) { return SaveCustomer(dm, a.DataFromPath, a.MyFrmVars); });
}

QString doGetCust(TMethodCall &call, const TGetCustArgs &a) {
    return call.Framed([&](TDM &dm) { return GetCustomerFields(dm, a.id); });
}

QString doSearchCust(TMethodCall &call, const TSearchCustArgs &a) {
    const QString q = FormValue(QStringLiteral("data[q]"), a.MyFrmVars, false);
    return call.Framed([&](TDM &) { return SearchCustSample(q); });
}

QString doGetCustFromSelect(TMethodCall &call, const TGetCustFromSelectArgs &a) {
    const QString q = FormValue(QStringLiteral("q"), a.MyQryVars, false);
    return call.Framed([&](TDM &dm) { return SearchCustomersJSON(dm, q); });
}

QString doSaveProduct(TMethodCall &call, const TSaveProductArgs &) {
    return call.Framed([](TDM &) {
        SaveProductStub();
        return QString();
    });
}

QString doGetProductList(TMethodCall &call, const TGetProductListArgs &) {
    return call.Framed([](TDM &) {
        GetProductListStub();
        return QString();
    });
}

QString doGetProduct(TMethodCall &call, const TGetProductArgs &) {
    return call.Framed([](TDM &) {
        GetProductStub();
        return QString();
    });
}

} // namespace

void RegisterCustomerFormMethods(TMethodBinder &b) {
    b.Bind<TSaveCustArgs>(doSaveCust);
    b.Bind<TGetCustArgs>(doGetCust);
    b.Bind<TSearchCustArgs>(doSearchCust);
    b.Bind<TGetCustFromSelectArgs>(doGetCustFromSelect);
    b.Bind<TSaveProductArgs>(doSaveProduct);
    b.Bind<TGetProductListArgs>(doGetProductList);
    b.Bind<TGetProductArgs>(doGetProduct);
}

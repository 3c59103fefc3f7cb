// The invoicing list pages: GetCustList, GetCustListAge, GetOrderList,
// GetInvList and LoadInvAjax. Each runs its worker (InvoiceLists.h) inside the
// per-call frame; a ScreenWidth that is not a whole number fails the call.
#include "Clock.h"
#include "data/Datamod.h"
#include "finance/InvoiceLists.h"
#include "interface/uInterface.h"

namespace {

QString doGetCustList(TMethodCall &call, const TGetCustListArgs &a) {
    return call.Framed([&](TDM &dm) { return BuildCustomerList(dm, a.ScreenWidth, false); });
}

// The list with aging, "|" and today as "d mmmm yyyy".
QString doGetCustListAge(TMethodCall &call, const TGetCustListAgeArgs &a) {
    return call.Framed([&](TDM &dm) {
        const QDate today = kv::Clock::today();
        return BuildCustomerList(dm, a.ScreenWidth, true) + u'|' + QString::number(today.day()) + u' ' +
               dm.RegionalSettings->MonthNames.value(today.month() - 1) + u' ' + QString::number(today.year());
    });
}

QString doGetOrderList(TMethodCall &call, const TGetOrderListArgs &a) {
    return call.Framed([&](TDM &dm) { return BuildOrderList(dm, a.Period, a.ScreenWidth, a.Unique_ID, a.MyQryVars); });
}

QString doGetInvList(TMethodCall &call, const TGetInvListArgs &a) {
    return call.Framed([&](TDM &dm) { return BuildInvoiceList(dm, a.MyQryVars); });
}

QString doLoadInvAjax(TMethodCall &call, const TLoadInvAjaxArgs &a) {
    return call.Framed([&](TDM &dm) { return InvoiceAjaxHeading(dm, a.ounique_id); });
}

} // namespace

void RegisterInvoiceListMethods(TMethodBinder &b) {
    b.Bind<TGetCustListArgs>(doGetCustList);
    b.Bind<TGetCustListAgeArgs>(doGetCustListAge);
    b.Bind<TGetOrderListArgs>(doGetOrderList);
    b.Bind<TGetInvListArgs>(doGetInvList);
    b.Bind<TLoadInvAjaxArgs>(doLoadInvAjax);
}

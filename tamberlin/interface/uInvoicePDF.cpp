// The invoice PDF method: CreatePDF. The logo is the newest picture of the
// data file's Logo upload folder (GetFilesPath, PathType "1"); a failing
// look-up fails the call. The PDF is written into the data file's Invoices
// folder, which the web host serves only to a session of that data file
// (GET /invoices/<name>).
#include "data/Datamod.h"
#include "finance/InvoiceMail.h"
#include "interface/uImportPages.h"
#include "interface/uInterface.h"

namespace {

QString doCreatePDF(TMethodCall &call, const TCreatePDFArgs &a) {
    const QString logo = GetFilesPath(a.DataFromPath, QString(), QStringLiteral("1"), QStringLiteral("Logo"));
    return call.Framed(
        [&](TDM &dm) { return CreateInvoicePDF(dm, a.ounique_id, a.DataFromPath, a.MyFrmVars, a.MyQryVars, logo); });
}

} // namespace

void RegisterInvoicePDFMethods(TMethodBinder &b) { b.Bind<TCreatePDFArgs>(doCreatePDF); }

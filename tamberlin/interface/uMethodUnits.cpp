// The units that implement Budget methods. Each one binds its handlers in a
// registration function of its own; add a unit by declaring its function here
// and calling it below. Methods that no unit binds answer "<name> is not
// implemented".
#include "interface/uInterface.h"

void RegisterFrameMethods(TMethodBinder &b); // uInterface.cpp: GetTest, PinPage, IsAwake
void RegisterUserMethods(TMethodBinder &b);  // uUsers.cpp: users, logon and locale
void RegisterBudgetMethods(TMethodBinder &b); // uBudgetPages.cpp: budget pages, fills, monthly summary
void RegisterImportMethods(TMethodBinder &b); // uImportPages.cpp: statement-import pages and upload folders
void RegisterOFXMethods(TMethodBinder &b);    // uOFXPages.cpp: statement download, empty statement files
void RegisterAccountMethods(TMethodBinder &b); // uAccounts.cpp: accounts, banks and the download status
void RegisterCategoryMethods(TMethodBinder &b); // uCategories.cpp: categories and import rules
void RegisterSplitMethods(TMethodBinder &b);    // uSplits.cpp: the split editors
void RegisterCatMonthMethods(TMethodBinder &b); // uCatMonthTrans.cpp: one category's month from the budget pages
void RegisterRecordServiceMethods(TMethodBinder &b); // uRecordServices.cpp: tool bar, grid pages, scans, contact import, HasData
void RegisterTransactionFormMethods(TMethodBinder &b); // uTransactionForms.cpp: transaction form, printable invoice
void RegisterReportMethods(TMethodBinder &b);   // uReports.cpp: reports, graphs, loan calculator, report lists
void RegisterTransactionMethods(TMethodBinder &b); // uTransactions.cpp: the account register, deletions, flags and notes
void RegisterExportMethods(TMethodBinder &b);   // uExports.cpp: transaction and category exports
void RegisterDialogMethods(TMethodBinder &b);   // uDialogMethods.cpp: record dialogs and their deletes
void RegisterSyncMethods(TMethodBinder &b);     // uSyncMethods.cpp: sync exchange, data paths, data-file download
void RegisterPhoneMethods(TMethodBinder &b);    // uPhoneViews.cpp: the phone view's lists, dialogs and footer
void RegisterAdminMenuMethods(TMethodBinder &b); // uAdminMenus.cpp: server administration, navigation menus
void RegisterQRMethods(TMethodBinder &b);        // uQRCodes.cpp: QR codes and advertisements
void RegisterSalesDocumentMethods(TMethodBinder &b); // uSalesDocuments.cpp: the document editor of the invoicing pages
void RegisterDocumentLifecycleMethods(TMethodBinder &b); // uDocumentLifecycle.cpp: estimate conversion, recurrence, delete and void
void RegisterPaymentMethods(TMethodBinder &b);   // uPayments.cpp: payment and credit dialogs, aging
void RegisterInvoiceMailMethods(TMethodBinder &b); // uInvoiceMail.cpp: invoice mail and the e-mail settings
void RegisterCustomerFormMethods(TMethodBinder &b); // uCustomerForms.cpp: customer form, contact search, product stubs
void RegisterBusinessSettingsMethods(TMethodBinder &b); // uBusinessSettings.cpp: the business settings page
void RegisterCalendarMethods(TMethodBinder &b);  // uCalendarMethods.cpp: calendar pages, event feed, badges
void RegisterInvoiceListMethods(TMethodBinder &b); // uInvoiceLists.cpp: customer, document and invoice lists
void RegisterInvoicePDFMethods(TMethodBinder &b); // uInvoicePDF.cpp: the invoice PDF

void RegisterMethodUnits(TMethodBinder &b) {
    RegisterFrameMethods(b);
    RegisterUserMethods(b);
    RegisterBudgetMethods(b);
    RegisterImportMethods(b);
    RegisterOFXMethods(b);
    RegisterAccountMethods(b);
    RegisterCategoryMethods(b);
    RegisterSplitMethods(b);
    RegisterCatMonthMethods(b);
    RegisterRecordServiceMethods(b);
    RegisterTransactionFormMethods(b);
    RegisterReportMethods(b);
    RegisterTransactionMethods(b);
    RegisterExportMethods(b);
    RegisterDialogMethods(b);
    RegisterSyncMethods(b);
    RegisterPhoneMethods(b);
    RegisterAdminMenuMethods(b);
    RegisterQRMethods(b);
    RegisterSalesDocumentMethods(b);
    RegisterDocumentLifecycleMethods(b);
    RegisterPaymentMethods(b);
    RegisterInvoiceMailMethods(b);
    RegisterCustomerFormMethods(b);
    RegisterBusinessSettingsMethods(b);
    RegisterCalendarMethods(b);
    RegisterInvoiceListMethods(b);
    RegisterInvoicePDFMethods(b);
}

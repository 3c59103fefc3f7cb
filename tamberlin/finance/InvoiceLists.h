#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The list pages of the invoicing: the customer list with its aging columns,
// the list of sales documents with their payments and credits, the invoice
// list of the invoice pages and the heading of a document. They read ORDERS,
// ADDRBOOK and GLOBALS and write nothing.
//
// Every value of the data file is HTML-escaped where it enters the page (with
// "|" kept out of the fields of a "|" reply); keys inside links are
// URL-encoded. Amounts are exact and formatted by TDM::FormatMoney; void rows
// follow the ledger's one rule (SalesLedger.h: VOID 1 is void, NULL is 0).
#include "Money.h"
#include <QSet>
#include <QString>
#include <QVariant>

class TDM;

// The customer table: every contact ordered by COMPANY, SURNAME, NAME with its
// status and the amount due; WithAging adds the Current, Over 30, Over 60 and
// Over 90 days columns and a totals row. The aging sums OUTSTANDING of the
// active invoices per customer by whole days from ACTIVEDATE to today (below
// 30, 30-59, 60-89, 90 on; an invoice without a date is current). ScreenWidth
// below 800 gives the enclosing div the class "table-responsive"; a
// ScreenWidth that is not a whole number raises std::invalid_argument.
QString BuildCustomerList(TDM &dm, const QString &ScreenWidth, bool WithAging);

// The sales documents of Period (TDM::GetActiveDateFilter2; empty = this
// month, "All" = every date) as a tree grid, each followed by its payments
// and credits, then the totals rows; the reply is the table, "|" and the
// status word ("no error" once a row was listed or a search was given, else
// "error"), or "|nocust" when the data file has no contact. QryVars gives
// trans_type (the type filter; empty or "All" lists every type), activestate
// ("active": active rows only, "deleted": void rows only, else both) and
// search (found in TRANS_ID or TRANS_TYPE without regard to case, within the
// type filter). CustomerKey (may be empty) limits a list without a search to
// that customer's documents. ScreenWidth as in BuildCustomerList. Every row
// of ORDERS adds to the totals at most once, however often it is listed.
QString BuildOrderList(TDM &dm, const QString &Period, const QString &ScreenWidth, const QString &CustomerKey,
                       const QString &QryVars);

// One ORDERS row of the document list.
struct TOrderListRow {
    QVariant RowKey; // the row's identity in the table (RDB$DB_KEY)
    QString UniqueID, OUniqueID, TransID, OTransID, InvoiceID, Status, TransType;
    QVariant ActiveDate;
    kv::Money TheTotal, FinalAmt, Outstanding;
    QVariant Void;
};
// The customer of a row (ADDRBOOK); empty texts when there is none.
struct TOrderListCustomer {
    QString MrMs, Name, Surname;
};
// The running totals of the document list: FINALAMT of the rows that are not
// void, by type, and of all of them. Counted holds the rows already added.
struct TOrderListTotals {
    kv::Money Invoices, Payments, Credits, All;
    QSet<QByteArray> Counted;
};

// The HTML of one row of the document list with its action buttons (a void
// document row only its Un-delete button), or the empty text for a "Payment"
// row under the type filter "Credit" and a "Credit" row under "Payment".
// Sets Status to "no error"; a document row (Invoice, Estimate, Recurring)
// becomes the parent of the rows after it; Node moves on by one per row. A row
// that is not void adds its FINALAMT to Totals unless it was counted before.
QString AddOrderListRows(TDM &dm, const TOrderListRow &Row, const TOrderListCustomer &Customer, const QString &TypeFilter,
                         TOrderListTotals &Totals, bool IsVoid, const QString &CellClass, int &Node, int &Parent,
                         QString &Status);

// The label class of a document status in the document list ("partial"
// "label-warning", ..., anything else "label-primary"; compared exactly).
QString OrderStatusLabelClass(const QString &Status);

// The status condition of the invoice list for a subselect ("All invoices":
// none; "Draft invoices" ... "Void invoices": the lower-cased STATUS is that
// word, bound as a parameter appended to Params; any other: an empty STATUS),
// as " AND ..." or the empty text.
QString AddInvoiceStatusFilter(const QString &Subselect, QVariantList &Params);

// The invoice list of the invoice pages: the Invoice rows of the trans_type,
// subselect and period of QryVars (no trans_type: "All invoices" of this
// month) as list-group items; no rows give the empty text.
QString BuildInvoiceList(TDM &dm, const QString &QryVars);

// "<H1>", the key (HTML-escaped), "</h1>".
QString InvoiceAjaxHeading(TDM &dm, const QString &Key);

#pragma once
// Payments and credits booked against an invoice, the two dialogs that edit
// them, and the aging summary of the business dashboard.
//
// A payment or credit is one ORDERS row under its invoice's document key
// (OUNIQUE_ID), with the invoice's customer (UNIQUE_ID) and number
// (INVOICE_ID), its own number in the "Payment" or "Credit" series (TRANS_ID),
// its own key (OTRANS_ID), an empty STATUS and FINALAMT = minus the amount
// paid. Every save writes the row, its number and the invoice's new balance
// (UpdateInvoiceBalance) in one transaction: all of it lands or none of it.
//
// The void rule is SalesLedger.h's: VOID 1 is void; 0, NULL and anything else
// are active, in every sum here.
#include "Money.h"
#include <QHash>
#include <QString>

class TDM;

// ---- saving ----
// Posted text (an ASP variable string): trans_type ("Payment" or "Credit";
// empty means the routine's own type), amount (as the data file's locale
// writes it, or plain with "." decimals: ReadFormAmount; at most two
// decimals), activedate ("mm/dd/yyyy"), paymethod (at most 15 characters).
//
// Number: the row's number in its series; empty for a new row, which then
// draws the next number of the series. A number that exists under the same
// document updates that row (it keeps its OTRANS_ID); a new number inserts a
// row.
//
// Refused with std::invalid_argument, before anything is written or drawn: an
// amount that is no number, ambiguous in the locale or not above zero, a
// date that is no date, a
// trans_type of another kind, a document key without an invoice or whose
// invoice is void, a number of the series that belongs to another document.

// Writes the payment and recomputes the invoice's balance; returns the row's
// number.
QString SavePaymentRecord(TDM &dm, const QString &Posted, const QString &Number, const QString &DocumentKey);
// The same for a credit ("Credit" series).
QString SaveCreditRecord(TDM &dm, const QString &Posted, const QString &Number, const QString &DocumentKey);

// SetPayment and SetCredit: the record routine, then the green alert
// "Payment was saved" (for a credit too).
QString SavePayment(TDM &dm, const QString &Posted, const QString &DocumentKey, const QString &Number);
QString SaveCredit(TDM &dm, const QString &Posted, const QString &DocumentKey, const QString &Number);

// ---- the dialogs ----
// Six fields joined by "|": the customer (title, name and surname, "<br>",
// company, "<BR>", invoice address; HTML-escaped), "334455", the payment's
// INVOICE_ID, the document's balance in the data file's money format (its
// active Invoice, Payment and Credit rows), the amount (the row's, or the
// whole balance for a new one) as plain decimal text, today as "mm/dd/yyyy".
// A number without a row of the document reads as a new payment.
QString GetPaymentFields(TDM &dm, const QString &Number, const QString &DocumentKey);
QString GetCreditFields(TDM &dm, const QString &Number, const QString &DocumentKey);

// ---- aging ----
// Active Invoice, Payment and Credit rows by the age of ACTIVEDATE in whole
// days on today's date: Current below 30, Over30 from 30 to 59, Over60 from
// 60 to 89, Over90 from 90 on (future dates count as current; rows without a
// date count nowhere). Exact sums: every row counts, equal amounts too.
struct TAgingBuckets {
    kv::Money Current, Over30, Over60, Over90;
    // What is still owed: the sum of the four.
    kv::Money Due() const { return Current + Over30 + Over60 + Over90; }
};
// The buckets of the whole data file.
TAgingBuckets AgingTotals(TDM &dm);
// The buckets of every customer (UNIQUE_ID) that has an aged row; customers
// without one are not listed (read them as all zero).
QHash<QString, TAgingBuckets> AgingByCustomer(TDM &dm);

// CalculateAging: eleven fields joined by "|": "No Error", the four buckets
// of AgingTotals in the data file's money format, this month's invoice
// series, payment series and zero series, "salesreceiptsdue",
// "latestinvoices", "latestreceipts". A series is "[gd(y,m,d),amount]"
// entries joined by ","; amounts are whole numbers truncated toward zero
// (payments as positive amounts), one entry per day with rows, ordered by
// day; the zero series has one entry of 0 for every day of the month.
// Void rows and rows with STATUS "void" are in no series.
QString CalculateAgingSummary(TDM &dm);

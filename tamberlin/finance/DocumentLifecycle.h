#pragma once
// The life of a sales document: an estimate becomes an invoice, a recurring
// document (a template) makes a new invoice when it is due, and the summary
// the delete dialog shows. The ledger rules (numbers, keys, the balance and
// the void rule) are SalesLedger.h's.
//
// Every worker writes in one transaction (it joins the caller's when one is
// open): all of its rows land, with the number it drew, or none of them.
// Concurrent calls never make two invoices of one due template, nor convert
// one estimate twice: a worker first claims its document with a conditional
// update and draws a number only once the claim holds.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <optional>

class TDM;

// ORDERS rows or ITEMS rows as read: the table's own column names and the
// values in that order.
enum class TOrderTable { Orders, Items };
struct TOrderRows {
    QStringList Columns;
    QVector<QVariantList> Rows;
};

// The next creation date of a recurring document: from the moment `now`, by
// its interval word (trimmed, in any letter case): "weekly", "2 weeks", "4 weeks" (7, 14,
// 28 days), "monthly", "2 months", "3 months", "6 months", "yearly", "2 years",
// "3 years" (calendar months and years, the day clamped to the target month's
// last day). Any other word, the empty one included, has none.
std::optional<QDateTime> NextRecurrenceDate(const QString &RecurHowOften, const QDateTime &now);

// The due date that follows the due date `served` of a recurring document
// whose periods count from `start` (its RECURDATE): the first of start + k
// intervals (k = 1, 2, ...) after served, each counted from the start, so
// that a template of the 31st keeps its day after a short month (31 January,
// 28 February, 31 March). The periods count from served itself when start is
// null or later, or served is none of its periods. None for an interval
// NextRecurrenceDate does not know.
std::optional<QDate> NextDueDate(const QString &RecurHowOften, const QDate &start, const QDate &served);

// Inserts a copy of every source row into target, column by column by name.
// ORDERS copies become the new invoice: INVOICE_ID = InvoiceNumber, OUNIQUE_ID
// = NewKey, TRANS_TYPE "Invoice", OUTSTANDING = FINALAMT, STATUS "unsent",
// ACTIVEDATE now, a new OTRANS_ID. ITEMS copies get OUNIQUE_ID = NewKey and a
// new UNIQITEMID. Every other column keeps the source's value.
void CopyOrderRows(TDM &dm, const TOrderRows &Source, TOrderTable Target, const QString &InvoiceNumber,
                   const QString &NewKey);

// Turns the estimate OUniqueID into an invoice: a number of the invoice
// series, today's date, status "unsent" (its estimate number stays in
// TRANS_ID), then its balance. A key without an estimate changes nothing and
// draws no number. Replies the key.
QString ConvertEstimateToInvoice(TDM &dm, const QString &OUniqueID);

// Makes an invoice from the recurring document OUniqueID, due or not: a copy
// of its row and item lines under a new key with the next invoice number; the
// template's RECURLASTCREATE becomes today and RECURNEXTCREATE one interval
// after the due date the invoice serves (its pending RECURNEXTCREATE, or
// today when it has none). The template is locked before its dates are read,
// so a due run, another Create or a sync's apply of it comes before or after,
// never between. Replies the new invoice's key. Refused with a text that
// begins with "Error:", with nothing written and no number drawn, for a key
// without a live recurring document, an interval word outside the ten, and a
// template billed earlier the same day (by the due run just before the
// request, another Create, or the other computer) whose next period is not
// yet due ("Error: the recurring invoice ... was billed today; its next
// period is due on mm/dd/yyyy, ..."): the period the user asked for is
// billed once, and the one after it is not billed early with it.
QString CreateInvoiceFromRecurring(TDM &dm, const QString &OUniqueID);

// Makes one invoice from every live recurring document whose RECURNEXTCREATE
// has been reached, however long ago. Replies the empty text when all went
// well; otherwise one "Error: ..." line (joined by "<br>") for each due
// template that made no invoice because its interval word is not one of the
// ten. A template that a concurrent call has just used is skipped.
QString CreateDueRecurringInvoices(TDM &dm);

// The delete dialog's summary of the ORDERS row OTransID: its type, "|", the
// customer's title, name and surname, "<br>", company, "|", its date as
// "d mmmm yyyy", "|", FINALAMT as money, "|", "Comment:" and the three keys
// separated by "<br>". Values are escaped for one field of an HTML "|" reply.
QString GetDeleteSummary(TDM &dm, const QString &OUniqueID, const QString &TransID, const QString &OTransID);

// The two actions of the delete dialog (DeleteVoid) on the ORDERS row OTransID
// of the document OUniqueID. Action "delete" voids a document (every row of
// an invoice, estimate or recurring document gets VOID 1) or deletes a
// payment or credit row; "undelete" or "restore" un-voids a document. Then
// the document's balance. Replies "ok"; refuses with an "Error:" text and
// writes nothing for an empty OTransID, another action word, a row of another
// document than OUniqueID, and a restore of a payment or credit. A key that
// names no row changes nothing and replies "ok".
QString DeleteOrVoidDocument(TDM &dm, const QString &OUniqueID, const QString &Action, const QString &OTransID);

// Clears the business data: with the check box "deleteallcontacts" posted in
// FrmVars (an entry of that name, IsPostedVar) every ADDRBOOK row, with
// "deletealltrans" every ORDERS and ITEMS row and the five document counters
// back to 1 (no other setting changes). Replies "<br>All contacts were deleted" and/or
// "<br>All transactions were deleted", contacts first.
QString StartFreshBusinessData(TDM &dm, const QString &FrmVars);
// Whether FrmVars asks StartFreshBusinessData for anything.
bool StartFreshBusinessHasWork(const QString &FrmVars);

#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The ledger rules every sales-document worker shares: the void rule of
// ORDERS rows, record keys, the document numbering kept in GLOBALS and the
// balance of an invoice.
//
// ORDERS holds one row per document (TRANS_TYPE "Invoice", "Estimate",
// "Recurring") and one per payment or credit ("Payment", "Credit"), all of a
// document under its OUNIQUE_ID. Numbers are unique per series in the data
// file (a unique index on the series letter and the number backs it).
#include <QString>

class TDM;
namespace kv::db {
class Connection;
}

// The void rule of ORDERS rows: a row is void when its VOID is 1; 0, NULL and
// any other value count as active. Every reader states it through these,
// never by hand.
#define KV_ORDER_ACTIVE "(COALESCE(VOID, 0) <> 1)"
#define KV_ORDER_ACTIVE_AS(alias) "(COALESCE(" alias ".VOID, 0) <> 1)"
#define KV_ORDER_VOID "(COALESCE(VOID, 0) = 1)"

// The first statement of a writer that decides on a document (its type, its
// payments and credits): locks the document's own ORDERS rows (OUNIQUE_ID,
// TRANS_TYPE neither "Payment" nor "Credit") until the caller's transaction
// ends. A second writer of the same document waits here and reads after it
// what the first wrote. Nothing when the key is empty or names no document.
void LockDocument(kv::db::Connection &db, const QString &OUniqueID);

// A new 18-character record key ("yymmddhhmmsszzz" and three random digits),
// never the same twice in one process.
QString NewRecordKey();

// True for the five numbered types: "Invoice", "Estimate", "Recurring",
// "Payment" and "Credit" (compared exactly).
bool IsNumberedDocumentType(const QString &TransType);

// The number of the next document of the type: the trimmed prefix of its
// series followed by the counter written with at least five digits
// ("INV00007"; an empty counter starts the series at 1). With Increment the number is
// drawn: the counter moves on by one in the caller's transaction, which must
// be open (std::logic_error otherwise), so that a save that fails returns the
// number with everything else; a concurrent draw makes the caller's
// transaction fail with a write conflict (kv::db::isWriteConflict), to be run
// again. Without Increment nothing is written. A number that a document of
// the series already has (one drawn on another computer and brought by the
// sync) is skipped, and the counter moves past the number drawn. A type
// outside the five gives Current back unchanged and touches nothing.
QString DocumentNumber(TDM &dm, const QString &TransType, bool Increment, const QString &Current = QString());

// Recomputes the balance of the document OUniqueID from exact sums of its
// active rows: OUTSTANDING = the sum of FINALAMT of all active rows (the
// invoice's own amount plus its negative payments and credits), STATUS =
// "paid" when that is 0 or less (nothing left to pay; an overpayment keeps
// its negative OUTSTANDING), "partial" when it differs from the sum of the
// active Invoice rows, else "unsent"; with no active row left, "deleted" and 0. Both
// are written on the key's Invoice rows (void ones too); estimates and
// recurring documents are left alone. Runs in the caller's transaction when
// one is open; a failure is raised, never ignored. Returns the empty text.
QString UpdateInvoiceBalance(TDM &dm, const QString &OUniqueID, const QString &UniqueID = QString());

// The numbering series whose counter is the GLOBALS column Counter ("NEXTINV",
// "NEXTEST", "NEXTRECUR", "NEXTPAY", "NEXTCRED", any letter case): its
// document type and prefix column; false for any other name.
bool DocumentSeriesOfCounter(const QString &Counter, QString &TransType, QString &PrefixColumn);
// The highest counter already used in ORDERS by the series of Counter under
// Prefix (trimmed): of the numbers that are Prefix followed by digits only,
// void rows included (they keep their numbers); -1 when there is none.
qint64 HighestUsedCounter(kv::db::Connection &db, const QString &Counter, const QString &Prefix);

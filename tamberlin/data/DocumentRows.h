#pragma once
// The rows of sales documents (ORDERS and their lines in ITEMS) as every
// writer and the sync's apply share them: the numbers of documents in their
// series (one number per series, as the unique index IDX_ORDERS_SERIES_NUMBER
// keeps it, db/sql/data.sql), and the figures derived from a document's rows.
#include "Connection.h"
#include "Money.h"
#include <QString>

// The ORDERS column that holds a document type's number in its series:
// INVOICE_ID for an invoice, TRANS_ID for an estimate, a recurring template,
// a payment or a credit; empty for any other type.
QString SeriesNumberColumn(const QString &TransType);

// Whether a document of TransType's series other than the row ExceptKey (its
// OTRANS_ID) has the number Number (trimmed), void ones included.
bool SeriesNumberTaken(kv::db::Connection &db, const QString &TransType, const QString &Number,
                       const QString &ExceptKey = QString());

// The first number of Number's form (its text before the trailing digits,
// then at least as many digits) above every number the series has, in the
// rows of the database and in also (numbers of rows about to be stored).
QString NextFreeSeriesNumber(kv::db::Connection &db, const QString &TransType, const QString &Number,
                             const QStringList &also = {});

// Stores the balance of the document OUniqueID from exact sums of its active
// rows (VOID not 1): OUTSTANDING = the sum of FINALAMT of all active rows
// (the invoice's own amount plus its negative payments and credits), STATUS =
// "paid" when that is 0 or less (an overpayment keeps its negative
// OUTSTANDING), "partial" when it differs from the sum of the active Invoice
// rows, else "unsent"; with no active row left, "deleted" and 0. Both are
// written on the key's Invoice rows (void ones too), without a stamp: every
// data file derives them from its own rows, also after a sync's apply.
void StoreDocumentBalance(kv::db::Connection &db, const QString &OUniqueID);

// A document's figures as ORDERS keeps them (SUB_TOTAL, NETDISC, TAX1,
// SHIPPING, THETOTAL, PAID, FINALAMT).
struct TDocumentFigures {
    kv::Money SubTotal, Discount, Tax, Shipping, Total, Paid, Due;
    bool operator==(const TDocumentFigures &) const = default;
};

// The data file's tax (GLOBALS TAXRATE1 in percent, TAXINCLEXCL): the rule
// the invoice page computes a document's tax by. Known is false when no rate
// is set.
struct TTaxRule {
    kv::Money Rate;
    bool Included = false; // prices include the tax: it is not added to the total
    bool Known = false;
};
TTaxRule DataFileTaxRule(kv::db::Connection &db);

// The figures of a document whose lines now sum to Lines, from its stored
// figures and its own tax rule. The discount, shipping and amount paid stay;
// the sub-total is the lines' sum; the tax is the document's rule on the new
// base (sub-total less discount): the data file's rule when that gives the
// stored tax on the stored base, else the stored tax's own share of the
// stored base (a document without tax stays without), rounded half away from
// zero to cents; a document that had no base takes the data file's rule. The
// total moves by the change of the sub-total, and of the tax when the tax is
// added to it (not when the stored total shows it included in the prices);
// the amount due moves with the total. Figures beyond the range of amounts
// give the stored ones back.
TDocumentFigures DocumentFiguresForLines(const TDocumentFigures &Stored, kv::Money Lines, const TTaxRule &FileRule);

// The document's totals from its lines (DocumentFiguresForLines), when it has
// lines whose sum differs from its SUB_TOTAL (the lines of one computer's
// save met the header of another's). Payments and credits have no lines and
// are left alone. Writes no stamp.
void StoreDocumentTotalsFromLines(kv::db::Connection &db, const QString &OUniqueID);

#pragma once
// tamberlin/finance: the finance workers (statement import, OFX, invoicing, PDF, e-mail, calendar, spreadsheet, business settings).
// The document editor of the invoicing pages: saving a posted invoice,
// estimate or recurring document with its item lines (SaveOrderForm) and
// loading one for the page (GetOrderFields). Numbers, keys and the invoice
// balance follow the ledger rules of SalesLedger.h.
//
// Posted names (an ASP variable string, names compared exactly):
// unique_id (customer key), ounique_id (document key; empty for a new
// document), thedoctype (type; cut before its first ","; empty = "Invoice";
// only the document types "Invoice", "Estimate" and "Recurring"),
// docnum (number as the form shows it), docdata (item entries separated by
// "|", five per item: name, description, unit price, quantity, line price),
// docdate, orderdate, recdate ("mm/dd/yyyy"), order_id, recurhowoften,
// recurhowmany (whole number, empty = 0), terms, comments (free texts), and
// the amounts discount, shipping, paid, subtotal, tax1, thetotal, due and
// the items' unit prices and quantities (as the data file's locale writes
// them, or plain with "." decimals: ReadFormAmount; empty = 0, except the
// three totals subtotal, thetotal and due, which must be posted). The value
// "undefined" counts as empty. No other posted name is read, and only the
// columns those names stand for are written.
#include <QString>
#include <QStringList>

class TDM;

// The request method's worker: SaveOrderRecord on MyFrmVars with MyQryVars
// as the query text (ounique_id and Unique_ID are not read).
QString SaveOrderForm(TDM &dm, const QString &DataFromPath, const QString &MyFrmVars, const QString &MyQryVars,
                      const QString &ounique_id, const QString &Unique_ID);

// Saves the posted document in one transaction: its ORDERS row, its item
// lines (all replaced), the number it draws, the customer's ADDRBOOK.STATUS
// ("customer", for an invoice) and the invoice balance. Every posted value is
// checked first: a type that is not a document type (payments and credits
// are saved against their invoice: SetPayment, SetCredit), a missing or
// malformed date, an amount, unit price or quantity that is not an amount
// or is ambiguous in the locale, a recurhowmany that is not a whole number,
// an item group with a name but no description, a text longer than its
// column, a missing total (subtotal, thetotal, due: absent, empty or
// "undefined"), or a sub-total that is not the exact sum of the item lines'
// amounts as stored (unit price and quantity in cents, each product rounded
// half away from zero to cents; the posted sub-total taken in cents) throws
// std::invalid_argument naming the field, and nothing is
// written nor any number drawn. So is a posted customer key that names no
// contact (a document keeps the customer it has, even one deleted since),
// and a change of type of a document that has payments or credits. A concurrent save that drew the same number
// makes the whole save run again (kv::db::runInTransaction), so numbers stay
// unique and none is skipped.
//
// The document is the ORDERS row of the posted key whose type is a document
// type (never a payment or credit row of that key); a key that names none
// appends a row with a new key. A new row posted with a number draws the
// next number of its type's series (TRANS_ID; INVOICE_ID too for an
// invoice); an existing row keeps its number. Without a posted number a new
// row's INVOICE_ID is a record key, and an existing row keeps a number it
// has. Totals are stored as posted, rounded to cents: the page's figures.
//
// Returns the document key, the customer key and the document number
// joined by "|". TableName is not used; PairLines receives the posted pairs,
// one "name=value" per entry (CR LF inside a value carried as U+00FE).
QString SaveOrderRecord(TDM &dm, const QString &TableName, const QString &Posted, QStringList &PairLines,
                        const QString &QueryText);

// The 27 "|"-separated fields of the document editor for the document
// ounique_id of the query text's trans_type (a new one when ounique_id is
// empty or "undefined" and the query text's action is "new"): customer,
// dates, the items grid, the stored totals, texts, the document number (for
// a new document the number it would draw, nothing drawn), the business's
// tax settings and name. Texts go through pipeFieldEscape.
QString GetOrderFields(TDM &dm, const QString &MyQryVars, const QString &ounique_id);

/*
 * Reads a sales document (invoice, estimate or recurring template) posted by the web editor,
 * checks all of it, and only then writes the order row and its item lines in one database
 * transaction; it also builds the field list the editor loads. Saving runs SaveOrderForm →
 * SaveOrderRecord → readPosted, which calls the var readers, itemLines and checkSubTotal, then
 * storeOrder inside runInTransaction. Every check reports through refuse, which throws
 * std::invalid_argument. storeOrder reads the stored row first, so that numbering, type changes
 * and the recurrence schedule can depend on what is already saved. GetOrderFields reads ORDERS,
 * ADDRBOOK, ITEMS and GLOBALS and joins the editor's fields with "|".
 */
#include "finance/SalesDocuments.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "finance/DocumentLifecycle.h"
#include "finance/SalesLedger.h"
#include "finance/TransactionForms.h"
#include "Transaction.h"
#include <optional>
#include <stdexcept>

using kv::db::moneyText;
using kv::db::text;

using kv::Money;
using kv::pipeFieldEscape;

namespace {

// The text the page posts for an unset value. orEmpty, numberOf and totalVar treat it as empty,
// and so do the stored keys in storeOrder.
const QString kUndefined = QStringLiteral("undefined");

// Every check in this file ends here, and each message ends with "; nothing was saved.". Because
// it is [[noreturn]], dateVar's catch block can end without a return.
[[noreturn]] void refuse(const QString &why) {
    throw std::invalid_argument((why + QStringLiteral("; nothing was saved.")).toStdString());
}

// A single value of the page's reader; with Commas every "," is dropped.
QString pageVar(const QString &name, const QString &vars, bool commas) {
    // ExtractVarValue also reports whether a comma was seen; that flag is dropped and only the
    // value is returned.
    bool hadComma = false;
    QString v;
    ExtractVarValue(name, vars, hadComma, v, commas);
    return v;
}

// Only the exact text "undefined" becomes empty. Any other value, spaces included, is returned
// unchanged.
QString orEmpty(const QString &v) { return v == kUndefined ? QString() : v; }

// Counts QString characters (UTF-16 units). A value of exactly `size` characters passes; one more
// is refused.
void checkLength(const char *field, const QString &value, int size) {
    if (value.size() > size)
        refuse(QStringLiteral("%1: the text is longer than %2 characters").arg(QLatin1String(field)).arg(size));
}

// Commas are dropped and the text is trimmed before parsing. An empty date is refused as missing.
// A parse failure is refused with at most 40 characters of the text quoted.
QDate dateVar(const char *name, const QString &vars) {
    const QString text = pageVar(QLatin1String(name), vars, true).trimmed();
    if (text.isEmpty()) refuse(QStringLiteral("%1: the date is missing").arg(QLatin1String(name)));
    try {
        return ParseUSDate(text);
    } catch (const std::invalid_argument &) {
        refuse(QStringLiteral("%1: \"%2\" is not a date (mm/dd/yyyy)").arg(QLatin1String(name), text.left(40)));
    }
}

// An amount as the column keeps it (cents), read as the data file's locale
// writes it (ReadFormAmount: its commas are never simply dropped); empty
// counts as 0, anything else that is not an amount is refused, never stored
// as 0.
Money numberOf(const TFormatSettings &fs, const QString &field, const QString &raw) {
    // Trimmed first, so "  undefined " also counts as 0.
    const QString text = raw.trimmed();
    if (text.isEmpty() || text == kUndefined) return Money();
    QString why;
    const std::optional<Money> m = ReadFormAmount(fs, text, &why);
    if (!m) refuse(field + QStringLiteral(": ") + why);
    // The stored value is rounded to cents, so a posted "1.5" is kept as 1.50.
    return m->rounded(2);
}

// Commas are kept (commas=false) so that ReadFormAmount decides what they mean. An absent field
// reads as empty and so as 0.
Money amountVar(const TFormatSettings &fs, const char *name, const QString &vars) {
    return numberOf(fs, QLatin1String(name), pageVar(QLatin1String(name), vars, false));
}

// A total the page must post: absent, empty or "undefined" is refused.
Money totalVar(const TFormatSettings &fs, const char *name, const QString &vars) {
    // Unlike amountVar, an absent total is refused rather than taken as 0. This is used for
    // subtotal, thetotal and due.
    const QString raw = pageVar(QLatin1String(name), vars, false).trimmed();
    if (raw.isEmpty() || raw == kUndefined) refuse(QStringLiteral("%1: the amount is missing").arg(QLatin1String(name)));
    return numberOf(fs, QLatin1String(name), raw);
}

// The types SaveOrder stores: documents. Payments and credits are booked
// against their invoice (SetPayment, SetCredit), never through the editor.
bool isDocumentType(const QString &type) {
    // Exact, case-sensitive match, so "invoice" is not a document type.
    return type == u"Invoice" || type == u"Estimate" || type == u"Recurring";
}

// One item of the posted docdata. Amount is computed from unit price and quantity, never read from
// the page.
struct TItemLine {
    QString Name, Description;
    Money UnitPrice, Quantity, Amount;
};

// The whole posted document as readPosted checked it. DocKey is OUNIQUE_ID, CustKey is UNIQUE_ID,
// and Due is written to FINALAMT.
struct TPostedOrder {
    QString DocKey, CustKey, DocNum, Type;
    QDate DocDate, OrderDate, RecDate;
    QString OrderId, RecurHowOften, Terms, Comments;
    int RecurHowMany = 0;
    Money Discount, Shipping, Paid, SubTotal, Tax1, TheTotal, Due;
    QList<TItemLine> Items;
};

// docdata holds five "|"-separated entries per item: name, description, unit price, quantity, then
// a fifth entry that is never read. For example, "Pen|Blue|1.50|3|4.50|" splits into 6 entries,
// the empty last one is dropped, and one item with amount 4.50 remains.
QList<TItemLine> itemLines(const TFormatSettings &fs, const QString &docData) {
    QList<TItemLine> items;
    if (docData.isEmpty()) return items;
    QStringList entries = docData.split(u'|');
    // A trailing "|" ends the last item; it starts none.
    if (entries.size() % 5 == 1 && entries.size() > 1 && entries.last().trimmed().isEmpty()) entries.removeLast();
    for (qsizetype i = 0; i < entries.size(); i += 5) {
        const qsizetype n = i / 5 + 1;
        // An item with a name but no description is refused. A missing price or quantity reads as
        // empty and so as 0.
        if (i + 1 >= entries.size())
            refuse(QStringLiteral("docdata: item %1 (\"%2\") has no description").arg(n).arg(entries[i].left(40)));
        TItemLine item;
        item.Name = entries[i];
        item.Description = entries[i + 1];
        checkLength("item name", item.Name, 128);
        checkLength("item description", item.Description, 1024);
        item.UnitPrice = numberOf(fs, QStringLiteral("unit price of item %1").arg(n), i + 2 < entries.size() ? entries[i + 2] : QString());
        item.Quantity = numberOf(fs, QStringLiteral("quantity of item %1").arg(n), i + 3 < entries.size() ? entries[i + 3] : QString());
        try {
            // Multiplies the price by the quantity's scaled units and divides by Money::Scale,
            // rounding half away from zero, then rounds to cents. For example, 1.50 × 3 gives
            // 4.50. Any exception from this, such as an overflow, becomes a refusal.
            item.Amount = item.UnitPrice.mulDiv(item.Quantity.units(), Money::Scale, Money::Rounding::HalfAwayFromZero).rounded(2);
        } catch (const std::exception &) {
            refuse(QStringLiteral("docdata: the amount of item %1 is too large").arg(n));
        }
        items << item;
    }
    return items;
}

// The page's totals are kept as posted, but the sub-total must be the exact
// sum of the item lines as they are stored (each line's AMOUNT: unit price
// and quantity in cents, their product rounded to cents), compared in cents.
void checkSubTotal(const TPostedOrder &p) {
    // Adds the computed line amounts, not the amounts the page showed.
    Money sum;
    try {
        for (const TItemLine &item : p.Items) sum += item.Amount;
    } catch (const kv::MoneyOverflow &) {
        refuse(QStringLiteral("docdata: the sum of the item lines is too large"));
    }
    // The check is exact, in cents. With items of 4.50 and 2.00 the sum is 6.50, so a posted "6.5"
    // passes and "6.49" is refused with "6.49 is not the sum of the item lines, 6.50". Tax, total
    // and due are not checked against each other.
    if (sum != p.SubTotal)
        refuse(QStringLiteral("subtotal: %1 is not the sum of the item lines, %2")
                   .arg(p.SubTotal.toFixed(2), sum.toFixed(2)));
}

// Everything the save needs, read and checked before anything is written.
TPostedOrder readPosted(const TFormatSettings &fs, const QString &posted, const QString &queryText, QStringList &pairLines) {
    // All three dates are required for every type, recdate included, because dateVar refuses an
    // empty date.
    TPostedOrder p;
    p.DocDate = dateVar("docdate", posted);
    p.OrderDate = dateVar("orderdate", posted);
    p.RecDate = dateVar("recdate", posted);
    p.RecurHowOften = pageVar(QStringLiteral("recurhowoften"), posted, true);
    // recurhowmany is optional: empty leaves 0. A WholeNumberVar error is passed on through
    // refuse, so its message also gets the "nothing was saved" ending.
    const QString howMany = pageVar(QStringLiteral("recurhowmany"), posted, true).trimmed();
    if (!howMany.isEmpty()) {
        try {
            p.RecurHowMany = WholeNumberVar(QStringLiteral("recurhowmany"), howMany);
        } catch (const std::invalid_argument &e) {
            refuse(QString::fromUtf8(e.what()));
        }
    }

    QString docData;
    // pairLines gets every posted entry, including those this loop skips, with each CR LF pair
    // replaced by U+00FE.
    pairLines.clear();
    for (const QString &entry : AspVarEntries(posted)) {
        pairLines << QString(entry).replace(QStringLiteral("\r\n"), QString(QChar(0x00FE)));
        const qsizetype eq = entry.indexOf(u'=');
        // Skips entries with no "=" or with "=" first, since they have no name.
        if (eq < 1) continue;
        const QString name = entry.left(eq), value = entry.mid(eq + 1);
        // Values are taken raw here rather than through pageVar. All but docdata are trimmed. When
        // a name repeats, the last entry wins.
        if (name == u"ounique_id") p.DocKey = orEmpty(value.trimmed());
        else if (name == u"unique_id") p.CustKey = orEmpty(value.trimmed());
        else if (name == u"docnum") p.DocNum = orEmpty(value.trimmed());
        else if (name == u"docdata") docData = orEmpty(value);
        else if (name == u"thedoctype") p.Type = orEmpty(value.trimmed());
    }
    // The document key falls back to the query string when the form does not post one.
    if (p.DocKey.isEmpty()) p.DocKey = orEmpty(pageVar(QStringLiteral("ounique_id"), queryText, false).trimmed());

    p.Terms = orEmpty(pageVar(QStringLiteral("terms"), posted, true));
    p.Comments = orEmpty(pageVar(QStringLiteral("comments"), posted, true));
    p.Discount = amountVar(fs, "discount", posted);
    p.Shipping = amountVar(fs, "shipping", posted);
    p.Paid = amountVar(fs, "paid", posted);
    p.SubTotal = totalVar(fs, "subtotal", posted);
    p.Tax1 = amountVar(fs, "tax1", posted);
    p.TheTotal = totalVar(fs, "thetotal", posted);
    p.Due = totalVar(fs, "due", posted);
    p.OrderId = pageVar(QStringLiteral("order_id"), posted, true);

    // Keeps only the text before the first comma, so "Invoice,Invoice" becomes "Invoice". An empty
    // type defaults to Invoice.
    p.Type = p.Type.section(u',', 0, 0).trimmed();
    if (p.Type.isEmpty()) p.Type = QStringLiteral("Invoice");

    checkLength("ounique_id", p.DocKey, 18);
    checkLength("unique_id", p.CustKey, 18);
    checkLength("thedoctype", p.Type, 10);
    if (!isDocumentType(p.Type))
        refuse(QStringLiteral("thedoctype: \"%1\" is not a document type (Invoice, Estimate or Recurring); payments "
                              "and credits are saved against their invoice")
                   .arg(p.Type));
    checkLength("order_id", p.OrderId, 18);
    checkLength("recurhowoften", p.RecurHowOften, 10);
    // A template bills only with an interval the system knows.
    if (p.Type == u"Recurring" && p.RecurHowOften.trimmed().isEmpty())
        refuse(QStringLiteral("recurhowoften: a recurring invoice needs an interval (weekly, 2 weeks, 4 weeks, monthly, "
                              "2 months, 3 months, 6 months, yearly, 2 years or 3 years)"));
    // NextRecurrenceDate is called only to learn whether it knows the interval; its date is
    // discarded. A fixed reference date keeps the check independent of today.
    if (p.Type == u"Recurring" &&
        !NextRecurrenceDate(p.RecurHowOften, QDateTime(QDate(2000, 1, 1), QTime(0, 0))))
        refuse(QStringLiteral("recurhowoften: \"%1\" is not an interval (weekly, 2 weeks, 4 weeks, monthly, 2 months, "
                              "3 months, 6 months, yearly, 2 years or 3 years)")
                   .arg(p.RecurHowOften));
    // Numbered types are checked later, after DocumentNumber has formed their number, by the
    // 20-character check in storeOrder.
    if (!IsNumberedDocumentType(p.Type)) checkLength("docnum", p.DocNum, 20);
    p.Items = itemLines(fs, docData);
    // Items and the sub-total are checked last, so every refusal comes before runInTransaction
    // starts.
    checkSubTotal(p);
    return p;
}

// Only the customer uses this: an empty key is stored as NULL.
QVariant textOrNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }
QVariant money(Money m) { return QVariant::fromValue(m); }

// The posted document written in the caller's transaction.
QString storeOrder(TDM &dm, const TPostedOrder &p) {
    kv::db::Connection &db = dm.IBDatabase1;
    // The document's own row; its payments and credits share the key.
    QVector<QVariantList> found;
    // The document first: a payment booked on it meanwhile is seen below.
    LockDocument(db, p.DocKey);
    // Columns 0–9 are the row's db key, UNIQUE_ID, OUNIQUE_ID, OTRANS_ID, INVOICE_ID, TRANS_ID,
    // TRANS_TYPE, RECURDATE, RECURNEXTCREATE and RECURLASTCREATE. Payment and credit rows share
    // OUNIQUE_ID and are excluded.
    if (!p.DocKey.isEmpty())
        found = db.rows(QStringLiteral("SELECT FIRST 1 RDB$DB_KEY, UNIQUE_ID, OUNIQUE_ID, OTRANS_ID, INVOICE_ID, TRANS_ID, "
                                       "TRANS_TYPE, RECURDATE, RECURNEXTCREATE, RECURLASTCREATE FROM ORDERS WHERE OUNIQUE_ID = ? "
                                       "AND COALESCE(TRANS_TYPE, '') NOT IN ('Payment', 'Credit')"),
                        {p.DocKey});
    // A posted key with no stored row also counts as new.
    const bool isNew = found.isEmpty();
    // A new document reads from ten nulls, so the row[...] reads below need no separate path.
    const QVariantList row = isNew ? QVariantList(10) : found[0];

    // A document is for a customer of the data file; one it already has
    // stays its customer even when the contact has gone since.
    const QString customer = p.CustKey.isEmpty() ? text(row[1]) : p.CustKey;
    // The customer is looked up only when the posted key differs from the stored one, so a kept
    // customer whose contact is gone still passes.
    if (!p.CustKey.isEmpty() && p.CustKey != text(row[1]) &&
        db.rows(QStringLiteral("SELECT FIRST 1 UNIQUE_ID FROM ADDRBOOK WHERE UNIQUE_ID = ?"), {p.CustKey}).isEmpty())
        refuse(QStringLiteral("unique_id: there is no customer \"%1\"").arg(p.CustKey));
    // Payments and credits are booked against an invoice: a document that
    // has any stays an invoice.
    const QString storedType = text(row[6]);
    // The message names the stored type and its number: TRANS_ID, or INVOICE_ID when TRANS_ID is
    // empty.
    if (!isNew && p.Type != storedType &&
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE IN ('Payment', 'Credit')"),
                  {p.DocKey})
                .toInt() > 0)
        refuse(QStringLiteral("thedoctype: %1 %2 has payments or credits, so its type stays \"%1\"")
                   .arg(storedType, text(row[5]).isEmpty() ? text(row[4]) : text(row[5])));
    // For an existing document the posted number is not written: INVOICE_ID and TRANS_ID keep
    // their stored values, and the posted number only goes back in the result.
    QString number = p.DocNum;
    QVariant invoiceId = row[4], transId = row[5];
    if (number.isEmpty()) {
        // A document without a number is still told apart in the invoice
        // series by a record key; a number it has is kept.
        if (isNew || text(invoiceId).trimmed().isEmpty()) invoiceId = NewRecordKey();
    } else if (isNew) {
        // A new document takes the number DocumentNumber returns for the posted one. Only an
        // invoice also writes it to INVOICE_ID.
        number = DocumentNumber(dm, p.Type, true, number);
        if (p.Type == u"Invoice") invoiceId = number;
        transId = number;
    }
    // A document of another type (an estimate, a recurring template) saved
    // as an invoice is numbered as the conversion numbers an estimate
    // (ConvertEstimateToInvoice): the next number of the invoice series,
    // status "unsent"; the number it had stays in TRANS_ID.
    const bool becomesInvoice =
        !isNew && storedType != u"Invoice" && isDocumentType(storedType) && p.Type == u"Invoice";
    // Only INVOICE_ID gets the new invoice number; TRANS_ID keeps the old one.
    if (becomesInvoice) invoiceId = DocumentNumber(dm, QStringLiteral("Invoice"), true);
    // A stored OUNIQUE_ID is reused; a new document always gets a fresh record key, even when a
    // key was posted.
    const QString docKey = text(row[2]).isEmpty() || text(row[2]) == kUndefined ? NewRecordKey() : text(row[2]);
    const QString otransId = text(row[3]).isEmpty() || text(row[3]) == kUndefined ? NewRecordKey() : text(row[3]);

    // columns and values are parallel, 22 entries each, and must stay in the same order. Due goes
    // to FINALAMT, DocDate to ACTIVEDATE and RecDate to RECURDATE.
    QStringList columns{QStringLiteral("UNIQUE_ID"), QStringLiteral("OUNIQUE_ID"), QStringLiteral("OTRANS_ID"),
                        QStringLiteral("TRANS_TYPE"), QStringLiteral("INVOICE_ID"), QStringLiteral("TRANS_ID"),
                        QStringLiteral("COMMENT"), QStringLiteral("TERMS"), QStringLiteral("ORDER_ID"),
                        QStringLiteral("RECURHOWOFTEN"), QStringLiteral("RECURHOWMANY"), QStringLiteral("NETDISC"),
                        QStringLiteral("SHIPPING"), QStringLiteral("PAID"), QStringLiteral("SUB_TOTAL"),
                        QStringLiteral("TAX1"), QStringLiteral("THETOTAL"), QStringLiteral("FINALAMT"),
                        QStringLiteral("ACTIVEDATE"), QStringLiteral("ORDERDATE"), QStringLiteral("RECURDATE"),
                        QStringLiteral("MODIFIED")};
    QVariantList values{textOrNull(customer), docKey, otransId, p.Type, invoiceId, transId,
                        p.Comments, p.Terms, p.OrderId, p.RecurHowOften, p.RecurHowMany, money(p.Discount),
                        money(p.Shipping), money(p.Paid), money(p.SubTotal), money(p.Tax1), money(p.TheTotal),
                        money(p.Due), QDateTime(p.DocDate, QTime(0, 0)), QDateTime(p.OrderDate, QTime(0, 0)),
                        QDateTime(p.RecDate, QTime(0, 0)), kv::Clock::now()};
    // Runs after numbering, so a number formed by DocumentNumber is checked too.
    if (text(transId).size() > 20 || text(invoiceId).size() > 20)
        refuse(QStringLiteral("docnum: the number is longer than 20 characters"));
    if (p.Type == u"Recurring") {
        // A new template makes its first invoice when the start date is
        // reached, and so does one never billed yet (its due date is still
        // its start), whichever way its start moves. An edit of a billed
        // template keeps the schedule unless the start date moves later;
        // then the next invoice waits for the new start, never coming before
        // the one already scheduled.
        const bool wasTemplate = !isNew && storedType == u"Recurring" && !row[8].isNull();
        // A stored Recurring row with no next date does not count as a template, so its schedule
        // is reset below.
        const QDate storedStart = row[7].isNull() ? QDate() : row[7].toDateTime().date();
        const QDate storedNext = row[8].isNull() ? QDate() : row[8].toDateTime().date();
        const QDate storedLast = row[9].isNull() ? QDate() : row[9].toDateTime().date();
        // Equal next and last dates mean the template has not billed since its start was set.
        const bool neverBilled = wasTemplate && storedNext == storedLast;
        if (!wasTemplate || (neverBilled && p.RecDate.isValid())) {
            columns << QStringLiteral("RECURLASTCREATE") << QStringLiteral("RECURNEXTCREATE");
            values << QDateTime(p.RecDate, QTime(0, 0)) << QDateTime(p.RecDate, QTime(0, 0));
        } else if (p.RecDate.isValid() && (!storedStart.isValid() || p.RecDate > storedStart) && p.RecDate > storedNext) {
            columns << QStringLiteral("RECURNEXTCREATE");
            values << QDateTime(p.RecDate, QTime(0, 0));
        }
    }
    // VOID 0 and status Draft go only to a new document posted without any key, not to one whose
    // posted key was not found.
    if (isNew && p.DocKey.isEmpty()) {
        columns << QStringLiteral("VOID") << QStringLiteral("STATUS");
        values << 0 << QStringLiteral("Draft");
    }
    if (becomesInvoice) {
        columns << QStringLiteral("STATUS");
        values << QStringLiteral("unsent");
    }
    // One "?" per column. Example: columns [A, B] give "VALUES (?, ?)".
    if (isNew) {
        // stamped: MODIFIED is one of the columns
        db.execute(QStringLiteral("INSERT INTO ORDERS (%1) VALUES (%2)")
                       .arg(columns.join(QStringLiteral(", ")),
                            QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                   values);
    } else {
        // The db key is the last parameter, after the SET values, which are joined as "A = ?, B =
        // ?".
        values << row[0];
        // stamped: MODIFIED is one of the columns
        db.execute(QStringLiteral("UPDATE ORDERS SET %1 = ? WHERE RDB$DB_KEY = ?").arg(columns.join(QStringLiteral(" = ?, "))),
                   values);
    }

    // The lines keep their keys, in their order: the n-th posted line is
    // written on the n-th stored one; lines beyond the posted ones go.
    const QDateTime now = kv::Clock::now();
    // Stored lines are ordered by SORTORDER with nulls last, then by db key, so that the n-th
    // posted line always lands on the same stored row.
    const auto storedLines = db.rows(QStringLiteral("SELECT RDB$DB_KEY, UNIQITEMID FROM ITEMS WHERE OUNIQUE_ID = ? "
                                                    "ORDER BY SORTORDER NULLS LAST, RDB$DB_KEY"),
                                     {docKey});
    qsizetype kept = 0;
    for (qsizetype i = 0; i < p.Items.size(); ++i) {
        const TItemLine &item = p.Items[i];
        // Stored lines without a UNIQITEMID are deleted and skipped, never reused. With stored
        // [blank, K1] and one posted item, the blank line goes and K1 is updated.
        while (kept < storedLines.size() && text(storedLines[kept][1]).trimmed().isEmpty()) {
            db.execute(QStringLiteral("DELETE FROM ITEMS WHERE RDB$DB_KEY = ?"), {storedLines[kept][0]});
            ++kept;
        }
        // SORTORDER is the 1-based posted position.
        const QVariantList values{item.Name, item.Description, money(item.Quantity), money(item.UnitPrice),
                                  money(item.Amount), int(i + 1), now};
        if (kept < storedLines.size()) {
            // An update keeps the line's UNIQITEMID and OUNIQUE_ID; PRODID is written as a fixed
            // value.
            db.execute(QStringLiteral("UPDATE ITEMS SET PRODID = 'AABBCC', PRODNAME = ?, PRODDESC = ?, QUANTITY = ?, "
                                      "UNITPRICE = ?, AMOUNT = ?, SORTORDER = ?, MODIFIED = ? WHERE RDB$DB_KEY = ?"),
                       values + QVariantList{storedLines[kept][0]});
            ++kept;
        } else {
            // A new line gets a fresh UNIQITEMID. docKey and that key follow the seven shared
            // values, matching the column order.
            db.execute(QStringLiteral("INSERT INTO ITEMS (PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT, SORTORDER, MODIFIED, "
                                      "OUNIQUE_ID, UNIQITEMID, PRODID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'AABBCC')"),
                       values + QVariantList{docKey, NewRecordKey()});
        }
    }
    // Stored lines beyond the posted count are deleted.
    for (; kept < storedLines.size(); ++kept)
        db.execute(QStringLiteral("DELETE FROM ITEMS WHERE RDB$DB_KEY = ?"), {storedLines[kept][0]});

    // The customer is marked only on an invoice save. Rows already marked are not touched, so
    // their MODIFIED stays.
    if (p.Type == u"Invoice" && !customer.isEmpty())
        db.execute(QStringLiteral("UPDATE ADDRBOOK SET STATUS = 'customer', MODIFIED = ? WHERE UNIQUE_ID = ? "
                                  "AND STATUS IS DISTINCT FROM 'customer'"),
                   {now, customer});
    // Runs after the order and its lines are written, inside the same transaction.
    UpdateInvoiceBalance(dm, docKey, customer);
    // Returns document key, customer and number, each pipe-escaped. The number is empty when none
    // was posted, even if a record key was made.
    return pipeFieldEscape(docKey) + u'|' + pipeFieldEscape(customer) + u'|' + pipeFieldEscape(number);
}

// A NULL date gives empty text; otherwise the date is written as MM/dd/yyyy.
QString usDate(const QVariant &v) {
    return v.isNull() ? QString() : v.toDateTime().date().toString(QStringLiteral("MM/dd/yyyy"));
}
// Line breaks are replaced after escaping, so the inserted "<br>" is not passed through
// pipeFieldEscape.
QString withBreaks(const QVariant &v) {
    return pipeFieldEscape(text(v)).replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
}

// Header of the six-column items grid. GetOrderFields appends one row per stored item and closes
// the table.
const char *const kItemsGridHead =
    "<table id=\"htmlgrid\" class=\"testgrid\" cellpadding=\"0\" style=\"border-collapse: collapse\" width=\"100%\">"
    "<tr><th width=60 style=\"color:#FFF !Important\">Actions</th>"
    "<th style=\"color:#FFF !Important;text-aligned:left\" align=\"left\">Item</th>"
    "<th style=\"color:#FFF !Important\" align=\"left\">Description</th>"
    "<th style=\"color:#FFF !Important;text-align:right\" width=\"80\">Unit price</th>"
    "<th style=\"color:#FFF !Important;text-align:right\" width=\"80\">Quantity</th>"
    "<th style=\"color:#FFF !Important;text-align:right\" width=\"80\">Price</th></tr>";

} // namespace

// Path and keys are ignored: everything is read from the posted and query variables. The pair
// lines are discarded.
QString SaveOrderForm(TDM &dm, const QString &DataFromPath, const QString &MyFrmVars, const QString &MyQryVars,
                      const QString &ounique_id, const QString &Unique_ID) {
    Q_UNUSED(DataFromPath);
    Q_UNUSED(ounique_id);
    Q_UNUSED(Unique_ID);
    QStringList pairLines;
    return SaveOrderRecord(dm, QStringLiteral("ORDERS"), MyFrmVars, pairLines, MyQryVars);
}

// TableName is ignored; the document always goes to ORDERS.
QString SaveOrderRecord(TDM &dm, const QString &TableName, const QString &Posted, QStringList &PairLines,
                        const QString &QueryText) {
    Q_UNUSED(TableName);
    // Reading and checking run outside the transaction; only storeOrder's writes run inside it.
    const TPostedOrder p = readPosted(dm.MoneyFormat(), Posted, QueryText, PairLines);
    return kv::db::runInTransaction(dm.IBDatabase1, [&]() -> QString { return storeOrder(dm, p); });
}

QString GetOrderFields(TDM &dm, const QString &MyQryVars, const QString &ounique_id) {
    kv::db::Connection &db = dm.IBDatabase1;
    const QString action = pageVar(QStringLiteral("action"), MyQryVars, false).trimmed();
    // A document is new only when there is no key and the query asks for action=new. An empty key
    // without action=new loads nothing and gets no number.
    const bool isNew = (ounique_id.isEmpty() || ounique_id == kUndefined) && action == u"new";
    const QString key = isNew ? QString() : ounique_id;
    // Takes the first word only, so "Invoice 123" reads as "Invoice".
    const QString type = pageVar(QStringLiteral("trans_type"), MyQryVars, false).trimmed().section(u' ', 0, 0);

    // The enum positions match the SELECT's column order below.
    enum { Customer, ActiveDate, SubTotal, NetDisc, Tax1, Shipping, TheTotal, Paid, FinalAmt, Comment, Terms,
           InvoiceId, TransId, OrderDate, OrderId, RecurDate };
    QVariantList doc;
    if (!key.isEmpty()) {
        const auto rows = db.rows(
            QStringLiteral("SELECT FIRST 1 UNIQUE_ID, ACTIVEDATE, SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, "
                           "FINALAMT, COMMENT, TERMS, INVOICE_ID, TRANS_ID, ORDERDATE, ORDER_ID, RECURDATE "
                           "FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = ?"),
            {key, type});
        if (!rows.isEmpty()) doc = rows[0];
    }
    const bool hasRow = !doc.isEmpty();
    // Sixteen nulls stand in for a missing row, so each doc[...] reads as empty.
    if (!hasRow) doc = QVariantList(RecurDate + 1);
    const QString customer = text(doc[Customer]);

    QVariantList contact(6);
    if (!customer.isEmpty()) {
        const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 MR_MS, NAME, SURNAME, ADDRINV, ADDRDEL, COMPANY "
                                                 "FROM ADDRBOOK WHERE UNIQUE_ID = ?"),
                                  {customer});
        if (!rows.isEmpty()) contact = rows[0];
    }
    // Title, first name and surname are joined by spaces and trimmed. For example, ["", "Ann",
    // "Lee"] becomes "Ann Lee".
    const QString name =
        pipeFieldEscape(QStringList{text(contact[0]), text(contact[1]), text(contact[2])}.join(u' ').trimmed());

    QString grid = QLatin1String(kItemsGridHead);
    if (!key.isEmpty()) {
        int n = 0;
        for (const auto &item : db.rows(QStringLiteral("SELECT PRODNAME, PRODDESC, UNITPRICE, QUANTITY FROM ITEMS "
                                                       "WHERE OUNIQUE_ID = ?"),
                                        {key})) {
            // Rows are numbered R1, R2, …, and the first (Actions) cell is left empty.
            grid += QStringLiteral("<tr id=\"R%1\"><td></td>").arg(++n);
            for (const QString &cell : {pipeFieldEscape(text(item[0])), pipeFieldEscape(text(item[1])),
                                        moneyText(item[2]), moneyText(item[3])})
                grid += QStringLiteral("<td>") + cell + QStringLiteral("</td>");
            grid += QStringLiteral("<td >1.842</td></tr>");
        }
    }
    grid += QStringLiteral("</table>");

    QString number;
    if (isNew) {
        // A new document of a known type shows DocumentNumber(dm, type, false); other new types
        // show no number.
        if (type == u"Invoice" || type == u"Estimate" || type == u"Recurring") number = DocumentNumber(dm, type, false);
    } else if (type == u"Invoice") {
        number = text(doc[InvoiceId]);
    } else if (type == u"Estimate" || type == u"Recurring") {
        number = text(doc[TransId]);
    }

    // Takes the first live GLOBALS row; with none, four nulls give empty tax and company fields.
    const auto globals = db.rows(
        QStringLiteral("SELECT FIRST 1 TAXNAME1, TAXRATE1, TAXINCLEXCL, COMPANY FROM GLOBALS WHERE " KV_LIVE_ROWS));
    const QVariantList g = globals.isEmpty() ? QVariantList(4) : globals[0];
    const QString today = kv::Clock::today().toString(QStringLiteral("MM/dd/yyyy"));
    // A loaded document shows its stored date (empty when NULL); otherwise today's date is shown.
    auto dateOrToday = [&](int i) { return hasRow ? usDate(doc[i]) : today; };

    // The editor reads these fields by position. The name appears twice, and the last two fields
    // are always "weekly" and "1", whatever the stored RECURHOWOFTEN and RECURHOWMANY.
    return QStringList{name,
                       name,
                       withBreaks(contact[3]),
                       withBreaks(contact[4]),
                       dateOrToday(ActiveDate),
                       grid,
                       moneyText(doc[SubTotal]),
                       moneyText(doc[NetDisc]),
                       moneyText(doc[Tax1]),
                       moneyText(doc[Shipping]),
                       moneyText(doc[TheTotal]),
                       moneyText(doc[Paid]),
                       moneyText(doc[FinalAmt]),
                       pipeFieldEscape(text(doc[Comment])),
                       pipeFieldEscape(text(doc[Terms])),
                       pipeFieldEscape(customer),
                       pipeFieldEscape(number),
                       pipeFieldEscape(text(g[0])),
                       moneyText(g[1]),
                       pipeFieldEscape(text(g[2])),
                       dateOrToday(OrderDate),
                       pipeFieldEscape(text(doc[OrderId])),
                       pipeFieldEscape(text(contact[5])),
                       pipeFieldEscape(text(g[3])),
                       dateOrToday(RecurDate),
                       QStringLiteral("weekly"),
                       QStringLiteral("1")}
        .join(u'|');
}

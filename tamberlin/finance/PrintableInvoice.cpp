/*
 * Builds the printable invoice page text from four reads: the document row, the customer's two
 * addresses, the first live GLOBALS row and the document's ITEMS rows. Each row read is padded
 * with null values to its column count, so the fixed indexes below stay valid when a row is
 * missing. The items and totals become HTML tables, and every amount goes through the data file's
 * money format. The pieces are joined with "|" in a fixed order.
 */
#include "finance/PrintableInvoice.h"
#include "FieldValue.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Money.h"
#include <QDateTime>
#include <QStringList>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;

namespace {

// A stored text for the page: escaped, its line breaks as "<br>".
QString withBreaks(const QVariant &v) { return pipeFieldEscape(text(v)).replace(QStringLiteral("\r\n"), QStringLiteral("<br>")); }
// NUMERIC as stored: plain decimal text ("2", "15.5").
QString asStored(const QVariant &v) { return money(v).toString(); }

// "mmmm d, yyyy" in the session's month names; empty for no date.
QString longDate(TDM &dm, const QVariant &v) {
    // A null or unreadable date gives an empty field. The year is padded to four digits, so the
    // year 987 prints as "0987".
    if (v.isNull()) return QString();
    const QDate d = v.toDateTime().date();
    if (!d.isValid()) return QString();
    return pipeFieldEscape(dm.RegionalSettings->MonthNames.value(d.month() - 1)) + u' ' + QString::number(d.day()) +
           QStringLiteral(", ") + QString::number(d.year()).rightJustified(4, u'0');
}

// These indexes follow the column order of the document SELECT and the GLOBALS SELECT. DocColumns
// and GlobColumns are the pad lengths, so a column added to a query needs its name here in the
// same place.
enum Doc { UniqueId, InvoiceId, ActiveDate, Comment, Terms, Status, OrderDate, OrderId,
           SubTotal, NetDisc, Tax1, Shipping, TheTotal, Paid, FinalAmt, DocColumns };
enum Glob { Company, Address1, Address2, City, State, Zip, InvHead, TaxNumber, TaxName1, TaxRate1, GlobColumns };

} // namespace

// Rows that tie on payment or credit ordering are further ordered by OTRANS_ID, then TRANS_ID.
// This makes the chosen row the same on every call.
QString BuildPrintableInvoice(TDM &dm, const QString &OUniqueID) {
    kv::db::Connection &db = dm.IBDatabase1;
    // The document's own row before its payments and credits.
    // An empty key names no document (rows whose key was never set are none).
    auto docRows = OUniqueID.trimmed().isEmpty() ? QVector<QVariantList>() : db.rows(QStringLiteral("SELECT FIRST 1 UNIQUE_ID, INVOICE_ID, ACTIVEDATE, COMMENT, TERMS, STATUS, "
                                          "ORDERDATE, ORDER_ID, SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT "
                                          "FROM ORDERS WHERE OUNIQUE_ID = ? "
                                          "ORDER BY CASE WHEN TRANS_TYPE IN ('Payment', 'Credit') THEN 1 ELSE 0 END, OTRANS_ID, TRANS_ID"),
                           {OUniqueID});
    // With no document row, every Doc field reads as null. Text fields then come out empty and
    // amounts come out zero.
    QVariantList doc = docRows.isEmpty() ? QVariantList() : docRows[0];
    while (doc.size() < DocColumns) doc << QVariant();

    QVariantList customer;
    // The address book is read only when the document names a customer. ADDRINV lands in
    // customer[0] and ADDRDEL in customer[1], which become the invoice address and delivery
    // address fields.
    if (!text(doc[UniqueId]).isEmpty()) {
        const auto c = db.rows(QStringLiteral("SELECT FIRST 1 ADDRINV, ADDRDEL FROM ADDRBOOK WHERE UNIQUE_ID = ?"), {doc[UniqueId]});
        if (!c.isEmpty()) customer = c[0];
    }
    while (customer.size() < 2) customer << QVariant();

    // KV_LIVE_ROWS is pasted into the query text. Only the first live GLOBALS row supplies the
    // company and tax settings.
    const auto g = db.rows(QStringLiteral("SELECT FIRST 1 COMPANY, ADDRESS1, ADDRESS2, CITY, STATE, ZIP, INVHEAD, TAXNUMBER, "
                                          "TAXNAME1, TAXRATE1 FROM GLOBALS WHERE " KV_LIVE_ROWS));
    QVariantList glob = g.isEmpty() ? QVariantList() : g[0];
    while (glob.size() < GlobColumns) glob << QVariant();

    // Unit prices, line amounts and every total use this; quantities and the tax rate use asStored
    // instead.
    auto amount = [&](const QVariant &v) { return dm.FormatMoney(false, money(v)); };

    QString items = QStringLiteral("<table class=\"table invoice-table\"><thead> <tr> <th>Item List</th> <th>Quantity</th> "
                                   "<th>Unit Price</th> <th>Total Price</th> </tr> </thead> <tbody> ");
    // Items are read only for an existing document, in SORTORDER, then UNIQITEMID order. Names and
    // descriptions are escaped; the quantity is shown as stored, e.g. "2".
    if (!docRows.isEmpty()) {
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT PRODNAME, PRODDESC, QUANTITY, UNITPRICE, AMOUNT FROM ITEMS "
                                                            "WHERE OUNIQUE_ID = ? ORDER BY SORTORDER, UNIQITEMID"),
                                             {OUniqueID})) {
            items += QStringLiteral("<tr> <td><div><strong>") + pipeFieldEscape(text(r[0])) +
                     QStringLiteral("</strong></div> <small>") + pipeFieldEscape(text(r[1])) +
                     QStringLiteral("</small></td> <td>") + asStored(r[2]) + QStringLiteral("</td> <td> ") + amount(r[3]) +
                     QStringLiteral("</td> <td>") + amount(r[4]) + QStringLiteral("</td> </tr> ");
        }
    }
    items += QStringLiteral("</tbody></table>");

    const QString cell = QStringLiteral("<td style=\"border-bottom: 0px solid #dddddd;\">");
    QString totals = QStringLiteral("<table class=\"table invoice-total\"><tbody><tr><td>Sub Total </td><td>") +
                     amount(doc[SubTotal]) + QStringLiteral("</td></tr>");
    // The Discount and Shipping rows appear only when their amount is non-zero. The tax row always
    // appears, labelled with the GLOBALS tax name and its rate as stored, e.g. "(7.5%)".
    if (!money(doc[NetDisc]).isZero())
        totals += QStringLiteral("<tr><td>Discount</td>") + cell + amount(doc[NetDisc]) + QStringLiteral("</td></tr>");
    totals += QStringLiteral("<tr><td>") + pipeFieldEscape(text(glob[TaxName1])) + QStringLiteral(" (") +
              asStored(glob[TaxRate1]) + QStringLiteral("%)</td>") + cell + amount(doc[Tax1]) + QStringLiteral("</td></tr>");
    if (!money(doc[Shipping]).isZero())
        totals += QStringLiteral("<tr><td>Shipping</td>") + cell + amount(doc[Shipping]) + QStringLiteral("</td></tr>");
    totals += QStringLiteral("<tr><td><b>Total:</b></td><td style=\"border-top: 1px solid #dddddd;\"><b>") +
              amount(doc[TheTotal]) + QStringLiteral("</b></td></tr>");
    // A non-zero PAID adds both a Paid row and a "Total due" row showing FINALAMT. Without a
    // payment, Total is the last line.
    if (!money(doc[Paid]).isZero())
        totals += QStringLiteral("<tr><td>Paid</td>") + cell + amount(doc[Paid]) +
                  QStringLiteral("</td></tr><tr><td><b>Total due:</b></td>"
                                 "<td style=\"border-top: 1px solid #dddddd;border-bottom: 2px solid #dddddd;\"><b>") +
                  amount(doc[FinalAmt]) + QStringLiteral("</b></td></tr>");
    totals += QStringLiteral("</tr></tbody></table>");

    QString status = text(doc[Status]);
    // The colour lookup and the status field both get the substituted "MYDRAFT", not the empty
    // stored value.
    if (status.isEmpty()) status = QStringLiteral("MYDRAFT");

    // Consumers read these fields by position, so their order and count must not change.
    // withBreaks escapes before inserting "<br>", so the breaks stay markup while stored text
    // stays escaped.
    return QStringList{pipeFieldEscape(text(glob[Company])),
                       pipeFieldEscape(text(glob[Address1])) + QStringLiteral("<br>") + pipeFieldEscape(text(glob[Address2])) +
                           QStringLiteral("<br>") + pipeFieldEscape(text(glob[City])) + QStringLiteral("&nbsp;") +
                           pipeFieldEscape(text(glob[State])) + QStringLiteral("&nbsp;") + pipeFieldEscape(text(glob[Zip])),
                       QStringLiteral("R "),
                       pipeFieldEscape(text(glob[InvHead])),
                       pipeFieldEscape(text(glob[TaxNumber])),
                       withBreaks(customer[0]),
                       pipeFieldEscape(text(doc[InvoiceId])),
                       withBreaks(customer[1]),
                       longDate(dm, doc[ActiveDate]),
                       items,
                       totals,
                       withBreaks(doc[Comment]),
                       withBreaks(doc[Terms]),
                       pipeFieldEscape(status),
                       GetStatusColor(status),
                       longDate(dm, doc[OrderDate]),
                       pipeFieldEscape(text(doc[OrderId]))}
        .join(u'|');
}

/*
 * Builds the HTML of the invoicing list pages from ORDERS and ADDRBOOK: a customer table with
 * optional aging buckets, a tree grid of sales documents with their payments and credits, and a
 * compact invoice list. BuildCustomerList reads the per-contact bucket sums in one statement and
 * matches them to the contacts by key through a hash. BuildOrderList builds a bound WHERE clause
 * from the query string and fetches each listed row left-joined to its payment and credit lines.
 * It then walks the runs of lines that share one row key and calls AddOrderListRows for the row
 * and for each joined line. Node, Parent, Status and Totals pass by reference through those calls,
 * so the tree classes, the status word and the totals follow the order of the calls.
 */
#include "finance/InvoiceLists.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "finance/SalesLedger.h"
#include <QDateTime>
#include <QHash>
#include <QStringList>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;

namespace {

// NULL is not void; any other value is void only when toInt gives 1, so 0 and 2 both count as
// active.
bool isVoidValue(const QVariant &v) { return !v.isNull() && v.toInt() == 1; }

// A request variable of the query string; "undefined" counts as empty.
QString qryVar(const char *name, const QString &vars) {
    // GetFormVar reports whether it met a comma; that flag is not used here, and only the value is
    // kept.
    bool hadComma = false;
    QString value;
    GetFormVar(QLatin1String(name), vars, hadComma, value, false);
    return value == u"undefined" ? QString() : value;
}

QString divClass(const QString &screenWidth) {
    // A width of 640 gives "table-responsive" and 1024 gives the empty class. The conversion is
    // done by WholeNumberVar, under the variable name "ScreenWidth".
    return WholeNumberVar(QStringLiteral("ScreenWidth"), screenWidth) < 800 ? QStringLiteral("table-responsive") : QString();
}

// Gives the day, the short month name from the regional settings and the year padded to four
// digits (year 987 prints as 0987). A NULL value or an invalid date gives the empty text.
QString shortDate(TDM &dm, const QVariant &v) {
    if (v.isNull()) return QString();
    const QDate d = v.toDateTime().date();
    if (!d.isValid()) return QString();
    return QString::number(d.day()) + u' ' + pipeFieldEscape(dm.RegionalSettings->ShortMonthNames.value(d.month() - 1)) + u' ' +
           QString::number(d.year()).rightJustified(4, u'0');
}

// These three types open a tree group in the document list; every other type (Payment, Credit) is
// drawn as a child of the most recent one.
bool isDocumentType(const QString &t) { return t == u"Invoice" || t == u"Estimate" || t == u"Recurring"; }

// ---- the customer list ----------------------------------------------------

// One statement: every contact with the exact sums of its active invoices'
// OUTSTANDING in the four aging buckets. The bounds, bound as parameters,
// are the first moments of the days 29, 59 and 89 days before today: an
// invoice dated on or after the first is below 30 days old, and so on; one
// without a date is current. Payments and credits are already netted into their invoice's
// OUTSTANDING and add nothing of their own.
const char *const kAgingSumsSql =
    "SELECT UNIQUE_ID, "
    "SUM(CASE WHEN ACTIVEDATE IS NULL OR ACTIVEDATE >= CAST(? AS TIMESTAMP) THEN OUTSTANDING END), "
    "SUM(CASE WHEN ACTIVEDATE < CAST(? AS TIMESTAMP) AND ACTIVEDATE >= CAST(? AS TIMESTAMP) THEN OUTSTANDING END), "
    "SUM(CASE WHEN ACTIVEDATE < CAST(? AS TIMESTAMP) AND ACTIVEDATE >= CAST(? AS TIMESTAMP) THEN OUTSTANDING END), "
    "SUM(CASE WHEN ACTIVEDATE < CAST(? AS TIMESTAMP) THEN OUTSTANDING END) "
    "FROM ORDERS WHERE TRANS_TYPE = 'Invoice' AND " KV_ORDER_ACTIVE " GROUP BY UNIQUE_ID";
// The contacts in the list's order. The sums are read apart and matched by
// key: joined in the database, the grouped sums were computed once per
// contact.
const char *const kAgingContactsSql =
    "SELECT NAME, SURNAME, COMPANY, IDSTATUS, STATUS, UNIQUE_ID FROM ADDRBOOK "
    "ORDER BY COMPANY, SURNAME, NAME, UNIQUE_ID";

// ---- the document list ----------------------------------------------------

#define KV_ORDER_LIST_COLUMNS(a)                                                                                            \
    a ".RDB$DB_KEY, " a ".UNIQUE_ID, " a ".OUNIQUE_ID, " a ".TRANS_ID, " a ".OTRANS_ID, " a ".ACTIVEDATE, " a ".INVOICE_ID, " \
    a ".THETOTAL, " a ".FINALAMT, " a ".OUTSTANDING, " a ".STATUS, " a ".TRANS_TYPE, " a ".VOID"
// Column indexes into a row read with KV_ORDER_LIST_COLUMNS, in the macro's order. cRowColumns
// (13) is their count, so the customer columns start at 13 and the joined sub-row columns at 16.
enum { cKey, cUniqueId, cOUniqueId, cTransId, cOTransId, cActiveDate, cInvoiceId, cTheTotal, cFinalAmt, cOutstanding,
       cStatus, cTransType, cVoid, cRowColumns };

// Reads from index 0 of r. For a joined line, the caller passes the slice that starts at that
// line's columns, so the same indexes apply.
TOrderListRow orderRow(const QVariantList &r) {
    TOrderListRow o;
    o.RowKey = r[cKey];
    o.UniqueID = text(r[cUniqueId]);
    o.OUniqueID = text(r[cOUniqueId]);
    o.TransID = text(r[cTransId]);
    o.OTransID = text(r[cOTransId]);
    o.ActiveDate = r[cActiveDate];
    o.InvoiceID = text(r[cInvoiceId]);
    o.TheTotal = money(r[cTheTotal]);
    o.FinalAmt = money(r[cFinalAmt]);
    o.Outstanding = money(r[cOutstanding]);
    o.Status = text(r[cStatus]);
    o.TransType = text(r[cTransType]);
    o.Void = r[cVoid];
    return o;
}

// The returned text stops after the onclick attribute's closing quote. hintAndCaption must supply
// the hint attribute, the closing ">", the caption and "</button>". convert only swaps the hint
// class.
QString button(const QString &link, const QString &hintAndCaption, bool convert = false) {
    return (convert ? QStringLiteral("<button class=\"btn-white btn btn-sm hint-left\" ")
                    : QStringLiteral("<button class=\"btn-white btn btn-sm qhint-top\" ")) +
           QStringLiteral("onclick=\"location.href='") + link + QStringLiteral("';\"") + hintAndCaption;
}

// The label spans five columns so that the amount lands in the sixth, the Amount column of the
// document list.
QString totalRow(const QString &cls, const QString &label, const QString &amount) {
    return QStringLiteral("<tr><td colspan=5 style=\"text-align:right\" class=") + cls + u'>' + label +
           QStringLiteral("</td><td style=\"text-align:right\" class=") + cls + u'>' + amount +
           QStringLiteral("</td><td style=\"text-align:right\" class=") + cls + QStringLiteral(">&nbsp;</td><td colspan=2 class=") +
           cls + QStringLiteral("></td><tr>");
}

} // namespace

// ---- customer list ----------------------------------------------------------

QString BuildCustomerList(TDM &dm, const QString &ScreenWidth, bool WithAging) {
    const QString cls = divClass(ScreenWidth);
    QString html = QStringLiteral("<div class=\"") + cls +
                   QStringLiteral("\"><table   class=\"table table-striped\" data-page-size=\"15\" data-page-size=\"15\">"
                                  "<thead><tr><th data-hide=\"name\">Customer<br>Company</th>"
                                  "<th data-hide=\"phone\"><br>Status</th>");
    // The four bucket headers come before Due, matching the cells appended for each contact.
    if (WithAging)
        html += QStringLiteral("<th style=\"text-align: right\"><br>Current</th>"
                               "<th style=\"text-align: right\"><br>Over 30 days</th>"
                               "<th style=\"text-align: right\"><br>Over 60 days</th>"
                               "<th style=\"text-align: right\"><br>Over 90 days</th>");
    html += QStringLiteral("<th style=\"text-align: right\"><br>Due</th></tr></thead><tbody>");

    // Bucket totals over all contacts, indexed as the SQL columns (0 current ... 3 over 90). They
    // are used only for the aging totals row.
    Money total[4];
    const QString amountCell = QStringLiteral("<td style=\"text-align:right\">");
    const QDate today = kv::Clock::today();
    // Each bound is midnight of today minus 29, 59 or 89 days. If today is day 100, b30 is day 71:
    // an invoice dated day 71 (29 days old) is current, and one dated day 70 (30 days old) is Over
    // 30.
    const QDateTime b30(today.addDays(-29), QTime(0, 0)), b60(today.addDays(-59), QTime(0, 0)), b90(today.addDays(-89), QTime(0, 0));
    QHash<QString, QVariantList> sums;
    // Each bound is passed twice because each appears in two CASE conditions, in this order. A
    // group with a NULL UNIQUE_ID is dropped, since it cannot match any contact key.
    for (QVariantList &r : dm.IBDatabase1.rows(QLatin1String(kAgingSumsSql), {b30, b30, b60, b60, b90, b90}))
        if (!r[0].isNull()) sums.insert(r[0].toString(), r);
    // Taken by value because the row is resized and extended below.
    for (QVariantList r : dm.IBDatabase1.rows(QLatin1String(kAgingContactsSql))) {
        // r: the five texts of the contact, then its four bucket sums.
        const auto found = r[5].isNull() ? sums.constEnd() : sums.constFind(r[5].toString());
        // Dropping UNIQUE_ID leaves the five texts at 0..4, and the four sums are appended at
        // 5..8. A missing contact gives NULLs, the same as a bucket whose SUM had no rows.
        r.resize(5);
        for (int k = 1; k <= 4; ++k) r << (found == sums.constEnd() ? QVariant() : found.value()[k]);
        // Due is always the sum of all four buckets. The bucket cells are built for every contact
        // but added to the page only when WithAging is set.
        Money due;
        QString cells;
        for (int k = 0; k < 4; ++k) {
            const Money m = money(r[5 + k]);
            total[k] += m;
            due += m;
            cells += amountCell + dm.FormatMoney(true, m) + QStringLiteral("</td>");
        }
        // Name and surname are trimmed and company is not; every field is escaped as it enters the
        // cell.
        html += QStringLiteral("<tr><td>") + pipeFieldEscape(text(r[0]).trimmed()) + u' ' + pipeFieldEscape(text(r[1]).trimmed()) +
                QStringLiteral("<br>") + pipeFieldEscape(text(r[2])) + QStringLiteral("</td><td><span class=\"label label-primary\">") +
                pipeFieldEscape(text(r[3])) + QStringLiteral("</span><br>") + pipeFieldEscape(text(r[4])) + QStringLiteral("</td>");
        if (WithAging) html += cells;
        html += amountCell + dm.FormatMoney(true, due) + QStringLiteral("</td></tr>");
    }
    // colspan=2 covers the Customer and Status columns. Then come the four bucket totals, the
    // grand total under Due, and one trailing empty cell.
    if (WithAging) {
        const QString bold = QStringLiteral("<td style=\"text-align:right;font-weight: bold\">");
        html += QStringLiteral("<tr><td colspan=2>");
        for (const Money &m : total) html += bold + dm.FormatMoney(true, m) + QStringLiteral("</td>");
        html += bold + dm.FormatMoney(true, total[0] + total[1] + total[2] + total[3]) +
                QStringLiteral("</td><td colspan=1>&nbsp;</td></tr>");
    }
    return html + QStringLiteral("</tbody></table></div>");
}

// ---- document list ------------------------------------------------------------

QString OrderStatusLabelClass(const QString &Status) {
    // The comparisons are exact and case-sensitive, so "Paid" falls through to the default class.
    if (Status == u"partial") return QStringLiteral("label-warning");
    if (Status == u"paid") return QStringLiteral("label-primary");
    if (Status == u"unpaid") return QStringLiteral("label-danger");
    if (Status == u"sent") return QStringLiteral("label-success");
    if (Status == u"void") return QStringLiteral("label-information");
    if (Status == u"draft") return QStringLiteral("label-plain");
    return QStringLiteral("label-primary");
}

QString AddOrderListRows(TDM &dm, const TOrderListRow &Row, const TOrderListCustomer &Customer, const QString &TypeFilter,
                         TOrderListTotals &Totals, bool IsVoid, const QString &CellClass, int &Node, int &Parent,
                         QString &Status) {
    // Set on every call, even when the row is filtered out below; one call is enough to turn the
    // list's status into "no error".
    Status = QStringLiteral("no error");
    const QString &T = Row.TransType;
    // A filtered row returns before Node advances, so it takes no tree node and adds nothing to
    // Totals.
    if ((T == u"Payment" && TypeFilter == u"Credit") || (T == u"Credit" && TypeFilter == u"Payment")) return QString();

    const bool document = isDocumentType(T);
    QString html;
    html.reserve(3000);
    // A non-document row hangs under Parent. A document row makes itself the parent: an invoice at
    // node 4 sets Parent to 4, and its payments at nodes 5 and 6 carry treegrid-parent-4.
    if (!document) {
        html = QStringLiteral("<tr  class=\"treegrid-") + QString::number(Node) + QStringLiteral("  treegrid-parent-") +
               QString::number(Parent) + QStringLiteral("\">");
    } else {
        Parent = Node;
        html = QStringLiteral("<tr  class=\"treegrid-") + QString::number(Node) + QStringLiteral("\">");
    }
    const QString td = QStringLiteral("<td ") + CellClass + u'>';
    QStringList nameParts;
    // Blank parts are skipped, so a customer with only a name of "Ann" shows "Ann" with no stray
    // spaces.
    for (const QString &part : {Customer.MrMs, Customer.Name, Customer.Surname})
        if (!part.trimmed().isEmpty()) nameParts << part.trimmed();
    const QString name = nameParts.join(u' ');
    html += td + pipeFieldEscape(T) + QStringLiteral("</td>") + td + pipeFieldEscape(Row.TransID) + QStringLiteral("</td>") + td +
            pipeFieldEscape(Row.InvoiceID) + QStringLiteral("</td>") + td + pipeFieldEscape(name) + QStringLiteral("</td>") + td +
            shortDate(dm, Row.ActiveDate) + QStringLiteral("</td>");
    const QString right = QStringLiteral("<td ") + CellClass + QStringLiteral(" style=\"text-align:right\">");
    html += right + dm.FormatMoney(true, Row.FinalAmt) + QStringLiteral("</td>") + right + dm.FormatMoney(true, Row.Outstanding) +
            QStringLiteral("</td>");
    html += QStringLiteral("<td ") + CellClass + QStringLiteral("><span class=\"label ") + OrderStatusLabelClass(Row.Status) +
            QStringLiteral("\">") + pipeFieldEscape(Row.Status) + QStringLiteral("</span></td>");
    html += QStringLiteral("<td ") + CellClass + QStringLiteral(" style=\"text-right\" height=\"25\"><div class=\"btn-group\">");

    // Keys enter the links URL-encoded (safe in the quoted script and the attribute).
    const QString K = kv::urlEncode(Row.OUniqueID), N = kv::urlEncode(Row.TransID), O = kv::urlEncode(Row.OTransID);
    // The lower-cased type is used only in the Email hint text.
    const QString t = T.toLower();
    const QString hint = QStringLiteral(" qdata-hint=\"&nbsp;&nbsp;");
    const QString typeLink = QStringLiteral("?ounique_id=") + K + QStringLiteral("&trans_type=") + T;
    const QString cancelLink = QStringLiteral("?ounique_id=") + K + QStringLiteral("&trans_id=") + N + QStringLiteral("&otrans_id=") + O;
    const QString edit = button(QStringLiteral("invoice_edit.asp") + typeLink, hint + QStringLiteral("Edit this ") + T + QStringLiteral("\">Edit</button>"));
    const QString del = button(QStringLiteral("cancel.asp") + cancelLink, hint + QStringLiteral("Cancel this ") + T + QStringLiteral("\">Delete</button>"));
    // A void row gets at most the Un-delete button (document rows only) and never reaches the
    // totals code.
    if (IsVoid) {
        if (document)
            html += button(QStringLiteral("cancelReverse.asp") + cancelLink,
                           hint + QStringLiteral("Cancel this ") + T + QStringLiteral("\">Un-delete</button>"));
    } else {
        if (T == u"Invoice") {
            // An invoice gets Pay, Email, View, Edit, Credit and Delete, in that order.
            html += button(QStringLiteral("payment.asp?ounique_id=") + K, hint + QStringLiteral("Enter a payment for this invoice\">Pay</button>"));
            html += button(QStringLiteral("mailcompose.asp") + typeLink, hint + QStringLiteral("Email this ") + t + QStringLiteral("\">Email</button>"));
            html += button(QStringLiteral("invoice.asp") + typeLink, hint + QStringLiteral("View this ") + T + QStringLiteral("\">View</button>"));
            html += edit;
            html += button(QStringLiteral("credit.asp?ounique_id=") + K, hint + QStringLiteral("Enter a credit for this invoice\">Credit</button>"));
            html += del;
        } else if (T == u"Estimate") {
            html += button(QStringLiteral("mailcompose.asp") + typeLink, hint + QStringLiteral("Email this ") + t + QStringLiteral("\">Email</button>"));
            html += button(QStringLiteral("invoice.asp") + typeLink, hint + QStringLiteral("View this ") + T + QStringLiteral("\">View</button>"));
            // The convert button passes true to choose the hint-left class, and it supplies its
            // own hint attribute.
            html += button(QStringLiteral("invoice_edit.asp") + typeLink + QStringLiteral("&esttoinv=true"),
                           QStringLiteral(" data-hint=\"&nbsp;&nbsp;Convert to invoice \">> Invoice</button>"), true);
            html += edit;
            html += del;
        } else if (T == u"Recurring") {
            html += button(QStringLiteral("invoiceFromRecur.asp") + typeLink, hint + QStringLiteral("Create an Invoice \">Create</button>"));
            html += edit;
        } else if (T == u"Payment" || T == u"Credit") {
            // Payment and Credit rows are edited on their own page, keyed by both the document key
            // and the row's TRANS_ID.
            const QString page = T == u"Payment" ? QStringLiteral("payment.asp") : QStringLiteral("credit.asp");
            html += button(page + QStringLiteral("?ounique_id=") + K + QStringLiteral("&trans_id=") + N,
                           hint + QStringLiteral("Edit this ") + T + QStringLiteral("\">Edit</button>"));
            html += button(QStringLiteral("cancel.asp") + cancelLink, hint + QStringLiteral("Delete this ") + T + QStringLiteral("\">Delete</button>"));
        }
        // A row listed twice (a payment as its own row and under its invoice) counts once.
        const QByteArray id = Row.RowKey.isNull() ? QByteArray() : Row.RowKey.toByteArray();
        if (id.isEmpty() || !Totals.Counted.contains(id)) {
            if (!id.isEmpty()) Totals.Counted.insert(id);
            // The per-type sums only take Invoice, Payment and Credit. Estimate and Recurring
            // still add to All.
            if (T == u"Invoice") Totals.Invoices += Row.FinalAmt;
            else if (T == u"Payment") Totals.Payments += Row.FinalAmt;
            else if (T == u"Credit") Totals.Credits += Row.FinalAmt;
            Totals.All += Row.FinalAmt;
        }
    }
    // Each row that is drawn uses one node number, so the tree classes stay unique across the
    // table.
    ++Node;
    return html + QStringLiteral("</div></td></tr>");
}

QString BuildOrderList(TDM &dm, const QString &Period, const QString &ScreenWidth, const QString &CustomerKey,
                       const QString &QryVars) {
    const QString cls = divClass(ScreenWidth);
    kv::db::Connection &db = dm.IBDatabase1;
    // With no contacts, nothing else is queried and the reply is only the "|nocust" marker.
    if (db.rows(QStringLiteral("SELECT FIRST 1 1 FROM ADDRBOOK")).isEmpty()) return QStringLiteral("|nocust");

    const QString typeFilter = qryVar("trans_type", QryVars);
    QString activeState = qryVar("activestate", QryVars);
    if (activeState.isEmpty()) activeState = QStringLiteral("all");
    const QString search = qryVar("search", QryVars).toLower();
    // Empty or "All" means no type condition.
    const bool anyType = typeFilter.isEmpty() || typeFilter == u"All";

    // The conditions on ORDERS O; every request value is bound.
    QString where = QStringLiteral("WHERE 1 = 1");
    QVariantList params;
    QString order = QStringLiteral(" ORDER BY O.INVOICE_ID DESC, O.OTRANS_ID DESC");
    // The bound search is cast to VARCHAR(200) below, so a longer text takes this branch instead.
    if (search.size() > 200) {
        // Longer than any TRANS_ID or TRANS_TYPE: nothing can match.
        where += QStringLiteral(" AND 1 = 0");
        order = QStringLiteral(" ORDER BY O.TRANS_ID DESC, O.OTRANS_ID DESC");
    } else if (!search.isEmpty()) {
        where += QStringLiteral(" AND (POSITION(CAST(? AS VARCHAR(200)) IN LOWER(COALESCE(O.TRANS_ID, ''))) > 0 "
                                "OR POSITION(CAST(? AS VARCHAR(200)) IN LOWER(COALESCE(O.TRANS_TYPE, ''))) > 0)");
        // Bound twice, once for each POSITION. The search is already lower-cased to match LOWER on
        // the columns.
        params << search << search;
        if (!anyType) {
            where += QStringLiteral(" AND O.TRANS_TYPE = ?");
            params << typeFilter;
        }
        order = QStringLiteral(" ORDER BY O.TRANS_ID DESC, O.OTRANS_ID DESC");
    } else {
        // Without a search, the list can be limited by type and by customer. With a search,
        // CustomerKey is not applied.
        if (!anyType) {
            where += QStringLiteral(" AND O.TRANS_TYPE = ?");
            params << typeFilter;
        }
        if (!CustomerKey.isEmpty()) {
            where += QStringLiteral(" AND O.UNIQUE_ID = ?");
            params << CustomerKey;
        }
    }
    // Any other activestate value adds no condition, so both active and void rows are listed.
    if (activeState == u"active") where += QStringLiteral(" AND " KV_ORDER_ACTIVE_AS("O"));
    else if (activeState == u"deleted") where += QStringLiteral(" AND (COALESCE(O.VOID, 0) = 1)");
    // Fixed period words only (anything else is no condition).
    where += dm.GetActiveDateFilter2(QStringLiteral(" AND"), Period, params);

    // One statement: the listed rows (M) with their customers, each followed
    // by the payments and credits of its document key (S), in list order.
    const bool withSubRows = typeFilter != u"Payment" && typeFilter != u"Credit";
    // Selects the 13 list columns followed by the customer's MR_MS, NAME and SURNAME.
    const QString mainSql = QStringLiteral("SELECT " KV_ORDER_LIST_COLUMNS("O") ", A.MR_MS, A.NAME, A.SURNAME "
                                           "FROM ORDERS O LEFT JOIN ADDRBOOK A ON A.UNIQUE_ID = O.UNIQUE_ID ") + where;
    // Each listed row M is left-joined to the ORDERS rows that share its OUNIQUE_ID and are not
    // document types. A listed payment therefore also brings back itself and its sibling payments
    // as joined lines. The list order is rewritten onto M and followed by M.RK, so all lines of
    // one M row stay adjacent, as the loop below requires.
    const auto rows = withSubRows
                          ? db.rows(QStringLiteral("SELECT M.*, " KV_ORDER_LIST_COLUMNS("S") " FROM (") + mainSql +
                                        QStringLiteral(") M (RK, UNIQUE_ID, OUNIQUE_ID, TRANS_ID, OTRANS_ID, ACTIVEDATE, INVOICE_ID, "
                                                       "THETOTAL, FINALAMT, OUTSTANDING, STATUS, TRANS_TYPE, VOID, MR_MS, NAME, SURNAME) "
                                                       "LEFT JOIN ORDERS S ON S.OUNIQUE_ID = M.OUNIQUE_ID "
                                                       "AND COALESCE(S.TRANS_TYPE, '') NOT IN ('Invoice', 'Estimate', 'Recurring') ") +
                                        QString(order).replace(QStringLiteral("O."), QStringLiteral("M.")) +
                                        QStringLiteral(", M.RK, S.ACTIVEDATE, S.TRANS_ID, S.OTRANS_ID"),
                                    params)
                          : db.rows(mainSql + order + QStringLiteral(", O.RDB$DB_KEY"), params);

    QString html = QStringLiteral("<div class=\"") + cls +
                   QStringLiteral("\"><table id=\"tree-1\"   class=\"table tree-1 table-bordered qtable-striped table-condensed\">"
                                  "<thead><tr><th data-hide=\"unique_id\" class=\"thd\">Trans type</th>"
                                  "<th class=\"thd\">ID</th><th data-hide=\"name\" class=\"thd\">Inv ID</th>"
                                  "<th data-hide=\"phone\" class=\"thd\">Customer</th>"
                                  "<th data-hide=\"phone,tablet\"  class=\"thd\">Date</th>"
                                  "<th data-hide=\"phone\" style=\"text-align:right\" class=\"thd\">Amount</th>"
                                  "<th data-hide=\"phone\" style=\"text-align:right\" class=\"thd\">Due</th>"
                                  "<th data-hide=\"phone\" class=\"thd\">Status</th>"
                                  "<th style=\"text-align:right\" class=\"thd\">Action</th></tr></thead><tbody>");
    // A rough size guess per row, to limit reallocations while the table grows.
    html.reserve(html.size() + rows.size() * 2600 + 2000);
    // Starts as "error" unless a search was given; the first row drawn changes it to "no error".
    QString status = search.isEmpty() ? QStringLiteral("error") : QStringLiteral("no error");
    int node = 1, parent = 1;
    TOrderListTotals totals;
    // The joined S columns start after the 13 list columns and the 3 customer columns, at index
    // 16.
    const int subStart = cRowColumns + 3;
    // i advances only in the inner loop. That loop begins at the main row itself, because its key
    // equals r's key, and consumes every joined line before the next main row.
    for (qsizetype i = 0; i < rows.size();) {
        const QVariantList &r = rows[i];
        const TOrderListRow row = orderRow(r);
        const TOrderListCustomer customer{text(r[cRowColumns]), text(r[cRowColumns + 1]), text(r[cRowColumns + 2])};
        // Sub-rows take their void state and gray class from the main row, not from their own VOID
        // column.
        const bool isVoid = isVoidValue(row.Void);
        html += AddOrderListRows(dm, row, customer, typeFilter, totals, isVoid,
                                 isVoid ? QStringLiteral(" class=tdInvVoid ") : QStringLiteral(" class=tdInv "), node, parent, status);
        const QString subClass = isVoid ? QStringLiteral(" class=tdGrayVoid ") : QStringLiteral(" class=tdGray ");
        // The joined lines of this row: one per payment or credit (or one empty).
        for (; i < rows.size() && rows[i][cKey] == r[cKey]; ++i) {
            // A main row with no payments or credits still has one joined line, whose S columns
            // are all NULL; that line draws nothing.
            if (!withSubRows || rows[i][subStart + cKey].isNull()) continue;
            html += AddOrderListRows(dm, orderRow(rows[i].mid(subStart)), customer, typeFilter, totals, isVoid, subClass, node,
                                     parent, status);
        }
    }

    html += QStringLiteral("<tr><td colspan=9>&nbsp;</td></tr>");
    // The per-type rows appear only under the "Invoice" filter, where payments and credits are
    // counted as the invoices' sub-rows.
    if (typeFilter == u"Invoice") {
        html += totalRow(QStringLiteral("tdInvTot"), QStringLiteral("Invoices"), dm.FormatMoney(true, totals.Invoices));
        html += totalRow(QStringLiteral("tdInvTot"), QStringLiteral("Payments"), dm.FormatMoney(true, totals.Payments));
        html += totalRow(QStringLiteral("tdInvTot"), QStringLiteral("Credits"), dm.FormatMoney(true, totals.Credits));
    }
    html += totalRow(QStringLiteral("tdInvTotTot"), QStringLiteral("Total"), dm.FormatMoney(true, totals.All));
    return html + QStringLiteral("</tbody></table></div>|") + status;
}

// ---- invoice list -----------------------------------------------------------------

QString AddInvoiceStatusFilter(const QString &Subselect, QVariantList &Params) {
    // Maps each subselect caption to the status word it selects.
    static const struct {
        const char *subselect, *status;
    } kStatuses[] = {{"Draft invoices", "draft"},   {"Partially paid invoices", "partial"}, {"Unpaid invoices", "unpaid"},
                     {"Overdue invoices", "overdue"}, {"Paid invoices", "paid"},            {"Void invoices", "void"}};
    if (Subselect == u"All invoices") return QString();
    for (const auto &s : kStatuses)
        if (Subselect == QLatin1String(s.subselect)) {
            Params << QString::fromLatin1(s.status);
            return QStringLiteral(" AND LOWER(STATUS) = ?");
        }
    // An unknown subselect matches only rows whose STATUS is NULL or empty.
    return QStringLiteral(" AND COALESCE(STATUS, '') = ''");
}

QString BuildInvoiceList(TDM &dm, const QString &QryVars) {
    const QString transType = qryVar("trans_type", QryVars);
    QString subselect = qryVar("subselect", QryVars);
    QString period = qryVar("period", QryVars);
    // A request without trans_type ignores any subselect and period it carries.
    if (transType.isEmpty()) {
        subselect = QStringLiteral("All invoices");
        period = QStringLiteral("This month");
    }
    QVariantList params;
    // The period joins the conditions before it (fixed period words only).
    const QString status = AddInvoiceStatusFilter(subselect, params);
    // The status condition must already be in the prefix, so that the period filter is added after
    // it and its parameters follow the status parameter.
    const QString where = dm.GetActiveDateFilter(QStringLiteral("WHERE TRANS_TYPE = 'Invoice'") + status, period, params);
    const QString sql = QStringLiteral("SELECT OUNIQUE_ID, THETOTAL, ACTIVEDATE, INVOICE_ID, STATUS FROM ORDERS ") + where +
                        QStringLiteral(" ORDER BY ACTIVEDATE DESC, INVOICE_ID DESC, OTRANS_ID");

    QString html;
    for (const QVariantList &r : dm.IBDatabase1.rows(sql, params)) {
        // The key is JavaScript-escaped for the single-quoted loadpage argument; INVOICE_ID is
        // HTML-escaped for the text.
        html += QStringLiteral("<li class=\"list-group-item\"><a onclick=\"loadpage('") + kv::jsEscape(text(r[0])) +
                QStringLiteral("');\"> <small class=\"pull-right \"> ") + dm.FormatMoney(false, money(r[1])) +
                QStringLiteral("</small><strong>Customer</strong><div class=\"small m-t-xs\"><p class=\"m-b-xs\">") +
                shortDate(dm, r[2]) + QStringLiteral("</p><p><p class=\"m-b-none\"><b>") + kv::htmlEscape(text(r[3])) +
                QStringLiteral("</b><small class=\"pull-right \"> ") + dm.GetStatusLabel(text(r[4])) +
                QStringLiteral("</small></p></div></a></li>");
    }
    return html;
}

// The data module is not used; only the key goes into the heading.
QString InvoiceAjaxHeading(TDM &, const QString &Key) {
    return QStringLiteral("<H1>") + kv::htmlEscape(Key) + QStringLiteral("</h1>");
}

/*
 * Saves payments and credits against an invoice, reads the values the payment dialog shows, and
 * sums the receivables into aging buckets. A save reads and checks the whole post first. It then
 * locks the invoice's document key in a retried transaction, finds the invoice, and either
 * overwrites a row of the same type and number or inserts a new one. Finally it recomputes the
 * invoice balance in that same transaction. Amounts of payments and credits are stored negated, so
 * the sum of an invoice's active rows is its open balance. The aging functions share one set of
 * bucket limits, built by bucketParams and filled into KV_BUCKET_SUMS.
 */
#include "finance/Payments.h"
#include "data/FormReaders.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/FuncsWeb.h"
#include "finance/SalesLedger.h"
#include "finance/TransactionForms.h"
#include "Transaction.h"
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;

namespace {

const QString kPayment = QStringLiteral("Payment");
const QString kCredit = QStringLiteral("Credit");

// Every refusal ends with "; nothing was saved." and is raised before or inside the transaction,
// so no write survives it.
[[noreturn]] void refuse(const QString &why) {
    throw std::invalid_argument((why + QStringLiteral("; nothing was saved.")).toStdString());
}

// A posted value; with commas every "," is dropped (an amount keeps its
// commas: the data file's locale decides what they are).
QString postedVar(const QString &name, const QString &posted, bool commas = true) {
    bool hadComma = false;
    QString v;
    ExtractVarValue(name, posted, hadComma, v, commas);
    v = v.trimmed();
    // The literal "undefined" counts as no value, the same as an empty field.
    return v == u"undefined" ? QString() : v;
}


struct TPostedPayment {
    Money FinalAmt; // the amount paid, negated
    QDate Date;
    QString PayMethod;
};

// Everything the dialog posts, checked before anything is read or written.
// The amount is read as the data file's locale writes it (fs).
TPostedPayment readPosted(const QString &posted, const QString &type, const TFormatSettings &fs) {
    TPostedPayment p;
    const QString postedType = postedVar(QStringLiteral("trans_type"), posted);
    // A missing trans_type is accepted; only a different one is refused.
    if (!postedType.isEmpty() && postedType != type)
        refuse(QStringLiteral("trans_type: \"%1\" is not a %2").arg(postedType.left(40), type));

    // Commas are kept so that ReadFormCents can read them as the locale's separator.
    const QString amount = postedVar(QStringLiteral("amount"), posted, false);
    QString why;
    const std::optional<Money> m = ReadFormCents(fs, amount, &why);
    if (!m) refuse(QStringLiteral("amount: ") + why);
    if (*m <= Money()) refuse(QStringLiteral("amount: \"%1\" is not above zero").arg(amount.left(40)));
    // Stored negated: a payment of 50.00 is saved as -50.00, so it reduces the SUM of the
    // invoice's rows.
    p.FinalAmt = -*m;

    const QString date = postedVar(QStringLiteral("activedate"), posted);
    try {
        p.Date = ParseUSDate(date);
    } catch (const std::invalid_argument &) {
        refuse(QStringLiteral("activedate: \"%1\" is not a date (mm/dd/yyyy)").arg(date.left(40)));
    }

    p.PayMethod = postedVar(QStringLiteral("paymethod"), posted);
    if (p.PayMethod.size() > 15) refuse(QStringLiteral("paymethod: the text is longer than 15 characters"));
    return p;
}

// Same "undefined" rule as postedVar, applied to the number passed in directly.
QString number(const QString &n) {
    const QString t = n.trimmed();
    return t == u"undefined" ? QString() : t;
}

QString saveRecord(TDM &dm, const QString &type, const QString &posted, const QString &givenNumber,
                   const QString &key) {
    const TPostedPayment p = readPosted(posted, type, dm.MoneyFormat());
    const QString wanted = number(givenNumber);
    // The length is checked before the transaction, so an over-long number never takes the lock.
    if (wanted.size() > 20) refuse(QStringLiteral("The number \"%1...\" is longer than 20 characters").arg(wanted.left(20)));
    kv::db::Connection &db = dm.IBDatabase1;
    // Savers of one series queue on its counter; each draw that commits sends
    // every waiting saver round again and only one of them wins the next, so a
    // saver may lose many rounds in a row under load before it lands.
    constexpr int attempts = 100;
    return kv::db::runInTransaction(db, [&] {
        // The document locked first, then read: a re-type racing this
        // payment either came first (no invoice is left to pay) or waits.
        LockDocument(db, key);
        // The active invoice row of the key first; a voided one takes nothing.
        const auto invoice = key.isEmpty()
                                 ? QList<QVariantList>()
                                 : db.rows(QStringLiteral("SELECT FIRST 1 UNIQUE_ID, INVOICE_ID, "
                                                          "CASE WHEN " KV_ORDER_VOID " THEN 1 ELSE 0 END AS ISVOID FROM ORDERS "
                                                          "WHERE TRANS_TYPE = 'Invoice' AND OUNIQUE_ID = ? ORDER BY 3"),
                                           {key});
        // ORDER BY 3 puts ISVOID 0 first, so FIRST 1 returns an active invoice whenever the key
        // has one. An empty key skips the query and is refused here.
        if (invoice.isEmpty())
            refuse(QStringLiteral("There is no invoice with the document key \"%1\"").arg(key.left(40)));
        // This is reached only when every invoice row of the key is void.
        if (invoice[0][2].toInt() == 1)
            refuse(QStringLiteral("The invoice with the document key \"%1\" is void").arg(key.left(40)));
        const QString customer = text(invoice[0][0]), invoiceId = text(invoice[0][1]);

        QVariant rowKey;
        QString num = wanted;
        if (!num.isEmpty()) {
            // Numbers are unique per series: one of another document is no
            // row of this one to overwrite.
            const auto same = db.rows(QStringLiteral("SELECT RDB$DB_KEY, OUNIQUE_ID FROM ORDERS WHERE TRANS_TYPE = ? AND TRANS_ID = ?"),
                                      {type, num});
            // Any row of that type and number belonging to another key refuses the save. Otherwise
            // the last matching row is the one overwritten.
            for (const QVariantList &r : same) {
                if (text(r[1]) != key)
                    refuse(QStringLiteral("%1 %2 belongs to another invoice").arg(type, num.left(20)));
                rowKey = r[0];
            }
        } else {
            // With no number given, a new one is drawn from the type's series inside this
            // transaction.
            num = DocumentNumber(dm, type, true);
        }

        const QVariant when = p.Date.startOfDay();
        const QVariant amount = QVariant::fromValue(p.FinalAmt);
        if (rowKey.isValid()) {
            // The overwrite also sets VOID to 0, so a voided row of the same number becomes active
            // again. An OTRANS_ID already set is kept; an empty one gets a new record key.
            db.execute(QStringLiteral("UPDATE ORDERS SET UNIQUE_ID = ?, OUNIQUE_ID = ?, INVOICE_ID = ?, STATUS = '', "
                                      "ACTIVEDATE = ?, FINALAMT = ?, VOID = 0, PAYMETHOD = ?, MODIFIED = ?, "
                                      "OTRANS_ID = COALESCE(NULLIF(OTRANS_ID, ''), ?) WHERE RDB$DB_KEY = ?"),
                       {customer, key, invoiceId, when, amount, p.PayMethod, kv::Clock::now(), NewRecordKey(), rowKey});
        } else {
            db.execute(QStringLiteral("INSERT INTO ORDERS (UNIQUE_ID, OUNIQUE_ID, INVOICE_ID, TRANS_TYPE, TRANS_ID, OTRANS_ID, "
                                      "STATUS, ACTIVEDATE, FINALAMT, VOID, PAYMETHOD, MODIFIED) "
                                      "VALUES (?, ?, ?, ?, ?, ?, '', ?, ?, 0, ?, ?)"),
                       {customer, key, invoiceId, type, num, dm.GetNewUniqueID(), when, amount, p.PayMethod,
                        kv::Clock::now()});
        }
        // The balance is recomputed after the write, in the same transaction, so it includes this
        // row.
        UpdateInvoiceBalance(dm, key, customer);
        return num;
    }, attempts);
}

QString fieldsOf(TDM &dm, const QString &type, const QString &givenNumber, const QString &key) {
    kv::db::Connection &db = dm.IBDatabase1;
    // The balance is the signed sum of the key's active rows. An invoice of 500.00 with a payment
    // of -200.00 gives 300.00.
    const Money balance = money(db.scalar(QStringLiteral("SELECT SUM(FINALAMT) FROM ORDERS WHERE OUNIQUE_ID = ? AND "
                                                         "TRANS_TYPE IN ('Invoice', 'Credit', 'Payment') AND " KV_ORDER_ACTIVE),
                                          {key}));
    const QString num = number(givenNumber);
    QString customer, invoiceId;
    // A new payment is offered the whole open balance. A known number shows that row's amount
    // instead, negated back to a positive value.
    Money amount = balance;
    if (!num.isEmpty()) {
        const auto row = db.rows(QStringLiteral("SELECT FIRST 1 UNIQUE_ID, INVOICE_ID, FINALAMT FROM ORDERS "
                                                "WHERE OUNIQUE_ID = ? AND TRANS_ID = ? AND TRANS_TYPE = ?"),
                                 {key, num, type});
        if (!row.isEmpty()) {
            customer = text(row[0][0]);
            invoiceId = text(row[0][1]);
            amount = -money(row[0][2]);
        }
    }
    QString name, company, address;
    // The customer and the invoice ID are found only through an existing row; for a new payment
    // the name, company, address and invoice ID stay empty.
    if (!customer.isEmpty()) {
        const auto c = db.rows(QStringLiteral("SELECT FIRST 1 MR_MS, NAME, SURNAME, COMPANY, ADDRINV FROM ADDRBOOK WHERE UNIQUE_ID = ?"),
                               {customer});
        if (!c.isEmpty()) {
            name = (text(c[0][0]) + u' ' + text(c[0][1]) + u' ' + text(c[0][2])).trimmed();
            company = text(c[0][3]);
            address = text(c[0][4]);
        }
    }
    // Six pipe-separated fields. The first holds name, company and invoice address separated by
    // "<br>"; the rest are a fixed "334455", the invoice ID, the formatted balance, the amount and
    // today's date as MM/dd/yyyy.
    const QStringList fields{
        pipeFieldEscape(name) + QStringLiteral("<br>") + pipeFieldEscape(company) + QStringLiteral("<BR>") + pipeFieldEscape(address),
        QStringLiteral("334455"),
        pipeFieldEscape(invoiceId),
        dm.FormatMoney(false, balance),
        amount.toString(),
        kv::Clock::today().toString(QStringLiteral("MM/dd/yyyy")),
    };
    return fields.join(u'|');
}

// ---- aging ----

// The aged rows: active Invoice, Payment and Credit rows. A row's age in
// whole days on today's date decides its bucket; compared here as its date
// against the first day of each bucket, so that rows without a date fall in
// none. Every row counts on its own, equal amounts too.
#define KV_AGED_ROWS "TRANS_TYPE IN ('Invoice', 'Payment', 'Credit') AND " KV_ORDER_ACTIVE
// Four sums in order: Current (on or after the 30-day start), Over30 and Over60 (half-open ranges
// between starts), and Over90 (before the 90-day start). Rows without ACTIVEDATE fail every
// comparison and fall in no bucket.
#define KV_BUCKET_SUMS                                                                                   \
    "SUM(CASE WHEN ACTIVEDATE >= ? THEN FINALAMT ELSE 0 END), "                                          \
    "SUM(CASE WHEN ACTIVEDATE >= ? AND ACTIVEDATE < ? THEN FINALAMT ELSE 0 END), "                       \
    "SUM(CASE WHEN ACTIVEDATE >= ? AND ACTIVEDATE < ? THEN FINALAMT ELSE 0 END), "                       \
    "SUM(CASE WHEN ACTIVEDATE < ? THEN FINALAMT ELSE 0 END)"

// The parameters of KV_BUCKET_SUMS: the starts of the days 29, 59 and 89
// days before today (ages below 30, 60 and 90 days begin there).
QVariantList bucketParams() {
    const QDate today = kv::Clock::today();
    const QVariant b30 = today.addDays(-29).startOfDay(), b60 = today.addDays(-59).startOfDay(),
                   b90 = today.addDays(-89).startOfDay();
    // The order follows the six placeholders of KV_BUCKET_SUMS. On 30 June, b30 is 1 June, so a
    // row from 1 June (29 days old) is Current and one from 31 May is Over30.
    return {b30, b60, b30, b90, b60, b90};
}

// first is the column of the Current sum; the next three columns follow it in bucket order.
TAgingBuckets bucketsOf(const QVariantList &r, int first) {
    return {money(r[first]), money(r[first + 1]), money(r[first + 2]), money(r[first + 3])};
}

TAgingBuckets &operator+=(TAgingBuckets &t, const TAgingBuckets &x) {
    t.Current += x.Current;
    t.Over30 += x.Over30;
    t.Over60 += x.Over60;
    t.Over90 += x.Over90;
    return t;
}

struct TDaySums {
    QDate Day;
    bool HasInvoices = false, HasPayments = false;
    Money Invoices, Payments;
};

// One pass over the aged rows: the buckets, and the day sums of this month's
// invoices and payments whose STATUS is not "void".
TAgingBuckets scanAging(kv::db::Connection &db, const QDate &first, const QDate &next, QList<TDaySums> *days) {
    // A day sum is collected for rows whose date lies in [first, next).
    const QVariant from = first.startOfDay(), to = next.startOfDay();
    QVariantList params = bucketParams();
    // The six bucket parameters come first, as the outer SELECT's placeholders precede those of
    // the inner query. Then come the DAYKEY, INV and PAY ranges.
    params += {from, to, from, to, from, to};
#define KV_SERIES_ROW(type) "TRANS_TYPE = '" type "' AND COALESCE(STATUS, '') <> 'void' AND ACTIVEDATE >= ? AND ACTIVEDATE < ?"
    // Rows outside the month have a NULL DAYKEY and group into one row that still adds to the
    // buckets. The columns are DAYKEY, four bucket sums, then the invoice count and sum and the
    // payment count and sum.
    const auto rows = db.rows(QStringLiteral("SELECT DAYKEY, " KV_BUCKET_SUMS ", "
                                             "COUNT(CASE WHEN INV = 1 THEN 1 END), SUM(CASE WHEN INV = 1 THEN FINALAMT END), "
                                             "COUNT(CASE WHEN PAY = 1 THEN 1 END), SUM(CASE WHEN PAY = 1 THEN FINALAMT END) "
                                             "FROM (SELECT ACTIVEDATE, FINALAMT, "
                                             "CASE WHEN ACTIVEDATE >= ? AND ACTIVEDATE < ? THEN CAST(ACTIVEDATE AS DATE) END AS DAYKEY, "
                                             "CASE WHEN " KV_SERIES_ROW("Invoice") " THEN 1 ELSE 0 END AS INV, "
                                             "CASE WHEN " KV_SERIES_ROW("Payment") " THEN 1 ELSE 0 END AS PAY "
                                             "FROM ORDERS WHERE " KV_AGED_ROWS ") GROUP BY 1 ORDER BY 1"),
                              params);
#undef KV_SERIES_ROW
    TAgingBuckets total;
    for (const QVariantList &r : rows) {
        total += bucketsOf(r, 1);
        // The NULL-day group is skipped for days; every group, including that one, adds to the
        // total.
        if (days && !r[0].isNull())
            days->append({r[0].toDate(), r[5].toLongLong() > 0, r[7].toLongLong() > 0, money(r[6]), money(r[8])});
    }
    return total;
}

QString seriesEntry(const QDate &d, qint64 amount) {
    return QStringLiteral("[gd(%1,%2,%3),%4]").arg(d.year()).arg(d.month()).arg(d.day()).arg(amount);
}

} // namespace

// The saved number is returned, whether it was given or newly drawn.
QString SavePaymentRecord(TDM &dm, const QString &Posted, const QString &Number, const QString &DocumentKey) {
    return saveRecord(dm, kPayment, Posted, Number, DocumentKey);
}

QString SaveCreditRecord(TDM &dm, const QString &Posted, const QString &Number, const QString &DocumentKey) {
    return saveRecord(dm, kCredit, Posted, Number, DocumentKey);
}

// The key and number arrive in the opposite order to SavePaymentRecord and are swapped when passed
// on. The returned number is dropped in favour of an alert.
QString SavePayment(TDM &dm, const QString &Posted, const QString &DocumentKey, const QString &Number) {
    SavePaymentRecord(dm, Posted, Number, DocumentKey);
    return GetAlertHTML(QStringLiteral("green"), QStringLiteral("Payment was saved"));
}

QString SaveCredit(TDM &dm, const QString &Posted, const QString &DocumentKey, const QString &Number) {
    SaveCreditRecord(dm, Posted, Number, DocumentKey);
    return GetAlertHTML(QStringLiteral("green"), QStringLiteral("Payment was saved"));
}

QString GetPaymentFields(TDM &dm, const QString &Number, const QString &DocumentKey) {
    return fieldsOf(dm, kPayment, Number, DocumentKey);
}

QString GetCreditFields(TDM &dm, const QString &Number, const QString &DocumentKey) {
    return fieldsOf(dm, kCredit, Number, DocumentKey);
}

// With first equal to next the day range is empty, so every row groups under NULL and only the
// buckets are summed.
TAgingBuckets AgingTotals(TDM &dm) {
    const QDate today = kv::Clock::today();
    return scanAging(dm.IBDatabase1, today, today, nullptr);
}

QHash<QString, TAgingBuckets> AgingByCustomer(TDM &dm) {
    QHash<QString, TAgingBuckets> m;
    const auto rows = dm.IBDatabase1.rows(
        QStringLiteral("SELECT COALESCE(UNIQUE_ID, ''), " KV_BUCKET_SUMS " FROM ORDERS WHERE " KV_AGED_ROWS " GROUP BY 1"),
        bucketParams());
    // Rows without a customer are gathered under the empty key.
    for (const QVariantList &r : rows) m.insert(text(r[0]), bucketsOf(r, 1));
    return m;
}

QString CalculateAgingSummary(TDM &dm) {
    const QDate today = kv::Clock::today();
    const QDate first(today.year(), today.month(), 1);
    QList<TDaySums> days;
    const TAgingBuckets b = scanAging(dm.IBDatabase1, first, first.addMonths(1), &days);

    // Day sums as whole numbers truncated toward zero; payments as positive amounts.
    QStringList invoices, payments, zero;
    for (const TDaySums &d : days) {
        // Integer division truncates toward zero, so 1234.56 becomes 1234. Payments are stored
        // negative and are negated to show as positive.
        if (d.HasInvoices) invoices << seriesEntry(d.Day, d.Invoices.units() / Money::Scale);
        if (d.HasPayments) payments << seriesEntry(d.Day, (-d.Payments).units() / Money::Scale);
    }
    // One zero entry for each day of the current month, for example 30 entries in June.
    for (int d = 1; d <= today.daysInMonth(); ++d) zero << seriesEntry(first.addDays(d - 1), 0);

    // The first field is the fixed text "No Error", then the four formatted buckets, the three
    // series and three fixed names, all joined by "|".
    const QStringList fields{
        QStringLiteral("No Error"),
        dm.FormatMoney(false, b.Current),
        dm.FormatMoney(false, b.Over30),
        dm.FormatMoney(false, b.Over60),
        dm.FormatMoney(false, b.Over90),
        invoices.join(u','),
        payments.join(u','),
        zero.join(u','),
        QStringLiteral("salesreceiptsdue"),
        QStringLiteral("latestinvoices"),
        QStringLiteral("latestreceipts"),
    };
    return fields.join(u'|');
}

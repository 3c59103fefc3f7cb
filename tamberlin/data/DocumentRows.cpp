/*
 * Keeps the derived values of sales documents in line with their rows. Series numbers are checked
 * and proposed through the same CASE expression the unique index computes, so a check here and the
 * index agree on what collides. StoreDocumentBalance sums a document's active ORDERS rows into
 * OUTSTANDING and STATUS on its Invoice rows. StoreDocumentTotalsFromLines sums ITEMS and
 * recomputes the header figures through DocumentFiguresForLines, using the file's rule from
 * DataFileTaxRule. Both update only rows whose values would change, and all work runs on the
 * caller's Connection.
 */
#include "data/DocumentRows.h"
#include "data/LiveRows.h"
#include "Money.h"
#include <QStringList>

// The series number of a row, as the unique index computes it.
#define KV_SERIES_NUMBER                                                                                               \
    "CASE TRANS_TYPE WHEN 'Invoice' THEN 'I' || NULLIF(TRIM(INVOICE_ID), '') WHEN 'Estimate' THEN 'E' || "               \
    "NULLIF(TRIM(TRANS_ID), '') WHEN 'Recurring' THEN 'R' || NULLIF(TRIM(TRANS_ID), '') WHEN 'Payment' THEN 'P' || "     \
    "NULLIF(TRIM(TRANS_ID), '') WHEN 'Credit' THEN 'C' || NULLIF(TRIM(TRANS_ID), '') END"

// Invoice is tested first because its number lives in INVOICE_ID; an unknown type returns a null
// string, which the other functions read as having no series.
QString SeriesNumberColumn(const QString &TransType) {
    if (TransType == u"Invoice") return QStringLiteral("INVOICE_ID");
    for (const char *t : {"Estimate", "Recurring", "Payment", "Credit"})
        if (TransType == QLatin1String(t)) return QStringLiteral("TRANS_ID");
    return QString();
}

bool SeriesNumberTaken(kv::db::Connection &db, const QString &TransType, const QString &Number, const QString &ExceptKey) {
    // A type without a series or a blank number never collides.
    if (SeriesNumberColumn(TransType).isEmpty() || Number.trimmed().isEmpty()) return false;
    // The bound key is the type's first letter plus the trimmed number, e.g. Invoice and "00042"
    // give "I00042", as the CASE expression builds it; an empty ExceptKey is bound as NULL, not as
    // empty text.
    return !db.rows(QStringLiteral("SELECT FIRST 1 1 FROM ORDERS WHERE (" KV_SERIES_NUMBER ") = ? AND OTRANS_ID IS DISTINCT FROM ?"),
                    {QString(TransType.at(0)) + Number.trimmed(), ExceptKey.isEmpty() ? QVariant() : QVariant(ExceptKey)})
                .isEmpty();
}

namespace {
// The text before a number's trailing digits, and the digits.
std::pair<QString, QString> split(const QString &number) {
    // Steps back over ASCII digits only: "INV-0042" splits into "INV-" and "0042", "2024" into ""
    // and "2024", "ABC" into "ABC" and "".
    qsizetype at = number.size();
    while (at > 0 && number.at(at - 1).isDigit() && number.at(at - 1).unicode() < 128) --at;
    return {number.left(at), number.mid(at)};
}
} // namespace

QString NextFreeSeriesNumber(kv::db::Connection &db, const QString &TransType, const QString &Number, const QStringList &also) {
    const QString column = SeriesNumberColumn(TransType);
    const auto [prefix, digits] = split(Number.trimmed());
    qint64 highest = 0;
    auto consider = [&](const QString &n) {
        const auto [p, d] = split(n.trimmed());
        bool ok = false;
        const qint64 v = d.toLongLong(&ok);
        if (p == prefix && ok && v > highest) highest = v;
    };
    // STARTING WITH narrows the scan to numbers sharing the prefix, and consider then drops any
    // whose own prefix differs, e.g. "INV-A7" under prefix "INV-"; a type without a series column
    // reads nothing and only also counts.
    if (!column.isEmpty())
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT TRIM(%1) FROM ORDERS WHERE TRANS_TYPE = ? AND TRIM(%1) STARTING WITH ?")
                                                 .arg(column),
                                             {TransType, prefix}))
            consider(r.value(0).toString());
    for (const QString &n : also) consider(n);
    // Pads to the wider of five digits and the given width, never cutting: "INV-007" with highest
    // 41 gives "INV-00042".
    return prefix + QString::number(highest + 1).rightJustified(std::max<qsizetype>(5, digits.size()), u'0');
}

// A document's active rows (VOID not 1).
#define KV_DOCUMENT_ACTIVE "(COALESCE(VOID, 0) <> 1)"

void StoreDocumentBalance(kv::db::Connection &db, const QString &OUniqueID) {
    using kv::Money;
    // COUNT tells a document with no active rows apart from one whose sums are NULL or zero.
    const auto r = db.rows(QStringLiteral("SELECT COUNT(*), "
                                          "SUM(CASE WHEN TRANS_TYPE = 'Invoice' THEN FINALAMT ELSE 0 END), "
                                          "SUM(FINALAMT) FROM ORDERS WHERE OUNIQUE_ID = ? AND " KV_DOCUMENT_ACTIVE),
                           {OUniqueID});
    const bool any = !r.isEmpty() && r[0][0].toLongLong() > 0;
    const Money total = any && !r[0][1].isNull() ? r[0][1].value<Money>() : Money();
    Money rest = any && !r[0][2].isNull() ? r[0][2].value<Money>() : Money();
    // Example: invoice 100 and payment -40 give rest 60 against total 100, so partial; a further
    // -60 brings rest to 0, so paid; the invoice alone gives rest equal to total, so unsent.
    QString status;
    if (!any) {
        status = QStringLiteral("deleted");
        rest = Money();
    } else if (rest <= Money()) {
        // Nothing left to pay; an overpayment stays visible as a negative rest.
        status = QStringLiteral("paid");
    } else if (rest != total) {
        status = QStringLiteral("partial");
    } else {
        status = QStringLiteral("unsent");
    }
    // unstamped: derived from the document's rows, which every data file holds
    db.execute(QStringLiteral("UPDATE ORDERS SET OUTSTANDING = ?, STATUS = ? WHERE OUNIQUE_ID = ? "
                              "AND TRANS_TYPE = 'Invoice' AND (OUTSTANDING IS DISTINCT FROM ? OR STATUS IS DISTINCT FROM ?)"),
               {QVariant::fromValue(rest), status, OUniqueID, QVariant::fromValue(rest), status});
}

TTaxRule DataFileTaxRule(kv::db::Connection &db) {
    TTaxRule rule;
    // Only the first live GLOBALS row is read; with no row or a NULL rate the rule stays unknown.
    const auto r = db.rows(QStringLiteral("SELECT FIRST 1 TAXRATE1, TAXINCLEXCL FROM GLOBALS WHERE " KV_LIVE_ROWS));
    if (r.isEmpty() || r[0][0].isNull()) return rule;
    rule.Rate = r[0][0].value<kv::Money>();
    // A trimmed TAXINCLEXCL starting with "incl" in any case counts as included; anything else,
    // NULL too, as added.
    rule.Included = r[0][1].toString().trimmed().startsWith(QLatin1String("incl"), Qt::CaseInsensitive);
    // A zero or negative rate leaves Known false, so DocumentFiguresForLines does not apply the
    // rule.
    rule.Known = rule.Rate > kv::Money();
    return rule;
}

namespace {
using kv::Money;
constexpr auto kHalfAway = Money::Rounding::HalfAwayFromZero;

// The tax of a base under a rate in percent, in cents: added to the base, or
// the part of the base that is tax when it is included.
Money taxOf(const TTaxRule &rule, Money base) {
    // rate is in Money's raw units and hundred is 100 in the same units, so the result is base *
    // rate / 100 when added or base * rate / (100 + rate) when included: at 20 %, a base of 120.00
    // gives 24.00 or 20.00.
    const int64_t rate = rule.Rate.units(), hundred = 100 * Money::Scale;
    return base.mulDiv(rate, rule.Included ? hundred + rate : hundred, kHalfAway).rounded(2);
}
} // namespace

TDocumentFigures DocumentFiguresForLines(const TDocumentFigures &Stored, Money Lines, const TTaxRule &FileRule) {
    try {
        TDocumentFigures f = Stored;
        f.SubTotal = Lines;
        const Money base0 = Stored.SubTotal - Stored.Discount, base = Lines - Stored.Discount;
        // The stored total shows whether the tax was added or is inside the prices.
        bool included = !Stored.Tax.isZero() && Stored.Total == base0 + Stored.Shipping;
        // Without a stored base there is no share to scale from; if the file's rule is unknown,
        // the stored tax is kept.
        if (base0.isZero()) {
            if (FileRule.Known) {
                f.Tax = taxOf(FileRule, base);
                included = FileRule.Included;
            }
        } else if (Stored.Tax.isZero()) {
            f.Tax = Money();
        } else if (FileRule.Known && FileRule.Included == included && taxOf(FileRule, base0) == Stored.Tax) {
            // The file's rule reproduces the stored tax on the stored base, so it is taken as the
            // document's rule.
            f.Tax = taxOf(FileRule, base);
        } else {
            // The tax keeps its share of the base: 15.00 on a base of 100.00 becomes 18.00 on
            // 120.00; base0 is non-zero in this branch.
            f.Tax = Stored.Tax.mulDiv(base.units(), base0.units(), kHalfAway).rounded(2);
        }
        // Subtotal 100 to 120 with added tax 20 to 24 moves a total of 120 to 144, and the due
        // amount by the same 24.
        f.Total = Stored.Total + (Lines - Stored.SubTotal) + (included ? Money() : f.Tax - Stored.Tax);
        f.Due = Stored.Due + (f.Total - Stored.Total);
        return f;
    } catch (const kv::MoneyOverflow &) {
        return Stored;
    }
}

void StoreDocumentTotalsFromLines(kv::db::Connection &db, const QString &OUniqueID) {
    const auto lines = db.rows(QStringLiteral("SELECT COUNT(*), SUM(AMOUNT) FROM ITEMS WHERE OUNIQUE_ID = ?"), {OUniqueID});
    // A document without lines keeps its header figures; a NULL sum with lines present reads as
    // zero.
    if (lines.isEmpty() || lines[0][0].toLongLong() == 0) return;
    const Money sum = lines[0][1].isNull() ? Money() : lines[0][1].value<Money>();
    // The query already skips documents whose SUB_TOTAL equals the sum at two decimals; each
    // remaining row is updated by RDB$DB_KEY from its own figures, leaving discount, shipping and
    // paid as stored.
    const auto docs = db.rows(QStringLiteral("SELECT RDB$DB_KEY, SUB_TOTAL, NETDISC, TAX1, SHIPPING, THETOTAL, PAID, FINALAMT "
                                             "FROM ORDERS WHERE OUNIQUE_ID = ? AND COALESCE(TRANS_TYPE, '') NOT IN ('Payment', 'Credit') "
                                             "AND SUB_TOTAL IS DISTINCT FROM CAST(? AS NUMERIC(18,2))"),
                              {OUniqueID, QVariant::fromValue(sum)});
    if (docs.isEmpty()) return;
    // Read once, and only when some document needs updating.
    const TTaxRule rule = DataFileTaxRule(db);
    auto m = [](const QVariant &v) { return v.isNull() ? Money() : v.value<Money>(); };
    for (const QVariantList &d : docs) {
        const TDocumentFigures stored{m(d[1]), m(d[2]), m(d[3]), m(d[4]), m(d[5]), m(d[6]), m(d[7])};
        const TDocumentFigures f = DocumentFiguresForLines(stored, sum, rule);
        if (f == stored) continue;
        auto v = [](Money x) { return QVariant::fromValue(x); };
        // unstamped: derived from the document's lines, which every data file holds
        db.execute(QStringLiteral("UPDATE ORDERS SET SUB_TOTAL = ?, TAX1 = ?, THETOTAL = ?, FINALAMT = ? WHERE RDB$DB_KEY = ?"),
                   {v(f.SubTotal), v(f.Tax), v(f.Total), v(f.Due), d[0]});
    }
}

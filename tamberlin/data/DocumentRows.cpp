#include "data/DocumentRows.h"
#include "Money.h"
#include <QStringList>

// The series number of a row, as the unique index computes it.
#define KV_SERIES_NUMBER                                                                                               \
    "CASE TRANS_TYPE WHEN 'Invoice' THEN 'I' || NULLIF(TRIM(INVOICE_ID), '') WHEN 'Estimate' THEN 'E' || "               \
    "NULLIF(TRIM(TRANS_ID), '') WHEN 'Recurring' THEN 'R' || NULLIF(TRIM(TRANS_ID), '') WHEN 'Payment' THEN 'P' || "     \
    "NULLIF(TRIM(TRANS_ID), '') WHEN 'Credit' THEN 'C' || NULLIF(TRIM(TRANS_ID), '') END"

QString SeriesNumberColumn(const QString &TransType) {
    if (TransType == u"Invoice") return QStringLiteral("INVOICE_ID");
    for (const char *t : {"Estimate", "Recurring", "Payment", "Credit"})
        if (TransType == QLatin1String(t)) return QStringLiteral("TRANS_ID");
    return QString();
}

bool SeriesNumberTaken(kv::db::Connection &db, const QString &TransType, const QString &Number, const QString &ExceptKey) {
    if (SeriesNumberColumn(TransType).isEmpty() || Number.trimmed().isEmpty()) return false;
    return !db.rows(QStringLiteral("SELECT FIRST 1 1 FROM ORDERS WHERE (" KV_SERIES_NUMBER ") = ? AND OTRANS_ID IS DISTINCT FROM ?"),
                    {QString(TransType.at(0)) + Number.trimmed(), ExceptKey.isEmpty() ? QVariant() : QVariant(ExceptKey)})
                .isEmpty();
}

namespace {
// The text before a number's trailing digits, and the digits.
std::pair<QString, QString> split(const QString &number) {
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
    if (!column.isEmpty())
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT TRIM(%1) FROM ORDERS WHERE TRANS_TYPE = ? AND TRIM(%1) STARTING WITH ?")
                                                 .arg(column),
                                             {TransType, prefix}))
            consider(r.value(0).toString());
    for (const QString &n : also) consider(n);
    return prefix + QString::number(highest + 1).rightJustified(std::max<qsizetype>(5, digits.size()), u'0');
}

// A document's active rows (VOID not 1).
#define KV_DOCUMENT_ACTIVE "(COALESCE(VOID, 0) <> 1)"

void StoreDocumentBalance(kv::db::Connection &db, const QString &OUniqueID) {
    using kv::Money;
    const auto r = db.rows(QStringLiteral("SELECT COUNT(*), "
                                          "SUM(CASE WHEN TRANS_TYPE = 'Invoice' THEN FINALAMT ELSE 0 END), "
                                          "SUM(FINALAMT) FROM ORDERS WHERE OUNIQUE_ID = ? AND " KV_DOCUMENT_ACTIVE),
                           {OUniqueID});
    const bool any = !r.isEmpty() && r[0][0].toLongLong() > 0;
    const Money total = any && !r[0][1].isNull() ? r[0][1].value<Money>() : Money();
    Money rest = any && !r[0][2].isNull() ? r[0][2].value<Money>() : Money();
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

void StoreDocumentTotalsFromLines(kv::db::Connection &db, const QString &OUniqueID) {
    const auto lines = db.rows(QStringLiteral("SELECT COUNT(*), SUM(AMOUNT) FROM ITEMS WHERE OUNIQUE_ID = ?"), {OUniqueID});
    if (lines.isEmpty() || lines[0][0].toLongLong() == 0) return;
    const QVariant sum = lines[0][1].isNull() ? QVariant::fromValue(kv::Money()) : lines[0][1];
    // unstamped: derived from the document's lines, which every data file holds
    db.execute(QStringLiteral("UPDATE ORDERS SET SUB_TOTAL = CAST(? AS NUMERIC(18,2)), "
                              "THETOTAL = COALESCE(THETOTAL, 0) + (CAST(? AS NUMERIC(18,2)) - COALESCE(SUB_TOTAL, 0)), "
                              "FINALAMT = COALESCE(FINALAMT, 0) + (CAST(? AS NUMERIC(18,2)) - COALESCE(SUB_TOTAL, 0)) "
                              "WHERE OUNIQUE_ID = ? AND COALESCE(TRANS_TYPE, '') NOT IN ('Payment', 'Credit') "
                              "AND SUB_TOTAL IS DISTINCT FROM CAST(? AS NUMERIC(18,2))"),
               {sum, sum, sum, OUniqueID, sum});
}

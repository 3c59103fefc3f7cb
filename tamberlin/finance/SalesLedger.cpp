#include "finance/SalesLedger.h"
#include "Clock.h"
#include "Connection.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/LiveRows.h"
#include "data/DocumentRows.h"
#include "Money.h"
#include <ibase.h>
#include <stdexcept>
#include <chrono>
#include <thread>

using kv::Money;

namespace {

struct Series {
    const char *type, *prefix, *counter, *number; // number: the ORDERS column holding the drawn number
};
// Fixed column names: nothing posted ever chooses one.
constexpr Series kSeries[] = {
    {"Invoice", "INVPREFIX", "NEXTINV", "INVOICE_ID"},       {"Estimate", "ESTPREFIX", "NEXTEST", "TRANS_ID"},
    {"Recurring", "RECURPREFIX", "NEXTRECUR", "TRANS_ID"}, {"Payment", "PAYPREFIX", "NEXTPAY", "TRANS_ID"},
    {"Credit", "CREDPREFIX", "NEXTCRED", "TRANS_ID"},
};

const Series *seriesOfCounter(const QString &counter) {
    for (const Series &s : kSeries)
        if (counter.compare(QLatin1String(s.counter), Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const Series *seriesOf(const QString &type) {
    for (const Series &s : kSeries)
        if (type == QLatin1String(s.type)) return &s;
    return nullptr;
}

} // namespace

QString NewRecordKey() { return MakeUniqueID(); }

bool IsNumberedDocumentType(const QString &TransType) { return seriesOf(TransType) != nullptr; }

QString DocumentNumber(TDM &dm, const QString &TransType, bool Increment, const QString &Current) {
    const Series *s = seriesOf(TransType);
    if (!s) return Current;
    kv::db::Connection &db = dm.IBDatabase1;
    if (Increment && !db.inTransaction())
        throw std::logic_error("a document number is drawn only inside the transaction of its document");
    const QString prefix = QLatin1String(s->prefix), counter = QLatin1String(s->counter);
    const QString read = QStringLiteral("SELECT FIRST 1 RDB$DB_KEY, %1, %2 FROM GLOBALS WHERE " KV_LIVE_ROWS).arg(prefix, counter);
    auto rows = db.rows(read);
    // While another saver's draw of the same counter is being undone, the
    // engine can, rarely, show the row to nobody for a moment (seen about once
    // in a hundred runs of four savers on a loaded machine): read again
    // before calling the row missing.
    for (int again = 0; again < 5 && rows.isEmpty(); ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * again + 1));
        rows = db.rows(read);
    }
    if (rows.isEmpty()) throw std::runtime_error("The data file has no business settings row to number documents from");
    const QVariantList &g = rows[0];
    // A series whose counter was never set starts at 1. A number a document
    // of the series already has (one the other computer drew, brought by the
    // sync) is skipped.
    qint64 next = g[2].isNull() ? 1 : g[2].toLongLong();
    const QString prefixText = g[1].isNull() ? QString() : g[1].toString().trimmed();
    QString number = prefixText + QString::number(next).rightJustified(5, u'0');
    while (SeriesNumberTaken(db, TransType, number)) number = prefixText + QString::number(++next).rightJustified(5, u'0');
    if (Increment) {
        // Only when nobody drew meanwhile: a concurrent draw that committed
        // first leaves no row to update, and the caller's work runs again.
        // unstamped: each data file's own counter; a number drawn skips those present
        const int n = db.execute(QStringLiteral("UPDATE GLOBALS SET %1 = ? WHERE RDB$DB_KEY = ? AND %1 IS NOT DISTINCT FROM ?")
                                     .arg(counter),
                                 {next + 1, g[0], g[2]});
        if (n != 1)
            throw kv::db::DbError(QStringLiteral("update conflicts with concurrent update (document number)"), 0, isc_update_conflict);
    }
    return number;
}

QString UpdateInvoiceBalance(TDM &dm, const QString &OUniqueID, const QString &) {
    StoreDocumentBalance(dm.IBDatabase1, OUniqueID);
    return QString();
}

bool DocumentSeriesOfCounter(const QString &Counter, QString &TransType, QString &PrefixColumn) {
    const Series *s = seriesOfCounter(Counter);
    if (!s) return false;
    TransType = QLatin1String(s->type);
    PrefixColumn = QLatin1String(s->prefix);
    return true;
}

qint64 HighestUsedCounter(kv::db::Connection &db, const QString &Counter, const QString &Prefix) {
    const Series *s = seriesOfCounter(Counter);
    if (!s) return -1;
    const QString prefix = Prefix.trimmed();
    const auto rows = db.rows(QStringLiteral("SELECT TRIM(%1) FROM ORDERS WHERE TRANS_TYPE = ? AND TRIM(%1) STARTING WITH ?")
                                  .arg(QLatin1String(s->number)),
                              {QLatin1String(s->type), prefix});
    qint64 highest = -1;
    for (const auto &r : rows) {
        const QString digits = r[0].toString().mid(prefix.size());
        bool ok = !digits.isEmpty();
        for (QChar c : digits) ok = ok && c >= u'0' && c <= u'9';
        if (!ok) continue;
        const qint64 n = digits.toLongLong(&ok);
        if (ok && n > highest) highest = n;
    }
    return highest;
}

void LockDocument(kv::db::Connection &db, const QString &OUniqueID) {
    if (OUniqueID.isEmpty()) return;
    db.rows(QStringLiteral("SELECT OUNIQUE_ID FROM ORDERS WHERE OUNIQUE_ID = ? AND "
                           "COALESCE(TRANS_TYPE, '') NOT IN ('Payment', 'Credit') WITH LOCK"),
            {OUniqueID});
}

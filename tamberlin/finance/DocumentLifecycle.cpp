/*
 * Runs the life of a sales document over ORDERS and ITEMS: billing recurring templates, converting
 * estimates, the delete dialog's summary and actions, and clearing all business data. Recurring
 * billing goes through invoiceFromTemplate. It locks the template, rereads it with readTemplate,
 * computes the next due date with NextDueDate, moves the template's dates, draws a number, and
 * then copies the ORDERS row and the ITEMS lines with CopyOrderRows. NextDueDate learns each
 * interval's length from NextRecurrenceDate. Every public writer runs its work inside
 * kv::db::runInTransaction, so a refusal or an exception leaves no partial rows.
 */
#include "finance/DocumentLifecycle.h"
#include "FieldValue.h"
#include "Clock.h"
#include "data/AspVars.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/Funcs.h"
#include "Money.h"
#include "finance/SalesLedger.h"
#include "data/SettingsRow.h"
#include "SqlText.h"
#include "Transaction.h"

using kv::db::text;

using kv::pipeFieldEscape;

namespace {

// Any value other than Orders maps to ITEMS.
QString tableName(TOrderTable t) { return t == TOrderTable::Orders ? QStringLiteral("ORDERS") : QStringLiteral("ITEMS"); }

// The table's own column names, quoted, joined by ", ".
QString columnList(const QStringList &columns) {
    QStringList quoted;
    // Each name is quoted with sqlIdentifier, so a column named like an SQL keyword still works in
    // the generated SELECT and INSERT.
    for (const QString &c : columns) quoted << kv::db::sqlIdentifier(c);
    return quoted.join(QStringLiteral(", "));
}

// Reads the ORDERS or ITEMS rows that match where (with its parameters).
TOrderRows readRows(kv::db::Connection &db, TOrderTable table, const QString &where, const QVariantList &params) {
    TOrderRows out;
    // The SELECT lists exactly these columns, so each value in Rows sits at the same index as its
    // name in Columns; CopyOrderRows depends on that alignment.
    out.Columns = db.columnNames(tableName(table));
    // where is spliced in as SQL text; values must travel in params, never in where.
    out.Rows = db.rows(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columnList(out.Columns), tableName(table), where),
                       params);
    return out;
}

// The live recurring document of a key as stored now.
struct Template {
    // dbKey is the head row's RDB$DB_KEY, which addresses that exact row in the later update. The
    // dates stay QVariants so that a null date can be told apart from a real one.
    QVariant dbKey, nextCreate, start, lastCreate;
    QString howOften;
    TOrderRows row; // the one ORDERS row, every column
};

std::optional<Template> readTemplate(kv::db::Connection &db, const QString &key) {
    // Only the first matching row counts as the template, and only one that passes
    // KV_ORDER_ACTIVE.
    const auto head = db.rows(QStringLiteral("SELECT FIRST 1 RDB$DB_KEY, RECURNEXTCREATE, RECURHOWOFTEN, RECURDATE, RECURLASTCREATE "
                                             "FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Recurring' AND " KV_ORDER_ACTIVE),
                              {key});
    if (head.isEmpty()) return std::nullopt;
    Template t;
    t.dbKey = head[0][0];
    t.nextCreate = head[0][1];
    t.howOften = text(head[0][2]);
    t.start = head[0][3];
    t.lastCreate = head[0][4];
    // A second read by the row key fetches every column. If the row vanished between the two
    // reads, the result is empty and the template counts as absent.
    t.row = readRows(db, TOrderTable::Orders, QStringLiteral("RDB$DB_KEY = ?"), {t.dbKey});
    if (t.row.Rows.isEmpty()) return std::nullopt;
    return t;
}

// A null value gives an invalid QDate, and an invalid date never equals a valid one such as today.
QDate dateOf(const QVariant &v) { return v.isNull() ? QDate() : v.toDateTime().date(); }

// Taken is returned only for a due-only call on a template that is not due, for example one a
// concurrent run has just billed.
enum class Outcome { Made, NoTemplate, BadInterval, Taken, BilledToday };

// Makes the invoice of a template in the caller's transaction. The template
// is locked first and its dates are read after the lock: a concurrent run,
// Create, save or sync apply of the same template waits here and then sees
// what the other committed. With dueOnly only a period already due is
// billed. A Create bills the pending period, due or not, but never a period
// not yet due on the day the template was billed already (by a due run just
// before it, or another Create): that is the period after the one the user
// asked for.
Outcome invoiceFromTemplate(TDM &dm, const QString &key, bool dueOnly, QString &newKey, QString &howOften) {
    kv::db::Connection &db = dm.IBDatabase1;
    // The lock must come before readTemplate; reading first could bill from dates another
    // transaction is about to change.
    LockDocument(db, key);
    const std::optional<Template> t = readTemplate(db, key);
    if (!t) return Outcome::NoTemplate;
    howOften = t->howOften;
    const QDateTime now = kv::Clock::now();
    // A template with no RECURNEXTCREATE is never due. A due run therefore skips it, while a
    // Create still bills it for today.
    const bool due = !t->nextCreate.isNull() && t->nextCreate.toDateTime() <= now;
    if (dueOnly && !due) return Outcome::Taken;
    // A template never billed keeps its last creation date on its due date.
    const bool billedToday = dateOf(t->lastCreate) == now.date() && dateOf(t->lastCreate) != dateOf(t->nextCreate);
    // Only a Create of a not-yet-due template that was already billed today is refused. A due
    // template is always billed, and a template without a due date is never refused here.
    if (!dueOnly && !due && !t->nextCreate.isNull() && billedToday) return Outcome::BilledToday;
    // The invoice serves the template's pending due date, early or late: the
    // schedule moves one period on from that date (a period passed unbilled
    // is the next one due), counted from the start so that the day of the
    // month is kept. A template with no due date serves today.
    const QDate served = t->nextCreate.isNull() ? now.date() : t->nextCreate.toDateTime().date();
    const QDate start = t->start.isNull() ? QDate() : t->start.toDateTime().date();
    const std::optional<QDate> nextDue = NextDueDate(t->howOften, start, served);
    if (!nextDue) return Outcome::BadInterval;

    // The template is claimed first, with its dates at midnight. If a later step throws, the
    // transaction rolls this back together with the number.
    db.execute(QStringLiteral("UPDATE ORDERS SET RECURLASTCREATE = ?, RECURNEXTCREATE = ?, MODIFIED = ? WHERE RDB$DB_KEY = ?"),
               {QDateTime(now.date(), QTime(0, 0)), QDateTime(*nextDue, QTime(0, 0)), now, t->dbKey});

    // The number is drawn only after the claim, so a refused call never consumes one.
    const QString number = DocumentNumber(dm, QStringLiteral("Invoice"), true);
    newKey = MakeUniqueID();
    CopyOrderRows(dm, t->row, TOrderTable::Orders, number, newKey);
    UpdateInvoiceBalance(dm, newKey);
    // The items are every ITEMS row under the template's key, renumbered under the new key.
    CopyOrderRows(dm, readRows(db, TOrderTable::Items, QStringLiteral("OUNIQUE_ID = ?"), {key}), TOrderTable::Items,
                  number, newKey);
    return Outcome::Made;
}

QString badIntervalText(const QString &key, const QString &howOften) {
    // Both the key and the interval word are HTML-escaped because the reply is shown as HTML.
    return QStringLiteral("Error: the recurring invoice %1 has no interval the system knows (\"%2\"); no invoice was made")
        .arg(kv::htmlEscape(key), kv::htmlEscape(howOften));
}

} // namespace

std::optional<QDateTime> NextRecurrenceDate(const QString &RecurHowOften, const QDateTime &now) {
    struct Step {
        const char *word;
        int days, months, years;
    };
    static constexpr Step steps[] = {
        {"weekly", 7, 0, 0},   {"2 weeks", 14, 0, 0},  {"4 weeks", 28, 0, 0},  {"monthly", 0, 1, 0},
        {"2 months", 0, 2, 0}, {"3 months", 0, 3, 0},  {"6 months", 0, 6, 0},  {"yearly", 0, 0, 1},
        {"2 years", 0, 0, 2},  {"3 years", 0, 0, 3},
    };
    const QString word = RecurHowOften.trimmed();
    // Each step entry sets only one of days, months or years. The order of the add calls therefore
    // does not matter, and the time of day is kept. Example: 31 January 2023, monthly, gives 28
    // February 2023.
    for (const Step &s : steps)
        if (word.compare(QLatin1String(s.word), Qt::CaseInsensitive) == 0) {
            // QDate clamps the day to the target month's length.
            const QDate d = now.date().addDays(s.days).addMonths(s.months).addYears(s.years);
            return QDateTime(d, now.time());
        }
    return std::nullopt;
}

std::optional<QDate> NextDueDate(const QString &RecurHowOften, const QDate &start, const QDate &served) {
    // A fixed origin lets the interval be measured from one step of NextRecurrenceDate, so the ten
    // words are listed only once.
    const QDateTime origin(QDate(2000, 1, 1), QTime(0, 0));
    const std::optional<QDateTime> one = NextRecurrenceDate(RecurHowOften, origin);
    // An unknown word or an invalid served date gives no result.
    if (!one || !served.isValid()) return std::nullopt;
    // The interval as days or months: what one step from the origin is.
    const QDate o = origin.date(), d = one->date();
    // Worked values: weekly lands on 8 January, giving months 0 and days 7. Monthly lands on 1
    // February, giving months 1 and days 0. Yearly gives months 12 and days 0.
    const int months = (d.year() - o.year()) * 12 + (d.month() - o.month());
    const qint64 days = months == 0 ? o.daysTo(d) : 0;
    // The periods count from the start when the due date is one of its
    // periods; else (a schedule moved off its start) from the due date.
    QDate anchor = served;
    if (start.isValid() && start <= served) {
        if (days > 0) {
            if (start.daysTo(served) % days == 0) anchor = start;
        } else {
            // Example, monthly: start 31 January and served 28 February give apart 1.
            // start.addMonths(1) is 28 February, which equals served, so the anchor is the start.
            const int apart = (served.year() - start.year()) * 12 + (served.month() - start.month());
            if (apart % months == 0 && start.addMonths(apart) == served) anchor = start;
        }
    }
    // A first guess from the distance, then whole steps from the start.
    const qint64 span = anchor.daysTo(served);
    // The month guess divides the day span by 31, so it undershoots; the loops below then settle
    // on the exact step.
    qint64 k = days > 0 ? span / days : (months > 0 ? std::max<qint64>(0, (span / 31) / months) : 0);
    // k starts at one or more, and the loops below move it until at(k) is the first step after
    // served.
    if (k < 1) k = 1;
    auto at = [&](qint64 n) { return days > 0 ? anchor.addDays(n * days) : anchor.addMonths(int(n * months)); };
    while (k > 1 && at(k - 1) > served) --k;
    while (at(k) <= served) ++k;
    return at(k);
}

void CopyOrderRows(TDM &dm, const TOrderRows &Source, TOrderTable Target, const QString &InvoiceNumber,
                   const QString &NewKey) {
    kv::db::Connection &db = dm.IBDatabase1;
    // Only the columns the target has, by name.
    const QStringList targetColumns = db.columnNames(tableName(Target));
    // columns holds the shared names in source order, and from holds each one's index in the
    // source. Target columns the source lacks get the database default.
    QStringList columns;
    QList<int> from;
    for (int i = 0; i < Source.Columns.size(); ++i)
        if (targetColumns.contains(Source.Columns[i])) {
            columns << Source.Columns[i];
            from << i;
        }
    // Setting a column the target does not have is silently skipped.
    auto set = [&](QVariantList &values, const char *column, const QVariant &v) {
        const int i = columns.indexOf(QLatin1String(column));
        if (i >= 0) values[i] = v;
    };
    // One statement with one placeholder per column is reused for every row.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(tableName(Target), columnList(columns),
                                 QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    kv::db::runInTransaction(db, [&] {
        for (const QVariantList &row : Source.Rows) {
            QVariantList values;
            for (int i : from) values << row.value(i);
            if (Target == TOrderTable::Orders) {
                // FINALAMT is looked up in the source's columns; a source without it leaves
                // OUTSTANDING null.
                const int fin = Source.Columns.indexOf(QStringLiteral("FINALAMT"));
                set(values, "INVOICE_ID", InvoiceNumber);
                set(values, "OUNIQUE_ID", NewKey);
                set(values, "TRANS_TYPE", QStringLiteral("Invoice"));
                set(values, "OUTSTANDING", fin >= 0 ? row.value(fin) : QVariant());
                set(values, "STATUS", QStringLiteral("unsent"));
                set(values, "ACTIVEDATE", kv::Clock::now());
                set(values, "OTRANS_ID", NewRecordKey());
            } else {
                set(values, "OUNIQUE_ID", NewKey);
                set(values, "UNIQITEMID", MakeUniqueID());
            }
            set(values, "MODIFIED", kv::Clock::now());
            // The values follow the order of columns, which matches the placeholders.
            db.execute(sql, values);
        }
    });
}

QString ConvertEstimateToInvoice(TDM &dm, const QString &OUniqueID) {
    kv::db::Connection &db = dm.IBDatabase1;
    return kv::db::runInTransaction(db, [&]() -> QString {
        // The estimate's own rows; a concurrent conversion that committed
        // first leaves none of them an estimate, and then nothing is drawn.
        const auto rows = db.rows(QStringLiteral("SELECT RDB$DB_KEY FROM ORDERS WHERE OUNIQUE_ID = ? AND TRANS_TYPE = 'Estimate'"),
                                  {OUniqueID});
        const QDateTime today(kv::Clock::today(), QTime(0, 0));
        QVariantList claimed;
        // The update still requires TRANS_TYPE 'Estimate', so only the transaction whose update
        // changes the row claims it. executeRetrying's count of 1 is the claim.
        for (const QVariantList &r : rows)
            if (db.executeRetrying(QStringLiteral("UPDATE ORDERS SET TRANS_TYPE = 'Invoice', STATUS = 'unsent', ACTIVEDATE = ?, "
                                                  "MODIFIED = ? WHERE RDB$DB_KEY = ? AND TRANS_TYPE = 'Estimate'"),
                                   {today, kv::Clock::now(), r[0]}) == 1)
                claimed << r[0];
        // Nothing was claimed, so no number is drawn. The reply is the same key as on success, so
        // the caller cannot tell the two cases apart by the reply.
        if (claimed.isEmpty()) return OUniqueID;
        // All claimed rows share one invoice number.
        const QString number = DocumentNumber(dm, QStringLiteral("Invoice"), true);
        for (const QVariant &k : claimed)
            db.execute(QStringLiteral("UPDATE ORDERS SET INVOICE_ID = ?, MODIFIED = ? WHERE RDB$DB_KEY = ?"),
                       {number, kv::Clock::now(), k});
        UpdateInvoiceBalance(dm, OUniqueID);
        return OUniqueID;
    });
}

QString CreateInvoiceFromRecurring(TDM &dm, const QString &OUniqueID) {
    return kv::db::runInTransaction(dm.IBDatabase1, [&]() -> QString {
        QString newKey, howOften;
        // dueOnly is false, so a template is billed whether or not it is due.
        switch (invoiceFromTemplate(dm, OUniqueID, false, newKey, howOften)) {
        case Outcome::Made:
            return newKey;
        case Outcome::NoTemplate:
            return QStringLiteral("Error: there is no recurring invoice %1; no invoice was made").arg(kv::htmlEscape(OUniqueID));
        case Outcome::BadInterval:
            return badIntervalText(OUniqueID, howOften);
        case Outcome::BilledToday: {
            // The due date is reread only for the message. A null date formats as empty text.
            const auto next = dm.IBDatabase1.scalar(QStringLiteral("SELECT FIRST 1 RECURNEXTCREATE FROM ORDERS WHERE OUNIQUE_ID = ? AND "
                                                                   "TRANS_TYPE = 'Recurring'"),
                                                    {OUniqueID});
            return QStringLiteral("Error: the recurring invoice %1 was billed today; its next period is due on %2, so no invoice "
                                  "was made")
                .arg(kv::htmlEscape(OUniqueID), dateOf(next).toString(QStringLiteral("MM/dd/yyyy")));
        }
        // With dueOnly false, invoiceFromTemplate does not return Taken; this case falls through
        // to the final reply.
        case Outcome::Taken:
            break;
        }
        return QStringLiteral("Error: another request has just made an invoice from the recurring invoice %1; no invoice was made")
            .arg(kv::htmlEscape(OUniqueID));
    });
}

QString CreateDueRecurringInvoices(TDM &dm) {
    kv::db::Connection &db = dm.IBDatabase1;
    return kv::db::runInTransaction(db, [&]() -> QString {
        QStringList keys;
        // DISTINCT gives each key once even when it has several rows; the sort fixes the order of
        // billing.
        for (const auto &r : db.rows(QStringLiteral("SELECT DISTINCT OUNIQUE_ID FROM ORDERS WHERE TRANS_TYPE = 'Recurring' "
                                                    "AND RECURNEXTCREATE <= ? AND " KV_ORDER_ACTIVE " ORDER BY OUNIQUE_ID"),
                                     {kv::Clock::now()}))
            keys << text(r[0]);
        QStringList reported;
        // Every period due is billed once: a run that comes late bills each
        // period it missed, each from its own due date (bounded per run; the
        // next run goes on).
        constexpr int kMostPerTemplate = 400;
        for (const QString &key : keys) {
            QString newKey, howOften;
            // Each pass relocks and rereads the template and stops at the first outcome other than
            // Made. Example, monthly: due 1 January and run on 15 March, it bills 1 January, 1
            // February and 1 March, then 1 April is not yet due, so the loop gets Taken.
            for (int made = 0; made < kMostPerTemplate; ++made) {
                const Outcome o = invoiceFromTemplate(dm, key, true, newKey, howOften);
                // The break that follows means a bad interval is reported once per template.
                if (o == Outcome::BadInterval) reported << badIntervalText(key, howOften);
                if (o != Outcome::Made) break;
            }
        }
        return reported.join(QStringLiteral("<br>"));
    });
}

QString GetDeleteSummary(TDM &dm, const QString &OUniqueID, const QString &TransID, const QString &OTransID) {
    kv::db::Connection &db = dm.IBDatabase1;
    // The LEFT JOIN keeps a row that has no contact; only the first row with this OTRANS_ID is
    // read.
    const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 O.TRANS_TYPE, A.MR_MS, A.NAME, A.SURNAME, A.COMPANY, O.ACTIVEDATE, O.FINALAMT "
                                             "FROM ORDERS O LEFT JOIN ADDRBOOK A ON A.UNIQUE_ID = O.UNIQUE_ID "
                                             "WHERE O.OTRANS_ID = ?"),
                              {OTransID});
    // With no row, seven nulls make every field empty.
    const QVariantList r = rows.isEmpty() ? QVariantList(7) : rows[0];
    QString date;
    // Month names come from the regional settings, indexed from 0, and the year is padded to four
    // digits.
    if (!r[5].isNull() && r[5].toDateTime().isValid()) {
        const QDate d = r[5].toDateTime().date();
        date = QStringLiteral("%1 %2 %3")
                   .arg(d.day())
                   .arg(dm.RegionalSettings->MonthNames.value(d.month() - 1))
                   .arg(d.year(), 4, 10, QChar(u'0'));
    }
    // The amount is empty only when no row is found; a null FINALAMT is formatted from a default
    // kv::Money.
    const QString amount = rows.isEmpty() ? QString()
                                          : dm.FormatMoney(false, r[6].isNull() ? kv::Money() : r[6].value<kv::Money>());
    const QString br = QStringLiteral("<br>");
    // Each value is escaped on its own; the "|", space and "<br>" separators are added unescaped.
    return pipeFieldEscape(text(r[0])) + u'|' + pipeFieldEscape(text(r[1])) + u' ' + pipeFieldEscape(text(r[2])) + u' ' +
           pipeFieldEscape(text(r[3])) + br + pipeFieldEscape(text(r[4])) + u'|' + pipeFieldEscape(date) + u'|' +
           pipeFieldEscape(amount) + u'|' + QStringLiteral("Comment:") + pipeFieldEscape(OUniqueID) + br +
           pipeFieldEscape(TransID) + br + pipeFieldEscape(OTransID);
}

QString DeleteOrVoidDocument(TDM &dm, const QString &OUniqueID, const QString &Action, const QString &OTransID) {
    const bool remove = Action == QLatin1String("delete");
    const bool restore = Action == QLatin1String("undelete") || Action == QLatin1String("restore");
    // Both checks run before any database work, and the echoed action is cut to 40 characters.
    if (OTransID.isEmpty()) return QStringLiteral("Error: no row was named; nothing was deleted");
    if (!remove && !restore)
        return QStringLiteral("Error: \"%1\" is no action of this dialog; nothing was changed").arg(kv::htmlEscape(Action.left(40)));
    kv::db::Connection &db = dm.IBDatabase1;
    return kv::db::runInTransaction(db, [&]() -> QString {
        const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 TRANS_TYPE, OUNIQUE_ID FROM ORDERS WHERE OTRANS_ID = ?"), {OTransID});
        if (rows.isEmpty()) return QStringLiteral("ok"); // already gone: nothing to do
        const QString type = text(rows[0][0]), key = text(rows[0][1]);
        // An empty OUniqueID skips the ownership check.
        if (!OUniqueID.isEmpty() && OUniqueID != key)
            return QStringLiteral("Error: the row does not belong to the document %1; nothing was changed").arg(kv::htmlEscape(OUniqueID));
        const bool document = type == QLatin1String("Invoice") || type == QLatin1String("Estimate") ||
                              type == QLatin1String("Recurring");
        if (document) {
            if (key.isEmpty()) return QStringLiteral("Error: the document has no key; nothing was changed");
            // The VOID flag goes on every row under the key, whatever its type, and restoring sets
            // it back to 0.
            db.executeRetrying(QStringLiteral("UPDATE ORDERS SET VOID = ?, MODIFIED = ? WHERE OUNIQUE_ID = ?"),
                               {remove ? 1 : 0, kv::Clock::now(), key});
        } else {
            if (restore) return QStringLiteral("Error: a deleted payment or credit cannot be restored; nothing was changed");
            // Rows that are not documents are deleted outright, which is why they cannot be
            // restored.
            db.executeRetrying(QStringLiteral("DELETE FROM ORDERS WHERE OTRANS_ID = ?"), {OTransID});
        }
        // The balance is recomputed after either action, while still inside the transaction.
        if (!key.isEmpty()) UpdateInvoiceBalance(dm, key);
        return QStringLiteral("ok");
    });
}

bool StartFreshBusinessHasWork(const QString &FrmVars) {
    return IsPostedVar(QStringLiteral("deleteallcontacts"), FrmVars) || IsPostedVar(QStringLiteral("deletealltrans"), FrmVars);
}

QString StartFreshBusinessData(TDM &dm, const QString &FrmVars) {
    kv::db::Connection &db = dm.IBDatabase1;
    return kv::db::runInTransaction(db, [&]() -> QString {
        QString answer;
        if (IsPostedVar(QStringLiteral("deleteallcontacts"), FrmVars)) {
            // Contacts are cleared first, so their text comes first in the reply.
            db.execute(QStringLiteral("DELETE FROM ADDRBOOK"));
            answer += QStringLiteral("<br>All contacts were deleted");
        }
        if (IsPostedVar(QStringLiteral("deletealltrans"), FrmVars)) {
            db.execute(QStringLiteral("DELETE FROM ORDERS"));
            db.execute(QStringLiteral("DELETE FROM ITEMS"));
            // The five document counters restart at 1, so the next numbers drawn start over.
            TSettingsFields counters;
            for (const char *counter : {"NEXTINV", "NEXTPAY", "NEXTCRED", "NEXTEST", "NEXTRECUR"})
                counters.append({QLatin1String(counter), 1});
            StoreSettingsFields(db, counters);
            answer += QStringLiteral("<br>All transactions were deleted");
        }
        return answer;
    });
}

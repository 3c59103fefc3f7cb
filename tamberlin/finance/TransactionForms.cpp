/*
 * Saves and loads the register's quick transaction form. readPosted turns the posted variable
 * string into a TPostedTransaction and refuses bad input before any database work.
 * SaveRegisterTransaction then opens a transaction and locks the accounts, the category and the
 * row. A new row goes through AddRegisterRow. An edit goes through the PERSONAL dataset, which it
 * moves along with its split lines before reporting the changed accounts. GetTransactionFields
 * reads one row back into the form's eight pipe-separated fields.
 */
#include "finance/TransactionForms.h"
#include "data/FormReaders.h"
#include "data/AccountLock.h"
#include "FieldValue.h"
#include "DateText.h"
#include "data/AspVars.h"
#include "data/Categories.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "data/FormatSettings.h"
#include "data/RegisterRows.h"
#include "data/SplitLines.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "Transaction.h"
#include <optional>
#include <stdexcept>

using kv::db::text;

using kv::Money;
using kv::pipeFieldEscape;

namespace {

const QString CRLF = QStringLiteral("\r\n");
// Stands in for a CR LF inside a value, so each name=value pair stays on one line.
const QChar kValueLineBreak(0x00FE);

[[noreturn]] void refuse(const QString &why) {
    // Every refusal message ends with the same note, and the reason goes out as
    // std::invalid_argument.
    throw std::invalid_argument((why + QStringLiteral("; nothing was saved.")).toStdString());
}

QString rawVar(const QString &name, const QString &vars) {
    bool hadComma = false;
    QString v;
    ExtractVarValue(name, vars, hadComma, v, false);
    // Surrounding whitespace is trimmed from every value read this way.
    return v.trimmed();
}

QString idVar(const QString &name, const QString &vars) {
    const QString v = rawVar(name, vars);
    // The literal "undefined" counts as no value.
    return v == u"undefined" ? QString() : v;
}

// An unsigned amount field, typed as the data file's locale writes amounts
// (ReadFormAmount): its size, exact to the cent; nullopt when empty.
std::optional<Money> amountVar(const TFormatSettings &fs, const QString &name, const QString &vars) {
    const QString text = rawVar(name, vars);
    // An empty or "undefined" field means the field was not given. Text that cannot be read as an
    // amount is refused, naming the field.
    if (text.isEmpty() || text == u"undefined") return std::nullopt;
    QString why;
    const std::optional<Money> m = ReadFormAmountSize(fs, text, &why);
    if (!m) refuse(QStringLiteral("%1: %2").arg(name, why));
    return *m;
}

struct TPostedTransaction {
    QString TransID;          // empty: a new row
    QString AccountID;        // empty: not chosen
    std::optional<QString> CatID; // none: not posted, the row keeps its own
    // Signed: negative for a payment, positive for a deposit.
    Money Amount;
    // None keeps an edited row's date. A new row gets whatever date AddRegisterRow gives.
    std::optional<QDate> Date;
    QList<QPair<QString, QString>> Texts; // column, value
};

// Everything the form asks for, checked before anything is written.
TPostedTransaction readPosted(const TFormatSettings &fs, const QString &posted) {
    TPostedTransaction t;
    t.TransID = idVar(QStringLiteral("transid"), posted);
    if (t.TransID == u"new") t.TransID.clear();
    // AMOUNTOUT wins. For example, AMOUNTOUT "12.50" with AMOUNTIN "3" gives -12.50, and AMOUNTIN
    // is not even read. A form with neither field is refused.
    if (const auto out = amountVar(fs, QStringLiteral("AMOUNTOUT"), posted)) t.Amount = -*out;
    else if (const auto in = amountVar(fs, QStringLiteral("AMOUNTIN"), posted)) t.Amount = *in;
    else refuse(QStringLiteral("AMOUNTIN: enter the amount of the payment or of the deposit"));

    // Names are compared in upper case. An entry with no "=", or with "=" first, is skipped. For a
    // repeated name the last one wins, except text columns, which are appended once per entry.
    for (const QString &entry : AspVarEntries(posted)) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 1) continue;
        const QString name = entry.left(eq).trimmed().toUpper();
        // Text values are kept untrimmed. Only the first "=" splits the entry, so "=" signs inside
        // a value survive.
        const QString value = entry.mid(eq + 1);
        if (name == u"TRANSDATE") {
            if (value.trimmed().isEmpty()) continue;
            try {
                t.Date = ParseUSDate(value);
            } catch (const std::invalid_argument &e) {
                // A bad date becomes a refusal, with the parse message as the reason.
                refuse(QString::fromUtf8(e.what()));
            }
        } else if (name == u"CHOSEN-SELECT") {
            // The select's empty choice, like no choice, leaves the category as it is.
            const QString id = value.trimmed();
            if (id.isEmpty() || id == u"undefined") t.CatID.reset();
            else t.CatID = id;
        } else if (name == u"ACCOUNTID") {
            const QString id = value.trimmed();
            t.AccountID = id == u"undefined" ? QString() : id;
        } else if (TransactionFormColumns().contains(name)) {
            // Only PAYEE and MEMO reach this point. Every other name is dropped.
            t.Texts.append({name, value});
        }
    }
    return t;
}

} // namespace

const QStringList &TransactionFormColumns() {
    // Built once, on the first call.
    static const QStringList columns{QStringLiteral("PAYEE"), QStringLiteral("MEMO")};
    return columns;
}

QString FormPairLines(const QString &posted) {
    QString lines;
    // Each entry is a copy, so replace() does not touch the source. For example, "MEMO=a", CR LF,
    // "b" becomes "MEMO=a", U+00FE, "b", then CR LF.
    for (QString entry : AspVarEntries(posted)) lines += entry.replace(CRLF, QString(kValueLineBreak)) + CRLF;
    return lines;
}

QDate ParseUSDate(const QString &text) {
    const std::optional<QDate> d = kv::monthDayYearDate(text);
    if (!d)
        throw std::invalid_argument(
            QStringLiteral("transdate: \"%1\" is not a date (mm/dd/yyyy)").arg(text.left(40)).toStdString());
    return *d;
}

QString SaveTransactionForm(TDM &dm, const QString &DataFromPath, const QString &MyFrmVars) {
    Q_UNUSED(DataFromPath);
    // The form always saves into PERSONAL, and DataFromPath has no effect.
    return SaveRegisterTransaction(dm, QStringLiteral("PERSONAL"), MyFrmVars);
}

QString SaveRegisterTransaction(TDM &dm, const QString &TableName, const QString &Posted) {
    Q_UNUSED(TableName);
    const QString lines = FormPairLines(Posted);
    // The pair lines and every field check come before the database transaction opens.
    const TPostedTransaction t = readPosted(dm.MoneyFormat(), Posted);

    kv::db::Connection &db = dm.IBDatabase1;
    kv::db::TransactionScope tx(db);
    // Every account the save names is locked, in ID order, before anything it
    // decides on is read (AccountLock.h): the one the row goes to, the one it
    // is in, the account of a transfer category it names. Then the row.
    const QString leaving =
        t.TransID.isEmpty() ? QString()
                            : text(db.scalar(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                                             {t.TransID}));
    const QStringList catIds = t.CatID ? QStringList{*t.CatID} : QStringList{};
    // The chosen account is refused when the lock call returns it.
    if (LockWriteAccounts(db, {t.AccountID, leaving}, catIds).contains(t.AccountID))
        refuse(QStringLiteral("The chosen account does not exist"));
    // The category next: its delete waits, or came first and the category is gone.
    kv::categories::LockLiveCategories(db, catIds);
    // Locks the edited row, after its accounts and category have been locked.
    if (!t.TransID.isEmpty()) LockTransaction(db, t.TransID);
    // The row names a real category and carries its name beside it.
    std::optional<QString> categoryName;
    if (t.CatID) {
        QString why;
        categoryName = kv::categories::LiveCategoryName(db, *t.CatID, &why);
        if (!categoryName) refuse(why);
    }

    kv::db::Table &personal = dm.TablePersonal;
    personal.close();
    // The "1 = 0" filter opens an empty dataset for a new row. It is only needed here for the
    // field sizes.
    if (t.TransID.isEmpty()) personal.setFilter(QStringLiteral("1 = 0"));
    else personal.setFilter(QStringLiteral("TRANS_ID = ? AND " KV_LIVE_ROWS), {t.TransID});
    personal.setFiltered(true);
    personal.open();
    try {
        for (const auto &[column, value] : t.Texts) {
            const int i = personal.fieldIndex(column);
            // A column with an unknown or zero size has no length check. Lengths count UTF-16 code
            // units.
            const int size = i < 0 ? 0 : personal.fieldDefs()[i].size;
            if (size > 0 && value.size() > size)
                refuse(QStringLiteral("%1: the text is longer than %2 characters").arg(column).arg(size));
        }

        if (t.TransID.isEmpty()) {
            if (t.AccountID.isEmpty()) refuse(QStringLiteral("No account was chosen for the new transaction"));
            // The dataset is closed and unfiltered before AddRegisterRow, which writes the new row
            // itself.
            personal.close();
            personal.setFiltered(false);
            TRegisterRow row;
            row.AccountID = t.AccountID;
            if (t.Date) row.Date = *t.Date;
            for (const auto &[column, value] : t.Texts) {
                if (column == u"PAYEE") row.Payee = value;
                else if (column == u"MEMO") row.Memo = value;
            }
            row.CatID = t.CatID;
            row.Category = categoryName;
            row.Amount = t.Amount;
            AddRegisterRow(dm, row);
            tx.commit();
            return lines;
        }
        // The row was deleted, or never existed: TransID named no live row.
        if (personal.isEmpty()) refuse(QStringLiteral("The transaction to edit does not exist"));
        const QString oldAccount = personal.fieldByName(QStringLiteral("ACCOUNTID")).asString();
        // Moved meanwhile by another call: the account it is in now is held too.
        if (oldAccount != leaving) LockLiveAccount(db, oldAccount);
        personal.edit();
        if (!t.AccountID.isEmpty()) personal.fieldByName(QStringLiteral("ACCOUNTID")).setString(t.AccountID);
        if (t.Date) personal.fieldByName(QStringLiteral("TRANSDATE")).setDate(*t.Date);
        for (const auto &[column, value] : t.Texts) personal.fieldByName(column).setString(value);
        if (t.CatID) {
            personal.fieldByName(QStringLiteral("CATID")).setString(*t.CatID);
            // categoryName was set whenever CatID was, or the save was refused earlier.
            personal.fieldByName(QStringLiteral("CATEGORY")).setString(*categoryName);
        }
        personal.fieldByName(QStringLiteral("AMOUNT")).setCurrency(t.Amount);
        // Read after the edit, so this is the new account, or the unchanged one.
        const QString account = personal.fieldByName(QStringLiteral("ACCOUNTID")).asString();
        const QString transID = personal.fieldByName(QStringLiteral("TRANS_ID")).asString();
        personal.post();
        personal.close();
        personal.setFiltered(false);

        // A moved split transaction takes its lines along, so none is left
        // under the account it left.
        MoveSplitLines(dm, transID, oldAccount, account);

        // Passing both accounts lets each one's balance follow the move.
        RegisterRowsChanged(dm, account, oldAccount);
    } catch (...) {
        // Any failure cancels a pending edit, resets the dataset and rethrows without committing.
        if (personal.editing()) personal.cancel();
        personal.close();
        personal.setFiltered(false);
        throw;
    }
    tx.commit();
    return lines;
}

QString GetTransactionFields(TDM &dm, const QString &TransID) {
    const auto rows = dm.IBDatabase1.rows(
        QStringLiteral("SELECT FIRST 1 TRANSDATE, CATID, CATEGORY, PAYEE, MEMO, AMOUNT FROM PERSONAL "
                       "WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
        {TransID});
    // No live row: today's date, an unselected category list and six empty fields, eight fields in
    // all.
    if (rows.isEmpty())
        return QStringList{kv::Clock::today().toString(QStringLiteral("MM/dd/yyyy")), dm.GetCategorySelect(QString()),
                           QString(), QString(), QString(), QString(), QString(), QString()}
            .join(u'|');
    const QVariantList &r = rows[0];
    const QDate date = r[0].isNull() ? QDate() : r[0].toDate();
    const Money amount = r[5].isNull() ? Money() : r[5].value<Money>();
    // The unsigned size of the amount, empty for zero. For example, -25 fills the payment field
    // and leaves the deposit field empty. The AMOUNT field keeps the sign.
    const QString plain = amount.isZero() ? QString() : (amount < Money() ? -amount : amount).toString();
    return QStringList{date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : QString(),
                       dm.GetCategorySelect(text(r[1])),
                       pipeFieldEscape(text(r[2])),
                       pipeFieldEscape(text(r[3])),
                       pipeFieldEscape(text(r[4])),
                       r[5].isNull() ? QString() : amount.toString(),
                       amount < Money() ? plain : QString(),
                       amount < Money() ? QString() : plain}
        .join(u'|');
}

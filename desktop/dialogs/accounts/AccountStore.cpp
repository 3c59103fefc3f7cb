/*
 * Reads, saves and deletes ACCOUNTS rows for the account editor. A TAccountEdit holds column
 * values by name. LoadAccountEdit fills it from the live row and NewAccountEdit gives defaults.
 * SaveAccount writes it through the data module's TableAccounts inside RunShortWrite, then renames
 * the transfer category and updates the opening balance. The account type picks a route string
 * whose digits decide which values apply.
 */
#include "desktop/dialogs/accounts/AccountStore.h"

#include "desktop/data/DeskDatamod.h"

#include "Clock.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/AccountLock.h"
#include "data/AccountNames.h"
#include "data/Categories.h"
#include "data/DeleteTransactions.h"
#include "data/LiveRows.h"
#include "data/WriteTries.h"

#include <stdexcept>

namespace kv::desktop {

namespace {

// The columns the editor reads and writes (ENDBALANCE is shown only).
const QStringList &editedColumns() {
    // This order is the column order of the SELECT in LoadAccountEdit and of the writes in
    // SaveAccount.
    static const QStringList c{
        QStringLiteral("TYPE"),           QStringLiteral("BUDGETACC"),         QStringLiteral("NAME"),
        QStringLiteral("BANK"),           QStringLiteral("BANKID"),            QStringLiteral("HOMEPAGE"),
        QStringLiteral("STARTDATE"),      QStringLiteral("STARTBALANCE"),      QStringLiteral("LOANACQUIRED"),
        QStringLiteral("LOANPURCHASEPRICE"), QStringLiteral("LOANESTIMATEDVALUE"), QStringLiteral("LOANTYPE"),
        QStringLiteral("INTRATE"),        QStringLiteral("LOANLENGTH"),        QStringLiteral("LOANPERIOD"),
        QStringLiteral("LOANCOMPPERIOD"), QStringLiteral("LOANPAYSCHEDULE"),   QStringLiteral("LOANMONTHLYPAY")};
    return c;
}

// The text is converted to UTF-8 for std::runtime_error.
std::runtime_error failure(const QString &text) { return std::runtime_error(text.toStdString()); }

} // namespace

const QStringList &AccountTypes() {
    static const QStringList t{QStringLiteral("Checking"),    QStringLiteral("Savings"),     QStringLiteral("Credit Card"),
                               QStringLiteral("Cash"),        QStringLiteral("Other Credit"), QStringLiteral("Paypal"),
                               QStringLiteral("Merchant "),   QStringLiteral("Investment"),  QStringLiteral("House"),
                               QStringLiteral("Car"),         QStringLiteral("Other Asset"), QStringLiteral("Mortgage"),
                               QStringLiteral("Loan or Liability")};
    return t;
}

// A type missing from the list gives -1, so only an exact match counts, including any trailing
// space.
int AccountTypeIndex(const QString &type) { return int(AccountTypes().indexOf(type)); }

QString AccountRoute(int typeIndex) {
    // Negative indexes take the route of index 0. Mortgage and Loan or Liability (11, 12) give
    // 014, Investment to Other Asset (7 to 10) give 0135, and the rest give 012; Car, index 9,
    // gives 0135.
    const int i = typeIndex < 0 ? 0 : typeIndex;
    if (i >= 11) return QStringLiteral("014");
    if (i >= 7) return QStringLiteral("0135");
    return QStringLiteral("012");
}

QString TAccountEdit::Text(const QString &column) const { return kv::db::text(Value(column)); }

kv::Money TAccountEdit::Amount(const QString &column) const {
    const QVariant v = Value(column);
    // Null or invalid values give zero and a stored Money is returned as is. Anything else is
    // parsed from its text, with zero when parsing fails.
    if (v.isNull() || !v.isValid()) return kv::Money();
    if (v.canConvert<kv::Money>() && v.metaType() == QMetaType::fromType<kv::Money>()) return v.value<kv::Money>();
    return kv::Money::parse(v.toString()).value_or(kv::Money());
}

TAccountEdit NewAccountEdit() {
    TAccountEdit e;
    e.Set(QStringLiteral("TYPE"), QStringLiteral("Checking"));
    e.Set(QStringLiteral("BUDGETACC"), 1);
    e.Set(QStringLiteral("STARTDATE"), kv::Clock::today());
    e.Set(QStringLiteral("STARTBALANCE"), QVariant::fromValue(kv::Money()));
    return e;
}

TAccountEdit LoadAccountEdit(TDM &dm, const QString &accountID) {
    const auto rows = dm.IBDatabase1.rows(QStringLiteral("SELECT FIRST 1 ") + editedColumns().join(QStringLiteral(", ")) +
                                              QStringLiteral(", ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS),
                                          {accountID});
    if (rows.isEmpty()) throw failure(QStringLiteral("The account no longer exists."));
    TAccountEdit e;
    e.AccountID = accountID;
    const QStringList &cols = editedColumns();
    for (int i = 0; i < cols.size(); ++i) e.Set(cols[i], rows[0][i]);
    // ENDBALANCE is the column after the 18 edited ones, at index 18.
    e.Set(QStringLiteral("ENDBALANCE"), rows[0][cols.size()]);
    return e;
}

QString SaveAccount(TDM &dm, TAccountEdit &edit) {
    const QString name = edit.Text(QStringLiteral("NAME")).trimmed();
    if (name.isEmpty()) throw failure(QStringLiteral("Error: Account name may not be empty"));
    const int typeIndex = AccountTypeIndex(edit.Text(QStringLiteral("TYPE")));
    const QString route = AccountRoute(typeIndex);
    // Without the opening-balance page the account opens with its price
    // (an asset) or its original balance (a loan).
    TAccountEdit row = edit;
    row.Set(QStringLiteral("NAME"), name);
    // Types whose route lacks 2 (indexes 7 and up) take the purchase price as start balance.
    if (!route.contains(u'2')) row.Set(QStringLiteral("STARTBALANCE"), QVariant::fromValue(row.Amount(QStringLiteral("LOANPURCHASEPRICE"))));
    const bool loan = route.contains(u'4');

    kv::db::Connection &db = dm.IBDatabase1;
    kv::db::Table &acc = dm.TableAccounts;
    dm.OpenTable(acc);
    if (acc.editing()) acc.cancel();
    QString id;
    RunShortWrite(
        db,
        [&] {
            // Each run of the write step drops a pending edit first, so it starts from the stored
            // row.
            if (acc.editing()) acc.cancel();
            // A non-empty result means the trimmed name is held, and the save stops before any
            // change.
            if (!AccountNameHolder(db, name, edit.AccountID).isEmpty())
                throw failure(QStringLiteral("Another account is named \"%1\"; please choose another name.").arg(name));
            QString oldName;
            if (edit.AccountID.isEmpty()) {
                acc.append();
            } else {
                // The old name is read before editing, so the transfer category rename receives
                // both names.
                oldName = kv::db::text(db.scalar(QStringLiteral("SELECT NAME FROM ACCOUNTS WHERE ACCOUNTID = ?"), {edit.AccountID}));
                if (!acc.locate(QStringLiteral("ACCOUNTID"), edit.AccountID)) throw failure(QStringLiteral("The account no longer exists."));
                acc.edit();
            }
            for (const QString &column : editedColumns())
                if (row.Values.contains(column)) acc.fieldByName(column).setValue(row.Value(column));
            // The id is read before post so the stored row can be found again afterwards, for a
            // new row as well.
            id = acc.fieldByName(QStringLiteral("ACCOUNTID")).asString();
            acc.post();
            if (!acc.locate(QStringLiteral("ACCOUNTID"), id)) throw failure(QStringLiteral("The account was not stored."));
            // A renamed account's transfer category, and the rows that name it, follow.
            if (!edit.AccountID.isEmpty()) kv::categories::RenameTransferCategory(db, oldName, name, edit.AccountID);
            const QString transfer = dm.AddTransferCat();
            const QString catId = kv::db::text(
                db.scalar(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE TYPE = ? AND " KV_LIVE_ROWS), {transfer}));
            QDate date = row.Value(QStringLiteral("STARTDATE")).toDate();
            // Types on route 0135 use the acquired date when it is valid, otherwise the start
            // date. A House with an acquired date passes that date to UpdateOpeningBalance.
            if (route.contains(u'3') && row.Value(QStringLiteral("LOANACQUIRED")).toDate().isValid())
                date = row.Value(QStringLiteral("LOANACQUIRED")).toDate();
            const kv::Money opening = row.Amount(QStringLiteral("STARTBALANCE"));
            // A loan has no estimated value: no adjustment row.
            const kv::Money price = loan ? kv::Money() : row.Amount(QStringLiteral("LOANPURCHASEPRICE"));
            const kv::Money estimate = loan ? kv::Money() : row.Amount(QStringLiteral("LOANESTIMATEDVALUE"));
            dm.UpdateOpeningBalance(catId, date, opening, price, estimate); // the end balance with it
        },
        [&] {
            // Rolled back: the datasets read the file again, so that nothing
            // of the failed try stays in them.
            if (acc.editing()) acc.cancel();
            for (kv::db::DataSet *ds : {static_cast<kv::db::DataSet *>(&acc), static_cast<kv::db::DataSet *>(&dm.TableCategory)}) {
                try {
                    if (ds->active()) ds->refresh();
                } catch (...) {
                }
            }
            return true;
        });
    // The caller's edit gets the stored id, so a new account is saved as an existing one next
    // time.
    edit.AccountID = id;
    // The window's category table shows the transfer category as stored.
    try {
        // A refresh failure here is ignored, as the write is already done.
        if (dm.TableCategory.active() && !dm.TableCategory.editing()) dm.TableCategory.refresh();
    } catch (...) {
        // read again at its next opening
    }
    return edit.AccountID;
}

void DeleteAccount(TDM &dm, const QString &accountID) {
    // The account's row is locked first, so that no writer adds to it while
    // its rows go; a row another program holds is told in plain words soon.
    RunShortWrite(dm.IBDatabase1, [&] {
        // A false result from DeleteAccountWithRows means no such account, and it is reported as
        // an error.
        if (!DeleteAccountWithRows(dm, accountID)) throw failure(QStringLiteral("The account no longer exists."));
    });
    // The window's category table reads the file again.
    try {
        if (dm.TableCategory.active() && !dm.TableCategory.editing()) dm.TableCategory.refresh();
    } catch (...) {
        // read again at its next opening
    }
}

} // namespace kv::desktop

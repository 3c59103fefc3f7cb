/*
 * Builds the phone pages of the budget data: list views of accounts and of one account's
 * transactions, the footer bar, a dialog filled from a template in the site's mobi folder, and the
 * save of a posted transaction dialog. Lists are read with dataFile(dm) queries limited to live
 * rows. GetMobileDialog and SaveMobileDialog narrow the module's table dm.TablePersonal with a
 * filter to one row, and both set it back closed and unfiltered on every way out. SaveMobileDialog
 * runs in one database transaction: it checks every posted value first, locks accounts, categories
 * and the row in a fixed order, writes the row through TRegisterWrite, settles the touched
 * balances and commits last.
 */
#include "pages/PhonePages.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "data/CalendarAccess.h"
#include "data/Categories.h"
#include "Clock.h"
#include "DateText.h"
#include "DataSet.h"
#include "data/AccountLock.h"
#include "data/Datamod.h"
#include "data/RegisterRows.h"
#include "data/SplitLines.h"
#include "pages/DialogTemplates.h"
#include "Escape.h"
#include "pages/FieldTokens.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "Paths.h"
#include "Regional.h"
#include "Transaction.h"
#include "data/uDataGlob.h"
#include "pages/uDialogs.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::htmlEscape;
using kv::Money;

namespace {

const QString CRLF = QStringLiteral("\r\n");


// "ddd, mmm d, yyyy" with the server's short day and month names.
QString phoneDate(const QVariant &v) {
    // A NULL or undated value gives an empty date, so the list shows a blank date rather than
    // failing.
    if (v.isNull()) return {};
    const QDate d = v.toDateTime().date();
    if (!d.isValid()) return {};
    // Built once on first use and shared by every later call.
    static const TgtRegionalSettings names;
    // Qt numbers Monday and January as 1, so the name lists are read from index 0; value() yields
    // "" for an index the lists lack.
    return names.ShortDayNames.value(d.dayOfWeek() - 1) + QStringLiteral(", ") +
           names.ShortMonthNames.value(d.month() - 1) + u' ' + QString::number(d.day()) + QStringLiteral(", ") +
           QString::number(d.year());
}

// r holds ACCOUNTID, NAME and ENDBALANCE in that order, as the Accounts query selects them.
QString accountLine(TDM &dm, const QVariantList &r, const QString &rowLink) {
    const QString id = text(r[0]), name = text(r[1]);
    const Money balance = money(r[2]);
    // The ID and name are URL-encoded into the query string, and the whole link is then
    // HTML-escaped for the href attribute.
    const QString link = rowLink + QStringLiteral("&accountid=") + kv::urlEncode(id) + QStringLiteral("&accountname=") +
                         kv::urlEncode(name);
    // Only a balance below zero gets the red style; zero and positive balances keep the default
    // colour.
    return QStringLiteral("<li>   <a href=\"") + htmlEscape(link) +
           QStringLiteral("\" class=\"mOver2\" data-ajax=\"false\"><div class=\"ui-block-a\"><h3 style=\"margin-top:10px\">") +
           htmlEscape(name) + QStringLiteral("</h3></div><div class=\"ui-block-b\"><h3><span class=\"ui-li-count\" style=\"") +
           (balance < Money() ? QStringLiteral("color:#FF0000;") : QString()) + QStringLiteral("font-size:14px\">") +
           htmlEscape(dm.FormatMoney(true, balance)) + QStringLiteral("</span></h3></div></a></li>");
}

// r holds TRANS_ID, TRANSDATE, AMOUNT and PAYEE in that order, as the AccountsList query selects
// them.
QString transactionLine(TDM &dm, const QVariantList &r, const QString &rowLink) {
    const Money amount = money(r[2]);
    const QString link = rowLink + QStringLiteral("&transid=") + kv::urlEncode(text(r[0]));
    // The figure shown is the negated amount, while the colour follows the stored sign: a stored
    // -50 is formatted as 50 and coloured red, a stored 50 as -50 in green.
    return QStringLiteral("<li>   <a href=\"") + htmlEscape(link) +
           QStringLiteral("\" class=\"mOver2\" data-ajax=\"false\"><table width=\"100%\" border=\"0\" cellpadding=\"0\" "
                          "cellspacing=\"0\"><tr><td width=\"50%\"><strong>") +
           htmlEscape(phoneDate(r[1])) + QStringLiteral("</strong></td><td align=\"right\" style=\"") +
           (amount < Money() ? QStringLiteral("color:#FF0000") : QStringLiteral("color:#336600")) +
           QStringLiteral("\"><h3>") + htmlEscape(dm.FormatMoney(true, -amount)) +
           QStringLiteral("</h3></td></tr></table><div class=\"ui-block-a\"><h4 style=\"margin-top:2px\">") +
           htmlEscape(text(r[3])) + QStringLiteral("</h4></div></a></li>");
}

// The folder the phone's templates are read from: the site's "mobi" folder,
// or the site folder or "mobi" folder that PhysPath names.
QString phoneTemplateFolder(const QString &siteFolder, const QString &PhysPath) {
    // canonicalFilePath is empty for a path that does not exist, which the next line catches;
    // links and ".." are resolved.
    const QString site = QFileInfo(kv::platform::nativePath(siteFolder)).canonicalFilePath();
    if (site.isEmpty()) throw std::invalid_argument("The site folder does not exist");
    // The mobi folder is looked up without regard to letter case; a missing one leaves mobi empty.
    const QString mobi = QFileInfo(kv::platform::resolveCaseInsensitive(site + QStringLiteral("/mobi"))).canonicalFilePath();
    // Without PhysPath, a missing mobi folder still yields site + "/mobi", a path that does not
    // exist.
    if (PhysPath.isEmpty()) return mobi.isEmpty() ? site + QStringLiteral("/mobi") : mobi;
    const QString given = QFileInfo(QDir::fromNativeSeparators(PhysPath)).canonicalFilePath();
    // PhysPath must resolve to exactly the site folder or its mobi folder; a subfolder of either,
    // or a path that does not exist, raises std::invalid_argument.
    if (given.isEmpty() || (given != site && given != mobi))
        throw std::invalid_argument("PhysPath is not the site's phone folder");
    return given;
}

} // namespace

QString GetEntityTableName(const QString &name) {
    // Pairs of a word looked for and the table it gives; order matters, as the first word found
    // anywhere in the lower-cased name wins.
    static const char *const words[][2] = {
        {"note", "notes"},     {"journal", "notes"}, {"call", "calls"},   {"task", "tasks"},   {"account", "accounts"},
        {"event", "events"},   {"email", "email"},   {"team", "teams"},   {"user", "users"},   {"options", "global"},
        {"issue", "issues"},   {"oppor", "oppor"},   {"order", "orders"},
    };
    const QString lower = name.toLower();
    // A substring test, not equality: "UserOptions" contains "user" before "options" is tried, so
    // it gives "users".
    for (const auto &w : words)
        if (lower.contains(QLatin1String(w[0]))) return QLatin1String(w[1]);
    // A name with none of the words, the empty name included, falls back to "customer".
    return QStringLiteral("customer");
}

// One cell per row of buttons, in the order shown; each gives the cell builder the translated
// first word, the link, two image names, the untranslated caption and the first word again.
QString GetFooterButtons(TDMGlob &glob, const QString &Language) {
    static const char *const buttons[][5] = {
        {"contacts", "/velsted/mobi/Index.asp", "User.png", "UserHi.png", "Contacts"},
        {"events", "/velsted/mobi/Calendar/Default.asp", "Calendar.png", "CalendarHi.png", "Events"},
        {"tasks", "/velsted/mobi/Tasks/Default.asp", "Tasks.png", "TasksHi.png", "Tasks"},
        {"notes", "/velsted/mobi/Notes/Default.asp", "Notes.png", "NotesHi.png", "Notes"},
        {"calls", "/velsted/mobi/Calls/Default.asp", "Phone.png", "PhoneHi.png", "Calls"},
    };
    QString s = QStringLiteral("<div class=\"table-responsive\"><table cellspacing=0 cellpadding=0 width=100%><tr><td "
                               "height=3></td></tr>");
    for (const auto &b : buttons) {
        const QString name = QLatin1String(b[0]);
        s += GetFooterButtonCell(glob.Translate(name, Language), QLatin1String(b[1]), QLatin1String(b[2]),
                                 QLatin1String(b[3]), QLatin1String(b[4]), name);
    }
    return s + QStringLiteral("</tr></table></div>");
}

// tableWord "accounts" reads each row as an account row, any other word as a transaction row, so
// the column order must match the chosen writer.
QString GetRecordList(TDM &dm, const QString &tableWord, const QList<QVariantList> &rows, const QString &rowLink,
                      const QString &Language, const QString &LocalID) {
    Q_UNUSED(Language);
    Q_UNUSED(LocalID);
    // No rows gives "" rather than an empty list element; GetTableSearchResults turns "" into its
    // "No data found" text.
    if (rows.isEmpty()) return {};
    QString lines;
    for (const QVariantList &r : rows)
        lines += (tableWord == u"accounts" ? accountLine(dm, r, rowLink) : transactionLine(dm, r, rowLink)) + CRLF;
    return QStringLiteral("<ul data-role=\"listview\" data-icon=\"false\" data-inset=true>") + CRLF + lines +
           QStringLiteral("</ul >");
}

QString GetTableSearchResults(TDM &dm, const QString &TheType, const QString &Unique_ID, const QString &Language,
                              const QString &Folder, const QString &UserID, const QString &SearchOn,
                              const QString &LocalID, const QString &Theme) {
    Q_UNUSED(Unique_ID);
    Q_UNUSED(UserID);
    Q_UNUSED(SearchOn);
    Q_UNUSED(Theme);
    // Links are relative to the calling page: "../" when Folder is "../../", "./" for any other
    // Folder.
    const QString base = Folder == u"../../" ? QStringLiteral("../") : QStringLiteral("./");
    QString answer;
    // Three types are known; any other TheType leaves answer empty.
    if (TheType == u"Budget") {
        answer = dm.GetBudgetSummaryTable();
    } else if (TheType == u"Accounts") {
        // Ordered by NAME descending, so Z comes before A.
        const auto rows = dataFile(dm).rows(QStringLiteral("SELECT ACCOUNTID, NAME, ENDBALANCE FROM ACCOUNTS WHERE " KV_LIVE_ROWS
                                                           " ORDER BY NAME DESC"));
        answer = GetRecordList(dm, QStringLiteral("accounts"), rows,
                               base + QStringLiteral("SearchTableResults.asp?TheType=AccountsList"), Language, LocalID);
    } else if (TheType == u"AccountsList") {
        // The account ID is the accountid entry of LocalID's variable line, the name accountLine
        // uses in its links.
        const QString account = GetVarLineValue(LocalID, QStringLiteral("accountid"));
        // Uncategorised transactions are the account's too: the category is joined, not required.
        const auto rows = dataFile(dm).rows(
            QStringLiteral("SELECT P.TRANS_ID, P.TRANSDATE, P.AMOUNT, P.PAYEE FROM PERSONAL P "
                           "LEFT JOIN CATEGORY C ON C.CATID = P.CATID WHERE P.ACCOUNTID = ? AND " KV_LIVE("P")
                           " ORDER BY P.TRANSDATE DESC"),
            {account});
        // Each transaction links to the budget transaction dialog; transactionLine appends its
        // transid.
        answer = GetRecordList(dm, QStringLiteral("personal"), rows,
                               base + QStringLiteral("DialogGet.asp?Dialog=Budget\\EditTransaction.htm"), Language, LocalID);
    }
    // An empty answer, from no rows, an unknown type or an empty budget summary, becomes the
    // translated "No data found".
    return answer.isEmpty() ? dm.Translate(QStringLiteral("No data found"), Language) : answer;
}

QString GetAddrSearchResults(TDM &dm, const QString &SearchOn, const QString &SearchFor, const QString &Language,
                             const QString &UserID) {
    Q_UNUSED(SearchOn);
    Q_UNUSED(SearchFor);
    Q_UNUSED(UserID);
    return QStringLiteral("<p>") + dm.Translate(QStringLiteral("No Contacts found"), Language) + QStringLiteral("</p>");
}

QString GetMobileDialog(TDM &dm, const QString &siteFolder, const QString &HTMLFile, const QString &MyVars,
                        const QString &Unique_ID, const QString &Local_id, const QString &TheAction,
                        const QString &TableWord, const QString &Skin, const QString &Language, const QString &UserID,
                        const QString &PhysPath) {
    // The folder check runs first, so a bad site folder or PhysPath raises before the dialog name
    // is looked at.
    const QString folder = phoneTemplateFolder(siteFolder, PhysPath);
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    // Both separators count: "Budget\EditTransaction.htm" gives the parts "Budget" and
    // "EditTransaction.htm".
    const QStringList parts = HTMLFile.split(separators);
    // Only a file, or one subfolder and a file, is accepted; the first part must pass isSafeName,
    // which for a one-part name is the file itself. The error quotes at most 80 characters of the
    // name.
    if (parts.size() > 2 || !kv::platform::isSafeName(parts.first()))
        throw std::invalid_argument(
            QStringLiteral("The dialog \"%1\" is not a file of the site").arg(HTMLFile.left(80)).toStdString());
    QString root = folder;
    if (parts.size() == 2) {
        // The subfolder is matched without regard to letter case and resolved, then must lie
        // inside folder; the "/" in the prefix test keeps a sibling such as "mobi2" from passing.
        root = QFileInfo(kv::platform::resolveCaseInsensitive(folder + u'/' + parts[0])).canonicalFilePath();
        if (root.isEmpty() || !root.startsWith(folder + u'/'))
            throw std::invalid_argument(
                QStringLiteral("The dialog \"%1\" is not a file of the site").arg(HTMLFile.left(80)).toStdString());
    }
    // The template name is passed lower-cased.
    const QString path = DialogTemplatePath(root, parts.last().toLower(), false);
    // An event dialog shows the event Local_id names (without one, the row the
    // events table stands on); one the user may not see is refused as the
    // record dialog refuses it.
    if (TableWord == u"events" && TheAction != u"new") {
        kv::db::Table &events = dm.TableEvents;
        dm.OpenTable(events);
        // Without Local_id, the row the table stands on is the one checked.
        if (!Local_id.isEmpty()) events.locate(QStringLiteral("EVENTID"), Local_id);
        // An empty table or no current row skips the check; only TRowAccess::Refused hides the
        // dialog.
        if (!events.isEmpty() && events.recNo() >= 0 &&
            EventAccess(dm, events.fieldByName(QStringLiteral("EVENTID")).asString(), UserID, TCalendarRight::See) ==
                TRowAccess::Refused)
            return DialogRowHiddenText;
    }
    // A transaction dialog shows the row its link names (transid, else
    // Unique_ID, else Local_id), a live row of the data file; a new one shows
    // no row's values.
    kv::db::Table &personal = dm.TablePersonal;
    // Matched without regard to letter case, so "budget\edittransaction.htm" counts too.
    const bool onTransaction = HTMLFile.contains(QLatin1String("EditTransaction"), Qt::CaseInsensitive);
    if (onTransaction) {
        // transid from the dialog's variables wins over Unique_ID and Local_id; "new" there means
        // a new transaction whatever TheAction says.
        QString named = GetVarLineValue(MyVars, QStringLiteral("transid")).trimmed();
        const bool isNew = TheAction.compare(QLatin1String("new"), Qt::CaseInsensitive) == 0 || named == u"new";
        if (!isNew) {
            if (named.isEmpty()) named = Unique_ID.trimmed();
            if (named.isEmpty()) named = Local_id.trimmed();
            if (named.isEmpty()) return QStringLiteral("Error: no transaction was named");
            // The existence check reads the data file directly, so a row deleted since the list
            // was shown gives an error text instead of an empty form.
            if (dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 TRANS_ID FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                                  {named}).isEmpty())
                return QStringLiteral("Error: this transaction no longer exists");
        }
        // The filter is changed on the closed table and applied by reopening it; "1 = 0" opens it
        // with no row, so a new transaction's form shows no stored values.
        personal.close();
        if (isNew) personal.setFilter(QStringLiteral("1 = 0"));
        else personal.setFilter(QStringLiteral("TRANS_ID = ? AND " KV_LIVE_ROWS), {named});
        personal.setFiltered(true);
        personal.open();
    }
    // Sets dm.TablePersonal back to closed and unfiltered when the function leaves, by return or
    // exception, but only when it was filtered above; errors while doing so are swallowed, as a
    // destructor that throws during unwinding would end the program.
    struct Unfilter {
        kv::db::Table &t;
        bool on;
        ~Unfilter() {
            if (!on) return;
            try {
                t.close();
                t.setFiltered(false);
            } catch (...) {
            }
        }
    } unfilter{personal, onTransaction};
    // The template is filled while personal is still filtered; the guard unfilters it only after
    // this returns.
    QStringList lines;
    FillDialogTemplate(dm, path, lines, TheAction, TheAction, Unique_ID, TableWord, QString(), Skin, Language, UserID,
                       QString(), MyVars, Local_id, QString(), QString());
    // Lines joined with CR LF, and white space at both ends of the page removed.
    return lines.join(CRLF).trimmed();
}

// Every check that can fail on the posted text runs before the database transaction opens, and any
// failure after it leaves that transaction uncommitted.
void SaveMobileDialog(TDM &dm, const QString &HTMLFile, const QString &MyVars) {
    // The row, its account and whether it is an opening balance, each read
    // from its own field (never from text inside another field's value).
    const QString transID = FormValue(QStringLiteral("personal_trans_id"), MyVars, false).trimmed();
    const QString accountID = FormValue(QStringLiteral("personal_accountid"), MyVars, false).trimmed();
    // Either the row's own ID or a separate trans_id field can mark an opening balance.
    const bool opening =
        IsOpeningBalanceTransID(transID) || IsOpeningBalanceTransID(FormValue(QStringLiteral("trans_id"), MyVars, false));
    // Handed to GetRecordVars with every posted field: empty for an opening balance, "-" for any
    // other transaction.
    const QString sign = opening ? QString() : QStringLiteral("-");

    // Every posted value is read and checked before anything is written.
    struct Posted {
        QString field, value;
    };
    QList<Posted> fields;
    // Stays empty when no transdateYear is posted, and the row's date is then left as it is.
    std::optional<QDate> date;
    {
        // Month and day are only stored; the date is built when the year arrives, so they must be
        // posted before transdateYear, or they are still 0 and QDate rejects the date.
        int month = 0, day = 0;
        // Text that is not a whole number, blanks aside, stops the save with the field's name and
        // its first 40 characters.
        auto wholeNumber = [](const QString &field, const QString &v) {
            bool ok = false;
            const int n = v.trimmed().toInt(&ok);
            if (!ok) throw std::invalid_argument(QStringLiteral("'%1' is not a whole number (%2)").arg(v.left(40), field).toStdString());
            return n;
        };
        // Bookkeeping fields never taken from the form, compared in lower case, so "FITID" is
        // dropped too; accountid is applied on its own below.
        static const QStringList kept{QStringLiteral("trans_id"), QStringLiteral("fitid"), QStringLiteral("deleted"),
                                      QStringLiteral("dirty"), QStringLiteral("modified")};
        for (const QString &line : AspVarEntries(MyVars)) {
            QString table, field, value;
            SplitFieldVar(line, table, field, value);
            // Lines without a table part are not dialog fields and are passed over.
            if (table.isEmpty()) continue;
            // The three date fields are recognised whatever table they name.
            if (field == u"transdateMonth") month = wholeNumber(field, value);
            else if (field == u"transdateDay") day = wholeNumber(field, value);
            else if (field == u"transdateYear") {
                // Four digits, or two for the nearest century ("26": 2026).
                const std::optional<int> year = kv::typedYear(value, kv::Clock::today().year());
                if (!year)
                    throw std::invalid_argument(
                        QStringLiteral("'%1' is not a year: type it as in %2 (%3)").arg(value.trimmed().left(40)).arg(kv::Clock::today().year()).arg(field).toStdString());
                // Checked at once: month 2, day 30 is not a date and stops the save before
                // anything is written.
                const QDate d(*year, month, day);
                if (!d.isValid())
                    throw std::invalid_argument(QStringLiteral("%1/%2/%3 is not a date").arg(month).arg(day).arg(value.left(8)).toStdString());
                date = d;
            } else if (table == u"personal" && !kept.contains(field.toLower()) && field != u"accountid") {
                fields.append({field, value});
            }
        }
    }

    kv::db::Connection &db = dataFile(dm);
    // Nothing below is committed until tx.commit() at the very end; any exception before it skips
    // the commit.
    kv::db::TransactionScope tx(db);
    // An empty category choice leaves the row's category as it is.
    QStringList catIds;
    // Walked backwards so that removeAt does not shift entries still to be visited.
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        if (fields[i].field.compare(QLatin1String("catid"), Qt::CaseInsensitive) != 0) continue;
        fields[i].value = fields[i].value.trimmed();
        // An empty value or "undefined" drops the field, so the row's CATID and CATEGORY keep
        // their stored values.
        if (fields[i].value.isEmpty() || fields[i].value == u"undefined") fields.removeAt(i);
        else catIds << fields[i].value;
    }
    // Every account the save names is locked, in ID order, until the
    // transaction ends, before anything it decides on is read (AccountLock.h):
    // the one the row goes to, the one it is in, a transfer category's. Then
    // the row.
    const QString leaving =
        transID.isEmpty() ? QString()
                          : kv::db::text(db.scalar(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                                                   {transID}));
    // leaving is the account the stored row is in, empty for a new row; the list LockWriteAccounts
    // answers is read as the named accounts that do not exist, and the chosen account among them
    // stops the save.
    if (LockWriteAccounts(db, {accountID, leaving}, catIds).contains(accountID))
        throw std::invalid_argument("The chosen account does not exist; nothing was saved.");
    // The categories next: a delete waits, or came first and they are gone.
    kv::categories::LockLiveCategories(db, catIds);
    // The row is locked last, after its accounts and categories, in the order the comment above
    // sets.
    if (!transID.isEmpty()) LockTransaction(db, transID);
    // The row names a real category and carries its name beside it.
    std::optional<QString> categoryName;
    // Every remaining catid is checked, not just the one kept; any that names no live category
    // stops the save with the reason LiveCategoryName gives.
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        if (fields[i].field.compare(QLatin1String("catid"), Qt::CaseInsensitive) != 0) continue;
        QString why;
        const std::optional<QString> name = kv::categories::LiveCategoryName(db, fields[i].value, &why);
        if (!name) throw std::invalid_argument((why + QStringLiteral("; nothing was saved.")).toStdString());
        // The walk runs backwards, so the first name set here belongs to the last catid posted.
        if (!categoryName) categoryName = name; // the last one posted is the one that stays

    }

    // The balances are recomputed from the rows below, never moved by a field.
    dm.TableAccounts.close();
    // A new transaction comes in through the register's gate with its account
    // and date; the posted fields are then written on it as on an edited one.
    TRegisterWrite write(dm);
    // For an existing row the ID is the posted one; a new row gets the ID write.Add returns.
    QString rowID = transID;
    // A new row is made only from a transaction dialog; with no ID and another dialog, rowID stays
    // empty and no row is written.
    if (transID.isEmpty() && HTMLFile.contains(u"EditTransaction")) {
        if (accountID.isEmpty()) throw std::invalid_argument("No account was chosen for the new transaction; nothing was saved.");
        TRegisterRow row;
        row.AccountID = accountID;
        // Without a posted date the new row keeps TRegisterRow's own Date.
        if (date) row.Date = *date;
        rowID = write.Add(row).TransID;
    }
    kv::db::Table &personal = dm.TablePersonal;
    personal.close();
    // As in GetMobileDialog, "1 = 0" opens the table with no row, so the edit below is skipped.
    if (rowID.isEmpty()) personal.setFilter(QStringLiteral("1 = 0"));
    else personal.setFilter(QStringLiteral("TRANS_ID = ? AND " KV_LIVE_ROWS), {rowID});
    personal.setFiltered(true);
    personal.open();
    try {
        // A row deleted since the dialog was shown takes nothing.
        if (!rowID.isEmpty() && personal.isEmpty())
            throw std::invalid_argument("This transaction no longer exists; nothing was saved.");
        // The account the row is in before this edit; for a row just added, the one Add put it in;
        // empty when there is no row.
        QString oldAccount;
        if (!rowID.isEmpty() && !personal.isEmpty()) {
            oldAccount = personal.fieldByName(QStringLiteral("ACCOUNTID")).asString();
            // Moved meanwhile by another call: the account it is in now is held too.
            if (oldAccount != leaving) LockLiveAccount(db, oldAccount);
            // Edit mode is what the block below tests; without a row the table never enters it.
            personal.edit();
        }
        QString account = accountID;
        if (personal.editing()) {
            // An empty account choice keeps the row in its account; a posted date is stored at
            // midnight.
            if (!accountID.isEmpty()) personal.fieldByName(QStringLiteral("ACCOUNTID")).setString(accountID);
            if (date) personal.fieldByName(QStringLiteral("TRANSDATE")).setDateTime(QDateTime(*date, QTime(0, 0)));
            for (const Posted &p : fields) {
                bool changed = false;
                QString log;
                GetRecordVars(dm, QStringLiteral("personal"), p.field, p.value, sign, changed, log);
                // categoryName is set here: every catid still in fields passed the check loop
                // above, which sets it.
                if (p.field.compare(QLatin1String("catid"), Qt::CaseInsensitive) == 0)
                    personal.fieldByName(QStringLiteral("CATEGORY")).setString(*categoryName);
            }
            // Read back from the row after all fields are written, so it is the account the row is
            // posted in.
            account = personal.fieldByName(QStringLiteral("ACCOUNTID")).asString();
            personal.post();
            // A moved split transaction takes its lines along.
            MoveSplitLines(dm, rowID, oldAccount, account);
        }
        // The table is set back before the balances are settled.
        personal.close();
        personal.setFiltered(false);
        // Both the account the row ends in and the one it was in are touched, so a moved row
        // changes two balances; Settle then runs once for the whole save.
        write.Touch(account);
        write.Touch(oldAccount);
        write.Settle();
    } catch (...) {
        // Any failure drops an unposted edit and sets the table back before rethrowing, so the
        // caller gets the original exception and tx is never committed.
        if (personal.editing()) personal.cancel();
        personal.close();
        personal.setFiltered(false);
        throw;
    }
    // The frame closes the module's tables after the call.
    tx.commit();
}

// The split editors of both variants. Replies follow the pages' fixed texts;
// data values are escaped for the place they go (pipeFieldEscape inside the
// "|" replies, urlEncode inside links).
#include "interface/uSplits.h"
#include "data/FormReaders.h"
#include "FieldValue.h"
#include "data/AccountLock.h"
#include "data/AspVars.h"
#include "data/Categories.h"
#include "Clock.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "data/RegisterRows.h"
#include "data/SplitLines.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Transaction.h"
#include "interface/uInterface.h"
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;
using kv::urlEncode;

namespace {

// An amount typed on a page, as the data file's locale writes it (the split
// pages show amounts so) or plain; a text that is no amount, or is
// ambiguous there, fails the call.
Money amountVar(TDM &dm, const char *name, const QString &value) {
    // On text that is no amount, ReadFormCents answers none and leaves its reason in why, and that
    // reason becomes the message of the failure.
    QString why;
    const std::optional<Money> m = ReadFormCents(dm.MoneyFormat(), value, &why);
    // The message starts with the variable's name, as in "myamount: " followed by the reason, so
    // the page can tell which field was refused. Both save handlers call this inside the frame but
    // before their database transaction, so a bad amount fails the call before anything is read or
    // written.
    if (!m) throw std::invalid_argument((QLatin1String(name) + QStringLiteral(": ") + why).toStdString());
    return *m;
}

// "d mmm yyyy" with the session's short month names; "" for no date.
QString dayMonthYear(TDM &dm, const QVariant &v) {
    // A null variant or one holding no date converts to an invalid QDate, so both cases answer the
    // empty text.
    const QDate d = v.toDate();
    if (v.isNull() || !d.isValid()) return {};
    // Month numbers 1 to 12 index the zero-based name list, so month 3 takes entry 2. value()
    // answers an empty name rather than failing when the list is short. The year is padded to four
    // digits, so year 987 is written 0987.
    return QStringLiteral("%1 %2 %3").arg(d.day()).arg(dm.RegionalSettings->ShortMonthNames.value(d.month() - 1)).arg(d.year(), 4, 10, QChar(u'0'));
}

// The live transaction: TRANSDATE, PAYEE, AMOUNT, CATID; empty when there is none.
QVariantList parentRow(kv::db::Connection &db, const QString &accountID, const QString &transID) {
    // Callers index the row by this column order: parent[0] is the date, parent[1] the payee,
    // parent[2] the amount and parent[3] the category id.
    const auto r = db.rows(QStringLiteral("SELECT FIRST 1 TRANSDATE, PAYEE, AMOUNT, CATID FROM PERSONAL "
                                          "WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                           {accountID, transID});
    // The empty list is the one sign that every caller tests for when there is no such live
    // transaction in this account.
    return r.isEmpty() ? QVariantList() : r[0];
}

// The live transaction as parentRow reads it, read after it is locked until
// the call ends (LockTransaction): a concurrent delete or move of it waits
// for this call, or came first and is seen (the transaction is then not in
// accountID), or this call fails with a write conflict and runs again.
QVariantList lockedParentRow(kv::db::Connection &db, const QString &accountID, const QString &transID) {
    // The account first, then the transaction (AccountLock.h); an account
    // gone holds no transaction.
    if (!LockLiveAccount(db, accountID)) return {};
    // The transaction is read only after both locks are held, so the row returned is the state
    // those locks now protect, not an earlier one.
    LockTransaction(db, transID);
    return parentRow(db, accountID, transID);
}

// The condition that a PERSONALSPLIT row S belongs to a live transaction.
#define KV_SPLIT_HAS_PARENT                                                                                                                \
    "EXISTS (SELECT 1 FROM PERSONAL P WHERE P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID AND " KV_LIVE("P") ")"

// The live lines of a live transaction, in the order they were added.
QVector<QVariantList> splitLines(kv::db::Connection &db, const QString &accountID, const QString &transID) {
    // A line counts only when both its own row and its transaction are live. doGetSplitDetails
    // reads the columns by index: account, transaction, split id, category, memo, amount.
    return db.rows(QStringLiteral("SELECT S.ACCOUNTID, S.TRANS_ID, S.SPLITID, S.CATEGORY, S.MEMO, S.AMOUNT FROM PERSONALSPLIT S "
                                  "WHERE S.ACCOUNTID = ? AND S.TRANS_ID = ? AND " KV_LIVE("S") " AND " KV_SPLIT_HAS_PARENT
                                  " ORDER BY S.SPLITID"),
                   {accountID, transID});
}

// This sums the amounts of exactly the lines that splitLines lists, using the same two conditions.
// SplitRemainder subtracts this sum from the transaction's amount.
Money splitTotal(kv::db::Connection &db, const QString &accountID, const QString &transID) {
    return money(db.scalar(QStringLiteral("SELECT SUM(S.AMOUNT) FROM PERSONALSPLIT S WHERE S.ACCOUNTID = ? AND S.TRANS_ID = ? AND " KV_LIVE("S")
                                          " AND " KV_SPLIT_HAS_PARENT),
                           {accountID, transID}));
}

// A live category row by TYPE and CATEGORY: CATID, TYPE, CATEGORY.
std::optional<QVariantList> categoryByName(kv::db::Connection &db, const QString &type, const QString &category) {
    // Callers pass the main category as TYPE and the sub-category as CATEGORY. When a name is
    // repeated, ORDER BY CATID with FIRST 1 picks the lowest CATID.
    const auto r = db.rows(QStringLiteral("SELECT FIRST 1 CATID, TYPE, CATEGORY FROM CATEGORY WHERE TYPE = ? AND CATEGORY = ? AND " KV_LIVE_ROWS
                                          " ORDER BY CATID"),
                           {type, category});
    // A row whose id or name is a coded name counts as no category, so callers answer "there is no
    // category" for it.
    if (r.isEmpty() || kv::categories::IsCodedName(text(r[0][0])) || kv::categories::IsCodedName(text(r[0][2]))) return std::nullopt;
    return r[0];
}

// The message is HTML-escaped because the page shows it. The save handlers also pass this function
// to Framed, so their failures come back with the same "Error: " prefix.
QString errorReply(const QString &message) { return QStringLiteral("Error: ") + kv::htmlEscape(message); }

// ---- the tablet editor ------------------------------------------------------------------

QString doGetSplitDetails(TMethodCall &call, const TGetSplitDetailsArgs &a) {
    // This is read-only: there is no database transaction and no lock, so the page shows the rows
    // as they stood when they were read.
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // A missing transaction still produces a page, with an empty date and payee and a default
        // Money as its amount.
        const QVariantList parent = parentRow(db, a.accountid, a.TransID);
        const Money amount = parent.isEmpty() ? Money() : money(parent[2]);
        // These are encoded once and reused in every delete link and in the remainder link.
        const QString accountUrl = urlEncode(a.accountid), transUrl = urlEncode(a.TransID);
        QString html = QStringLiteral(
                           "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
                           "border=0><tr><td  width=\"100\" style=\"text-align:left\" class=\"tdMid\"><b>") +
                       (parent.isEmpty() ? QString() : dayMonthYear(dm, parent[0])) +
                       QStringLiteral("</b></td><td  width=\"130\" style=\"text-align:left\" class=\"tdMid\"><b>") +
                       (parent.isEmpty() ? QString() : pipeFieldEscape(text(parent[1]))) +
                       QStringLiteral("</b></td><td  width=20 class=\"tdMid\">&nbsp;</td><td class=\"tdMid\" style=\"text-align:right\"><b>") +
                       dm.FormatMoney(true, amount) + QStringLiteral("</b></td></tr></table></div>");
        html += QStringLiteral("<br><div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
                               "width=\"100%\" border=0 ><thead><tr class=\"headings\">"
                               "<th  width=\"130\" style=\"text-align:left\" class=\"MytdLeftBold\">Category</th>"
                               "<th  style=\"text-align:left\" class=\"MytdLeftBold\">Memo</th>"
                               "<th width=\"200\" style=\"text-align:right\" class=\"MytdRightBold\" >Charge</th>"
                               "<th style=\"text-align:right\" class=\"MytdRightBold\" >Delete</th></tr></thead>");
        // The total is accumulated from the rows as they are shown, so it matches the sum
        // splitTotal would give for the same lines.
        Money total;
        for (const QVariantList &r : splitLines(db, a.accountid, a.TransID)) {
            const QString splitUrl = urlEncode(text(r[2]));
            const Money line = money(r[5]);
            total += line;
            html += QStringLiteral("<tr><td class=tdMid><a  onclick=\"ShowLoadMsg(); return true;\"   href=\"./EditSplitDetail.asp?accountid=") +
                    urlEncode(text(r[0])) + QStringLiteral("&transid=") + urlEncode(text(r[1])) + QStringLiteral("&splitid=") + splitUrl +
                    QStringLiteral("\" >") + pipeFieldEscape(text(r[3])) + QStringLiteral("</a></td><td class=\"tdMid\">") +
                    pipeFieldEscape(text(r[4])) + QStringLiteral("</td><td class=\"tdMid\" style=\"text-align:right\">") +
                    dm.FormatMoney(true, line) +
                    QStringLiteral("</td><td class=\"tdMid\" style=\"text-align:right\"><a  onclick=\"ShowLoadMsg(); return true;\"  "
                                   "href=\"EditSplit.asp?Dialog=Budget\\EditTransaction.htm&mdevice=pad&accountid=") +
                    accountUrl + QStringLiteral("&transid=") + transUrl + QStringLiteral("&action=delete&splitid=") + splitUrl +
                    QStringLiteral("\">Delete</a></td></tr>");
        }
        // For example, a transaction of 100.00 with lines of 60.00 and 25.00 leaves 15.00, which
        // the Remainder link offers as the amount of a new line.
        const Money remainder = amount - total;
        // The unformatted text is used both in the link and after the final "|", so the page reads
        // the remainder without the locale's money format.
        const QString plain = remainder.toString();
        html += QStringLiteral("<tr><td colspan=1>&nbsp;</td><td class=tdMid>Split Total</td><td class=\"tdMid\" style=\"text-align:right\">") +
                dm.FormatMoney(true, total) +
                QStringLiteral("</td></tr><tr><td colspan=1>&nbsp;</td><td class=tdMid><a  onclick=\"ShowLoadMsg(); return true;\"   "
                               "href=\"./EditSplitDetail.asp?accountid=") +
                accountUrl + QStringLiteral("&transid=") + transUrl + QStringLiteral("&splitid=new&remainder=") + urlEncode(plain) +
                QStringLiteral("\" >Remainder</a></td></b></td><td class=\"tdMid\" style=\"text-align:right\"><b><font color=\"#FF0000\">") +
                dm.FormatMoney(true, remainder) +
                QStringLiteral("</font></b></td></tr><tr><td colspan=1>&nbsp;</td><td  class=tdMid>Transaction Total</td>"
                               "<td class=\"tdMid\" style=\"text-align:right\">") +
                dm.FormatMoney(true, amount) +
                QStringLiteral("</td></tr></table></div><div class=\"alert alert-warning\" role=\"alert\"><b>Note</b>: Note: You have to add "
                               "items until the remainder is zero</div>|") +
                plain;
        // The answer has the form "html|remainder".
        return html;
    });
}

QString doPadGetItem(TMethodCall &call, const TPadGetItemArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // For a new line, the page gets the remainder as the default amount, followed by empty
        // fields.
        if (a.splitid == u"new") return dm.FormatMoney(true, SplitRemainder(dm, a.accountid, a.TransID)) + QStringLiteral("||||");
        // The LEFT JOIN means a line whose category is gone or not live still yields its amount
        // and memo, with an empty category and type.
        const auto r = db.rows(QStringLiteral("SELECT FIRST 1 S.AMOUNT, C.CATEGORY, C.TYPE, S.MEMO FROM PERSONALSPLIT S "
                                              "LEFT JOIN CATEGORY C ON C.CATID = S.CATID AND " KV_LIVE("C") " "
                                              "WHERE S.ACCOUNTID = ? AND S.TRANS_ID = ? AND S.SPLITID = ? AND " KV_LIVE("S") " AND " KV_SPLIT_HAS_PARENT),
                               {a.accountid, a.TransID, a.splitid});
        // A line that is not found answers as if all four columns were null.
        const QVariantList line = r.isEmpty() ? QVariantList{QVariant(), QVariant(), QVariant(), QVariant()} : r[0];
        // The reply is "amount|category:type|memo", with each text escaped for the pipe-separated
        // reply.
        return dm.FormatMoney(true, money(line[0])) + u'|' + pipeFieldEscape(text(line[1])) + u':' + pipeFieldEscape(text(line[2])) + u'|' +
               pipeFieldEscape(text(line[3]));
    });
}

QString doPadSetItem(TMethodCall &call, const TPadSetItemArgs &a) {
    // The form values are read before the per-call frame starts, so reading them touches no data
    // file.
    const QString splitid = FormValue(QStringLiteral("splitid"), a.MyFrmVars);
    const QString accountid = FormValue(QStringLiteral("accountid"), a.MyFrmVars);
    const QString transid = FormValue(QStringLiteral("transid"), a.MyFrmVars);
    // A memo is a person's text: its commas belong to it.
    const QString memo = FormValue(QStringLiteral("mymemo"), a.MyFrmVars, false);
    // searchField takes precedence; chosen-select is used only when searchField is empty.
    QString chosen = FormValue(QStringLiteral("searchField"), a.MyFrmVars);
    if (chosen.isEmpty()) chosen = FormValue(QStringLiteral("chosen-select"), a.MyFrmVars);
    const qsizetype colon = chosen.indexOf(u':');
    // Without a colon no main category can be named, and this bare answer comes before any
    // database work.
    if (colon < 0) return QStringLiteral("Error:");
    // The amount is read the same way as the memo, keeping its commas, because amountVar parses
    // the data file's locale form, such as 1,234.50.
    const QString amountText = FormValue(QStringLiteral("myamount"), a.MyFrmVars, false);
    // "<sub-category> : <main category> (<group>)", as the category select shows it.
    const QString sub = chosen.left(colon).trimmed().remove(u':');
    QString main = chosen.mid(colon + 1).trimmed().remove(u':');
    // Each group suffix is removed at its first occurrence only.
    for (const char *group : {"(Expenses)", "(Income)", "(Transfers)"}) {
        const qsizetype at = main.indexOf(QLatin1String(group));
        if (at >= 0) main.remove(at, qsizetype(qstrlen(group)));
    }
    main = main.trimmed();
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        const Money amount = amountVar(dm, "myamount", amountText);
        // The lookup, the locks, the write and the settle all run in one database transaction, so
        // they commit together or not at all.
        return kv::db::runInTransaction(db, [&]() -> QString {
            const std::optional<QVariantList> cat = categoryByName(db, main, sub);
            if (!cat) return errorReply(QStringLiteral("there is no category \"%1\"; nothing was saved").arg(chosen));
            // The stored category text is "TYPE:CATEGORY", which is the shape doPadGetItem shows
            // in its second field.
            const QString catID = text((*cat)[0]), category = text((*cat)[1]) + u':' + text((*cat)[2]);
            // The accounts (the line's, a transfer category's) are locked
            // before the category is read again (AccountLock.h): one whose
            // account was deleted meanwhile is gone with it.
            LockWriteAccounts(db, {accountid}, {catID});
            // Then the category: its delete waits, or came first and it is gone.
            kv::categories::LockLiveCategories(db, {catID});
            // This second read, made after the lock, catches a category that was deleted between
            // the first lookup and the lock.
            if (!kv::categories::LiveCategoryName(db, catID))
                return errorReply(QStringLiteral("there is no category \"%1\"; nothing was saved").arg(chosen));
            const QDateTime now = kv::Clock::now();
            // For an existing line the parent is not tested. The UPDATE's own KV_SPLIT_HAS_PARENT
            // condition limits it to a line of a live transaction, so otherwise it changes no row.
            const QVariantList parent = lockedParentRow(db, accountid, transid);
            if (splitid == u"new") {
                if (parent.isEmpty()) return errorReply(QStringLiteral("the transaction does not exist; nothing was saved"));
                TSplitLine line;
                line.AccountID = accountid;
                line.TransID = transid;
                // The new line gets a fresh id from the data module rather than one from the page.
                line.SplitID = dm.GetNewUniqueID();
                line.CatID = catID;
                line.Category = category;
                line.Amount = amount;
                line.Memo = memo;
                // The new line takes the date of its transaction.
                line.Date = parent[0].toDate();
                line.Modified = now;
                InsertSplitLine(db, line);
            } else {
                // An id that matches no live line of a live transaction changes no row here.
                db.execute(QStringLiteral("UPDATE PERSONALSPLIT S SET CATEGORY = ?, MEMO = ?, CATID = ?, AMOUNT = ?, DIRTY = 1, MODIFIED = ? "
                                          "WHERE S.SPLITID = ? AND S.ACCOUNTID = ? AND S.TRANS_ID = ? AND " KV_LIVE("S") " AND " KV_SPLIT_HAS_PARENT),
                           {category, memo, catID, QVariant::fromValue(amount), now, splitid, accountid, transid});
            }
            // The transaction is split; its amount stays what it is (the
            // remainder shows what the lines leave).
            SettleSplitParent(dm, accountid, transid);
            return QStringLiteral("saved");
        });
    }, errorReply);
}

QString doPadDeleteItem(TMethodCall &call, const TPadDeleteItemArgs &a) {
    // The transaction and account come from the query variables, while the split id comes from the
    // method arguments.
    const QString transid = FormValue(QStringLiteral("transid"), a.MyQryVars);
    const QString accountid = FormValue(QStringLiteral("accountid"), a.MyQryVars);
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        kv::db::runInTransaction(db, [&] {
            // When the transaction is not live in this account, nothing is deleted. Because of the
            // lock, a concurrent delete or move of it cannot happen partway through.
            if (lockedParentRow(db, accountid, transid).isEmpty()) return;
            // The count is above zero only when a row matched, and only then is the parent
            // settled.
            const int deleted = db.execute(QStringLiteral("DELETE FROM PERSONALSPLIT WHERE SPLITID = ? AND ACCOUNTID = ? AND TRANS_ID = ?"),
                                           {a.splitid, accountid, transid});
            // The amount stays; the last line gone, the transaction is no
            // longer split.
            if (deleted > 0) SettleSplitParent(dm, accountid, transid);
        });
        // The answer is the same whether or not a row was deleted.
        return QStringLiteral("adeleted");
    });
}

// ---- the desktop-browser editor ------------------------------------------------------------

QString doGetSplitItem(TMethodCall &call, const TGetSplitItemArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        QString payee, amount, catID;
        // For "new", the payee, amount and category id all stay empty, so the select has no chosen
        // category.
        if (a.splitid != u"new") {
            const auto r = db.rows(QStringLiteral("SELECT FIRST 1 S.PAYEE, S.AMOUNT, S.CATID FROM PERSONALSPLIT S "
                                                  "WHERE S.ACCOUNTID = ? AND S.TRANS_ID = ? AND S.SPLITID = ? AND " KV_LIVE("S") " AND " KV_SPLIT_HAS_PARENT),
                                   {a.accountid, a.TransID, a.splitid});
            // An existing id that finds no line answers a default amount text instead of an empty
            // one.
            amount = Money().toString();
            if (!r.isEmpty()) {
                payee = text(r[0][0]);
                amount = money(r[0][1]).toString();
                catID = text(r[0][2]);
            }
        }
        // The reply is "payee|amount|select HTML". Here the amount is plain toString, whereas the
        // tablet editor formats it.
        return pipeFieldEscape(payee) + u'|' + amount + u'|' + dm.GetCategorySelect(catID);
    });
}

QString doSetSplitItem(TMethodCall &call, const TSetSplitItemArgs &a) {
    const QString accountid = FormValue(QStringLiteral("accountid"), a.MyFrmVars);
    const QString transid = FormValue(QStringLiteral("transid"), a.MyFrmVars);
    const QString postedSplitid = FormValue(QStringLiteral("splitid"), a.MyFrmVars);
    const QString payee = FormValue(QStringLiteral("payee"), a.MyFrmVars, false);
    const QString memo = FormValue(QStringLiteral("memo"), a.MyFrmVars, false);
    const QString amountText = FormValue(QStringLiteral("amount"), a.MyFrmVars, false);
    // This value is either the displayed name or the select's own value, a CATID; the code below
    // tries both.
    const QString chosen = FormValue(QStringLiteral("chosen-select"), a.MyFrmVars);
    // "<sub-category> : <main category> (<group>)", or "<sub-category>" alone.
    QString name = chosen;
    // These prefixes have no closing parenthesis, and the name is cut at the first group in this
    // list that is found. For example, "Fuel : Car (Expenses)" becomes "Fuel : Car".
    for (const char *group : {"(Expenses", "(Income", "(Transfer"}) {
        const qsizetype at = name.indexOf(QLatin1String(group));
        if (at >= 0) {
            name = name.left(at);
            break;
        }
    }
    name = name.trimmed();
    const qsizetype colon = name.indexOf(u':');
    // Without a colon, main is empty and sub is the whole name. When categoryByName finds nothing
    // for that, the text is then tried as a CATID.
    const QString main = colon < 0 ? QString() : name.mid(colon + 1).trimmed();
    const QString sub = colon < 0 ? name : name.left(colon).trimmed();
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        const Money amount = amountVar(dm, "amount", amountText);
        return kv::db::runInTransaction(db, [&]() -> QString {
            // splitid is a copy because a new line replaces "new" with its real id.
            QString splitid = postedSplitid, catID, category;
            // A line without a category would be no one's: every line names one.
            if (chosen.trimmed().isEmpty())
                return errorReply(QStringLiteral("choose a category for the split line; nothing was saved"));
            {
                std::optional<QVariantList> cat = categoryByName(db, main, sub);
                if (!cat) { // the select's own value: a CATID
                    // The CATID path refuses coded names in the same way as categoryByName.
                    const auto r = db.rows(QStringLiteral("SELECT FIRST 1 CATID, TYPE, CATEGORY FROM CATEGORY WHERE CATID = ? AND " KV_LIVE_ROWS),
                                           {chosen.trimmed()});
                    if (!r.isEmpty() && !kv::categories::IsCodedName(text(r[0][0])) && !kv::categories::IsCodedName(text(r[0][2]))) cat = r[0];
                }
                if (!cat) return errorReply(QStringLiteral("there is no category \"%1\"; nothing was saved").arg(chosen));
                catID = text((*cat)[0]);
                // Here only the CATEGORY column is kept, not "TYPE:CATEGORY" as in the tablet
                // editor, and the live name read after the lock replaces it.
                category = text((*cat)[2]);
            }
            // The accounts (the line's, a transfer category's) are locked
            // before the category is read again (AccountLock.h): one whose
            // account was deleted meanwhile is gone with it.
            LockWriteAccounts(db, {accountid}, {catID});
            // Then the category: its delete waits, or came first and it is gone.
            kv::categories::LockLiveCategories(db, {catID});
            // This second read after the lock catches a category deleted since the first lookup,
            // and the line stores the name it returns.
            const std::optional<QString> live = kv::categories::LiveCategoryName(db, catID);
            if (!live) return errorReply(QStringLiteral("there is no category \"%1\"; nothing was saved").arg(chosen));
            category = *live;
            const QDateTime now = kv::Clock::now();
            const QVariantList parent = lockedParentRow(db, accountid, transid);
            // An update does not test the parent, because the statement's own conditions require a
            // live line of a live transaction.
            if (splitid != u"new") {
                db.execute(QStringLiteral("UPDATE PERSONALSPLIT S SET CATID = ?, PAYEE = ?, MEMO = ?, AMOUNT = ?, CATEGORY = ?, DIRTY = 1, MODIFIED = ? "
                                          "WHERE S.ACCOUNTID = ? AND S.TRANS_ID = ? AND S.SPLITID = ? AND " KV_LIVE("S") " AND " KV_SPLIT_HAS_PARENT),
                           {catID, payee, memo, QVariant::fromValue(amount), category, now, accountid, transid, splitid});
            } else {
                if (parent.isEmpty()) return errorReply(QStringLiteral("the transaction does not exist; nothing was saved"));
                // The new id goes into the reply in place of "new", so the page learns which line
                // it created.
                splitid = dm.GetNewUniqueID();
                TSplitLine line;
                line.AccountID = accountid;
                line.TransID = transid;
                line.SplitID = splitid;
                line.CatID = catID;
                line.Payee = payee;
                line.Memo = memo;
                line.Amount = amount;
                line.Category = category;
                line.Date = parent[0].toDate();
                line.Modified = now;
                InsertSplitLine(db, line);
            }
            // The transaction is split; its amount stays what it is (the
            // remainder shows what the lines leave).
            if (!parent.isEmpty()) SettleSplitParent(dm, accountid, transid);
            QStringList fields;
            // The reply echoes the posted fields, with the real split id, each escaped. The
            // category and amount are returned as typed, not as stored.
            for (const QString &f : {accountid, transid, splitid, payee, memo, chosen, amountText}) fields << pipeFieldEscape(f);
            return fields.join(u'|');
        });
    }, errorReply);
}

} // namespace

// This runs without locks or a transaction. A missing transaction answers a default Money. For
// example, an amount of 100.00 with lines totalling 60.00 leaves 40.00.
Money SplitRemainder(TDM &dm, const QString &accountID, const QString &transID) {
    kv::db::Connection &db = dataFile(dm);
    const QVariantList parent = parentRow(db, accountID, transID);
    if (parent.isEmpty()) return Money();
    return money(parent[2]) - splitTotal(db, accountID, transID);
}

// Each handler is bound to its argument type, which here means the four tablet handlers and the
// two desktop-browser handlers.
void RegisterSplitMethods(TMethodBinder &b) {
    b.Bind<TGetSplitDetailsArgs>(doGetSplitDetails);
    b.Bind<TPadGetItemArgs>(doPadGetItem);
    b.Bind<TPadSetItemArgs>(doPadSetItem);
    b.Bind<TPadDeleteItemArgs>(doPadDeleteItem);
    b.Bind<TGetSplitItemArgs>(doGetSplitItem);
    b.Bind<TSetSplitItemArgs>(doSetSplitItem);
}

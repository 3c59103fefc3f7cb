// The category-month pages of the budget: the list, the edit form and its post.
#include "interface/uCatMonthTrans.h"
#include "data/FormReaders.h"
#include "FieldValue.h"
#include "data/AccountLock.h"
#include "data/AspVars.h"
#include "data/Categories.h"
#include "data/FormatSettings.h"
#include "Clock.h"
#include "DateText.h"
#include "data/Datamod.h"
#include "data/RegisterRows.h"
#include "data/SplitLines.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "Transaction.h"
#include "interface/uInterface.h"
#include <optional>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::htmlEscape;

namespace {

// It never returns: it throws std::invalid_argument carrying the message, so the callers use it as
// a guard that stops before any database work.
[[noreturn]] void invalid(const QString &message) { throw std::invalid_argument(message.toStdString()); }

// The page key decoded: the category and the month it names.
struct TCategoryMonth {
    QString CatID;
    QDate First; // the first day of the month
};

// The key's first 18 characters are the category ID, characters 18–19 the month and 20–23 the
// year. For example, an 18-character ID followed by "032024" gives month 3, year 2024, and First =
// 2024-03-01.
TCategoryMonth decodeKey(const QString &key) {
    const int month = WholeNumberVar(QStringLiteral("month"), key.mid(18, 2));
    const int year = WholeNumberVar(QStringLiteral("year"), key.mid(20, 4));
    const QDate first(year, month, 1);
    // A month of 0 or 13, or an impossible year, makes no valid date and is refused, quoting at
    // most 40 characters of the key.
    if (!first.isValid()) invalid(QStringLiteral("'%1' names no month").arg(key.left(40)));
    return {key.left(18), first};
}

// "mmmm yyyy" with the session's month names.
QString monthYear(TDM &dm, const QDate &d) {
    // The month names are indexed from zero, and value() gives an empty name if the list is short.
    // The year is padded to four digits, so March 2024 becomes "<March name> 2024".
    return dm.RegionalSettings->MonthNames.value(d.month() - 1) + u' ' + QStringLiteral("%1").arg(d.year(), 4, 10, QChar(u'0'));
}
// "dd mmm yyyy"; "" for no date.
QString dayMonthYear(TDM &dm, const QVariant &v) {
    const QDate d = v.toDate();
    // A null or invalid date gives an empty cell instead of a made-up date. For example,
    // 2024-03-05 becomes "05 <Mar name> 2024".
    if (v.isNull() || !d.isValid()) return {};
    return QStringLiteral("%1 %2 %3")
        .arg(d.day(), 2, 10, QChar(u'0'))
        .arg(dm.RegionalSettings->ShortMonthNames.value(d.month() - 1))
        .arg(d.year(), 4, 10, QChar(u'0'));
}

// The table head: category, description, month; the last row as given.
QString head(kv::db::Connection &db, TDM &dm, const QString &catID, const QDate &month, const QString &last) {
    // Only a live category row is read. A missing one leaves three null values, so the head is
    // still built, with nothing in place of the type, name and description.
    const auto r = db.rows(QStringLiteral("SELECT FIRST 1 TYPE, CATEGORY, DESCRIPT FROM CATEGORY WHERE CATID = ? AND " KV_LIVE_ROWS), {catID});
    const QVariantList c = r.isEmpty() ? QVariantList{QVariant(), QVariant(), QVariant()} : r[0];
    return QStringLiteral("<table width=100% id=\"myTable\" border=\"0\" style=\"border-collapse: collapse;\" cellpadding=\"8\">"
                          "<tr><td colspan=2><b>Category:</b> </td><td>") +
           htmlEscape(text(c[0])) + QStringLiteral(": ") + htmlEscape(text(c[1])) + QStringLiteral("</td></tr><tr><td colspan=2></td><td>") +
           htmlEscape(text(c[2])) + QStringLiteral("</td></tr><tr><td colspan=2><b>Month:</b> </td><td>") + htmlEscape(monthYear(dm, month)) +
           QStringLiteral("</td></tr>") + last;
}

} // namespace

QString CutAtAmpersand(const QString &text) {
    const qsizetype at = text.indexOf(u'&');
    return at < 0 ? text : text.left(at);
}

// The range is half-open, from First up to but not including the first day of the next month. For
// example, March 2024 covers 2024-03-01 up to 2024-04-01. The accounts are LEFT-joined, so a
// transaction whose account is not live is still listed, with no account name.
QString BuildCategoryMonthTable(TDM &dm, const QString &key) {
    const TCategoryMonth cm = decodeKey(key);
    kv::db::Connection &db = dataFile(dm);
    const QVariantList range{cm.CatID, cm.First, cm.First.addMonths(1)};
    QString html = head(db, dm, cm.CatID, cm.First, QStringLiteral("<tr><td colspan=2>&nbsp;</td></tr>"));
    Money outflow, inflow;
    const auto rows = db.rows(QStringLiteral("SELECT P.TRANS_ID, A.NAME, P.TRANSDATE, P.PAYEE, P.AMOUNT FROM PERSONAL P "
                                             "LEFT JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND " KV_LIVE("A") " "
                                             "WHERE P.CATID = ? AND P.TRANSDATE >= ? AND P.TRANSDATE < ? AND " KV_LIVE("P")
                                             " ORDER BY P.TRANSDATE, P.TRANS_ID"),
                              range);
    // The Outflow/Inflow heading appears only when there are direct transactions. Split lines get
    // their own notice below.
    if (!rows.isEmpty())
        html += QStringLiteral("<tr><td colspan=3></td><td align=\"right\"><b>Outflow</b></td><td align=\"right\"><b>Inflow</b></td></tr>");
    for (const QVariantList &r : rows) {
        const Money amount = money(r[4]);
        QString out, in;
        // A negative amount goes into Outflow, shown as its magnitude and added to outflow. For
        // example, -25.00 shows 25.00 and raises outflow by 25.00. Zero and positive amounts count
        // as inflow.
        if (amount < Money()) {
            out = dm.FormatMoney(true, -amount);
            outflow -= amount;
        } else {
            in = dm.FormatMoney(true, amount);
            inflow += amount;
        }
        // The account name is the link that opens the edit modal, carrying the TRANS_ID that
        // doGetEditCatMonthTrans reads back as "MyMonth".
        html += QStringLiteral("<tr><td  class=\"MytdBalHigh\"><a data-target=\"#editModal\" data-toggle=\"modal\"  data-whatever=") +
                htmlEscape(text(r[0])) + QStringLiteral("\" href=\"#\">") + htmlEscape(text(r[1])) +
                QStringLiteral("</a></td><td  class=\"MytdBalHigh\">") + dayMonthYear(dm, r[2]) + QStringLiteral("</td><td  class=\"MytdBalHigh\">") +
                htmlEscape(text(r[3])) + QStringLiteral("</td><td  class=\"MytdBalHigh\" align=\"right\">") + out +
                QStringLiteral("</td><td  class=\"MytdBalHigh\" align=\"right\">") + in + QStringLiteral("</td></tr>");
    }
    // Lines of live transactions only: a line never outlives its transaction.
    const auto lines = db.rows(QStringLiteral("SELECT A.NAME, S.TRANSDATE, S.PAYEE, S.AMOUNT FROM PERSONALSPLIT S "
                                              "LEFT JOIN ACCOUNTS A ON A.ACCOUNTID = S.ACCOUNTID AND " KV_LIVE("A") " "
                                              "WHERE S.CATID = ? AND S.TRANSDATE >= ? AND S.TRANSDATE < ? AND " KV_LIVE("S") " AND EXISTS "
                                              "(SELECT 1 FROM PERSONAL P WHERE P.ACCOUNTID = S.ACCOUNTID AND P.TRANS_ID = S.TRANS_ID AND " KV_LIVE("P") ") "
                                              "ORDER BY S.TRANSDATE, S.SPLITID"),
                               range);
    // The split notice is separated by a spacer row only when direct transactions were listed
    // above it.
    if (!lines.isEmpty()) {
        if (!rows.isEmpty()) html += QStringLiteral("<tr><td colspan=4>&nbsp;</td></tr>");
        html += QStringLiteral("<tr><td colspan=4><b>These are part of a split transaction</b></td></tr>"
                               "<tr><td colspan=4><b>Currently splits have to be edited under Manage banking accounts</b></td></tr>");
    }
    // Split lines add to the totals by sign, like the direct rows, but each is shown in the single
    // fourth column with its sign flipped. For example, a -25.00 line shows 25.00 and a +10.00
    // line shows -10.00. They get no edit link.
    for (const QVariantList &r : lines) {
        const Money amount = money(r[3]);
        if (amount < Money()) outflow -= amount;
        else inflow += amount;
        html += QStringLiteral("<tr><td  class=\"MytdBalHigh\">") + htmlEscape(text(r[0])) + QStringLiteral("</td><td  class=\"MytdBalHigh\">") +
                dayMonthYear(dm, r[1]) + QStringLiteral("</td><td  class=\"MytdBalHigh\">") + htmlEscape(text(r[2])) +
                QStringLiteral("</td><td  class=\"MytdBalHigh\" align=\"right\">") + dm.FormatMoney(true, -amount) + QStringLiteral("</td></tr>");
    }
    // The totals row appears only when something was listed, and it sums the direct rows and the
    // split lines together.
    if (rows.isEmpty() && lines.isEmpty())
        html += QStringLiteral("<tr><td colspan=3><b>There are no transactions for this category</b> </td></tr>");
    else
        html += QStringLiteral("<tr><td colspan=3 class=\"MytdBalHigh\"><b>Total</b></td><td class=\"MytdBalHigh\" align=\"right\"><b>") +
                dm.FormatMoney(true, outflow) + QStringLiteral("</b></td><td class=\"MytdBalHigh\" align=\"right\"><b>") +
                dm.FormatMoney(true, inflow) + QStringLiteral("</b></td></tr>");
    return html + QStringLiteral("</table>");
}

// The form for a transaction in the key's category month, blank when transID is "new". An ID that
// names no live transaction leaves every field null, like a new form, but keeps that ID in the
// hidden transid field. Its post then takes the update path and answers that the transaction does
// not exist.
QString BuildCategoryMonthForm(TDM &dm, const QString &key, const QString &transID) {
    const TCategoryMonth cm = decodeKey(key);
    kv::db::Connection &db = dataFile(dm);
    const bool isNew = transID == u"new";
    QVariantList row{QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}; // ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO
    if (!isNew) {
        const auto r = db.rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID, TRANSDATE, AMOUNT, PAYEE, MEMO FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                               {transID});
        if (!r.isEmpty()) row = r[0];
    }
    const QString accountID = text(row[0]);
    QString dateText;
    QDate formDate = cm.First;
    if (isNew) {
        // A new transaction starts on the month's first day, written with the month unpadded
        // ("3/01/2024"). An existing date is written padded ("03/05/2024"). Both are month-first,
        // the order PostCategoryTransaction reads. A null date leaves the box empty.
        dateText = QStringLiteral("%1/01/%2").arg(cm.First.month()).arg(cm.First.year());
    } else if (!row[1].isNull() && row[1].toDate().isValid()) {
        formDate = row[1].toDate();
        dateText = formDate.toString(QStringLiteral("MM/dd/yyyy"));
    }
    const Money amount = money(row[2]);
    // Only one box is filled. A zero amount shows "0.00" under Inflow. A negative amount shows its
    // magnitude under Outflow, so -12.5 gives amountout "12.50".
    const QString amountIn = amount >= Money() ? amount.toFixed(2) : QString();
    const QString amountOut = amount < Money() ? (-amount).toFixed(2) : QString();

    QString select = QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
                                    "border=0><tr><td><select class=\"form-control2\" name=\"accounttype\" id=\"accounttype\" >");
    // Every live account is offered, ordered by name and then ID. An account is marked selected
    // only when the transaction has one, so a new form preselects nothing, and an HTML select then
    // shows its first option.
    for (const QVariantList &a : db.rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS " ORDER BY NAME, ACCOUNTID"))) {
        const QString id = text(a[0]);
        select += QStringLiteral("<option ") + (!accountID.isEmpty() && id == accountID ? QStringLiteral("selected") : QString()) +
                  QStringLiteral(" value=\"") + htmlEscape(id) + QStringLiteral("\">") + htmlEscape(text(a[1])) + QStringLiteral("</option>");
    }
    select += QStringLiteral("</select></td></tr></table></div>");

    // The labels and field names are literals; only the value comes from data and is escaped.
    auto hidden = [](const char *label, const char *name, const QString &value) {
        return QStringLiteral("<div class=\"form-group\" style=\"display:none\">  <label class=\"col-sm-2 control-label\">") + QLatin1String(label) +
               QStringLiteral("</label>  <div class=\"col-sm-10\">\t<input class=\"form-control\" name=\"") + QLatin1String(name) +
               QStringLiteral("\" type=\"text\" value=\"") + htmlEscape(value) + QStringLiteral("\"></div></div>");
    };
    // The head shows the month of the transaction's own date, which can differ from the key's
    // month when the transaction was dated elsewhere.
    return head(db, dm, cm.CatID, formDate, QStringLiteral("<tr><td colspan=2>&nbsp;</td></tr></table>")) +
           QStringLiteral("<div class=\"form-group\" id=\"data_1\" style=\"background-color: #fff !important;\"> <label class=\"col-sm-2 control-label\">"
                          "Date</label><div class=\"col-sm-10\"><input class=\"form-control\" id=\"transdate\"  name=\"transdate\" type=\"text\" value=\"") +
           htmlEscape(dateText) +
           QStringLiteral("\"></div></div><div class=\"form-group\" style=\"background-color: #fff !important;padding-bottom:10px;\">  "
                          "<label class=\"col-sm-2 control-label\">Amount</label><div class=\"col-sm-10\"><table width=100%><tr><td width=50% "
                          "style=\"text-align:right\"><b>Outflow</b></td><td style=\"text-align:right\"><b>Inflow</b></td></tr><tr><td width=50%>"
                          "<input class=\"form-control2\" name=\"amountout\" type=\"tel\" value=\"") +
           amountOut +
           QStringLiteral("\" style=\"text-align:right;background-color: #fff !important;\"></td><td><input class=\"form-control2\" name=\"amountin\" "
                          "type=\"tel\" value=\"") +
           amountIn + QStringLiteral("\" style=\"text-align:right;background-color: #fff !important;\"></td></tr></table></div></div>") +
           hidden("Accountid", "accountid", accountID) + hidden("Transid", "transid", transID) +
           QStringLiteral("<div class=\"form-group\" style=\"qdisplay:none\">  <label class=\"col-sm-2 control-label\">Banks</label>  "
                          "<div class=\"col-sm-10\">") +
           select + QStringLiteral("  </div></div>") + hidden("Catid", "catid", cm.CatID) +
           QStringLiteral("<div class=\"form-group\" style=\"background-color: #fff !important;\">  <label class=\"col-sm-2 control-label\">Payee</label>  "
                          "<div class=\"col-sm-10\">\t<input class=\"form-control2\" name=\"PAYEE\" type=\"text\" value=\"") +
           htmlEscape(text(row[3])) +
           QStringLiteral("\"  style=\"background-color: #fff !important;\"></div></div><br><br><div class=\"form-group\" style=\"background-color: "
                          "#fff !important;\">  <label class=\"col-sm-2 control-label\">Memo</label>  <div class=\"col-sm-10\">\t"
                          "<input class=\"form-control2\" name=\"MEMO\" type=\"text\" value=\"") +
           htmlEscape(text(row[4])) + QStringLiteral("\"></div>\t</div></div>");
}

QString PostCategoryTransaction(TDM &dm, const QString &MyFrmVars) {
    // The date is cut at the first "&" and then URL-decoded, so an encoded "/" in "03%2F05%2F2024"
    // survives.
    const QString dateText = kv::urlDecode(CutAtAmpersand(FormValue(QStringLiteral("transdate"), MyFrmVars)));
    const QString accountID = CutAtAmpersand(FormValue(QStringLiteral("accounttype"), MyFrmVars));
    const QString transID = CutAtAmpersand(FormValue(QStringLiteral("transid"), MyFrmVars));
    const QString catID = CutAtAmpersand(FormValue(QStringLiteral("catid"), MyFrmVars));
    // A person's texts, whole: commas and "&" belong to them.
    const QString payee = FormValue(QStringLiteral("PAYEE"), MyFrmVars, false);
    const QString memo = FormValue(QStringLiteral("MEMO"), MyFrmVars, false);
    // Amounts whole: "1,234.50" is one thousand two hundred and thirty-four.
    const QString out = CutAtAmpersand(FormValue(QStringLiteral("amountout"), MyFrmVars, false)).trimmed();
    const QString in = CutAtAmpersand(FormValue(QStringLiteral("amountin"), MyFrmVars, false)).trimmed();

    // The date must read as month/day/year, or the call is refused before the data file is
    // touched.
    const std::optional<QDate> transDate = kv::monthDayYearDate(dateText);
    if (!transDate) invalid(QStringLiteral("transdate: '%1' is not a date").arg(dateText.left(40)));
    const QDate date = *transDate;
    // Typed as the data file's locale writes amounts; the box gives the
    // direction (ReadFormAmountSize).
    auto parse = [&dm](const char *name, const QString &value) {
        QString why;
        const std::optional<Money> m = ReadFormAmountSize(dm.MoneyFormat(), value, &why);
        if (!m) invalid(QStringLiteral("%1: %2").arg(QLatin1String(name), why));
        return *m;
    };
    // Outflow wins: if both boxes are filled, only amountout counts. For example, out "12.50" and
    // in "3" give -12.50. Both boxes empty give a zero amount.
    const Money amount = !out.isEmpty() ? -parse("amountout", out) : !in.isEmpty() ? parse("amountin", in) : Money();

    kv::db::Connection &db = dataFile(dm);
    // Refusals inside the transaction are answered as "Error: …; nothing was saved" texts,
    // returned before any write, instead of being thrown.
    return kv::db::runInTransaction(db, [&]() -> QString {
        // The accounts first, then the transaction (AccountLock.h): the one
        // it goes to, the one it is in now, and the category's.
        const QString leaving = transID == u"new" ? QString()
                                                  : text(db.scalar(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM PERSONAL WHERE "
                                                                                  "TRANS_ID = ? AND " KV_LIVE_ROWS),
                                                                   {transID}));
        // The account is checked only after the transaction's current account has been read, but
        // before any lock is taken.
        if (accountID.isEmpty()) return QStringLiteral("Error: Please choose the account of the transaction; nothing was saved");
        // With the account of a transfer category the row names: its delete
        // waits, or came first and took the category along.
        if (LockWriteAccounts(db, {accountID, leaving}, {catID}).contains(accountID))
            return QStringLiteral("Error: The account no longer exists; nothing was saved");
        // The category next: its delete waits, or came first and it is gone.
        kv::categories::LockLiveCategories(db, {catID});
        // The row names a real category and carries its name beside it.
        QString why;
        // The category must be live. Its name is stored beside the ID on the row, and a refusal
        // passes on LiveCategoryName's reason.
        const std::optional<QString> name = kv::categories::LiveCategoryName(db, catID, &why);
        if (!name) return QStringLiteral("Error: %1; nothing was saved").arg(why);
        QString rowCatID = catID, category = *name;
        const QDateTime now = kv::Clock::now();
        // A new transaction is added through AddRegisterRow with the category as typed. It has no
        // split lines to check.
        if (transID == u"new") {
            TRegisterRow row;
            row.AccountID = accountID;
            row.Date = date;
            row.Payee = payee;
            row.Memo = memo;
            row.CatID = catID;
            row.Category = category;
            row.Amount = amount;
            row.Modified = now;
            AddRegisterRow(dm, row);
            return QStringLiteral("Post success");
        }
        // The account the transaction leaves is read once it is locked: a
        // line added meanwhile is then in it, and moves along.
        LockTransaction(db, transID);
        const auto old = db.rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID, CATID, CATEGORY FROM PERSONAL WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                                 {transID});
        // The transaction was deleted after the form was built.
        if (old.isEmpty()) return QStringLiteral("Error: The transaction does not exist; nothing was saved");
        const QString oldAccountID = text(old[0][0]);
        // Moved meanwhile by another call: the account it is in now is held too.
        if (oldAccountID != leaving) LockLiveAccount(db, oldAccountID);
        // A split transaction stays split: its lines hold the categories, and
        // their sum the amount.
        if (text(old[0][1]) == kSplitCategory) {
            // The row keeps its split category and its stored name, so the category chosen in the
            // form is not written to the row.
            rowCatID = kSplitCategory;
            category = text(old[0][2]);
        }
        // A non-empty reason from SplitRowRefusal stops the save before either UPDATE runs.
        if (const QString why = SplitRowRefusal(db, transID, rowCatID, amount); !why.isEmpty())
            return QStringLiteral("Error: %1; nothing was saved").arg(why);
        // The row is marked DIRTY and stamped with the time read once above, the same stamp its
        // split lines get.
        db.execute(QStringLiteral("UPDATE PERSONAL SET ACCOUNTID = ?, CATID = ?, TRANSDATE = ?, PAYEE = ?, MEMO = ?, CATEGORY = ?, AMOUNT = ?, "
                                  "DIRTY = 1, MODIFIED = ? WHERE TRANS_ID = ? AND " KV_LIVE_ROWS),
                   {accountID, rowCatID, date, payee, memo, category, QVariant::fromValue(amount), now, transID});
        // The lines go where their transaction goes.
        db.execute(QStringLiteral("UPDATE PERSONALSPLIT SET ACCOUNTID = ?, TRANSDATE = ?, DIRTY = 1, MODIFIED = ? "
                                  "WHERE ACCOUNTID = ? AND TRANS_ID = ? AND (ACCOUNTID <> ? OR TRANSDATE IS DISTINCT FROM ?)"),
                   {accountID, date, now, oldAccountID, transID, accountID, date});
        // Both the new and the old account are passed, and they are the same when the transaction
        // stayed in its account.
        RegisterRowsChanged(dm, accountID, oldAccountID);
        return QStringLiteral("Post success");
    });
}

namespace {

// The list's key comes from the query field "MyMonth".
QString doGetCatMonthTrans(TMethodCall &call, const TGetCatMonthTransArgs &a) {
    const QString key = FormValue(QStringLiteral("MyMonth"), a.MyQryVars);
    return call.Framed([&](TDM &dm) { return BuildCategoryMonthTable(dm, key); });
}

// The edit form reads its key from "themonth" and the transaction ID from "MyMonth", the field
// that holds the key on the list.
QString doGetEditCatMonthTrans(TMethodCall &call, const TGetEditCatMonthTransArgs &a) {
    const QString key = FormValue(QStringLiteral("themonth"), a.MyQryVars);
    const QString transID = FormValue(QStringLiteral("MyMonth"), a.MyQryVars);
    return call.Framed([&](TDM &dm) { return BuildCategoryMonthForm(dm, key, transID); });
}

// Anything thrown, such as an unreadable date or amount, is answered as "Error: " plus its
// message, the same prefix the refusals inside the transaction use.
QString doPostTransaction(TMethodCall &call, const TPostTransactionArgs &a) {
    return call.Framed([&](TDM &dm) { return PostCategoryTransaction(dm, a.MyFrmVars); },
                       [](const QString &message) { return QStringLiteral("Error: ") + message; });
}

} // namespace

// The list, the edit form and its post are bound by their argument types.
void RegisterCatMonthMethods(TMethodBinder &b) {
    b.Bind<TGetCatMonthTransArgs>(doGetCatMonthTrans);
    b.Bind<TGetEditCatMonthTransArgs>(doGetEditCatMonthTrans);
    b.Bind<TPostTransactionArgs>(doPostTransaction);
}

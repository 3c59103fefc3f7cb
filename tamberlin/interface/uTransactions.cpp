// The register methods: PadGetTransactions (with RunRegisterAction and
// BuildAccountMonthList), PadDeleteTrans and PadUpdateNote.
#include "interface/uTransactions.h"
#include "FieldValue.h"
#include "data/AspVars.h"
#include "Clock.h"
#include "DateRange.h"
#include "data/Datamod.h"
#include "data/DeleteTransactions.h"
#include "Escape.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "Statement.h"
#include "Transaction.h"
#include "interface/uInterface.h"
#include <QHash>
#include <QSet>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;
using kv::urlEncode;

namespace {

// The line break placed between the opening and closing listview tags that buildRegister appends
// after a register table with rows.
const QString CRLF = QStringLiteral("\r\n");


// Only the exact text "undefined" becomes empty. Any other value, including "Undefined" or "
// undefined", is returned as given.
QString undefinedAsEmpty(const QString &s) { return s == u"undefined" ? QString() : s; }

// Takes the whole number that WholeNumberVar reads from value. It throws invalid_argument naming
// both the variable and the value when that number is outside 1..12. For example, name MyMonth
// with value 13 throws "MyMonth: '13' is no month".
int monthOf(const QString &name, const QString &value) {
    const int m = WholeNumberVar(name, value);
    if (m < 1 || m > 12) throw std::invalid_argument((name + QStringLiteral(": '") + value + QStringLiteral("' is no month")).toStdString());
    return m;
}
// The same check as monthOf, for the range 1..9999. This keeps QDate(year, month, 1) in the
// register valid, and keeps the four-digit padding of the year enough.
int yearOf(const QString &name, const QString &value) {
    const int y = WholeNumberVar(name, value);
    if (y < 1 || y > 9999) throw std::invalid_argument((name + QStringLiteral(": '") + value + QStringLiteral("' is no year")).toStdString());
    return y;
}

// MonthNames is indexed from 0, so month 1 reads entry 0. A month with no entry gives an empty
// name through value(). The name is pipe-escaped because the replies use "|" as their field
// separator.
QString longMonth(TDM &dm, int month) { return pipeFieldEscape(dm.RegionalSettings->MonthNames.value(month - 1)); }

} // namespace

// ---- deleting transactions ------------------------------------------------------------

QStringList SplitTransIdList(const QString &list) {
    // AspVarEnd is turned into a comma first, so both separators split alike. For example, "12,
    // 13,,14" gives 12, 13 and 14; blank and all-space parts are dropped after trimming, so a
    // trailing separator adds no ID.
    QString s = list;
    s.replace(AspVarEnd, u',');
    QStringList ids;
    for (const QString &part : s.split(u',')) {
        const QString id = part.trimmed();
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

// Only the action "deleteallselected" with a non-empty acc deletes anything. Any other action, or
// an empty account, returns without touching the data file. DeleteTransactions gets acc along with
// the ticked IDs, so rows of other accounts are left alone.
void RunRegisterAction(TDM &dm, const QString &action, const QString &MyFrmVars, const QString &acc) {
    if (action != u"deleteallselected" || acc.isEmpty()) return;
    DeleteTransactions(dm, SplitTransIdList(FormValue("del", MyFrmVars, false)), acc);
}

// ---- the month summary -------------------------------------------------------------

QString BuildAccountMonthList(TDM &dm, const QString &acc, const QString &View, int month, int year) {
    // One grouped read gives one row per calendar year and month that has live dated rows, newest
    // first. Each row holds the year, the month, the sum of AMOUNT and the row count. Rows with a
    // null TRANSDATE are left out of every month.
    const auto rows = dataFile(dm).rows(
        QStringLiteral("SELECT EXTRACT(YEAR FROM TRANSDATE), EXTRACT(MONTH FROM TRANSDATE), SUM(AMOUNT), COUNT(*) "
                       "FROM PERSONAL WHERE ACCOUNTID = ? AND TRANSDATE IS NOT NULL AND " KV_LIVE_ROWS
                       " GROUP BY 1, 2 ORDER BY 1 DESC, 2 DESC"),
        {acc});
    // No grouped rows means the account has no live dated transactions at all. This single heading
    // then replaces the whole table.
    if (rows.isEmpty()) return QStringLiteral("<p align=center><h3>There are no transactions for this account</h3></p>");
    QString s;
    // For any view but "mon", the heading says that the chosen month is empty, since buildRegister
    // calls this only when its register table came out with no rows. For example, month 3 and year
    // 2024 read as the third month name followed by "2024".
    if (View != u"mon")
        s += QStringLiteral("<p align=center><h4>There are no transactions for ") + longMonth(dm, month) + u' ' +
             QString::number(year) + QStringLiteral("</h4></p>") +
             QStringLiteral("<p>You can select an alternative period from the list below</p>");
    s += QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table "
                        "bulk_action\" width=450 border=0>"
                        "<thead><tr class=\"headings\"><th style=\"text-align:left\">Month</th><th>&nbsp;</th><th  "
                        "style=\"text-align:right\">Net Income<br>(Income-Expenses)</th><th "
                        "style=\"text-align:right\">Transactions</th></tr></thead><tbody>");
    // The account is encoded once and reused in every month link.
    const QString accInUrl = urlEncode(acc);
    // The totals run over every grouped row. Money keeps the sum exact, and count is 64-bit like
    // each group's count.
    Money total;
    qint64 count = 0;
    for (const QVariantList &r : rows) {
        const int y = r[0].toInt(), m = r[1].toInt();
        const Money sum = money(r[2]);
        const qint64 n = r[3].toLongLong();
        total += sum;
        count += n;
        // The year is padded to four digits, so year 987 shows as 0987. Each month's net sum links
        // to that month's list view of the same account.
        s += QStringLiteral("<tr><td height=30>") + longMonth(dm, m) + u' ' + QStringLiteral("%1").arg(y, 4, 10, QChar(u'0')) +
             QStringLiteral("</td><td>&nbsp;</td><td style=\"text-align:right\">") +
             QStringLiteral("<a  onclick=\"ShowLoadMsg(); return true;\"  "
                            "href=\"./accounts.asp?TheType=AccountsList&view=list&accountid=") +
             accInUrl + QStringLiteral("&themonth=") + QString::number(m) + QStringLiteral("&theyear=") + QString::number(y) +
             QStringLiteral("\">") + dm.FormatMoney(true, sum) + QStringLiteral("</a>") + QStringLiteral("</td>") +
             QStringLiteral("<td style=\"text-align:right\">") + QString::number(n) + QStringLiteral("</td>") +
             QStringLiteral("</tr>");
    }
    // The total row adds up all per-month sums and counts, so it covers every live dated row of
    // the account.
    s += QStringLiteral("<tr><td><b>Total</b></td><td>&nbsp;</td><td style=\"text-align:right\"><b>") + dm.FormatMoney(true, total) +
         QStringLiteral("</b></td>") + QStringLiteral("<td style=\"text-align:right\"><b>") + QString::number(count) +
         QStringLiteral("</b></td></tr>") + QStringLiteral("</tbody></table></div>");
    return s;
}

// ---- the register ----------------------------------------------------------------------

namespace {

// The register request, filled and range-checked in doPadGetTransactions before the data file is
// opened. buildRegister takes it by value so that it can fill an empty acc.
struct TRegisterRequest {
    QString acc, View, Theme, mdevice, catid, search, myaction;
    int month = 0, year = 0;
};

// Maps a note's FLAGNUM to the inline colour of the flag icon, following the Red, Gold, Green and
// Blue order of the flag select in GetFlagSelect. A null value (no note row) and any number other
// than 1 to 4 give the colour of no flag.
QStringView flagColour(const QVariant &flag) {
    switch (flag.isNull() ? 0 : flag.toInt()) {
    case 1: return QStringView(u"color:#FF0000");
    case 2: return QStringView(u"color:#FF9900");
    case 3: return QStringView(u"color:#009F00");
    case 4: return QStringView(u"color:#3366FF");
    default: return QStringView(u"color:#DDDDDD");
    }
}

// The header of the register's twelve columns. It is written once, just before the first data row,
// so an empty listing writes no header.
const QStringView kTableHead(
    u"<div class=\"table-responsive\"><table  class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
    u"width=100% border=0><thead>  <tr class=\"headings\">"
    u"    <th  data-priority=\"5\" width=30  style=\"text-align:left\" class=MytdLeftBold><input class=\"form-control\" "
    u"type=\"checkbox\" onClick=\"toggle(this)\" /><br/></th>"
    u"    <th width=30 class=MytdLeftBold style=\"text-align:left\">Note</th>"
    u"    <th qwidth=50 class=MytdLeftBold>Date</th>"
    u"    <th  data-priority=\"2\" qwidth=50 class=MytdLeftBold>#</th>"
    u"    <th  class=MytdLeftBold>Description</th>"
    u"    <th width=30 class=MytdLeftBold>Split</th>"
    u"    <th  data-priority=\"2\" class=MytdLeftBold>Category</th>"
    u"    <th qwidth=100 class=MytdRightBold>Payment</th>"
    u"    <th  data-priority=\"2\" qwidth=20 class=MytdLeftBold>Clr</th>"
    u"    <th qwidth=100 class=MytdRightBold>Deposit</th>"
    u"    <th qwidth=100 class=MytdRightBold>Balance</th>"
    u"    <th qwidth=20 class=MytdRightBold></th>"
    u"  </tr></thead><tbody>");

// The table of the listing; false when it has no rows. balance ends as the
// final running balance.
// flush, when given, takes the text built so far every kRegisterPart characters.
constexpr qsizetype kRegisterPart = 1 << 18;
// balance is added to and never reset, so the caller passes a zero Money and reads back the final
// running balance.
bool appendRegisterTable(TDM &dm, const TRegisterRequest &q, QString &out, Money &balance,
                         const std::function<void(QString &)> &flush) {
    kv::db::Connection &db = dataFile(dm);
    // Account names for the group headings (one small read).
    QHash<QString, QString> names;
    // The names of live accounts only. A row whose account is not among them gets an empty group
    // heading through value().
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS)))
        names.insert(text(r[0]), text(r[1]));

    // The rows with their flags, in one statement.
    QString sql = QStringLiteral(
        "SELECT P.ACCOUNTID, P.TRANS_ID, P.NUM, P.CATID, P.CATEGORY, P.PAYEE, P.MEMO, P.PAYTYPE, P.AMOUNT, P.TRANSDATE, "
        "(SELECT FIRST 1 N.FLAGNUM FROM NOTES N WHERE N.TRANS_ID = P.TRANS_ID AND N.ACCOUNTID = P.ACCOUNTID) "
        "FROM PERSONAL P WHERE " KV_LIVE("P"));
    // Parameters are bound in the order the ? marks are appended, so each branch pushes its values
    // right after its text.
    QVariantList params;
    // The month range is built before the branch. q.year and q.month were range-checked on input,
    // so this QDate is valid.
    const kv::DateRange month = kv::monthRange(QDate(q.year, q.month, 1));
    // A category listing spans every account for the month and ignores View. Otherwise the listing
    // shows one account, limited to the month unless View is "all".
    if (!q.catid.isEmpty()) {
        sql += QStringLiteral(" AND P.CATID = ? AND ") + month.condition(QStringLiteral("P.TRANSDATE"));
        params << q.catid << month.params();
    } else {
        sql += QStringLiteral(" AND P.ACCOUNTID = ?");
        params << q.acc;
        if (q.View != u"all") {
            sql += QStringLiteral(" AND ") + month.condition(QStringLiteral("P.TRANSDATE"));
            params << month.params();
        }
    }
    // A search longer than 150 characters adds an always-false term, so the listing comes out
    // empty.
    if (q.search.size() > 150) sql += QStringLiteral(" AND 1 = 0"); // longer than any payee
    else if (!q.search.isEmpty()) {
        // search was lowercased in doPadGetTransactions and is matched against LOWER(P.PAYEE), so
        // the match ignores case. The cast bounds the parameter at 150 characters, which is why
        // longer searches are cut off above.
        sql += QStringLiteral(" AND POSITION(CAST(? AS VARCHAR(150)) IN LOWER(P.PAYEE)) > 0");
        params << q.search;
    }
    // Ordered by date alone, which the date index gives without a sort.
    sql += q.catid.isEmpty() ? QStringLiteral(" ORDER BY P.TRANSDATE") : QStringLiteral(" ORDER BY P.ACCOUNTID, P.TRANSDATE");

    // Rows are fetched one at a time through a Statement rather than read whole, so a long listing
    // is never held as a complete row set next to the growing HTML.
    kv::db::Statement st(db);
    st.prepare(sql);
    st.execute(params);
    QVector<QVariant> r;
    const QStringList &shortMonths = dm.RegionalSettings->ShortMonthNames;
    const QString deviceInUrl = urlEncode(q.mdevice);
    Money payments, deposits;
    bool any = false;
    QString previousAccount;
    // A row writes an account heading when it is the first row or when its account differs from
    // the one before. In the category view the rows are ordered by account, so each account gets
    // exactly one heading.
    while (st.fetch(r)) {
        const QString account = text(r[0]), transId = text(r[1]), catId = text(r[3]);
        if (!any) out += kTableHead;
        if (!any || account != previousAccount) {
            out += QStringView(u"<tr><td colspan=5>&nbsp;</td></tr><tr><td colspan=5><b>");
            out += pipeFieldEscape(names.value(account));
            out += QStringView(u"</b></td><td colspan=6></td></tr>");
        }
        any = true;
        previousAccount = account;

        const Money amount = money(r[8]);
        QString paymentText, depositText;
        QStringView colour;
        // Zero and positive amounts count as deposits, and the row's balance is coloured green.
        // Negative amounts are shown as their absolute value under Payment, and the row is
        // coloured red. payments therefore holds a positive total.
        if (amount >= Money()) {
            depositText = dm.FormatMoney(true, amount);
            deposits += amount;
            colour = QStringView(u"color=#339933");
        } else {
            paymentText = dm.FormatMoney(true, -amount);
            payments -= amount;
            colour = QStringView(u"color=#FF0000");
        }
        // The running balance follows row order. For example, deposits of 100 and 50 followed by a
        // payment of 30 show balances of 100, 150 and 120.
        balance += amount;
        QString number = text(r[2]);
        // Numbers longer than ten characters are cut to seven characters plus "...", so the cell
        // never exceeds ten characters. For example, "12345678901" shows as "1234567...".
        if (number.size() > 10) number = number.left(7) + QStringLiteral("...");
        const QString memo = text(r[6]);
        // A category ID of "--split--" marks a split transaction. Its description then links to
        // EditSplit instead of EditTransaction, and its split icon is the black one.
        const bool split = catId == u"--split--";
        QString date;
        // A null date leaves the cell empty. Otherwise the cell shows the unpadded day, the short
        // month name from entry month-1, and the year padded to four digits.
        if (!r[9].isNull()) {
            const QDate d = r[9].toDate();
            date = QString::number(d.day()) + u' ' + pipeFieldEscape(shortMonths.value(d.month() - 1)) + u' ' +
                   QStringLiteral("%1").arg(d.year(), 4, 10, QChar(u'0'));
        }
        const QString idHtml = pipeFieldEscape(transId), idInUrl = urlEncode(transId), accountInUrl = urlEncode(account);
        // A PAYTYPE of 1 marks a cleared row and shows "c". Null or any other value shows a blank.
        const bool cleared = !r[7].isNull() && r[7].toInt() == 1;

        out += QStringView(u"  <tr> <td   width=30 class=\"tdMid\"><input class=\"input-sm form-control\" name=del "
                                 "class=\"results1\" type=\"checkbox\" value=");
        out += idHtml;
        out += QStringView(u"></td> <td class=tdMid width=30><a onclick=\"ShowLoadMsg(); return true;\" "
                                 "href=\"./EditNote.asp?TheType=AccountsList&view=cat&option=");
        out += accountInUrl; // the row's own account: in the category view rows of several accounts show
        out += QStringView(u"&trans_id=");
        out += idInUrl;
        out += QStringView(u"\"  title=\"Tap to import\"><i style=\"");
        out += flagColour(r[10]);
        out += QStringView(u"\" class=\"fa fa-flag fa-2x\"></i></a></td>    <td class=tdMid>");
        out += date;
        out += QStringView(u"</td>    <td class=tdMid>");
        out += pipeFieldEscape(number);
        out += QStringView(u"</td>    <td class=tdMid><a  onclick=\"ShowLoadMsg(); return true;\"   href=\"");
        out += split ? QStringView(u"./EditSplit.asp") : QStringView(u"./EditTransaction.asp");
        out += QStringView(u"?mdevice=");
        out += deviceInUrl;
        out += QStringView(u"&accountid=");
        out += accountInUrl;
        out += QStringView(u"&transid=");
        out += idInUrl;
        out += QStringView(u"&kosie=2\" >");
        out += pipeFieldEscape(text(r[5]));
        out += QStringView(u"</a>");
        if (!memo.isEmpty()) {
            out += QStringView(u"<br>");
            out += pipeFieldEscape(memo);
        }
        out += QStringView(u"</td>    <td class=tdMid width=30><a  onclick=\"ShowLoadMsg(); return true;\"   "
                                 "href=\"./EditSplit.asp?mdevice=");
        out += deviceInUrl;
        out += QStringView(u"&accountid=");
        out += accountInUrl;
        out += QStringView(u"&transid=");
        out += idInUrl;
        out += QStringView(u"&kosie=3\" ><img src=\"");
        out += split ? QStringView(u"./images/32x32SpliBlack.gif") : QStringView(u"./images/32x32SplitGrey.gif");
        out += QStringView(u"\"></a></td>    <td class=tdMid>");
        out += pipeFieldEscape(text(r[4]));
        out += QStringView(u"</td>    <td class=tdRight>");
        out += paymentText;
        out += QStringView(u"</td>    <td class=tdMid>");
        out += cleared ? QStringView(u"c") : QStringView(u"&nbsp;");
        out += QStringView(u"</td>    <td class=tdRight>");
        out += depositText;
        out += QStringView(u"</td>    <td class=tdRight><font ");
        out += colour;
        out += u'>';
        out += dm.FormatMoney(true, balance);
        out += QStringView(u"</font></td>  </tr>");
        // flush gets out by reference once it reaches kRegisterPart (262144) characters. The check
        // runs only after a whole row, so no row is split between parts.
        if (flush && out.size() >= kRegisterPart) flush(out);
    }
    // With no rows nothing was written, not even the header. The caller then appends the month
    // summary instead.
    if (!any) return false;
    // net is deposits minus payments, which equals the sum of all listed amounts.
    const Money net = deposits - payments;
    out += QStringView(u"<tr><td colspan=7 class=MytdLeftBold><b>Total</b></td><td class=MytdRightBold>");
    out += dm.FormatMoney(true, payments);
    out += QStringView(u"</td><td class=MytdRightBold></td><td class=MytdRightBold>");
    out += dm.FormatMoney(true, deposits);
    out += QStringView(u"</td><td class=MytdRightBold><font ");
    out += net >= Money() ? QStringView(u"color=#339933") : QStringView(u"color=#FF0000");
    out += u'>';
    out += dm.FormatMoney(true, net);
    out += QStringView(u"</font></td><td class=MytdRightBold></td></tbody></table></div>");
    return true;
}

// The bar above the list view. It holds links to the previous and next month and the selected
// month's name with the final running balance: green above zero, red below, plain at zero.
// addMonths rolls the year, so January of one year links back to December of the year before.
QString monthBar(TDM &dm, const TRegisterRequest &q, Money balance) {
    const QDate selected(q.year, q.month, 1);
    auto link = [&](const QDate &d) {
        return QStringLiteral("./accounts.asp?TheType=AccountsList&view=list&accountid=") + urlEncode(q.acc) +
               QStringLiteral("&themonth=") + QString::number(d.month()) + QStringLiteral("&theyear=") + QString::number(d.year());
    };
    QString balanceText = dm.FormatMoney(true, balance);
    if (balance > Money()) balanceText = QStringLiteral("<font color=#00CC00>") + balanceText + QStringLiteral("</font>");
    else if (balance < Money()) balanceText = QStringLiteral("<font color=#EE0000>") + balanceText + QStringLiteral("</font>");
    return QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table "
                          "bulk_action\" width=100% border=0><tr><td>") +
           QStringLiteral("<div class=\"btn-group\" role=\"group\" aria-label=\"...\">") +
           QStringLiteral("<button onclick=\"window.location.href=") + u'\'' + link(selected.addMonths(-1)) + u'\'' +
           QStringLiteral(";\" type=\"button\" class=\"btn btn-default\"><i class=\"fa fa-chevron-left\"></i>&nbsp;</button>") +
           QStringLiteral("<button type=\"button\" class=\"btn btn-default\">") + longMonth(dm, q.month) + u' ' +
           QString::number(q.year) + QStringLiteral(" : ") + balanceText + QStringLiteral("</button>") +
           QStringLiteral("<button onclick=\"window.location.href=") + u'\'' + link(selected.addMonths(1)) + u'\'' +
           QStringLiteral(";\" type=\"button\" class=\"btn btn-default\"><i class=\"fa fa-chevron-right\"></i>&nbsp;</button>") +
           QStringLiteral("</div></td>") +
           QStringLiteral("<td style=\"text-align:right\"><div data-role=\"controlgroup\" data-type=\"horizontal\" "
                          "data-mini=\"true\">") +
           QStringLiteral("</div></td></tr></table></div>");
}

// The reply; its leading parts go to flush as they are built when the view
// puts nothing before the rows.
QString buildRegister(TDM &dm, TRegisterRequest q, const QString &MyFrmVars, const std::function<void(QString &)> &flush) {
    // An empty account falls back to the first live account, ordered by TYPE and then NAME. When
    // there are no accounts, acc stays empty.
    if (q.acc.isEmpty()) {
        const auto first = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE " KV_LIVE_ROWS
                                                            " ORDER BY TYPE, NAME"));
        if (!first.isEmpty()) q.acc = text(first[0][0]);
    }
    // Three action names reach RunRegisterAction, which acts only on "deleteallselected". The
    // delete runs before the listing is read, so the page shows the rows that remain.
    if (q.myaction == u"deleteall" || q.myaction == u"deleteaccount" || q.myaction == u"deleteallselected")
        RunRegisterAction(dm, q.myaction, MyFrmVars, q.acc);

    // One buffer for the reply: the all-months page of a large account runs
    // to a hundred megabytes, which is never copied and, for a caller that
    // takes the reply in parts, never held whole.
    QString s;
    Money balance;
    // The "mon" view skips the table entirely. The list view gets no flush because its month bar
    // needs the final balance and is prepended afterwards, in front of rows that must still be in
    // s.
    const bool hasRows = q.View != u"mon" && appendRegisterTable(dm, q, s, balance, q.View == u"list" ? nullptr : flush);
    // The bar is prepended even when the table is empty, so the list view always shows month
    // navigation.
    if (q.View == u"list") s.prepend(monthBar(dm, q, balance));
    // With no table rows, the month summary follows. In the "mon" view that summary is the whole
    // page.
    if (!hasRows) s += BuildAccountMonthList(dm, q.acc, q.View, q.month, q.year);
    else {
        const QString theme = pipeFieldEscape(q.Theme);
        s += QStringLiteral("<p>&nbsp;</p><ul data-split-icon=\"gear\" qdata-split-theme=\"d\" data-role=\"listview\" qdata-theme=\"");
        s += theme;
        s += QStringLiteral("\" qdata-divider-theme=\"");
        s += theme;
        s += QStringLiteral("\">") + CRLF + QStringLiteral("</ul>");
    }
    // The reply ends with two pipe fields: the account actually used (possibly the fallback) and
    // the action. Both are escaped so that neither adds a field.
    s += u'|';
    s += pipeFieldEscape(q.acc);
    s += u'|';
    s += pipeFieldEscape(q.myaction);
    return s;
}

// ---- the methods ---------------------------------------------------------------------

QString doPadGetTransactions(TMethodCall &call, const TPadGetTransactionsArgs &a) {
    // Every number is read before the data file is opened.
    TRegisterRequest q;
    q.acc = undefinedAsEmpty(a.mOption);
    q.View = a.View;
    q.Theme = a.Theme;
    q.mdevice = a.mdevice;
    // Clock::today fills in a month or year sent as "undefined". Any other text must parse and lie
    // in range, or the call throws before the frame opens.
    const QDate today = kv::Clock::today();
    q.month = a.MyMonth == u"undefined" ? today.month() : monthOf(QStringLiteral("MyMonth"), a.MyMonth);
    q.year = a.MyYear == u"undefined" ? today.year() : yearOf(QStringLiteral("MyYear"), a.MyYear);
    q.catid = FormValue("catid", a.MyQryVars);
    // A category listing replaces the month and year with the query's month and year. Both must be
    // present and valid, whatever MyMonth and MyYear held.
    if (!q.catid.isEmpty()) {
        q.month = monthOf(QStringLiteral("month"), FormValue("month", a.MyQryVars));
        q.year = yearOf(QStringLiteral("year"), FormValue("year", a.MyQryVars));
    }
    q.myaction = FormValue("myaction", a.MyFrmVars);
    // Lowercased here to match LOWER(P.PAYEE) in the register query.
    q.search = FormValue("search", a.MyQryVars).toLower();
    std::function<void(QString &)> flush;
    // Only a streaming call gets a flush. It captures call by reference and runs only inside
    // Framed, while call is alive.
    if (call.Streams()) flush = [&call](QString &part) { call.Flush(part); };
    return call.Framed([&](TDM &dm) { return buildRegister(dm, q, a.MyFrmVars, flush); });
}

// Without a "del=" text in the form, the account ID (empty for "undefined") comes back without
// opening a frame. With del present but no IDs left after splitting, the frame opens and returns
// the same reply. Otherwise the IDs go to DeleteTransactions without an account, and the reply is
// "deleted".
QString doPadDeleteTrans(TMethodCall &call, const TPadDeleteTransArgs &a) {
    const QString reply = undefinedAsEmpty(a.accountid);
    if (!a.MyFrmVars.contains(QStringLiteral("del="))) return reply;
    const QStringList ids = SplitTransIdList(FormValue("del", a.MyFrmVars, false));
    return call.Framed([&](TDM &dm) {
        if (ids.isEmpty()) return reply;
        DeleteTransactions(dm, ids);
        return QStringLiteral("deleted");
    });
}

// The account, flag, note and transaction ID are read, and the flag parsed, before the frame
// opens. The existence check inside caps each echoed ID at 40 characters in its message.
QString doPadUpdateNote(TMethodCall &call, const TPadUpdateNoteArgs &a) {
    const QString accountId = FormValue("accountid", a.MyFrmVars);
    const int flag = WholeNumberVar(QStringLiteral("select-flag"), FormValue("select-flag", a.MyFrmVars));
    const QString note = FormValue("note", a.MyFrmVars);
    const QString transId = undefinedAsEmpty(a.Trans_id);
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // A flag or note belongs to a live transaction of the account.
        if (transId.isEmpty() ||
            db.rows(QStringLiteral("SELECT FIRST 1 1 FROM PERSONAL WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                    {accountId, transId})
                .isEmpty())
            throw std::invalid_argument(QStringLiteral("The transaction '%1' of the account '%2' does not exist; no note was saved.")
                                            .arg(transId.left(40), accountId.left(40))
                                            .toStdString());
        // NOTES columns vary between data files. NOTE, DIRTY and MODIFIED are set only when
        // present. A non-empty note for a file without NOTE fails the call, so the note is never
        // silently dropped.
        const QStringList columns = db.columnNames(QStringLiteral("NOTES"));
        QStringList sets{QStringLiteral("FLAGNUM = ?")};
        QVariantList values{flag};
        if (columns.contains(QStringLiteral("NOTE"))) {
            sets << QStringLiteral("NOTE = ?");
            values << note;
        } else if (!note.isEmpty()) {
            throw std::runtime_error("This data file keeps no notes (its NOTES table has no NOTE column); nothing was saved.");
        }
        if (columns.contains(QStringLiteral("DIRTY"))) sets << QStringLiteral("DIRTY = 1");
        if (columns.contains(QStringLiteral("MODIFIED"))) {
            sets << QStringLiteral("MODIFIED = ?");
            values << kv::Clock::now();
        }
        // The update and any insert run inside one scope that is committed only after both, just
        // before the reply.
        kv::db::TransactionScope tx(db);
        // stamped: MODIFIED is one of the sets
        const int updated = db.execute(QStringLiteral("UPDATE NOTES SET ") + sets.join(QStringLiteral(", ")) +
                                           QStringLiteral(" WHERE ACCOUNTID = ? AND TRANS_ID = ?"),
                                       values + QVariantList{accountId, transId});
        // No note row yet, so the same columns are inserted with the two keys first. Each set
        // splits into its column and its value text: "DIRTY = 1" gives DIRTY and 1, and "FLAGNUM =
        // ?" gives FLAGNUM and ?. The values thus line up with the ? marks after the two keys.
        if (updated == 0) {
            QStringList names{QStringLiteral("ACCOUNTID"), QStringLiteral("TRANS_ID")};
            QStringList places{QStringLiteral("?"), QStringLiteral("?")};
            for (const QString &set : sets) {
                names << set.section(u' ', 0, 0);
                places << set.section(QStringLiteral(" = "), 1);
            }
            // stamped: MODIFIED is one of the sets
            db.execute(QStringLiteral("INSERT INTO NOTES (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                           places.join(QStringLiteral(", ")) + u')',
                       QVariantList{accountId, transId} + values);
        }
        tx.commit();
        return QStringLiteral("Updated");
    });
}

} // namespace

// Binds each of the three register methods to its argument type.
void RegisterTransactionMethods(TMethodBinder &b) {
    b.Bind<TPadGetTransactionsArgs>(doPadGetTransactions);
    b.Bind<TPadDeleteTransArgs>(doPadDeleteTrans);
    b.Bind<TPadUpdateNoteArgs>(doPadUpdateNote);
}

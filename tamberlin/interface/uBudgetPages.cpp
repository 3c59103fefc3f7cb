// The budget methods: page, fills, calendars, monthly summary, dashboard,
// start fresh and the tablet overview.
#include "interface/uBudgetPages.h"
#include "data/LiveRows.h"
#include "Transaction.h"
#include "data/DataFileReplace.h"
#include "data/UDMUpgrade.h"
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "data/BudgetStamp.h"
#include "Clock.h"
#include "DateRange.h"
#include "DBFuncs.h"
#include "DateText.h"
#include "DbError.h"
#include "finance/ReportQueries.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "Paths.h"
#include "Statement.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <functional>
#include <ibase.h>
#include <map>
#include <optional>
#include <stdexcept>

using kv::Money;
using kv::pipeFieldEscape;
using kv::urlEncode;
namespace budget = kv::budget;

namespace {

QString num(qint64 n) { return QString::number(n); }

// A request value read the way every method of this unit reads them.
QString formVar(const char *name, const QString &vars, bool &hadComma) {
    QString v;
    // The same hadComma flag goes by reference to every read a method makes, and BudgetPage and
    // GetCalendarDetails pass it on to SaveBudgetFromVars after their reads.
    GetFormVar(QString::fromLatin1(name), vars, hadComma, v, true);
    return v;
}

using kv::budget::firstOfMonth;
// The request variable name as a month/day/year text (kv::monthDayYearDate:
// "5/31/2016", "05/01/2016"); anything else fails the call, naming the variable.
QDate monthDayYear(const QString &name, const QString &text) {
    // A text that kv::monthDayYearDate does not accept throws std::invalid_argument. The message
    // names the variable and quotes at most the first 40 characters of what was typed, so a long
    // posted value cannot swell the error.
    const std::optional<QDate> d = kv::monthDayYearDate(text);
    if (!d)
        throw std::invalid_argument(
            QStringLiteral("%1: '%2' is not a month/day/year date").arg(name, text.left(40)).toStdString());
    return *d;
}

// A whole number of a method argument or request variable (named in the error).
int wholeNumber(const char *name, const QString &text) { return WholeNumberVar(QString::fromLatin1(name), text); }

// Gives the start of the day as a QDateTime with no time spec. Qt takes that as local time. The
// fills and the calendar use it as a bound in half-open TRANSDATE ranges, so the end bound is the
// first instant of the next month.
QDateTime midnight(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

// A year of the form or the page (named in the error): four digits, or two
// for the nearest century (kv::typedYear); refused in words otherwise.
int yearVar(const char *name, const QString &text) {
    // Two-digit years are read against the current year, so the same typed text can give a
    // different century as the clock moves on. The refusal quotes the trimmed text, cut to 40
    // characters, and shows the current year as the form to copy.
    const std::optional<int> y = kv::typedYear(text, kv::Clock::today().year());
    if (!y)
        throw std::invalid_argument(QStringLiteral("%1: '%2' is not a year: type it as in %3")
                                        .arg(QLatin1String(name), text.trimmed().left(40))
                                        .arg(kv::Clock::today().year())
                                        .toStdString());
    return *y;
}

} // namespace

// ---- the budget page ----------------------------------------------------------

QString BudgetPage(TDM &dm, const QString &DataFromPath, const QString &QryVars, const QString &FrmVars,
                   const QString &SesVars, const QString &Device, const QString &Envelope, const QString &View) {
    // Does up to three things in order: runs a posted fill action, saves posted budget amounts,
    // and then renders the month. Every branch reads the same form and session variables. The
    // answer is the page followed by three pipe-separated fields that the caller reads back.
    bool hadComma = false;
    const QString txtmonth = formVar("txtmonth", FrmVars, hadComma);
    const QString txtyear = formVar("txtyear", FrmVars, hadComma);
    QString cMonth = formVar("cMonth", FrmVars, hadComma);
    QString cYear = formVar("cYear", FrmVars, hadComma);
    const QString action = formVar("action", FrmVars, hadComma);
    const QString screenWidth = formVar("ScreenWidth", SesVars, hadComma);
    const QDate today = kv::Clock::today();
    int year = today.year(), month = today.month();
    QString notice;

    // Any non-empty action is handed to FillBudget. Actions that IsFillType does not accept return
    // false there and change nothing.
    if (!action.isEmpty()) {
        // An action acts on the month the page was showing when it was posted.
        bool okM = false;
        // Month and year are taken as a pair. If either txtmonth or txtyear fails, both are read
        // again from cMonth and cYear. So a good txtmonth with an empty txtyear still uses cMonth.
        int m = txtmonth.trimmed().toInt(&okM);
        std::optional<int> typed = kv::typedYear(txtyear, today.year());
        if (!okM || !typed) {
            m = cMonth.trimmed().toInt(&okM);
            typed = kv::typedYear(cYear, today.year());
        }
        const bool okY = typed.has_value();
        int y = typed.value_or(0);
        // If the cMonth/cYear pair fails as well, the fill falls back to the current month.
        // Example: no usable month fields and a clock in month 7 fills month 7 of this year.
        if (!okM || !okY) {
            m = month;
            y = year;
        }
        FillBudget(dm, action, y, m);
    }

    // With no month field posted, this is a first visit or a navigation link. navmonth is read
    // only when navyear is present. Both become cMonth and cYear, so the shown month below always
    // follows them.
    if (txtmonth.isEmpty() && cMonth.isEmpty()) {
        const QString navyear = formVar("navyear", QryVars, hadComma);
        if (!navyear.isEmpty()) {
            year = yearVar("navyear", navyear);
            month = wholeNumber("navmonth", formVar("navmonth", QryVars, hadComma));
        }
        cMonth = num(month);
        cYear = num(year);
    } else if (txtmonth == cMonth && txtyear == cYear && !cYear.isEmpty() && DataFromPath != QStringLiteral("demo") &&
               action.isEmpty()) {
        // The save branch runs only when the month posted is the month being shown, the data file
        // is not "demo" and no action was posted. This keeps amounts typed for one month from
        // being stored under another.
        month = wholeNumber("cMonth", cMonth);
        year = yearVar("cYear", cYear);
        // Only a query-string myaction of "update" saves. A non-empty return from
        // SaveBudgetFromVars is a refusal, shown as a red alert above the page, and the page is
        // still drawn.
        if (formVar("myaction", QryVars, hadComma) == QStringLiteral("update")) {
            const QString refused =
                dm.SaveBudgetFromVars(DataFromPath, QryVars, FrmVars, year, month, hadComma, Envelope);
            if (!refused.isEmpty()) notice = GetAlertHTML(QStringLiteral("red"), pipeFieldEscape(refused));
        }
    }

    // The page shows cMonth/cYear, not txtmonth/txtyear. When txtmonth was posted without cMonth,
    // the current month is shown.
    int showMonth = today.month(), showYear = today.year();
    if (!cMonth.isEmpty()) {
        showMonth = wholeNumber("cMonth", cMonth);
        showYear = yearVar("cYear", cYear);
    }
    const QString page = dm.GetBudgetPage(DataFromPath, QryVars, FrmVars, SesVars, showYear, showMonth, Device,
                                          Envelope, screenWidth, View);
    // Example: a page shown for month 3 of year Y on a 1024-wide screen ends with "|3|Y|1024". The
    // notice, if any, comes before the page HTML in the first field.
    return notice + page + u'|' + num(showMonth) + u'|' + num(showYear) + u'|' + screenWidth;
}

// SerVars, TheMonth and TheYear are not used: the month comes from the form variables that
// BudgetPage reads. The page is asked for with the "all" view.
QString GetBudgetDetails(TDM &dm, const QString &DataFromPath, const QString &QryVars, const QString &FrmVars,
                         const QString &SesVars, const QString &SerVars, const QString &TheMonth,
                         const QString &TheYear, const QString &Device, const QString &Envelope) {
    Q_UNUSED(SerVars);
    Q_UNUSED(TheMonth);
    Q_UNUSED(TheYear);
    return BudgetPage(dm, DataFromPath, QryVars, FrmVars, SesVars, Device, Envelope, QStringLiteral("all"));
}

// The Overview argument takes the Device place of BudgetPage, and the view is "updateonly". The
// month arguments are ignored here too.
QString BudgetGet(TDM &dm, const QString &DataFromPath, const QString &MyQryVars, const QString &MyFrmVars,
                  const QString &MySesVars, const QString &MySerVars, const QString &TheMonth, const QString &TheYear,
                  const QString &Overview, const QString &Envelope) {
    Q_UNUSED(MySerVars);
    Q_UNUSED(TheMonth);
    Q_UNUSED(TheYear);
    return BudgetPage(dm, DataFromPath, MyQryVars, MyFrmVars, MySesVars, Overview, Envelope,
                      QStringLiteral("updateonly"));
}

QString GetCalendarDetails(TDM &dm, const QString &DataFromPath, const QString &QryVars, const QString &FrmVars,
                           const QString &SesVars, const QString &Device, const QString &Envelope) {
    bool hadComma = false;
    const QString theMonth = formVar("TheMonth", FrmVars, hadComma);
    const QString theYear = formVar("TheYear", FrmVars, hadComma);
    const QString screenWidth = formVar("ScreenWidth", SesVars, hadComma);
    const QDate today = kv::Clock::today();
    // Unlike BudgetPage, the month and year go through wholeNumber, not yearVar. A two-digit
    // TheYear is used as typed and is not moved to the nearest century.
    const int month = theMonth.isEmpty() ? today.month() : wholeNumber("TheMonth", theMonth);
    const int year = theYear.isEmpty() ? today.year() : wholeNumber("TheYear", theYear);
    QString notice;
    // Any non-empty form post saves, with no myaction or month-match check. The save runs before
    // GetBudgetPage, so the page shows what was just stored; a refusal becomes a red alert on top.
    if (!FrmVars.isEmpty()) {
        const QString refused = dm.SaveBudgetFromVars(DataFromPath, QryVars, FrmVars, year, month, hadComma, Envelope);
        if (!refused.isEmpty()) notice = GetAlertHTML(QStringLiteral("red"), pipeFieldEscape(refused));
    }
    return notice + dm.GetBudgetPage(DataFromPath, QryVars, FrmVars, SesVars, year, month, Device, Envelope,
                                     screenWidth, QStringLiteral("all"));
}

// ---- budget fills ---------------------------------------------------------------

bool IsFillType(const QString &FillType) {
    // Exactly four fill words are known. Any other text, including an empty one, makes FillBudget
    // return false without touching the data file.
    return FillType == QStringLiteral("prevmonth") || FillType == QStringLiteral("prevacc") ||
           FillType == QStringLiteral("curmonth") || FillType == QStringLiteral("delbudget");
}

// Writes one budget row per pair, all dated on FirstDay. FillType plays no part in the rows
// written. The caller must already have removed the month's rows, since this only adds.
void FillBudgetFromActuals(TDM &dm, const QString &FillType, const QDate &FirstDay,
                           const QList<QPair<QString, Money>> &Amounts) {
    Q_UNUSED(FillType);
    // MODIFIED is the month itself and DIRTY stays empty, as fills have always
    // stamped their rows.
    // In category order, as every writer of budget rows writes them.
    QList<QPair<QString, Money>> ordered = Amounts;
    // A stable sort keeps pairs with the same category in the order they came in.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    QVector<TBudgetAmount> amounts;
    for (const auto &[catId, amount] : ordered) amounts.push_back({catId, FirstDay, amount});
    // MODIFIED is midnight of FirstDay and DIRTY is a null QVariant.
    dm.StoreBudgetAmounts(amounts, midnight(FirstDay), QVariant(), false);
}

// Returns false only for an unknown fill type. Otherwise the target month is replaced, and true is
// returned even when no amounts were found.
bool FillBudget(TDM &dm, const QString &FillType, int Year, int Month) {
    if (!IsFillType(FillType)) return false;
    kv::db::Connection &db = dataFile(dm);
    // b is the first day of the target month and p the first day of the month before. For month 1,
    // p falls in December of the year before.
    const QDate b = firstOfMonth(Year, Month);
    const QDate p = b.addMonths(-1);

    // What goes in is read first; the month is then replaced in one transaction.
    QList<QPair<QString, Money>> amounts;
    // prevmonth copies the previous month's live budget rows, summed per CATID over [p, b). Rows
    // without a CATID are left out.
    if (FillType == QStringLiteral("prevmonth")) {
        const auto rows = db.rows(QStringLiteral("SELECT CATID, SUM(AMOUNT) FROM BUDGET B WHERE TRANSDATE >= ? AND "
                                                 "TRANSDATE < ? AND CATID IS NOT NULL AND " KV_LIVE("B")
                                                 " GROUP BY CATID"),
                                  {midnight(p), midnight(b)});
        // A category whose SUM is null adds no pair, so it gets no row in the new month.
        for (const auto &r : rows)
            if (!r.value(1).isNull()) amounts.append({r.value(0).toString(), r.value(1).value<Money>()});
    } else if (FillType != QStringLiteral("delbudget")) {
        // What the month moved per category, counted as the budget page counts it.
        const QDate source = FillType == QStringLiteral("prevacc") ? p : b;
        // prevacc budgets what the previous month moved, and curmonth what the target month itself
        // moved. The figure is the negated entry at index 1 of outflow. Example: an entry of
        // -250.00 becomes a budget of 250.00, and zero entries add no row.
        const budget::Result moved = budget::compute(budget::load(db, source), source);
        for (const budget::Row &r : moved.rows)
            if (!r.outflow[1].isZero()) amounts.append({r.category.catId, -r.outflow[1]});
    }

    // Reads happen before the transaction opens. The delete and the new rows share it and are
    // committed together. For delbudget, amounts is empty, so the month is only cleared.
    kv::db::TransactionScope tx(db);
    dm.DeleteBudgetMonth(b);
    FillBudgetFromActuals(dm, FillType, b, amounts);
    tx.commit();
    return true;
}

QString MyFillBudget(TDM &dm, const QString &DataFromPath, const QString &Filltype, const QString &MyQryVars,
                     const QString &MyFrmVars, const QString &MySesVars, const QString &MySerVars) {
    Q_UNUSED(DataFromPath);
    Q_UNUSED(MyFrmVars);
    Q_UNUSED(MySesVars);
    Q_UNUSED(MySerVars);
    bool hadComma = false;
    // month and year are required whole numbers. thecolumn moves the target by that many months,
    // and a missing or non-numeric column counts as 0.
    const int month = wholeNumber("month", formVar("month", MyQryVars, hadComma));
    const int year = wholeNumber("year", formVar("year", MyQryVars, hadComma));
    bool ok = false;
    int column = formVar("thecolumn", MyQryVars, hadComma).trimmed().toInt(&ok);
    if (!ok) column = 0;
    // Example: month 11 with thecolumn 3 gives month 2 of the next year. A negative column moves
    // back the same way.
    const QDate target = firstOfMonth(year, month).addMonths(column);
    // An empty Filltype does nothing. The Filltype is returned unchanged whether or not a fill
    // ran.
    if (!Filltype.isEmpty()) FillBudget(dm, Filltype, target.year(), target.month());
    return Filltype;
}

// ---- calendar and overview ------------------------------------------------------

QString GetCalendarTransactions(TDM &dm, const QString &DataFromPath, const QString &Theme, const QString &mOption,
                                const QString &MyMonth, const QString &MyYear, const QString &FrmVars,
                                const QString &SesVars) {
    Q_UNUSED(DataFromPath);
    Q_UNUSED(Theme);
    Q_UNUSED(FrmVars);
    const QDate today = kv::Clock::today();
    // Only MyMonth is checked for "undefined". In every other case both MyYear and MyMonth must be
    // whole numbers, or wholeNumber throws.
    const QDate f = MyMonth == QStringLiteral("undefined") ? QDate(today.year(), today.month(), 1)
                                                           : firstOfMonth(wholeNumber("MyYear", MyYear),
                                                                          wholeNumber("MyMonth", MyMonth));
    bool hadComma = false;
    const QString mdevice = formVar("mdevice", SesVars, hadComma);
    const QString mmenu = formVar("mmenu", SesVars, hadComma);
    // The arrows link back to the page the session came from: the budget page if mmenu is budget,
    // otherwise accounts on a pad device, otherwise the search results.
    const QString target = mmenu == QStringLiteral("budget") ? QStringLiteral("./budget.asp")
                           : mdevice == QStringLiteral("pad") ? QStringLiteral("./accounts.asp")
                                                              : QStringLiteral("./SearchTableResults.asp");
    auto link = [&](const QDate &d) {
        return QStringLiteral("%1?TheType=AccountsList&view=calendar&accountid=%2&themonth=%3&theyear=%4")
            .arg(target, urlEncode(mOption), num(d.month()), num(d.year()));
    };

    // The day sums of the month, per kind.
    kv::db::Connection &db = dataFile(dm);
    // Sums one account's live transactions per day for the month [f, f + 1 month). Only rows whose
    // CATID matches a live category of the given TYPEMAIN count. A day with no such rows is absent
    // from the hash, while a day whose rows cancel to zero is present.
    auto daySums = [&](const char *typeMain) {
        QHash<QDate, Money> sums;
        const auto rows = db.rows(
            QStringLiteral("SELECT P.TRANSDATE, SUM(P.AMOUNT) FROM PERSONAL P WHERE P.ACCOUNTID = ? AND "
                           "P.TRANSDATE >= ? AND P.TRANSDATE < ? AND " KV_LIVE("P") " AND EXISTS (SELECT 1 FROM "
                           "CATEGORY C WHERE C.CATID = P.CATID AND C.TYPEMAIN = ? AND " KV_LIVE("C")
                           ") GROUP BY P.TRANSDATE"),
            {mOption, f, f.addMonths(1), QString::fromLatin1(typeMain)});
        for (const auto &r : rows) sums.insert(r.value(0).toDate(), r.value(1).value<Money>());
        return sums;
    };
    const QHash<QDate, Money> income = daySums("Income"), expenses = daySums("Expenses");

    // value() gives an empty name when the regional list has fewer entries than the month number.
    const QString monthName = dm.RegionalSettings->MonthNames.value(f.month() - 1);
    QString s = QStringLiteral("<div class=\"table-responsive\"><table border=\"0\" width=\"100%\" class=\"table "
                               "qtable-striped responsive-utilities jambo_table bulk_action\" border=0>");
    s += QStringLiteral("<tr><td class=\"ui-bar-c\" align=\"center\"><a  onclick=\"ShowLoadMsg(); return true;\"  "
                        "ui-icon-delete class=\"ui-btn\"  href=\"%1\"><img src=\"./images/aleft.png\"></a></td><td "
                        "class=\"fullborder\" align=\"center\" colspan=5><h2>%2 %3</h2></td><td class=\"fullborder\" "
                        "align=\"center\"><a  onclick=\"ShowLoadMsg(); return true;\"  ui-icon-delete "
                        "class=\"ui-btn\"  href=\"%4\"><img src=\"./images/aright.png\"></a></td></tr>")
             .arg(link(f.addMonths(-1)), pipeFieldEscape(monthName), num(f.year()), link(f.addMonths(1)));
    // Day names Sunday first; the list starts on Monday.
    const QStringList &days = dm.RegionalSettings->ShortDayNames;
    // Column i takes entry (i + 6) % 7: column 0 takes entry 6 and column 1 takes entry 0. Each
    // name is cut to its first two characters.
    for (int i = 0; i < 7; ++i)
        s += QStringLiteral("<td class=\"ui-bar-c\" align=\"center\" width=\"14%\" height=\"40\">%1</td>")
                 .arg(pipeFieldEscape(days.value((i + 6) % 7).left(2)));
    s += QStringLiteral("</tr>");

    // The grid has Sunday in column 1. Day 1 lands in cell w + 1, counting cells from 1 across
    // rows.
    const int w = f.dayOfWeek(); // Monday 1 .. Sunday 7
    const int dayCount = f.daysInMonth();
    // Six rows of seven cover every month. Example: a 31-day month starting on a Sunday has w = 7,
    // so day 1 is cell 8 (row 1, column 1), the whole first row stays blank and day 31 is cell 38.
    for (int row = 0; row < 6; ++row) {
        s += QStringLiteral("<tr>");
        for (int col = 1; col <= 7; ++col) {
            const int i = row * 7 + col;
            // Cells before day 1 and after the last day are blank. Example: a month starting on
            // Wednesday has w = 3, so cells 1 to 3 are blank and day 1 is cell 4.
            if (i <= w || i > w + dayCount) {
                s += QStringLiteral("<td class=\"tdq\" align=\"center\" width=\"14%\" height=\"40\">&nbsp;</td>");
                continue;
            }
            const int day = i - w;
            const QDate date(f.year(), f.month(), day);
            const bool hasIncome = income.contains(date), hasExpenses = expenses.contains(date);
            QString marker, open, close;
            if (hasIncome || hasExpenses) {
                // Green marks a day with only income, greenred a day with both and red a day with
                // only expenses. Only marked days link to the day's details.
                marker = !hasExpenses ? QStringLiteral("<br><img src=\"./images/green.gif\">")
                         : hasIncome  ? QStringLiteral("<br><img src=\"./images/greenred.gif\">")
                                      : QStringLiteral("<br><img src=\"./images/red.gif\">");
                // The formatted day sums travel in the link, URL-encoded. The side a day lacks is
                // sent as an empty value.
                const QString in = hasIncome ? dm.FormatMoney(true, income.value(date)) : QString();
                const QString out = hasExpenses ? dm.FormatMoney(true, expenses.value(date)) : QString();
                open = QStringLiteral("<a  onclick=\"ShowLoadMsg(); return true;\"   "
                                      "href=\"./TransInfo.asp?theday=%1&themonth=%2&theyear=%3&income=%4&expenses=%5\"  "
                                      "data-rel=\"dialog\" >")
                           .arg(num(day), urlEncode(monthName), num(f.year()), urlEncode(in), urlEncode(out));
                close = QStringLiteral("</a>");
            }
            s += QStringLiteral("<td class=\"tdq\" align=\"center\" width=\"14%\" height=\"40\">%1%2%3%4</td>")
                     .arg(open, num(day), marker, close);
        }
        s += QStringLiteral("</tr>");
    }
    // The closing pipe leaves an empty second field after the table.
    return s + QStringLiteral("</table></div>|");
}

// Every argument is ignored, and the answer is the same fixed heading on every call.
QString PadGetOverview(TDM &dm, const QString &DataFromPath, const QString &Theme, const QString &mOption,
                       const QString &MyMonth, const QString &MyYear) {
    Q_UNUSED(dm);
    Q_UNUSED(DataFromPath);
    Q_UNUSED(Theme);
    Q_UNUSED(mOption);
    Q_UNUSED(MyMonth);
    Q_UNUSED(MyYear);
    return QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                          "jambo_table bulk_action\" border=0><tr><td colspan=5><h3>Your Budget - All On-Budget "
                          "accounts</h3></td></tr></table></div>");
}

// ---- monthly summary --------------------------------------------------------------

QString BuildMonthSeries(const QList<QPair<QString, Money>> &Points) {
    // Each key is read as yyyymm: the first four characters are the year and the next two the
    // month. The point is placed at UTC midnight on the first of that month, in milliseconds since
    // the epoch, paired with the amount's text.
    QStringList points;
    for (const auto &[key, amount] : Points) {
        const QDate first(key.left(4).toInt(), key.mid(4, 2).toInt(), 1);
        const qint64 ms = QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        points << QStringLiteral("[%1,%2]").arg(num(ms), amount.toString());
    }
    return u'[' + points.join(u',') + u']';
}

QString BuildPieData(const QList<QPair<QString, Money>> &Items) {
    QStringList items;
    for (const auto &[label, amount] : Items) {
        QString name = label;
        // Names longer than 15 characters become their first 12 plus "...", which makes them 15
        // long again.
        if (name.size() > 15) name = name.left(12) + QStringLiteral("...");
        // Slices take the absolute amount in whole units, and integer division drops any fraction.
        // Example: -1234.56 and 1234.99 both become 1234.
        const qint64 whole = (amount.units() < 0 ? -amount.units() : amount.units()) / Money::Scale;
        // The label goes through kv::pipeFieldJsEscape because it sits inside a quoted JavaScript
        // string in a pipe-separated answer.
        items << QStringLiteral("{ label: \"%1\", data: %2}").arg(kv::pipeFieldJsEscape(name), num(whole));
    }
    return u'[' + items.join(u',') + u']';
}

namespace {

// What the monthly summary reads of the budget's tables for one period: all
// of it is kept under the data file's stamp (BudgetStamp.h).
struct SummaryFigures {
    struct Account {
        QString id, name, type;
        // budgetAcc is compared with 1 to mark an account "Off budget". ofxError above 200 turns
        // the import icon into an error icon.
        int budgetAcc = 0, ofxError = 0;
        Money endBalance;
    };
    // Sums that may leave the range of amounts: then shown in words.
    using Sum = kv::finance::TPageSum;
    struct Sums {
        Sum opening, inflow, outflow;
    };
    QVector<Account> accounts; // by TYPE, then NAME
    // Keys are not trimmed. The summary looks accounts up by their ACCOUNTID as read, and an
    // account with no transactions gets all-zero sums.
    QHash<QString, Sums> sums; // per ACCOUNTID of the transactions, exactly as stored
    // budgetExpenses comes from the BUDGET table and actualExpenses from the transactions in the
    // period that joined an expense category.
    Sum budgetExpenses, actualExpenses;
    // These are finished JSON-like texts from BuildMonthSeries and BuildPieData, so a cached copy
    // is sent as it stands.
    QString incomeSeries, expenseSeries, allSeries, categoryPie, payeePie;
};

// A text as the database compares it: trailing blanks do not count.
QString compared(const QString &s) {
    // Only trailing U+0020 spaces are removed; tabs and leading blanks stay. Example: "Food  "
    // becomes "Food".
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ') --n;
    return s.left(n);
}

// The live accounts, by type and name.
void readSummaryAccounts(kv::db::Connection &db, SummaryFigures &f) {
    // The SELECT lists ENDBALANCE before OFXERRORCODE. The braces take column 5 before column 4 to
    // follow the field order of Account.
    for (const auto &r : db.rows(QStringLiteral("SELECT ACCOUNTID, NAME, TYPE, BUDGETACC, ENDBALANCE, OFXERRORCODE "
                                                 "FROM ACCOUNTS A WHERE " KV_LIVE("A") " ORDER BY TYPE, NAME")))
        f.accounts.push_back({r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toInt(),
                              r.value(5).toInt(), r.value(4).value<Money>()});
}

// The categories that transactions join, as the database joins them: on
// CATID (trailing blanks aside), each live category row that matches.
struct SummaryCategories {
    struct Category {
        // The name is kept as a QVariant so that a null name stays apart from an empty one.
        QVariant name; // null for a category without one
        // bracketed is true for a null name or a name starting with '['. Such categories stay out
        // of the series and the payee pie but still count in the category pie.
        bool income = false, expense = false, bracketed = false;
    };
    QVector<Category> cats; // by CATEGORY, as the database orders them
    // Maps a trimmed CATID to indexes into cats. One CATID can map to several live rows, and a
    // transaction joins each of them.
    QHash<QString, QVector<int>> byId;
    // The rows a transaction's CATID joins; null for none.
    const QVector<int> *joined(const QString &catId) const {
        // The transaction's CATID is trimmed the same way, so "A1 " and "A1" join the same
        // categories.
        const auto it = byId.constFind(compared(catId));
        // The pointer points into byId, so it stays valid only while this SummaryCategories is not
        // changed.
        return it == byId.constEnd() ? nullptr : &*it;
    }
};

// A pie's key for a name: names the database takes for equal share one.
QString pieKey(const QVariant &name) {
    // A null name gets its own key, so it does not share a slice with a category whose name reads
    // "null".
    return name.isNull() ? QStringLiteral("\x01null") : compared(name.toString());
}

SummaryCategories readSummaryCategories(kv::db::Connection &db) {
    SummaryCategories sc;
    auto &cats = sc.cats;
    auto &byId = sc.byId;
    for (const auto &r : db.rows(QStringLiteral("SELECT CATID, CATEGORY, TYPEMAIN FROM CATEGORY C WHERE " KV_LIVE("C")
                                                 " ORDER BY CATEGORY"))) {
        // A category row with a null CATID can never be joined, so it is not stored.
        if (r.value(0).isNull()) continue; // joins nothing
        // TYPEMAIN is compared without trailing blanks, so "Income  " still counts as income.
        const QString typeMain = compared(r.value(2).toString());
        SummaryCategories::Category c{r.value(1), typeMain == QLatin1String("Income"), typeMain == QLatin1String("Expenses"),
                   r.value(1).isNull() || r.value(1).toString().startsWith(u'[')};
        // The index is taken before push_back, so it equals the category's position in cats.
        byId[compared(r.value(0).toString())].push_back(int(cats.size()));
        cats.push_back(c);
    }
    return sc;
}

// One pass over the live transactions: the account sums of the period
// [from, to] (every time of day of its days), the actual expenses, the three
// month series, the category pie and, per payee of the expense categories
// not named "[...]", the payee pie (the largest first).
void addTransactionFigures(kv::db::Connection &db, const QDate &from, const QDate &to, const SummaryCategories &sc,
                           SummaryFigures &f) {
    const auto &cats = sc.cats;
    // The period is half-open up to the day after to, so any time of day on the last day is inside
    // it.
    const kv::DateRange period{from, to.addDays(1)};
    // Months as the database orders them: a transaction without a date in a
    // month of its own (no key), first.
    using Sum = SummaryFigures::Sum;
    using Series = std::map<std::optional<qint64>, Sum>;
    Series income, expense, all;
    // perCategory is keyed by the row index in cats, not by CATID, so two rows sharing a CATID
    // keep separate sums until the pie merges them by name.
    QHash<int, Sum> perCategory; // the category pie, per category row
    QHash<QString, SummaryFigures::Sums> sums;
    Sum actual;
    // Per payee and category as stored (null apart from any text).
    using Key = std::pair<std::optional<QString>, std::optional<QString>>;
    auto text = [](const QVariant &v) { return v.isNull() ? std::optional<QString>() : std::optional<QString>(v.toString()); };
    // byPayee takes every live transaction, whatever its date and whether or not it has a
    // category. Only the pie-building step below filters by category.
    std::map<Key, Sum> byPayee;
    // The categories a CATID joins, looked up once per distinct CATID.
    QHash<QString, const QVector<int> *> joinedBy;
    // An empty vector that stands for a CATID that joins nothing. Caching a pointer to it means a
    // miss is looked up only once per CATID.
    const QVector<int> none;
    kv::db::Statement st(db);
    // The month as yyyymm and where the date stands to the period (0 before
    // it, 1 in it, 2 after it), both null without a date.
    st.prepare(QStringLiteral("SELECT P.ACCOUNTID, P.CATID, EXTRACT(YEAR FROM P.TRANSDATE) * 100 + EXTRACT(MONTH FROM "
                              "P.TRANSDATE), CASE WHEN P.TRANSDATE < ? THEN 0 WHEN P.TRANSDATE < ? THEN 1 WHEN "
                              "P.TRANSDATE IS NOT NULL THEN 2 END, P.AMOUNT, P.PAYEE FROM PERSONAL P WHERE " KV_LIVE("P")));
    // The two period bounds fill the two placeholders of the CASE in order: from first, then the
    // day after to.
    st.execute(period.params());
    QVector<QVariant> r;
    while (st.fetch(r)) {
        const Money amount = r[4].value<Money>();
        // operator[] makes an entry for every ACCOUNTID seen, even one whose rows all fall after
        // the period.
        SummaryFigures::Sums &a = sums[r[0].toString()];
        Money inPeriod;
        // A row with no date adds to none of the account sums.
        if (!r[3].isNull()) {
            // Rows before the period go to opening and rows after it are left out. In-period rows
            // are split by sign, with zero going to outflow, where it adds nothing.
            const int where = r[3].toInt();
            if (where == 0) a.opening += amount;
            else if (where == 1) {
                // inPeriod stays zero outside the period, so only in-period rows change the actual
                // expenses below.
                inPeriod = amount;
                if (amount > Money()) a.inflow += amount;
                else a.outflow += amount;
            }
        }
        byPayee[{text(r[5]), text(r[1])}] += amount;
        // Rows without a CATID stop here: they count for their account and for byPayee, but for no
        // series or category.
        if (r[1].isNull()) continue;
        const QString catId = r[1].toString();
        // joinedBy caches the result per CATID exactly as stored, so sc.joined trims each distinct
        // text only once.
        auto at = joinedBy.constFind(catId);
        if (at == joinedBy.constEnd()) {
            const QVector<int> *it = sc.joined(catId);
            at = joinedBy.insert(catId, it ? it : &none);
        }
        const QVector<int> &joined = **at;
        if (joined.isEmpty()) continue;
        // A null month becomes an empty key, and std::map puts it before every real month.
        const std::optional<qint64> month = r[2].isNull() ? std::nullopt : std::optional<qint64>(r[2].toLongLong());
        bool expenseRow = false;
        // The amount is added once per joined row. Example: a CATID shared by two live categories
        // adds a -40.00 transaction twice to the all series.
        for (int i : joined) {
            const SummaryCategories::Category &c = cats[i];
            all[month] += amount;
            // Bracketed categories are left out of the income and expense series. They still count
            // in the all series and, for expenses, in perCategory.
            if (c.income && !c.bracketed) income[month] += amount;
            if (c.expense && !c.bracketed) expense[month] += amount;
            if (c.expense) {
                perCategory[i] += amount;
                expenseRow = true;
            }
        }
        // Subtracted once per transaction, however many expense rows it joined. Example: an
        // in-period expense of -40.00 raises actual by 40.00.
        if (expenseRow) actual -= inPeriod;
    }
    f.sums = sums;
    // += onto a default Sum. f is new from readSummaryFigures, so this equals actual.
    f.actualExpenses += actual;
    // A point whose sum leaves the range is not drawn.
    auto series = [](const Series &s) {
        QList<QPair<QString, Money>> points;
        for (const auto &[month, amount] : s)
            if (amount.amount()) points.append({month ? num(*month) : QString(), *amount.amount()});
        return BuildMonthSeries(points);
    };
    f.incomeSeries = series(income);
    f.expenseSeries = series(expense);
    f.allSeries = series(all);

    // Per category name (names the database takes for equal, together), in
    // name order.
    QList<QPair<QString, Sum>> pie;
    QHash<QString, qsizetype> pieAt;
    // Walking cats in index order keeps the pie in category-name order. Names equal after trimming
    // share the slice of the first one met, which also gives the label.
    for (int i = 0; i < cats.size(); ++i) {
        if (!perCategory.contains(i)) continue;
        const QString key = pieKey(cats[i].name);
        if (!pieAt.contains(key)) {
            pieAt.insert(key, pie.size());
            pie.append({cats[i].name.toString(), Sum()});
        }
        // Sums are negated, so expenses stored as negative amounts give positive slices.
        pie[pieAt.value(key)].second -= perCategory.value(i);
    }
    // Drops slices whose sum left the range of amounts. BuildPieData takes the absolute value of
    // the rest anyway.
    auto drawn = [](const QList<QPair<QString, Sum>> &items) {
        QList<QPair<QString, Money>> shown;
        for (const auto &[name, sum] : items)
            if (sum.amount()) shown.append({name, *sum.amount()});
        return shown;
    };
    f.categoryPie = BuildPieData(drawn(pie));

    // Payee and category in the database's order of their bytes, null first
    // (ties of the largest-first order keep it).
    using Bytes = std::optional<QByteArray>;
    // Byte order comes from UTF-8, and nullopt sorts before any text. The std::map order of
    // byPayee is not used for this.
    auto bytes = [](const std::optional<QString> &t) { return t ? Bytes(t->toUtf8()) : Bytes(); };
    std::vector<std::pair<std::pair<Bytes, Bytes>, const Key *>> ordered;
    for (const auto &entry : byPayee) ordered.push_back({{bytes(entry.first.first), bytes(entry.first.second)}, &entry.first});
    // The pair compares payee bytes first and then category bytes. This fixes the order that the
    // stable sort below keeps for equal sums.
    std::sort(ordered.begin(), ordered.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    QList<QPair<QString, Sum>> payees;
    QHash<QString, qsizetype> payeeAt;
    for (const auto &[order, keyAt] : ordered) {
        const Key &key = *keyAt;
        const Sum amount = byPayee.at(key);
        // Payees whose CATID is null or joins no live category are skipped.
        const QVector<int> *it = key.second ? sc.joined(*key.second) : nullptr;
        if (!it) continue;
        // A null payee is grouped under the null key but labelled with an empty text.
        const QString payee = key.first ? *key.first : QString();
        const QString name = key.first ? compared(payee) : pieKey(QVariant());
        // As with the series, the payee's sum is subtracted once per matching non-bracketed
        // expense row that its CATID joins.
        for (int i : *it) {
            if (!cats[i].expense || cats[i].bracketed) continue;
            if (!payeeAt.contains(name)) {
                payeeAt.insert(name, payees.size());
                payees.append({payee, Sum()});
            }
            payees[payeeAt.value(name)].second -= amount;
        }
    }
    // Largest first. A sum that left the range counts as Money::max, so it sorts to the front, and
    // BuildPieData's drawn filter then removes it.
    std::stable_sort(payees.begin(), payees.end(), [](const auto &a, const auto &b) {
        return a.second.amount().value_or(Money::max()) > b.second.amount().value_or(Money::max());
    });
    f.payeePie = BuildPieData(drawn(payees));
}

// The expense budget of the period (0 when it cannot be read; out of range
// when its sum leaves the range of amounts).
SummaryFigures::Sum readBudgetExpenses(kv::db::Connection &db, const QDate &from, const QDate &to) {
    // EXISTS counts each budget row once, even when its CATID matches several live expense
    // categories. Like the transactions, the period runs up to the day after to.
    try {
        const kv::DateRange period{from, to.addDays(1)};
        return db.scalar(QStringLiteral("SELECT SUM(B.AMOUNT) FROM BUDGET B WHERE ") + period.condition(QStringLiteral("B.TRANSDATE")) +
                             QStringLiteral(" AND " KV_LIVE("B") " AND EXISTS (SELECT 1 FROM CATEGORY C WHERE "
                                            "C.CATID = B.CATID AND C.TYPEMAIN = 'Expenses' AND " KV_LIVE("C") ")"),
                         period.params())
                               .value<Money>();
    } catch (const kv::db::AmountOutOfRange &) {
        // Caught before DbError, so an out-of-range sum gets its own answer even if it is a kind
        // of DbError.
        return SummaryFigures::Sum::OutOfRange();
    } catch (const kv::db::DbError &) {
        // Any other database error reads as zero and does not fail the page.
        return Money();
    }
}

// Everything here is read from the data file in one call, so the cache can store the whole result
// under one stamp.
SummaryFigures readSummaryFigures(kv::db::Connection &db, const QDate &from, const QDate &to) {
    SummaryFigures f;
    readSummaryAccounts(db, f);
    const SummaryCategories categories = readSummaryCategories(db);
    addTransactionFigures(db, from, to, categories, f);
    f.budgetExpenses = readBudgetExpenses(db, from, to);
    return f;
}

// The figures of recent periods of every data file this process reads.
budget::StampedCache<SummaryFigures> &summaries() {
    // A function-local static: one cache serves every call and every data file of the process, and
    // is built on first use.
    static budget::StampedCache<SummaryFigures> cache(32);
    return cache;
}

} // namespace

// Clears the cached figures of every data file at once, not of one.
void ForgetMonthlySummaries() { summaries().clear(); }

QString BuildMonthlySummary(TDM &dm, const QString &QryVars, const QString &FrmVars, const QString &SesVars,
                            const QString &SerVars, const QString &TheMonth, const QString &TheYear,
                            const QString &Device, const QString &mOption) {
    Q_UNUSED(FrmVars);
    Q_UNUSED(SerVars);
    Q_UNUSED(TheMonth);
    Q_UNUSED(TheYear);
    Q_UNUSED(Device);
    Q_UNUSED(mOption);
    bool hadComma = false;
    const QDate today = kv::Clock::today();
    QString fromText = formVar("datefrom", QryVars, hadComma);
    QString toText = formVar("dateto", QryVars, hadComma);
    // The defaults are the current day and the last day of the current month. Example: a clock in
    // a 30-day month 4 gives "4/30/" plus the year. They go through monthDayYear like typed dates.
    if (fromText.isEmpty()) fromText = today.toString(QStringLiteral("MM/dd/yyyy"));
    if (toText.isEmpty()) toText = QStringLiteral("%1/%2/%3").arg(today.month()).arg(today.daysInMonth()).arg(today.year());
    const QDate from = monthDayYear(QStringLiteral("datefrom"), fromText);
    const QDate to = monthDayYear(QStringLiteral("dateto"), toText);
    // ScreenWidth is required as a whole number. Below 800 the table gets the table-responsive
    // class.
    const int screenWidth = wholeNumber("ScreenWidth", formVar("ScreenWidth", SesVars, hadComma));
    kv::db::Connection &db = dataFile(dm);

    // The key holds the database path and both ISO dates, so each data file and period is cached
    // apart. readThrough refills it when the data file's stamp changes.
    const QString key = db.databasePath() + u'|' + from.toString(Qt::ISODate) + u'|' + to.toString(Qt::ISODate);
    const SummaryFigures f = budget::readThrough(db, summaries(), key, [&] { return readSummaryFigures(db, from, to); });
    // Imports are not stamped: read every time.
    QHash<QString, int> imports;
    // The IMPORT counts are read fresh each time, because the stamp that guards the cache is not
    // changed by imports.
    for (const auto &r : db.rows(QStringLiteral("SELECT ACCOUNTID, COUNT(*) FROM IMPORT GROUP BY ACCOUNTID")))
        imports.insert(r.value(0).toString(), r.value(1).toInt());

    QString s = QStringLiteral("<div class=\"%1\"><table   class=\"table table-striped\" data-page-size=\"15\" "
                               "data-page-size=\"15\"><tr><th class=headgreyleft  >&nbsp;</th><th class=headgreyright "
                               "style=\"text-align:right;padding-right: 3px;\">Ending<br>Balance</th><th "
                               "class=headgreyright>Import<br>Manual</th></tr>")
                    .arg(screenWidth < 800 ? QStringLiteral("table-responsive") : QString());
    // Zero counts as black; only negative amounts are red.
    auto colour = [](Money m) {
        return m >= Money() ? QStringLiteral("<font color=#000000>") : QStringLiteral("<font color=#FF0000>");
    };
    // A sum beyond the range of amounts says so in its place.
    auto shown = [&dm](const SummaryFigures::Sum &sum) {
        // kv::finance::SumText puts a sum that left the range in words, and formats the rest with
        // FormatMoney.
        return kv::finance::SumText(sum, [&dm](Money m) { return dm.FormatMoney(true, m); });
    };
    SummaryFigures::Sums total;
    SummaryFigures::Sum endBalances, periodEnd;
    QString firstAccount, previousType;
    bool first = true;
    for (const SummaryFigures::Account &acc : f.accounts) {
        const QString &id = acc.id, &name = acc.name, &type = acc.type;
        // The first account in TYPE, NAME order is sent back as the last field.
        if (first) firstAccount = id;
        // The accounts come sorted by TYPE, so each type gets a single heading row. Example:
        // "CCard" is captioned "Credit Card", and an unknown type shows as it is stored.
        if (type != previousType) {
            const QString caption = type == QStringLiteral("CCard")   ? QStringLiteral("Credit Card")
                                    : type == QStringLiteral("Oth A") ? QStringLiteral("Asset")
                                    : type == QStringLiteral("Oth L") ? QStringLiteral("Liability")
                                                                      : type;
            s += QStringLiteral("<tr><td height=28 style=\"background-color:#EDEDED; font-size: 16px;\" "
                                "colspan=8><b>%1</b></td></tr>\r\n")
                     .arg(pipeFieldEscape(caption));
        }
        first = false;
        previousType = type;
        // value() gives all-zero sums for an account with no matching transaction rows.
        const SummaryFigures::Sums a = f.sums.value(id);
        // The figure shown is built from the transactions up to the end of the period. Its colour
        // comes from the stored ENDBALANCE, so the two can differ.
        const SummaryFigures::Sum end = a.opening + a.inflow + a.outflow;
        total.opening += a.opening;
        total.inflow += a.inflow;
        total.outflow += a.outflow;
        endBalances += acc.endBalance;
        periodEnd += end;
        QString title = QStringLiteral("Tap to import"), iconColour = QStringLiteral("color:#888888");
        // A non-zero import count turns the icon green and names the count. An OFX error code
        // above 200 then overrides both the title and the colour with red.
        if (imports.value(id) > 0) {
            title = QStringLiteral("%1 transactions.\rTap to categorize").arg(imports.value(id));
            iconColour = QStringLiteral("color:#26B99A");
        }
        if (acc.ofxError > 200) {
            title = QStringLiteral("Error occurred in download.\rTap to see details");
            iconColour = QStringLiteral("color:#FF0000");
        }
        const QString idUrl = urlEncode(id);
        s += QStringLiteral("<tr><td class=\"SumTDLeft\" ><a  onclick=\"ShowLoadMsg(); return true;\" "
                            "href=\"./accounts.asp?view=list&option=%1&accountname=%2\" >%3%4</a></td><td width=130  "
                            "class=\"SumTDMain\" style=\"text-align:right\"  rowspan=\"1\">%5%6</td><td width=10  "
                            "class=\"has-sub badge1\" data-badge=\"6\" align=center rowspan=\"1\" "
                            "style=\"text-align:center\"><a  onclick=\"ShowLoadMsg(); return true;\" "
                            "href=\"./ImportOFX.asp?TheType=AccountsList&view=cat&option=%1\"  title=\"%7\"><i "
                            "style=\"%8\" class=\"fa fa-upload qfa-2x\"></i></a>&nbsp;&nbsp;<a  "
                            "onclick=\"ShowLoadMsg(); return true;\" href=\"./Editaccount.asp?option=%1&first=1\"  "
                            "title=\"Tap to edit\"><i style=\"color:#888888\" class=\"fa fa-pencil "
                            "qfa-2x\"></i></a></td></tr>")
                 .arg(idUrl, urlEncode(name), pipeFieldEscape(name),
                      acc.budgetAcc != 1 ? QStringLiteral("<br><font color=\"#dddddd\">&nbsp;Off budget</font>")
                                         : QString(),
                      colour(acc.endBalance), shown(end), pipeFieldEscape(title), iconColour);
    }
    // Net Worth is coloured by the sum of stored end balances, which counts as zero when that sum
    // left the range. The amount shown is the sum of the period ends.
    s += QStringLiteral("<tr><td colspan=4><hr></td></tr><tr><td class=\"MytdLeftBold\" style=\"font-size: 14px\" "
                        "height=40><b>Net Worth</b></td><td class=\"Mytdbold\" style=\"text-align:right\">%1%2</td>"
                        "</tr></tbody></table></div>")
             .arg(colour(endBalances.amount().value_or(Money())), shown(periodEnd));

    // Fourteen fields: the table; inflow; outflow with its sign turned; net flow; period end;
    // budgeted, actual and remaining expenses; the income, expense and all series; the category
    // and payee pies; the first account. The caller reads them by position.
    const QStringList fields{s,
                             shown(total.inflow),
                             shown(-total.outflow),
                             shown(total.inflow + total.outflow),
                             shown(periodEnd),
                             shown(f.budgetExpenses),
                             shown(f.actualExpenses),
                             shown(f.budgetExpenses - f.actualExpenses),
                             f.incomeSeries,
                             f.expenseSeries,
                             f.allSeries,
                             f.categoryPie,
                             f.payeePie,
                             pipeFieldEscape(firstAccount)};
    return fields.join(u'|');
}

// ---- budget dashboard ---------------------------------------------------------------

QString GetBudgetIndex(TDM &dm, const QString &DataFromPath, const QString &UserID, const QString &Language,
                       const QString &MyQryVars, const QString &MySesVars, const QString &MyFrmVars) {
    Q_UNUSED(DataFromPath);
    Q_UNUSED(UserID);
    Q_UNUSED(Language);
    Q_UNUSED(MyFrmVars);
    bool hadComma = false;
    const QDate today = kv::Clock::today();
    bool okYear = false, okMonth = false;
    // cYear and cMonth are read on their own. When either fails, the dateto text (or the last day
    // of the current month) supplies only the one that failed.
    int year = formVar("cYear", MyQryVars, hadComma).trimmed().toInt(&okYear);
    int month = formVar("cMonth", MyQryVars, hadComma).trimmed().toInt(&okMonth);
    if (!okYear || !okMonth) {
        QString dateto = formVar("dateto", MyQryVars, hadComma);
        if (dateto.isEmpty())
            dateto = QStringLiteral("%1/%2/%3").arg(today.month()).arg(today.daysInMonth()).arg(today.year());
        const QDate to = monthDayYear(QStringLiteral("dateto"), dateto);
        if (!okYear) year = to.year();
        if (!okMonth) month = to.month();
    }
    const QDate first = firstOfMonth(year, month);
    // The month is computed the same way the fills from actuals compute it.
    const budget::Result r = budget::compute(budget::load(dataFile(dm), first), first);

    Money budgetIncome, actualIncome, budgetExpenses, actualExpenses;
    // Income budgets are subtracted and income outflow added, while expense budgets are added and
    // expense outflow subtracted. Other TYPEMAINs add to neither pair.
    for (const budget::Row &row : r.rows) {
        if (row.category.typeMain == budget::Income) {
            budgetIncome -= row.budget[1];
            actualIncome += row.outflow[1];
        } else if (row.category.typeMain == budget::Expenses) {
            budgetExpenses += row.budget[1];
            actualExpenses -= row.outflow[1];
        }
    }
    // Integer division by Money::Scale truncates toward zero, so 99.99 gives 99 and -99.99 gives
    // -99.
    auto whole = [](Money m) { return m.units() / Money::Scale; };
    qint64 bi = whole(budgetIncome), ai = whole(actualIncome), be = whole(budgetExpenses), ae = whole(actualExpenses);
    // If either figure of a pair is zero or below, both are sent as 0.
    if (bi <= 0 || ai <= 0) bi = ai = 0;
    if (be <= 0 || ae <= 0) be = ae = 0;

    // Categories by TYPEMAIN, then TYPE and CATEGORY (the order they come in).
    QVector<const budget::Row *> rows;
    // Rows whose catId starts with "--" get no bar.
    for (const budget::Row &row : r.rows)
        if (!row.category.catId.startsWith(QStringLiteral("--"))) rows.push_back(&row);
    // A stable sort by typeMain alone keeps the incoming order within each type.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const budget::Row *a, const budget::Row *b) { return a->category.typeMain < b->category.typeMain; });
    QString html = QStringLiteral("<div class=\"col-md-12 col-sm-12 col-xs-12\">");
    for (const budget::Row *row : rows) {
        const Money b = row->budget[1];
        // Expense outflow has its sign turned, so that expense and income actuals are compared
        // with their budgets the same way.
        const Money a = row->category.typeMain == budget::Expenses ? -row->outflow[1] : row->outflow[1];
        // A row with no budget and no actual is skipped.
        if (a.isZero() && b.isZero()) continue;
        // A zero budget gives 0%. Otherwise the percentage is truncated toward zero. Example: 150
        // of a 100 budget gives 150, which is over 100 and so gets the danger bar.
        const qint64 pct = b.isZero() ? 0 : Money::percentOf(a, b, Money::Rounding::TowardZero);
        const QString bar = pct > 100 ? QStringLiteral(" progress-bar-danger ") : QStringLiteral(" progress-bar-primary ");
        html += QStringLiteral("<table width=100% cellpadding=0 cellspacing=0><tr><td>%1: <b>%2</b></td><td "
                               "align=right><b>%3</b> of <b>%4</b></td></tr></table><div class=\"\"><div "
                               "class=\"progress progress-small\" style=\"width: 100%;\"><div style=\"width: %5%;\" "
                               "class=\"progress-bar  %6\" role=\"progressbar\" data-transitiongoal=\"%5\"></div></div>"
                               "</div>")
                    .arg(pipeFieldEscape(row->category.type), pipeFieldEscape(row->category.name), dm.FormatAmount(a),
                         dm.FormatAmount(b), num(pct), bar);
    }
    html += QStringLiteral("</div>");

    const QString title = QStringLiteral("Budget for %1 %2")
                              .arg(pipeFieldEscape(dm.RegionalSettings->MonthNames.value(month - 1)))
                              .arg(year, 4, 10, QChar(u'0'));
    const QString nav =
        dm.GetMonthYearNav(MySesVars, MyQryVars, month, year, QString(), QString(), QString(), true, false);
    // Eight fields. The sixth is always the fixed text "No data".
    return QStringList{title, num(bi), num(ai), num(be), num(ae), QStringLiteral("No data"), html, nav}.join(u'|');
}

// ---- start fresh --------------------------------------------------------------------

QStringList StartFreshActions(const QString &MyFrmVars) {
    // The order matters: resetall comes first, so it is checked before anything else is chosen.
    static const char *const words[] = {"resetall",       "deleteallaccounts", "deletealltrans",
                                        "deleteallbudget", "deleteallrules",    "deleteallcategories"};
    QStringList chosen;
    for (const char *word : words) {
        bool hadComma = false;
        QString v;
        GetFormVar(QString::fromLatin1(word), MyFrmVars, hadComma, v, false);
        v = v.trimmed().toLower();
        // A word counts as chosen unless its trimmed, lowercased value is empty, "undefined",
        // "off", "false" or "0". So "Yes", "on" and "1" all choose it.
        if (v.isEmpty() || v == u"undefined" || v == u"off" || v == u"false" || v == u"0") continue;
        // Because resetall is the first word, chosen is always empty when it is reached. A chosen
        // resetall therefore returns alone and drops every other word.
        if (chosen.isEmpty() && qstrcmp(word, "resetall") == 0) return {QStringLiteral("resetall")};
        chosen << QString::fromLatin1(word);
    }
    return chosen;
}

QString DeleteChosenData(TDM &dm, const QStringList &Actions) {
    struct Step {
        const char *word;
        QStringList tables;
        const char *message;
    };
    // Steps run in this fixed order, whatever order the actions came in. Tables shared by steps
    // are simply emptied again.
    static const Step steps[] = {
        {"deleteallaccounts", {"ACCOUNTS", "PERSONAL", "PERSONALSPLIT", "IMPORT"}, "<br>All accounts were deleted"},
        {"deletealltrans", {"PERSONAL", "PERSONALSPLIT", "IMPORT"}, "<br>All transactions were deleted"},
        {"deleteallbudget", {"BUDGET"}, "<br>All budget entries were deleted"},
        {"deleteallrules", {"IMPORTRULES"}, "<br>All rules were deleted"},
        {"deleteallcategories", {"CATEGORY"}, "<br>All category entries were deleted"},
    };
    kv::db::Connection &db = dataFile(dm);
    QString answer;
    // All the deletes share one transaction, so a failing DELETE throws before commit and no
    // step's deletes are committed.
    kv::db::TransactionScope tx(db);
    for (const Step &step : steps) {
        if (!Actions.contains(QString::fromLatin1(step.word))) continue;
        for (const QString &table : step.tables) db.execute(QStringLiteral("DELETE FROM ") + table);
        answer += QString::fromLatin1(step.message);
    }
    // IMPORT is emptied whenever any action was chosen, even one that only touches the budget or
    // the rules.
    if (!Actions.isEmpty()) db.execute(QStringLiteral("DELETE FROM IMPORT"));
    tx.commit();
    return answer;
}

QString ResetDataFile(const QString &DataFromPath) {
    // Empty names, names with a colon and names isSafeName refuses throw. Every later failure is
    // answered as an error text instead.
    if (DataFromPath.trimmed().isEmpty() || DataFromPath.contains(u':') || !kv::platform::isSafeName(DataFromPath))
        throw std::invalid_argument(("'" + DataFromPath + "' is not the name of a data file").toStdString());
    // The name is appended directly to the address-books path, so that path must end in a
    // separator.
    const QString folder = GetAddrBooksPath() + DataFromPath;
    auto failed = [](const QString &why) {
        return QStringLiteral("Error: the database was not reset: ") + why;
    };
    // Both checks come before the lock is taken, so a missing template leaves the data file
    // untouched.
    if (!QDir().mkpath(folder)) return failed(QStringLiteral("the data file's folder cannot be made."));
    if (!QFileInfo(TemplateDatabaseFile()).isFile()) return failed(QStringLiteral("the original database is missing."));

    try {
        // The lock must be held for the whole replacement. EDataFileInUse is caught below to give
        // its own message.
        DataFileLock lock(folder);
        ObserveReplaceStep(QStringLiteral("locked"));
        DataFileReplacement how;
        // keepOldDatabase is set, so the replacement is asked to keep the old database.
        how.keepOldDatabase = true;
        how.build = [&](const QString &staging, const QString &current) {
            // The staging folder starts as a copy of the template database, named DATA.FDB.
            if (!CopyTemplateDatabase(staging + QStringLiteral("/DATA.FDB")))
                throw std::runtime_error("the original database could not be copied");
            // The users and their logons carry over, so that whoever reset the
            // data file can still log on to it. A file that does not open as a
            // database has none to give: the original's users stay.
            bool opens = true;
            // The current file is opened and closed once only to learn whether it is a database.
            try {
                kv::db::Connection probe;
                probe.setParams(kv::db::connectionParams(current));
                probe.connect();
                probe.disconnect();
            } catch (const std::exception &) {
                opens = false;
            }
            // Pooled connections to the current file are released whether or not it opened.
            kv::db::Connection::releasePooled(current);
            // Only the USERS table is carried from the current file into the staging copy. A file
            // that did not open keeps the template's users.
            if (opens) RunTableUpgrade(QFileInfo(current).path(), staging, {}, {QStringLiteral("USERS")});
            ObserveReplaceStep(QStringLiteral("users"));
        };
        ReplaceDataFile(lock, how);
    } catch (const EDataFileInUse &) {
        // Checked before std::exception, so a data file in use gets the plain message rather than
        // the exception text.
        return failed(QStringLiteral("the data file is in use. Close it everywhere and try again."));
    } catch (const std::exception &e) {
        return failed(QString::fromLocal8Bit(e.what()));
    }
    // The leading <br> matches the messages of DeleteChosenData, since both answers go to the same
    // place.
    return QStringLiteral("<br>Database reset to original");
}

// ---- the method table -----------------------------------------------------------------

// The budget pages answer a refused save as a red alert.
static QString budgetAlert(const QString &message) { return GetAlertHTML(QStringLiteral("red"), pipeFieldEscape(message)); }

// The three methods that can save budget amounts are framed with budgetAlert, so a refused save
// comes back as a red alert. The others use Framed's default.
void RegisterBudgetMethods(TMethodBinder &b) {
    b.Bind<TGetBudgetDetailsArgs>([](TMethodCall &c, const TGetBudgetDetailsArgs &a) {
        return c.Framed([&](TDM &dm) {
            return GetBudgetDetails(dm, a.DataFromPath, a.QryVars, a.FrmVars, a.SesVars,
                                    a.SerVars, a.TheMonth, a.TheYear, a.Device,
                                    a.Envelope);
        }, budgetAlert);
    });
    b.Bind<TBudgetGetArgs>([](TMethodCall &c, const TBudgetGetArgs &a) {
        return c.Framed([&](TDM &dm) {
            return BudgetGet(dm, a.DataFromPath, a.MyQryVars, a.MyFrmVars, a.MySesVars,
                             a.MySerVars, a.TheMonth, a.TheYear, a.Overview,
                             a.Envelope);
        }, budgetAlert);
    });
    b.Bind<TGetCalendarDetailsArgs>([](TMethodCall &c, const TGetCalendarDetailsArgs &a) {
        return c.Framed([&](TDM &dm) {
            return GetCalendarDetails(dm, a.DataFromPath, a.QryVars, a.FrmVars, a.SesVars,
                                      a.Device, a.Envelope);
        }, budgetAlert);
    });
    b.Bind<TGetCalendarTransactionsArgs>([](TMethodCall &c, const TGetCalendarTransactionsArgs &a) {
        return c.Framed([&](TDM &dm) {
            return GetCalendarTransactions(dm, a.DataFromPath, a.Theme, a.mOption,
                                           a.MyMonth, a.MyYear, a.FrmVars, a.SesVars);
        });
    });
    b.Bind<TPadGetOverviewArgs>([](TMethodCall &c, const TPadGetOverviewArgs &a) {
        return c.Framed([&](TDM &dm) {
            return PadGetOverview(dm, a.DataFromPath, a.Theme, a.mOption, a.MyMonth,
                                  a.MyYear);
        });
    });
    // The list form takes the same arguments as the summary.
    auto summary = [](TMethodCall &c, const auto &a) {
        // A generic lambda, so one body serves both argument types. They only need the same member
        // names.
        return c.Framed([&](TDM &dm) {
            return BuildMonthlySummary(dm, a.MyQryVars, a.MyFrmVars, a.MySesVars,
                                       a.MySerVars, a.TheMonth, a.TheYear, a.Device,
                                       a.mOption);
        });
    };
    b.Bind<TGetMonthlySummaryArgs>(summary);
    b.Bind<TGetMonthlySummaryListArgs>(summary);
    b.Bind<TStartFreshArgs>([](TMethodCall &c, const TStartFreshArgs &a) {
        // An empty choice answers without opening any data module.
        const QStringList actions = StartFreshActions(a.MyFrmVars);
        if (actions.isEmpty()) return QStringLiteral("No action taken");
        // The reset opens no data module: the file it replaces must not be open.
        if (actions.first() == QStringLiteral("resetall")) return ResetDataFile(a.DataFromPath);
        // The other actions run inside Framed on the open data module, in one transaction.
        return c.Framed([&](TDM &dm) { return DeleteChosenData(dm, actions); });
    });
    b.Bind<TGetBudgetIndexArgs>([](TMethodCall &c, const TGetBudgetIndexArgs &a) {
        return c.Framed([&](TDM &dm) {
            return GetBudgetIndex(dm, a.DataFromPath, a.UserID, a.Language, a.MyQryVars,
                                  a.MySesVars, a.MyFrmVars);
        });
    });
    b.Bind<TMyFillBudgetArgs>([](TMethodCall &c, const TMyFillBudgetArgs &a) {
        return c.Framed([&](TDM &dm) {
            return MyFillBudget(dm, a.DataFromPath, a.Filltype, a.MyQryVars, a.MyFrmVars,
                                a.MySesVars, a.MySerVars);
        });
    });
}

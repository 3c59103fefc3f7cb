// The envelope budget of the main data module: the budget page of one month,
// its navigation, the store of posted budget amounts and the phone's budget
// list. The figures come from kv::budget (BudgetEngine.h, BudgetLoader.h);
// this unit moves them through TableMem/TableMemTot and writes the HTML.
#include "Transaction.h"
#include "data/FormReaders.h"
#include "FieldValue.h"
#include "data/LiveRows.h"
#include "data/BudgetEngine.h"
#include "data/BudgetLoader.h"
#include "Clock.h"
#include "data/Datamod.h"
#include <algorithm>
#include "Escape.h"
#include "data/AspVars.h"
#include <QSet>
#include <optional>
#include <stdexcept>

using kv::Money;
using kv::pipeFieldEscape;
using kv::urlEncode;
namespace budget = kv::budget;

namespace {

// CATID keys of the TableMemTot rows: readTotals maps five of them to the fields of
// budget::Totals, and writeTotals writes all six in a fixed order.
const QString kNotBudget = QStringLiteral("notbudget");
const QString kOverspent = QStringLiteral("overspent");
const QString kIncome = QStringLiteral("income");
const QString kIncomeExp = QStringLiteral("incomeexp"); // listed, never filled
const QString kBudget = QStringLiteral("budget");
const QString kAvailable = QStringLiteral("available");

QString num(int n) { return QString::number(n); }

using kv::budget::firstOfMonth;

// Builds the per-column field names of TableMem and TableMemTot. For example, fieldName("BUDGET",
// 2) gives "BUDGET2", and fieldName("MONTH", 0) gives "MONTH0"; the loops pass columns 0 through
// budget::Columns - 1.
QString fieldName(const char *prefix, int column) { return QString::fromLatin1(prefix) + QString::number(column); }

// An amount that may be 0: empty for 0, else the money text with the zero
// dash (what FormatMyFloat gives, kept exact instead of through a double).
QString myFloat(TDM &dm, Money m) { return m.isZero() ? QString() : dm.FormatMoney(true, m); }

// ---- TableMem and TableMemTot ----

budget::Row readRow(kv::db::MemTable &t) {
    // Copies the record under the cursor into a Row: four text fields for the category, then
    // budget, outflow and balance for every column. The cursor is not moved.
    budget::Row r;
    r.category.catId = t.fieldByName(QStringLiteral("CATID")).asString();
    r.category.name = t.fieldByName(QStringLiteral("CATEGORY")).asString();
    r.category.typeMain = t.fieldByName(QStringLiteral("TYPEMAIN")).asString();
    r.category.type = t.fieldByName(QStringLiteral("TYPE")).asString();
    for (int k = 0; k < budget::Columns; ++k) {
        r.budget[k] = t.fieldByName(fieldName("BUDGET", k)).asCurrency();
        r.outflow[k] = t.fieldByName(fieldName("OUTFLOW", k)).asCurrency();
        r.balance[k] = t.fieldByName(fieldName("BALANCE", k)).asCurrency();
    }
    return r;
}

// An inactive table gives an empty vector. Otherwise every record from the first is read, and the
// cursor is left at eof, which is why RecalcTot remembers and restores its position.
QVector<budget::Row> readRows(kv::db::MemTable &t) {
    QVector<budget::Row> rows;
    if (!t.active()) return rows;
    for (t.first(); !t.eof(); t.next()) rows.push_back(readRow(t));
    return rows;
}

// Fills Totals by CATID. Rows with any other id (incomeexp included) are skipped, and a total with
// no row keeps its default amounts. If an id appears twice, the later row overwrites the earlier.
budget::Totals readTotals(kv::db::MemTable &t) {
    budget::Totals tot;
    if (!t.active()) return tot;
    for (t.first(); !t.eof(); t.next()) {
        const QString id = t.fieldByName(QStringLiteral("CATID")).asString();
        budget::Amounts *a = id == kNotBudget   ? &tot.notBudget
                             : id == kOverspent ? &tot.overspent
                             : id == kIncome    ? &tot.income
                             : id == kBudget    ? &tot.budget
                             : id == kAvailable ? &tot.available
                                                : nullptr;
        // Ids outside the five known totals, such as the incomeexp row that writeTotals adds,
        // carry nothing into Totals.
        if (!a) continue;
        // Every MONTHk field of the row goes to the same column k of the chosen Amounts.
        for (int k = 0; k < budget::Columns; ++k) (*a)[k] = t.fieldByName(fieldName("MONTH", k)).asCurrency();
    }
    return tot;
}

// Writing TableMem must not reach the BUDGET table through the change
// handlers of BUDGET1..6; they stay off for the duration.
class BudgetUpdatesPaused {
public:
    // Saves the flag's current value and sets it. The destructor puts back the saved value rather
    // than false, so a pause taken inside another pause leaves the outer one in force. It is also
    // restored when the guarded code throws.
    explicit BudgetUpdatesPaused(TDM &dm) : dm_(dm), was_(dm.BudgetUpdatesOff) { dm.BudgetUpdatesOff = true; }
    ~BudgetUpdatesPaused() { dm_.BudgetUpdatesOff = was_; }

private:
    TDM &dm_;
    bool was_;
};

// Replaces the whole content of TableMem with the rows, one record per Row, in the vector's order.
// The pause spans every append and post.
void writeRows(TDM &dm, const QVector<budget::Row> &rows) {
    BudgetUpdatesPaused paused(dm);
    kv::db::MemTable &t = dm.TableMem;
    // The table is opened on first use, so callers need not open it before the first page.
    if (!t.active()) t.open();
    // Old rows are dropped first, so a category that no longer exists leaves no stale record
    // behind.
    t.emptyTable();
    for (const budget::Row &r : rows) {
        t.append();
        t.fieldByName(QStringLiteral("CATEGORY")).setString(r.category.name);
        t.fieldByName(QStringLiteral("CATID")).setString(r.category.catId);
        t.fieldByName(QStringLiteral("TYPEMAIN")).setString(r.category.typeMain);
        t.fieldByName(QStringLiteral("TYPE")).setString(r.category.type);
        for (int k = 0; k < budget::Columns; ++k) {
            t.fieldByName(fieldName("BUDGET", k)).setCurrency(r.budget[k]);
            t.fieldByName(fieldName("OUTFLOW", k)).setCurrency(r.outflow[k]);
            t.fieldByName(fieldName("BALANCE", k)).setCurrency(r.balance[k]);
        }
        t.post();
    }
    // Leaves the cursor on the first row for readers that do not position it themselves.
    t.first();
}

// Rewrites TableMemTot as exactly six rows, in the order listed below. The incomeexp row always
// holds zeros, taken from the local `none`.
void writeTotals(TDM &dm, const budget::Totals &tot) {
    kv::db::MemTable &t = dm.TableMemTot;
    if (!t.active()) t.open();
    t.emptyTable();
    const budget::Amounts none{};
    // Each pair points into `tot` or at `none`. Both outlive the loop, so every pointer is valid
    // while the rows are written.
    for (const auto &[id, amounts] : {std::pair{kNotBudget, &tot.notBudget}, std::pair{kOverspent, &tot.overspent},
                                      std::pair{kIncome, &tot.income}, std::pair{kIncomeExp, &none},
                                      std::pair{kBudget, &tot.budget},
                                      std::pair{kAvailable, &tot.available}}) {
        t.append();
        t.fieldByName(QStringLiteral("CATID")).setString(id);
        for (int k = 0; k < budget::Columns; ++k) t.fieldByName(fieldName("MONTH", k)).setCurrency((*amounts)[k]);
        t.post();
    }
}

// ---- the page ----

struct Layout {
    int shown;    // month columns shown, 1..3
    int width;    // pixels of a month column
};

// Chooses the month columns from the screen width. For example, 1300 gives {3, 113}; 1000 gives
// {2, (1000 - 140) / 6 = 143}; 600 gives {1, (600 - 90) / 3 = 170}.
Layout layoutFor(int w) {
    if (w >= 1200) return {3, 113};
    if (w >= 800) return {2, (w - 140) / 6};
    return {1, (w - 90) / 3};
}

// The mmyyyy of a month, as the outflow cells pass it on.
QString mmyyyy(const QDate &d) { return QStringLiteral("%1%2").arg(d.month(), 2, 10, QChar(u'0')).arg(d.year(), 4, 10, QChar(u'0')); }

// Indexed [shown column - 1][cell]. Each string completes a "<td " plus attributes opening built
// in FillBudget2's heading loop, so every one begins with the rest of that tag. A %1 in the third
// cell becomes the column's short month name.
const char *const kEnvelopeEndings[3][3] = {
    {R"( id="step2"><b>Budgeted</b></td>)", R"( id="step3"><b>Outflows</b></td>)", R"( id="step4"><b>%1 End Balance</b></td>)"},
    {R"(><b>Budgeted</b></td>)", R"( id="step2"><b>Outflows</b></td>)", R"( id="step5"><b>%1 End Balance</b></td>)"},
    {R"(><b>Budget</b></td>)", R"( id="step3"><b>Outflows</b></td>)", R"( id="step6"><b>=%1 End Balance</b></td>)"},
};
// The same layout as the envelope endings. None of these strings holds a %, so FillBudget2 uses
// them unchanged.
const char *const kVarianceEndings[3][3] = {
    {R"(><b>&nbsp;<br>Budgeted</b></td>)", R"( ><b>&nbsp;<br>Actual</b></td>)", R"( ><b>Budget - <br>Actual</b></td>)"},
    {R"(><b>&nbsp;<br>Budget</b></td>)", R"( id="step2"><b>&nbsp;<br>Actual</b></td>)", R"( id="step5"><b>Budget - <br>Actual</b></td>)"},
    {R"(><b>&nbsp;<br>Budget</b></td>)", R"( id="step3"><b>&nbsp;<br>Actual</b></td>)", R"( id="step6"><b>Budget - <br>Actual</b></td>)"},
};

// Negative amounts get the red class; zero and positive amounts get the green one.
QString moneyClass(Money m) { return m < Money() ? QStringLiteral(" class=MyLeftRed ") : QStringLiteral(" class=MyLeftGreen "); }

} // namespace

// ---- totals -----------------------------------------------------------------

void TDM::AddTableMemTot(const QString &CatID) {
    // Appends a totals row holding only its CATID. Its MONTH fields keep whatever the table gives
    // a new record, until Adjust's setter writes one.
    if (!TableMemTot.active()) TableMemTot.open();
    TableMemTot.append();
    TableMemTot.fieldByName(QStringLiteral("CATID")).setString(CatID);
    TableMemTot.post();
}

// Recomputes the totals after a change to column k. The column text must parse as a whole number
// from 0 to budget::Columns - 1; "2" gives k = 2, while "x" or "-1" throws invalid_argument before
// anything is read. Only available[k] and notBudget[k + 1] are written back to TableMemTot; other
// totals that budget::adjust changes stay as they were in the table.
void TDM::Adjust(const QString &Column) {
    bool ok = false;
    const int k = Column.toInt(&ok);
    if (!ok || k < 0 || k >= budget::Columns)
        throw std::invalid_argument(("'" + Column + "' is no budget column").toStdString());
    budget::Totals t = readTotals(TableMemTot);
    budget::adjust(t, k);
    // Finds the totals row by CATID, adding it when missing, then writes the one MONTH field and
    // posts it.
    auto set = [this](const QString &row, int col, Money m) {
        if (!TableMemTot.locate(QStringLiteral("CATID"), row)) AddTableMemTot(row);
        TableMemTot.edit();
        TableMemTot.fieldByName(fieldName("MONTH", col)).setCurrency(m);
        TableMemTot.post();
    };
    set(kAvailable, k, t.available[k]);
    // The last column has no following month, so only its available amount is written.
    if (k + 1 < budget::Columns) set(kNotBudget, k + 1, t.notBudget[k + 1]);
}

// Rebuilds every totals row from the current TableMem rows. readRows moves the cursor to eof, so
// the CATID under the cursor is saved first and located again afterwards.
void TDM::RecalcTot() {
    const QString current = TableMem.active() && !TableMem.eof() && !TableMem.isEmpty()
                                ? TableMem.fieldByName(QStringLiteral("CATID")).asString()
                                : QString();
    const QVector<budget::Row> rows = readRows(TableMem);
    // Cleared before the computation, so a successful recalculation also clears an out-of-range
    // mark left by an earlier one.
    BudgetOutOfRange = false;
    try {
        writeTotals(*this, budget::recalcTotals(rows));
    } catch (const kv::MoneyOverflow &) {
        // On an overflow, the totals are written as all zeros, and the flag tells readers the
        // figures are not real.
        BudgetOutOfRange = true;
        writeTotals(*this, budget::Totals{});
    }
    // Skipped when there was no current row to return to.
    if (TableMem.active() && !current.isNull()) TableMem.locate(QStringLiteral("CATID"), current);
}

// Stores the totals and the out-of-range mark of one computed result together, so TableMemTot and
// BudgetOutOfRange describe the same computation.
void TDM::SetBudgetTotals(const budget::Result &r) {
    writeTotals(*this, r.totals);
    BudgetOutOfRange = r.outOfRange;
}

// Computes one balance for the record under the TableMem cursor, from the three named fields,
// through budget::calcBalanceOverflow. It then writes the result into BalanceField. The pause
// keeps this write from reaching the BUDGET table through the field handlers.
void TDM::CalcBalanceOverFlow(const QString &BudgetField, const QString &OutflowField,
                              const QString &PreviousBalanceField, const QString &BalanceField) {
    const Money b = budget::calcBalanceOverflow(TableMem.fieldByName(BudgetField).asCurrency(),
                                                TableMem.fieldByName(OutflowField).asCurrency(),
                                                TableMem.fieldByName(PreviousBalanceField).asCurrency());
    BudgetUpdatesPaused paused(*this);
    // Enters edit mode only when the record is not already being edited, so pending changes on the
    // record are posted together with the balance.
    if (!TableMem.editing()) TableMem.edit();
    TableMem.fieldByName(BalanceField).setCurrency(b);
    TableMem.post();
}

// Adds each transaction's AMOUNT to the OUTFLOW column of its category in TableMem. Values are
// added to what the field already holds, so passing the same rows twice counts them twice.
void TDM::InsertOutflow(kv::db::DataSet &Rows, const QDate &FirstMonth) {
    const QDate first = budget::monthStart(FirstMonth);
    // Either field may be absent from the data set. Without TYPEMAIN, no row is skipped as a
    // transfer; without PAYEE, every transfer is skipped.
    const auto typeMain = Rows.findField(QStringLiteral("TYPEMAIN"));
    const auto payee = Rows.findField(QStringLiteral("PAYEE"));
    BudgetUpdatesPaused paused(*this);
    for (Rows.first(); !Rows.eof(); Rows.next()) {
        // Transfers carry no outflow, except the one whose payee is "Opening balance".
        if (typeMain && budget::isTransfers(typeMain->asString()) &&
            !(payee && payee->asString() == QStringLiteral("Opening balance")))
            continue;
        const int k = budget::columnOf(first, Rows.fieldByName(QStringLiteral("TRANSDATE")).asDate());
        // A date outside the window's columns has no column and adds nothing.
        if (k < 0) continue;
        // Transactions of a category with no TableMem row are dropped, and the cursor stays where
        // locate left it.
        if (!TableMem.locate(QStringLiteral("CATID"), Rows.fieldByName(QStringLiteral("CATID")).asString())) continue;
        TableMem.edit();
        auto f = TableMem.fieldByName(fieldName("OUTFLOW", k));
        f.setCurrency(f.asCurrency() + Rows.fieldByName(QStringLiteral("AMOUNT")).asCurrency());
        TableMem.post();
    }
}

// ---- labels, menu and navigation ---------------------------------------------

QString TDM::GetBalanceLabel(Money Amount) {
    // Negative amounts get label-danger, positive ones label-primary, and zero gets label-warning.
    // A zero label is empty, because myFloat gives no text for 0.
    const QString cls = Amount < Money()   ? QStringLiteral("label-danger")
                        : Amount > Money() ? QStringLiteral("label-primary")
                                           : QStringLiteral("label-warning");
    return QStringLiteral("<span class=\"label %1 pull-right\">%2</span>").arg(cls, myFloat(*this, Amount));
}

// Builds the Actions dropdown of one summary block. Every entry links to budget.asp with the
// block's column offset, month and year, plus its own fill code. With ColumnOffset 1, for example,
// an entry's href ends in "&thecolumn=1&month=…&year=…&fill=prevmonth".
QString TDM::GetBudgetActionsMenu(int ColumnOffset, const QString &Tab2, const QString &View, int Month, int Year) {
    const QString link = QStringLiteral("./budget.asp?tab=budget&tab2=%1&view=%2&thecolumn=%3&month=%4&year=%5")
                             .arg(urlEncode(Tab2), urlEncode(View), num(ColumnOffset), num(Month), num(Year));
    // Pairs of fill code and caption. The codes go into the query as they stand.
    static const char *const entries[4][2] = {
        {"prevmonth", "Fill budget using budget from Previous month"},
        {"prevacc", "Fill budget using actuals from Previous month"},
        {"curmonth", "Fill budget using actuals from Current month"},
        {"delbudget", "Delete all budget amounts for the current month"},
    };
    QString s = QStringLiteral(
        "<ul class=\"nav navbar-right panel_toolbox\"><li class><a href=\"javascript:;\" class=\"user-profile "
        "dropdown-toggle drop\" data-toggle=\"dropdown\" aria-expanded=\"false\"><span style=\"color:#FFFFFF\"><b>"
        "Actions&nbsp;</b></span><span class=\" fa fa-angle-down\" style=\"color:#FFFFFF\"></span></a><ul "
        "class=\"dropdown-menu dropdown-usermenu animated fadeInDown pull-right\">");
    for (const auto &e : entries)
        s += QStringLiteral("\t<li><a href=\"%1&fill=%2\" onclick=\"ShowLoadMsg();this.form.submit(); return "
                            "false;\">\t%3</a> </li>")
                 .arg(link, QString::fromLatin1(e[0]), QString::fromLatin1(e[1]));
    s += QStringLiteral("</ul></li></ul>");
    return s;
}

// Builds the month and year selects and then the four navigation buttons. SessionVars and Device
// are accepted but not read.
QString TDM::GetMonthYearNav(const QString &SessionVars, const QString &QueryVars, int Month, int Year,
                             const QString &Device, const QString &Prefix, const QString &Suffix, bool ShowSelects,
                             bool SubmitOnChange) {
    Q_UNUSED(SessionVars);
    Q_UNUSED(Device);
    QString s = Prefix;
    // With SubmitOnChange, picking a month or year submits the form at once; otherwise only a
    // space is added to the tag.
    const QString change = SubmitOnChange ? QStringLiteral("  onchange=\"this.form.submit()\" ") : QStringLiteral(" ");
    auto option = [](bool marked, const QString &value, const QString &caption) {
        return QStringLiteral("<option %1value=\"%2\">%3</option>")
            .arg(marked ? QStringLiteral(" selected ") : QStringLiteral("  "), value, caption);
    };
    if (ShowSelects) {
        s += QStringLiteral("<table width=140><tr><td valign=top><select class=\"form-control\" name=\"cMonth\" "
                            "id=\"cMonth\" %1>")
                 .arg(change);
        // Months 1 to 12, with the option equal to Month marked. A missing regional name gives an
        // empty caption, not an error.
        for (int i = 1; i <= 12; ++i) s += option(i == Month, num(i), pipeFieldEscape(RegionalSettings->ShortMonthNames.value(i - 1)));
        s += QStringLiteral("</select></td><td  valign=top><select class=\"form-control\" name=\"cYear\" id=\"cYear\" %1>")
                 .arg(change);
        const int now = kv::Clock::today().year();
        // Offers the 81 years from 40 before to 40 after the current year. A Year outside that
        // range leaves no year option marked.
        for (int y = now - 40; y <= now + 40; ++y) s += option(y == Year, num(y), num(y));
        s += QStringLiteral("</select></td></tr></table>");
    }

    bool hadComma = false;
    QString tab, tab2, view, linkTab;
    ExtractVarValue(QStringLiteral("tab"), QueryVars, hadComma, tab, true);
    ExtractVarValue(QStringLiteral("tab2"), QueryVars, hadComma, tab2, true);
    // When the query has no tab2, envelope is used; when it has no view, expenses.
    if (tab2.isEmpty()) tab2 = QStringLiteral("envelope");
    ExtractVarValue(QStringLiteral("view"), QueryVars, hadComma, view, true);
    if (view.isEmpty()) view = QStringLiteral("expenses");
    linkTab = tab.isEmpty() ? QStringLiteral("budget") : tab;

    // The buttons appear only on the budget tab, or when the query names no tab.
    if (tab.isEmpty() || tab == QStringLiteral("budget")) {
        // Each button moves from the first of the shown month. In January, for example, the
        // back-one-month button links to December of the year before, and the double arrows move a
        // whole year.
        const QDate b = firstOfMonth(Year, Month);
        const QString suffix =
            QStringLiteral("&tab=%1&tab2=%2&view=%3").arg(urlEncode(linkTab), urlEncode(tab2), urlEncode(view));
        // The values are URL-encoded, so the quoted link holds no quote.
        auto link = [&](const QDate &d) {
            return QStringLiteral("'budget.asp?navyear=%1&navmonth=%2%3'").arg(num(d.year()), num(d.month()), suffix);
        };
        const QString button = QStringLiteral(
            "<button onclick=\"location.href=%1\" class=\"btn btn-default\" type=\"button\"><i class=\"fa %2\"></i></button>");
        s += button.arg(link(b.addYears(-1)), QStringLiteral("fa-angle-double-left"));
        s += QStringLiteral("&nbsp;") + button.arg(link(b.addMonths(-1)), QStringLiteral("fa-angle-left"));
        s += QStringLiteral("&nbsp;") + button.arg(link(b.addMonths(1)), QStringLiteral("fa-angle-right"));
        s += QStringLiteral("&nbsp;") + button.arg(link(b.addYears(1)), QStringLiteral("fa-angle-double-right"));
    }
    return s + Suffix;
}

QString TDM::GetMonthYear(const QString &MonthText, const QString &YearText, const QString &SessionVars,
                          const QString &QueryVars, int Month, int Year, const QString &Device,
                          const QString &Envelope) {
    // Non-empty texts override the Month and Year arguments; WholeNumberVar turns each text into
    // the number used below.
    if (!MonthText.isEmpty()) Month = WholeNumberVar(QStringLiteral("Month"), MonthText);
    if (!YearText.isEmpty()) Year = WholeNumberVar(QStringLiteral("Year"), YearText);
    const QDate b = firstOfMonth(Year, Month);

    const QString mmenu = GetValFromVars(QStringLiteral("mmenu"), SessionVars);
    QString target, extra;
    // Picks the page the arrows lead to. The overview device goes to Overview.asp, carrying the
    // envelope or variance tab, with any Envelope other than "envelope" counting as variance. The
    // phone goes to PhoneBudget.asp. Otherwise the session's mmenu picks Budget.asp or
    // SearchTableResults.asp.
    if (Device == QStringLiteral("overview")) {
        target = QStringLiteral("./Overview.asp");
        extra = Envelope == QStringLiteral("envelope") ? QStringLiteral("&tab=budget&tab2=envelope")
                                                       : QStringLiteral("&tab=budget&tab2=variance");
    } else if (Device == QStringLiteral("phone")) {
        target = QStringLiteral("./PhoneBudget.asp");
    } else if (mmenu == QStringLiteral("padbudget")) {
        target = QStringLiteral("./Budget.asp");
    } else {
        target = QStringLiteral("./SearchTableResults.asp");
    }
    // The calendar links name an account of this data file: the first by type
    // and name (none when the file has no account).
    QString account;
    // Without a connection, the account stays empty and the links carry an empty accountid.
    if (IBDatabase1.connected()) {
        account = IBDatabase1
                      .scalar(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE " KV_LIVE_ROWS
                                             " ORDER BY TYPE, NAME"))
                      .toString();
    }
    // The link for the month of d, with the same target, extra tab arguments and account for both
    // arrows.
    auto link = [&](const QDate &d) {
        return QStringLiteral("%1?TheType=AccountsList%2&view=calendar&accountid=%3&themonth=%4&theyear=%5")
            .arg(target, extra, urlEncode(account), num(d.month()), num(d.year()));
    };
    // The previous and next arrows come first, then the full navigation with the selects shown and
    // submitting on change, and no prefix or suffix.
    return QStringLiteral("<div data-role=\"controlgroup\" data-type=\"horizontal\" ><a onclick=\"ShowLoadMsg(); "
                          "return true;\"  class=\"prev ui-btn ui-btn-b ui-btn-icon-notext ui-icon-carat-l\" "
                          "href=\"%1\" data-role=\"button\" data-icon=\"arrow-l\">&nbsp;</a><a "
                          "onclick=\"ShowLoadMsg(); return true;\"   class=\"next ui-btn ui-btn-b "
                          "ui-btn-icon-notext ui-icon-carat-r\"  ui-btn-icon-notext href=\"%2\" data-role=\"button\" "
                          "data-icon=\"arrow-r\" >&nbsp;</a></div><div data-role=\"controlgroup\" "
                          "data-type=\"horizontal\" >%3</div>")
        .arg(link(b.addMonths(-1)), link(b.addMonths(1)),
             GetMonthYearNav(SessionVars, QueryVars, Month, Year, Device, QString(), QString(), true, true));
}

// ---- the page -----------------------------------------------------------------

QString TDM::GetBudgetPage(const QString &DataFromPath, const QString &QueryVars, const QString &FormVars,
                           const QString &SessionVars, int Year, int Month, const QString &Device,
                           const QString &Envelope, const QString &ScreenWidth, const QString &ViewMode) {
    Q_UNUSED(DataFromPath);
    Q_UNUSED(FormVars);
    Q_UNUSED(ViewMode);
    // Only the query's view is read here. The remaining arguments go to FillBudget2 unchanged, and
    // DataFromPath, FormVars and ViewMode are ignored.
    const QString view = GetValFromVars(QStringLiteral("view"), QueryVars);
    return FillBudget2(Year, Month, SessionVars, Device, Envelope, view, QueryVars, ScreenWidth);
}

// Renders the budget page of the window starting at Year/Month. A non-empty line query variable
// switches to line form. In that form, the result is the top row and heading, then "||", then the
// HTML of the one category row whose id equals that line, or nothing when no row has it.
QString TDM::FillBudget2(int Year, int Month, const QString &SessionVars, const QString &Device,
                         const QString &Envelope, const QString &View, const QString &QueryVars,
                         const QString &ScreenWidth) {
    const QString line = GetValFromVars(QStringLiteral("line"), QueryVars);
    const bool lineForm = !line.isEmpty();
    // The posted screen width picks how many month columns are shown and how wide each is; see
    // layoutFor.
    const Layout layout = layoutFor(WholeNumberVar(QStringLiteral("ScreenWidth"), ScreenWidth));
    const QDate d1 = firstOfMonth(Year, Month);
    const bool variance = Envelope == QStringLiteral("variance");

    // The figures: read and computed in one go. The page renders from them;
    // TableMem and TableMemTot get the same figures for the module's other
    // readers (the desktop's budget view).
    const budget::Result computed = budget::compute(budget::load(dataFile(*this), d1), d1);
    // Rows and totals refer into `computed`, which lives until the function returns.
    const QVector<budget::Row> &rows = computed.rows;
    const budget::Totals &tot = computed.totals;
    // Set before TableMem is filled, so the module's record of the window's first month matches
    // the rows written.
    BudgetStartMonth = d1;
    writeRows(*this, rows);
    SetBudgetTotals(computed);

    bool hadComma = false;
    QString tab2;
    ExtractVarValue(QStringLiteral("tab2"), QueryVars, hadComma, tab2, true);
    // Month and year ride along as hidden inputs, so a submitted form carries the shown month.
    const QString hidden = QStringLiteral("<input class=\"input-sm form-control\" name=txtmonth type=hidden "
                                          "value=%1> <input class=\"form-control input-sm \" name=txtyear "
                                          "type=hidden value=%2> ")
                               .arg(num(Month), num(Year));

    // Rows of the table body: expense categories, grouped by main category.
    QString body, lineAnswer;
    // One counter numbers both group headers and category rows. Headers take their number in line
    // form too, so a row's id there is the same as on the full page, and the line lookup finds it.
    int id = 0, group = 0;
    QString previousType;
    for (const budget::Row &r : rows) {
        // Only expense categories get rows on the page; TableMem still holds every category.
        if (!budget::isExpenses(r.category.typeMain)) continue;
        // A header starts each run of one type, so a type that comes back after another type gets
        // a second header.
        if (r.category.type != previousType) {
            group = ++id;
            if (!lineForm)
                body += QStringLiteral("<tr id=\"%1\" data-id=\"%1\" data-parent=\"\"><td colspan=\"4\" "
                                       "class=myTHBExpenses>EXPENSES - %2</td></tr>")
                            .arg(num(group), pipeFieldEscape(r.category.type));
            previousType = r.category.type;
        }
        const int rowId = ++id;
        // In line form, every row but the requested one is skipped after taking its id.
        if (lineForm && num(rowId) != line) continue;
        const QString catId = pipeFieldEscape(r.category.catId);
        // Fills the five texts of column k. The budget is shown with two decimals and left empty
        // for zero, so the input starts blank. The outflow is shown through myFloat, and the
        // balance through its label, with a red cell class when negative. The modal attributes
        // carry the row id and catId followed by the column's mmyyyy; in month 3 of a year, for
        // example, the mmyyyy part is "03" followed by the four-digit year.
        auto cells = [&](int k, QString &b, QString &o, QString &l, QString &c, QString &m) {
            b = r.budget[k].isZero() ? QString() : r.budget[k].toFixed(2);
            o = myFloat(*this, r.outflow[k]);
            l = GetBalanceLabel(r.balance[k]);
            c = r.balance[k] < Money() ? QStringLiteral(" class=tdRed ") : QStringLiteral(" class=Mytd ");
            m = QStringLiteral("  data-toggle=\"modal\" data-target=\"#listModal\"  data-line=\"%1\" "
                               "data-whatever=\"%2%3\" ")
                    .arg(num(rowId), catId, mmyyyy(computed.monthOf(k)));
        };
        QString b, o, l, c, m;
        QString tr = QStringLiteral("<tr id=\"%1\" data-id=\"%1\" data-parent=\"%2\"><td class=\"MytdLeft\">%3</td>")
                         .arg(num(rowId), num(group), pipeFieldEscape(r.category.name));
        // Rows start at column 1. Column 0 of the figures has no cell on the page, though the
        // summary block adds its not-budgeted amount to column 1.
        cells(1, b, o, l, c, m);
        tr += QStringLiteral("<td  class=\"MytdInput\"><input class=\"input-sm form-control\" "
                             "style=\"text-align:right\"  size=\"15\"  type=\"tel\" name=\"1_%1\" id=\"currency1\" "
                             "value=\"%2\"></td><td  class=\"MytdBal clickable \" align=\"right\" %3>%4</td><td  %5 "
                             "align=\"right\">%6</td>")
                  .arg(catId, b, m, o, c, l);
        for (int k = 2; k <= layout.shown; ++k) {
            cells(k, b, o, l, c, m);
            // The input is named k_catId. SaveBudgetFromVars reads exactly these names: prefix 1,
            // 2 or 3, then the category id up to the "=".
            tr += QStringLiteral("<td class=tdsep>&nbsp;</td><td class=\"MytdInput\" width=200><input "
                                 "class=\"input-sm form-control\" style=\"text-align:right\" type=\"tel\"  "
                                 "name=\"%1_%2\" id=\"%3\" value=\"%4\"></td><td  class=\"MytdBal clickable \" "
                                 "align=\"right\" %5>%6</td><td  %7 align=\"right\">%8</td>")
                      .arg(num(k), catId, k == 2 ? QStringLiteral("currency10") : QStringLiteral("currency20"), b, m,
                           o, c, l);
        }
        tr += QStringLiteral("</tr>");
        // In line form, only this one row is kept as the answer; otherwise it joins the body.
        if (lineForm) lineAnswer = tr;
        else body += tr;
    }
    // The hidden month and year inputs close the body.
    body += hidden;

    // The summary blocks of the shown columns.
    QString blocks;
    for (int k = 1; k <= layout.shown; ++k) {
        const QDate dk = computed.monthOf(k);
        const QString longName = pipeFieldEscape(RegionalSettings->MonthNames.value(dk.month() - 1));
        const QString shortName = pipeFieldEscape(RegionalSettings->ShortMonthNames.value(dk.month() - 1));
        if (!variance) {
            // Column 1 also carries column 0's not-budgeted amount. If notBudget[0] is 40 and
            // notBudget[1] is 60, for example, the first block shows 100, while later columns show
            // their own figure only.
            const Money nb = tot.notBudget[k] + (k == 1 ? tot.notBudget[0] : Money());
            // For example, nb 100, overspent -20, income 500 and budget -300 make 280, shown as
            // "Available to budget"; a sum below zero says "Overbudgeted".
            const Money av = nb + tot.overspent[k] + tot.income[k] + tot.budget[k];
            const QString cnb = moneyClass(nb), cav = moneyClass(av);
            const QString before = pipeFieldEscape(RegionalSettings->MonthNames.value(dk.addMonths(-1).month() - 1));
            // Block ids and menu offsets count from 0, so the first shown column is head0 with
            // thecolumn=0.
            blocks += QStringLiteral(
                          "<td class=fullborder id=head%1 width=\"800\" align=\"right\" colspan=\"3\"><div "
                          "class=\"ui-bar ui-bar-c\"><div qclass=\"table-responsive\"><table name=table2 "
                          "qclass=\"collaptable table qtable-striped table-bordered  responsive-utilities "
                          "jambo_table bulk_action\" width=\"100%\" ><tr><td colspan=\"3\" align=\"left\" ><b><span "
                          "class=MyTopHeadMain>%2 %3</span></b><span class=MyTopHead>%4</span></td></tr>")
                          .arg(num(k - 1), longName, num(dk.year()),
                               GetBudgetActionsMenu(k - 1, tab2, View, Month, Year));
            blocks += QStringLiteral("<tr><td align=\"right\" %1>%2</td><td width=10 align=\"left\" "
                                     "class=\"MyLeft\">&nbsp;</td><td align=\"left\" %1>Balance from %3</td></tr>")
                          .arg(cnb, FormatMoney(false, nb), before);
            // Builds one plain row of the block: amount, spacer and caption. Only the income row
            // passes an extra attribute.
            auto line3 = [&](Money amount, const QString &extraAttr, const QString &caption) {
                return QStringLiteral("<tr><td align=\"right\" width=\"150\" class=\"MyTop\">%1</td><td "
                                      "qwidth=\"3%\" align=\"left\" class=\"MyLeft\">&nbsp;</td><td qwidth=\"61%\" "
                                      "align=\"left\" class=\"MyLeft\"%2><span style=\"font-weight: "
                                      "400\">%3</span></td></tr>")
                    .arg(FormatMoney(false, amount), extraAttr, caption);
            };
            blocks += line3(tot.overspent[k], QString(), QStringLiteral("Overspent in ") + shortName);
            blocks += line3(tot.income[k], QStringLiteral(" id=\"step1\""), QStringLiteral("Income for ") + shortName);
            blocks += line3(tot.budget[k], QString(), QStringLiteral("budgeted in ") + shortName);
            blocks += QStringLiteral("<tr><td align=\"right\" width=\"150\" %1>%2</td><td align=\"left\" "
                                     "class=\"MyLeft\">&nbsp;</td><td align=\"left\" %1>%3</td></tr></table></div>"
                                     "</div></td>")
                          .arg(cav, FormatMoney(false, av),
                               av < Money() ? QStringLiteral("Overbudgeted") : QStringLiteral("Available to budget"));
        } else {
            // What is left of the month's envelopes: budgeted plus the (negative)
            // outflows of the expense envelopes.
            Money left;
            // When the figures left the range, the rows are not summed and left stays zero, shown
            // as "0 left" (in the money format).
            if (!computed.outOfRange)
                for (const budget::Row &r : rows)
                    if (budget::hasEnvelope(r.category.typeMain)) left += r.budget[k] + r.outflow[k];
            // A negative sum is shown positive with "Outflows". For example, budget 200 and
            // outflow -250 give -50, shown as "50 Outflows".
            const QString remaining =
                left < Money() ? QStringLiteral("<td class=MyLeftRed>%1 Outflows</td>").arg(FormatMoney(false, -left))
                               : QStringLiteral("<td  class=MyLeftGreen>%1 left</td>").arg(FormatMoney(false, left));
            // The budget total is negated for display: a total of -300 shows "of 300 budgeted", a
            // positive total shows "on" with its negative, and zero shows "of None budgeted".
            const Money s = -tot.budget[k];
            const QString budgeted =
                s > Money()   ? QStringLiteral("<td  class=myleftwhite>of %1 budgeted</td>").arg(FormatMoney(false, s))
                : s < Money() ? QStringLiteral("<td  class=myleftwhite>on %1</td>").arg(FormatMoney(false, s))
                              : QStringLiteral("<td  class=myleftwhite>of None budgeted</td>");
            blocks += QStringLiteral("<td class=fullborder width=\"800\" align=\"right\" colspan=\"3\"><div "
                                     "class=\"table-responsive\"><table name=table1 qclass=\"acollaptable table "
                                     "qtable-striped table-bordered  responsive-utilities jambo_table bulk_action\" "
                                     "width=\"100%\" border=0><tr><td width=\"100%\"  class=myleftwhite><span "
                                     "class=topheadmain><b>Budgeted Expenses</b><br>%1 %2</span></td><td width=1 "
                                     "rowspan=3  ></td></tr><tr>%3</tr><tr>%4</tr></table></div></td>")
                          .arg(longName, num(dk.year()), remaining, budgeted);
        }
        // Separators follow only the first two blocks. With three columns the last has none, and
        // with one column a single trailing separator remains.
        if (k <= 2) blocks += QStringLiteral("<td class=tdsep>&nbsp;</td>");
    }

    // The top row puts the month navigation of GetMonthYear in its first cell, followed by the
    // summary blocks.
    const QString topRow = QStringLiteral("<tr id=\"toprow\"><td>%1</td>%2</tr>")
                               .arg(GetMonthYear(QString(), QString(), SessionVars, QueryVars, Month, Year, Device,
                                                 Envelope),
                                    blocks);
    // A window whose sums leave the range of amounts says so where the space is.
    const QString spaceRow = QStringLiteral("<tr id=\"topspace\"><td>%1</td></tr>")
                                 .arg(computed.outOfRange ? kv::htmlEscape(budget::BudgetOutOfRangeNote) : QStringLiteral("&nbsp;"));
    // The heading row has a Category cell, then three cells for each shown column, with a
    // separator cell before every column after the first.
    QString heading = QStringLiteral("<tr id=\"tophead\" style=\"width:60px !Important\"><td class=myhead "
                                     "qwidth=\"100%\"><b>Category</b>\t</td>");
    // All month cells share the layout's pixel width.
    const QString attr = QStringLiteral(" class=myhead width=\"%1\" align=\"right\" ").arg(num(layout.width));
    for (int k = 1; k <= layout.shown; ++k) {
        if (k > 1) heading += QStringLiteral("<td class=tdsep>&nbsp;</td>");
        const QString m = pipeFieldEscape(RegionalSettings->ShortMonthNames.value(computed.monthOf(k).month() - 1));
        for (int cell = 0; cell < 3; ++cell) {
            // Only endings holding a % take the short month name; the others are used as they
            // stand.
            const QString ending = QString::fromLatin1(variance ? kVarianceEndings[k - 1][cell] : kEnvelopeEndings[k - 1][cell]);
            heading += QStringLiteral("<td ") + attr + (ending.contains(u'%') ? ending.arg(m) : ending);
        }
    }
    heading += QStringLiteral("</tr>");

    // The line-form answer has no table wrapper and no space row; "||" separates the header part
    // from the row.
    if (lineForm) return topRow + heading + QStringLiteral("||") + lineAnswer;
    return QStringLiteral("<table name=myTable id=myTable qclass=\"collaptable table qtable-striped table-bordered  "
                          "responsive-utilities jambo_table bulk_action\" width=\"100%\" border=0  "
                          "bordercolor=\"#4B6178\" cellpadding=\"3\"> ") +
           topRow + spaceRow + heading + QStringLiteral("<!-- Detail Start -->") + body +
           QStringLiteral("<!-- Detail End --></table>");
}

// ---- storing the posted budgets -------------------------------------------------

QString TDM::SaveBudgetFromVars(const QString &DataFromPath, const QString &QueryVars, const QString &FormVars,
                                int Year, int Month, bool HadComma, const QString &Envelope) {
    // Stores the budgets posted from the page's inputs for the window starting at Year/Month. It
    // returns an empty string on success or when nothing was posted, and otherwise a message; with
    // any message, no budget was written.
    Q_UNUSED(DataFromPath);
    Q_UNUSED(QueryVars);
    Q_UNUSED(Envelope);
    Q_UNUSED(HadComma);
    const QDate d1 = firstOfMonth(Year, Month);

    struct Posted {
        QString catId;
        QDate month;
        Money amount;
    };
    QVector<Posted> posted;
    // Every U+00FF ends a line, and so does every line break inside a value.
    QString text = FormVars;
    text.replace(AspVarEnd, u'\n').replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString &lineText : text.split(u'\n')) {
        const QString head = lineText.left(2);
        // Only fields named 1_, 2_ or 3_ are budgets; every other posted field is ignored.
        if (head != u"1_" && head != u"2_" && head != u"3_") continue;
        // The "=" is searched from position 2, so the category id is everything between the prefix
        // and the first "=" after it.
        const int eq = lineText.indexOf(u'=', 2);
        if (eq < 0) continue;
        const QString catId = lineText.mid(2, eq - 2);
        if (catId.isEmpty()) continue;
        // An over-long id refuses the whole post before the data file is read.
        if (catId.size() > 18) return QStringLiteral("\"%1\" is not a category; no budget was saved.").arg(catId);
        // A field posted more than once comes as its copies joined by ", "
        // (the host's join): the last copy counts. Otherwise the amount is
        // read whole, as typed: its comma is the locale's, whatever other
        // field of the post held one (HadComma).
        QString value = lineText.mid(eq + 1).trimmed();
        // For example, "10, 20" keeps "20". A single value such as "1,5" has no ", " and stays
        // whole.
        if (const int join = value.lastIndexOf(QStringLiteral(", ")); join >= 0) value = value.mid(join + 2);
        Money amount;
        const QString v = value.trimmed();
        // An empty field or the text "undefined" posts a zero, which StoreBudget writes as an
        // update-only zero.
        if (!v.isEmpty() && v != QStringLiteral("undefined")) {
            // As the data file's users write amounts, or as the pages do.
            QString why;
            const auto parsed = ReadFormCents(MoneyFormat(), v, &why);
            // One unreadable amount refuses the whole post, with ReadFormCents' reason in front of
            // the message.
            if (!parsed) return why + QStringLiteral("; no budget was saved.");
            amount = *parsed;
        }
        // The prefix digit gives the month: 1 is the window's first month, 2 the next, and 3 the
        // one after.
        posted.push_back({catId, d1.addMonths(head.at(0).digitValue() - 1), amount});
    }
    // No budget fields at all is not an error, and nothing is written.
    if (posted.isEmpty()) return QString();

    // Only categories of the data file get budgets.
    QSet<QString> categories;
    // Only live categories with a non-null id count, so a posted id of a deleted category is
    // refused.
    for (const auto &r : IBDatabase1.rows(
             QStringLiteral("SELECT CATID FROM CATEGORY WHERE CATID IS NOT NULL AND " KV_LIVE_ROWS)))
        categories.insert(r.value(0).toString());
    // One unknown category refuses the whole post, so no partial save happens.
    for (const Posted &p : posted)
        if (!categories.contains(p.catId))
            return QStringLiteral("\"%1\" is not a category; no budget was saved.").arg(p.catId);

    // All of it lands or none does; the rows are stamped as the table's insert
    // and edit handlers stamp them.
    const QDateTime now = kv::Clock::now();
    // Rows are written in one order (category, then month) by every writer,
    // so that writers of the same rows wait for each other and never in a
    // circle (a deadlock the engine sees only after a long wait).
    std::stable_sort(posted.begin(), posted.end(), [](const Posted &x, const Posted &y) {
        // Orders by category id, then by month; the stable sort keeps a category's repeats of one
        // month in posted order.
        return x.catId != y.catId ? x.catId < y.catId : x.month < y.month;
    });
    // Converts to the store's record type, keeping the sorted order.
    QVector<TBudgetAmount> amounts;
    amounts.reserve(posted.size());
    for (const Posted &p : posted) amounts.push_back({p.catId, p.month, p.amount});
    try {
        // Dirty is 1, and zeros only update rows that already exist; StoreBudget shows both
        // effects.
        StoreBudgetAmounts(amounts, now, 1, true);
    } catch (const EBudgetOutOfRange &e) {
        // The refusal's text names the amount, and nothing was written.
        return QString::fromUtf8(e.what());
    }
    // BUDGET is closed and opened again, so that it shows what was stored.
    if (TableBudget.active()) TableBudget.close();
    TableBudget.open();
    return QString();
}

// Builds the refusal message around the amount's text, so callers can show e.what() as it is.
EBudgetOutOfRange::EBudgetOutOfRange(Money amount)
    : std::runtime_error(QStringLiteral("\"%1\" would take the budget's sums outside the range of amounts; no budget was saved.")
                             .arg(amount.toString())
                             .toStdString()) {}

namespace {

// The last month any budget or transaction is dated (at least the month of
// `month`): windows after it compute alike.
QDate lastDatedMonth(kv::db::Connection &db, const QDate &month, const QVector<TBudgetAmount> &amounts) {
    // Starts from the given month and moves to the latest month among the amounts. It then asks
    // both tables for any date after that month, and the latest found becomes the result.
    QDate last = budget::monthStart(month);
    for (const TBudgetAmount &a : amounts) last = std::max(last, budget::monthStart(a.Month));
    // Midnight on the first of the following month, so only rows dated in later months can move
    // the result.
    const QDateTime after(last.addMonths(1), QTime(0, 0));
    for (const char *sql : {"SELECT MAX(TRANSDATE) FROM BUDGET WHERE TRANSDATE >= ?",
                            "SELECT MAX(TRANSDATE) FROM PERSONAL WHERE TRANSDATE >= ? AND " KV_LIVE_ROWS}) {
        const QVariant v = db.scalar(QString::fromLatin1(sql), {after});
        if (!v.isNull()) last = std::max(last, budget::monthStart(v.toDateTime().date()));
    }
    return last;
}

// What the windows whose sums include month read, with amounts in place of
// what their categories and months hold: everything before the month five
// months earlier summed, each month from there through lastMonth.
budget::Input around(kv::db::Connection &db, const QDate &month, const QDate &lastMonth, const QVector<TBudgetAmount> &amounts) {
    // Builds the input of the windows that include month m, with the amounts already put in place.
    // The loaded span starts budget::Columns - 2 months before m. It ends at the later of m plus
    // budget::Columns - 1 months and the month after lastMonth.
    const QDate m = budget::monthStart(month);
    const QDate first = m.addMonths(1 - budget::Columns + 1);
    // Through the last month of the windows that show m, or lastMonth.
    budget::Input in = budget::loadSpan(db, first, std::max(m.addMonths(budget::Columns - 1), budget::monthStart(lastMonth).addMonths(1)));
    for (const TBudgetAmount &a : amounts) {
        const QDate am = budget::monthStart(a.Month);
        // An amount dated before the span falls in the summed part. It is added as the difference
        // from what the month already stores, with an empty date.
        if (am < first) {
            // Summed with the months before: the change it makes.
            const Money stored = kv::db::money(db.scalar(QStringLiteral("SELECT SUM(AMOUNT) FROM BUDGET WHERE CATID = ? AND TRANSDATE >= ? AND TRANSDATE < ?"),
                                                          {a.CatID, QDateTime(am, QTime(0, 0)), QDateTime(am.addMonths(1), QTime(0, 0))}));
            try {
                // The difference can leave the range of Money. That refusal names the amount
                // posted, not the difference.
                in.budgets.push_back({a.CatID, QDate(), a.Amount - stored});
            } catch (const kv::MoneyOverflow &) {
                throw EBudgetOutOfRange(a.Amount);
            }
            continue;
        }
        // Inside the span, the loaded entry of the same category dated exactly on the month's
        // first day is replaced. Entries at other times stay.
        in.budgets.removeIf([&](const budget::Entry &e) { return e.catId == a.CatID && e.date == am; });
        in.budgets.push_back({a.CatID, am, a.Amount});
    }
    return in;
}

// Holds the data file's budget for the caller's transaction: its one GLOBALS
// row, the file's own lock. Every writer of budget rows takes it before it
// touches a row, so that a store and a month's replacement queue on it and
// never wait for each other in a circle.
void lockBudget(kv::db::Connection &db) { db.rows(QStringLiteral("SELECT FITID FROM GLOBALS WITH LOCK")); }

} // namespace

// Stores amounts with a range check. It returns each amount rounded to two places, in the order
// given, since the rounded list is built before the sort. Either every amount is written in one
// transaction or, after an EBudgetOutOfRange, none is.
QVector<Money> TDM::StoreBudgetAmounts(QVector<TBudgetAmount> amounts, const QDateTime &Modified, const QVariant &Dirty,
                                       bool ZeroOnlyUpdates) {
    kv::db::Connection &db = dataFile(*this);
    QVector<Money> stored;
    stored.reserve(amounts.size());
    for (TBudgetAmount &a : amounts) {
        try {
            // Rounding first means both the check and the stored rows use the two-place amount; a
            // rounding overflow is refused under that amount.
            a.Amount = a.Amount.rounded(2);
        } catch (const kv::MoneyOverflow &) {
            throw EBudgetOutOfRange(a.Amount);
        }
        stored.push_back(a.Amount);
    }
    // The budget of the data file is held first (its one GLOBALS row, the
    // file's own lock), then checked, then written, all in one transaction:
    // a store of any month that came first is in what the check reads, and
    // one that comes later waits for this one, so two stores never land
    // together beyond the range.
    kv::db::TransactionScope tx(db);
    // The lock is taken before any read of the check, so no other writer can change the budget
    // between check and write.
    lockBudget(db);
    // Checked before anything is written, against what is stored now. A
    // refusal has written nothing: it leaves the caller's transaction sound.
    try {
        // Each distinct month is checked once, however many amounts it has.
        QSet<QDate> months;
        for (const TBudgetAmount &a : amounts) months.insert(budget::monthStart(a.Month));
        for (const QDate &m : months) {
            const QDate last = lastDatedMonth(db, m, amounts);
            // The check covers the windows from this month through the last dated one, with all of
            // the posted amounts in place, not just this month's.
            if (budget::laterWindowsFit(around(db, m, last, amounts), m, last)) continue;
            // Named: the month's largest amount.
            std::optional<Money> named;
            for (const TBudgetAmount &a : amounts) {
                if (budget::monthStart(a.Month) != m) continue;
                auto size = [](Money x) { return x < Money() ? -x : x; };
                // Compares magnitudes. For example, -500 is named over 300, and an equal magnitude
                // keeps the first found.
                if (!named || size(*named) < size(a.Amount)) named = a.Amount;
            }
            // named is always set, since m came from one of the amounts.
            throw EBudgetOutOfRange(*named);
        }
    } catch (const EBudgetOutOfRange &) {
        // Nothing was written, so committing only ends the transaction and releases the lock
        // before the refusal goes on to the caller.
        tx.commit();
        throw;
    }
    // Rows are written in one order (category, then month) by every writer,
    // so that writers of the same rows wait for each other and never in a
    // circle.
    std::stable_sort(amounts.begin(), amounts.end(), [](const TBudgetAmount &x, const TBudgetAmount &y) {
        return x.CatID != y.CatID ? x.CatID < y.CatID : x.Month < y.Month;
    });
    // Every row is written inside this transaction. StoreBudget's own transaction runs within it,
    // and all land together at the commit below.
    for (const TBudgetAmount &a : amounts) StoreBudget(a.CatID, a.Month, a.Amount, Modified, Dirty, ZeroOnlyUpdates);
    tx.commit();
    return stored;
}

// Makes one live row at midnight on the first of Month hold Amount for the category. Other live
// rows of that month are marked deleted rather than removed.
void TDM::StoreBudget(const QString &CatID, const QDate &Month, Money Amount, const QDateTime &Modified,
                      const QVariant &Dirty, bool ZeroOnlyUpdates) {
    dataFile(*this);
    const QDateTime when(budget::monthStart(Month), QTime(0, 0));
    const QDateTime next = when.addMonths(1);
    // An invalid Dirty is stored as a null integer.
    const QVariant dirty = Dirty.isValid() ? Dirty : QVariant(QMetaType(QMetaType::Int));
    // All in one transaction (the caller's when one is open).
    kv::db::runInTransaction(IBDatabase1, [&] {
        // Live rows of the month at another time of day (older files, forms
        // that post a time) give way to the month's one row: marked deleted
        // and stamped, so that a synchronised copy drops them too and the
        // month holds Amount alone.
        IBDatabase1.executeRetrying(
            QStringLiteral("UPDATE BUDGET SET DELETED = 1, DIRTY = ?, MODIFIED = ? WHERE CATID = ? AND TRANSDATE > ? "
                           "AND TRANSDATE < ? AND " KV_LIVE_ROWS),
            {dirty, Modified, CatID, when, next});
        // With ZeroOnlyUpdates, a zero only updates an existing live row at the month's first
        // moment. A category with no row gets none, so clearing an empty budget adds nothing.
        if (ZeroOnlyUpdates && Amount.isZero()) {
            IBDatabase1.executeRetrying(QStringLiteral("UPDATE BUDGET SET AMOUNT = 0, DIRTY = ?, MODIFIED = ? WHERE CATID = "
                                                       "? AND TRANSDATE = ? AND " KV_LIVE_ROWS),
                                        {dirty, Modified, CatID, when});
            return;
        }
        // One row per category and month (a unique index holds it): the row
        // there is, deleted or not, keeps its FITID and takes the amount; else
        // one is added.
        IBDatabase1.executeRetrying(
            QStringLiteral("UPDATE OR INSERT INTO BUDGET (CATID, TRANSDATE, AMOUNT, DELETED, DIRTY, MODIFIED, FITID) "
                           "VALUES (?, ?, ?, 0, ?, ?, COALESCE((SELECT FIRST 1 FITID FROM BUDGET WHERE CATID = ? AND "
                           "TRANSDATE = ?), ?)) MATCHING (CATID, TRANSDATE)"),
            {CatID, when, QVariant::fromValue(Amount), dirty, Modified, CatID, when, GetNewUniqueID()});
    });
}

// Removes every BUDGET row of the month, of all categories, including rows already marked deleted.
// It returns the number removed.
int TDM::DeleteBudgetMonth(const QDate &Month) {
    dataFile(*this);
    const QDate first = budget::monthStart(Month);
    kv::db::TransactionScope tx(IBDatabase1);
    // The budget's lock first, as a store takes it: a fill deletes the month
    // and then stores its amounts in this transaction.
    lockBudget(IBDatabase1);
    // The range covers the month from its first moment up to the first of the next month, so times
    // of day inside it are included.
    const int n = IBDatabase1.executeRetrying(QStringLiteral("DELETE FROM BUDGET WHERE TRANSDATE >= ? AND TRANSDATE < ?"),
                                              {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1), QTime(0, 0))});
    tx.commit();
    return n;
}

// ---- the phone's budget list ----------------------------------------------------

QString TDM::GetBudgetSummaryTable() {
    // Builds the phone's list of all budgets and outflows ever dated, summed per category.
    // TableMem is refilled with the same rows on the way.
    dataFile(*this);
    // Everything dated, all in column 0: the window starts after any date.
    const QDate never(9000, 1, 1);
    const budget::Input in = budget::load(IBDatabase1, never);
    QSet<QString> budgeted, moved;
    // These sets record which categories have any budget row or any outflow, so a zero sum can be
    // told apart from no rows at all.
    for (const budget::Entry &e : in.budgets) budgeted.insert(e.catId);
    for (const budget::Entry &e : in.outflows) moved.insert(e.catId);
    const budget::Result r = budget::compute(in, never);

    // A field of a category without rows of its kind stays empty (null).
    auto budgetOf = [&](const budget::Row &row) {
        return budgeted.contains(row.category.catId) ? std::optional<Money>(row.budget[0]) : std::nullopt;
    };
    auto outflowOf = [&](const budget::Row &row) {
        return moved.contains(row.category.catId) ? std::optional<Money>(row.outflow[0]) : std::nullopt;
    };
    auto balanceOf = [&](const budget::Row &row) {
        // The phone's balance is budget plus outflow of column 0, not the row's balance field. A
        // category with either kind of row gets one.
        return budgeted.contains(row.category.catId) || moved.contains(row.category.catId)
                   ? std::optional<Money>(row.budget[0] + row.outflow[0])
                   : std::nullopt;
    };

    // TableMem gets the same rows for the module's other readers.
    BudgetUpdatesPaused paused(*this);
    if (!TableMem.active()) TableMem.open();
    TableMem.emptyTable();
    for (const budget::Row &row : r.rows) {
        TableMem.append();
        TableMem.fieldByName(QStringLiteral("CATEGORY")).setString(row.category.name);
        TableMem.fieldByName(QStringLiteral("CATID")).setString(row.category.catId);
        TableMem.fieldByName(QStringLiteral("TYPEMAIN")).setString(row.category.typeMain);
        TableMem.fieldByName(QStringLiteral("TYPE")).setString(row.category.type);
        // Fields without rows of their kind are not set, so they stay null, as the comment above
        // says.
        if (const auto b = budgetOf(row)) TableMem.fieldByName(QStringLiteral("BUDGET0")).setCurrency(*b);
        if (const auto o = outflowOf(row)) TableMem.fieldByName(QStringLiteral("OUTFLOW0")).setCurrency(*o);
        if (const auto l = balanceOf(row)) TableMem.fieldByName(QStringLiteral("BALANCE0")).setCurrency(*l);
        TableMem.post();
    }

    QString s = QStringLiteral("<div qclass=\"table-responsive\"><table class=\"table\" width=\"100%\" border=0><thead>"
                               "<tr class=\"headings\"><th align=left>Category</th><th align=right>Budget</th><th "
                               "align=right>Available</th></thead>");
    QString previousType;
    auto plain = [](const std::optional<Money> &a) { return a ? a->toString() : QString(); };
    for (const budget::Row &row : r.rows) {
        // A header row starts each run of one type.
        if (row.category.type != previousType)
            s += QStringLiteral("<tr><td colspan=4 >&nbsp;</td></tr><tr><td colspan=4 class=tdiv>%1</td></tr>")
                     .arg(pipeFieldEscape(row.category.type));
        previousType = row.category.type;
        const auto balance = balanceOf(row);
        // Empty optionals print as empty cells, through `plain`.
        s += QStringLiteral("<tr><td>%1</td><td align=right>%2</td><td align=right %3>%4</td></tr>")
                 .arg(pipeFieldEscape(row.category.name), plain(budgetOf(row)),
                      balance && *balance < Money() ? QStringLiteral(" class=tdgreen ") : QString(), plain(balance));
    }
    s += QStringLiteral("</table></div>");
    TableMem.close();
    return s;
}

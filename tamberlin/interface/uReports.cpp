// The report methods: PadGetGraphScriptNew, PadGetGraphScript,
// GetMortgageLoan, PadGetReport and PadGetReportList.
//
// Sums are formed by the database over NUMERIC columns and read as Money.
// Names go into HTML through pipeFieldEscape, into chart scripts through
// pipeFieldJsEscape; chart and CSV numbers are written with "." whatever the
// data file's locale. CSV files are RFC 4180, UTF-8, CR LF: text columns
// through csvTextField, numbers and dates through csvQuote.
#include "interface/uReports.h"
#include "data/FormReaders.h"
#include "FieldValue.h"
#include "DateText.h"
#include "Clock.h"
#include "DbError.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "finance/ExportFiles.h"
#include "finance/HomeGraphs.h"
#include "finance/LoanPayment.h"
#include "finance/ReportQueries.h"
#include "finance/TransactionCsv.h"
#include "data/FuncsWeb.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "interface/uInterface.h"
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;
using kv::pipeFieldJsEscape;

namespace {

// The line ending of every chart script and of the HTML tables built here.
const QString CRLF = QStringLiteral("\r\n");


// The whole part of an amount, toward zero, as an integer text.
QString whole(Money m) { return QString::number(m.units() / Money::Scale); }
// Like whole, but without the sign: −12.75 gives "12". Spending shown as negative amounts becomes
// positive pie slices.
QString wholeUnsigned(Money m) { return QString::number(std::abs(m.units() / Money::Scale)); }
// A plain number with "." and two decimals.
QString plain(Money m) { return m.toFixed(2); }

// Day number, short month name from the regional settings, and year. A missing month name gives an
// empty word.
QString dayMonthYear(TDM &dm, const QDate &d) {
    return QStringLiteral("%1 %2 %3").arg(d.day()).arg(dm.RegionalSettings->ShortMonthNames.value(d.month() - 1)).arg(d.year());
}

// The table shown when a report has no rows, or when the report name is unknown.
const QString kNoData = QStringLiteral(
    "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
    "border=0><tr><td>No data yet</td></tr></table></div>");

// ---- the reports -----------------------------------------------------------------

enum class TKind {
    // Each kind has one row in reportTable. Trans, TransCSV and Transaction never reach the chart
    // or table builders.
    BankingSummary,
    SpendingbyCategory,
    SpendingbyPayee,
    IncomeandExpensesbyCategory,
    IncomeandExpensesbyPayee,
    SpendoverTime,
    NetIncomeoverTime,
    NetWorth,
    Trans,
    TransCSV,
    Transaction,
};

struct TReportDef {
    const char *name;
    TKind kind;
    const char *title;
    // The first header names the key column; the others name the amount columns. Their count fixes
    // how many amounts the table and CSV file show.
    QStringList headers;
    bool monthly; // first column is a month key
};

// Built once on first use. Names are matched exactly, including letter case.
const std::vector<TReportDef> &reportTable() {
    static const std::vector<TReportDef> t = {
        {"BankingSummary", TKind::BankingSummary, "Account Summary", {"Bank", "Balance"}, false},
        {"SpendingbyCategory", TKind::SpendingbyCategory, "Spending by Category", {"Category", "Amount"}, false},
        {"SpendingbyPayee", TKind::SpendingbyPayee, "Spending by Payee", {"Payee", "Amount"}, false},
        {"IncomeandExpensesbyCategory", TKind::IncomeandExpensesbyCategory, "Income and Expenses by Category",
         {"Category", "Income", "Expenses"}, false},
        {"IncomeandExpensesbyPayee", TKind::IncomeandExpensesbyPayee, "Income and Expenses by Payee",
         {"Payee", "Income", "Expenses"}, false},
        {"SpendoverTime", TKind::SpendoverTime, "Spending over Time", {"Month", "Amount"}, true},
        {"NetIncomeoverTime", TKind::NetIncomeoverTime, "Net Income over Time", {"Month", "Income", "Spending"}, true},
        {"NetWorth", TKind::NetWorth, "Net Worth", {"Month", "Net Worth"}, true},
        {"Trans", TKind::Trans, "", {}, false},
        {"TransCSV", TKind::TransCSV, "", {}, false},
        {"Transaction", TKind::Transaction, "", {}, false},
    };
    return t;
}

// Returns nullptr for any name not in the table; BuildReportAnswer then answers with no chart and
// no rows.
const TReportDef *findReport(const QString &name) {
    for (const TReportDef &d : reportTable())
        if (name == QLatin1String(d.name)) return &d;
    return nullptr;
}

// One row of a report: its first column's text and its amounts.
struct TRow {
    // A bank, category or payee name, or a month key for the monthly reports.
    QString key;
    QList<Money> values;
};

// The module's range of a period.
kv::finance::TReportRange rangeOf(const TReportPeriod &p) {
    kv::finance::TReportRange r;
    // An invalid start date leaves the range open at its start, as "alldates" does.
    if (p.from.isValid()) r.from = p.from;
    r.before = p.before;
    return r;
}

// The rows of a chart report from the one report module, in the web's order:
// the spending and income reports by their figure, largest first (ties by
// name), months in order. Net worth's value is its running total.
QList<TRow> reportRows(TDM &dm, TKind kind, const TReportPeriod *p) {
    using kv::finance::TReportKind;
    // Maps the page's kinds to the module's kinds. The three transaction kinds are never passed
    // here, and the default case guards that.
    TReportKind k = TReportKind::AccountSummary;
    switch (kind) {
    case TKind::BankingSummary: k = TReportKind::AccountSummary; break;
    case TKind::SpendingbyCategory: k = TReportKind::SpendingByCategory; break;
    case TKind::SpendingbyPayee: k = TReportKind::SpendingByPayee; break;
    case TKind::IncomeandExpensesbyCategory: k = TReportKind::IncomeExpenseByCategory; break;
    case TKind::IncomeandExpensesbyPayee: k = TReportKind::IncomeExpenseByPayee; break;
    case TKind::SpendoverTime: k = TReportKind::SpendingOverTime; break;
    case TKind::NetIncomeoverTime: k = TReportKind::NetIncomeOverTime; break;
    case TKind::NetWorth: k = TReportKind::NetWorth; break;
    default: throw std::logic_error("no chart statement for this report");
    }
    QList<TRow> rows;
    for (const kv::finance::TReportLine &l :
         kv::finance::ReportLines(dataFile(dm), k, p ? rangeOf(*p) : kv::finance::TReportRange{})) {
        TRow row{l.name, l.values};
        // Net worth keeps only the module's second value, the running total. A line without one
        // gives a default amount.
        if (k == TReportKind::NetWorth) row.values = {l.values.value(1)};
        rows << row;
    }
    // For income and expense reports the figure is income minus expenses, so 100 and 30 (giving
    // 70) ranks above 50 and 0 (giving 50).
    auto figure = [kind](const TRow &r) {
        const bool both = kind == TKind::IncomeandExpensesbyCategory || kind == TKind::IncomeandExpensesbyPayee;
        // A difference beyond the range sorts first.
        return both ? (kv::finance::TPageSum(r.values.value(0)) - r.values.value(1)).amount().value_or(Money::max())
                    : r.values.value(0);
    };
    // Stable sort, largest figure first. Equal figures keep the module's order; the banking
    // summary and the monthly reports keep it entirely.
    if (kind == TKind::SpendingbyCategory || kind == TKind::SpendingbyPayee || kind == TKind::IncomeandExpensesbyCategory ||
        kind == TKind::IncomeandExpensesbyPayee)
        std::stable_sort(rows.begin(), rows.end(), [&](const TRow &a, const TRow &b) { return figure(b) < figure(a); });
    return rows;
}

// ---- chart scripts ----------------------------------------------------------------

QString lines(std::initializer_list<const char *> ls) {
    QString s;
    // Every line, including the last, is followed by CRLF.
    for (const char *l : ls) s += QString::fromUtf8(l) + CRLF;
    return s;
}

// Data rows separated by "," CR LF, the last one followed by CR LF; none:
// the placeholder, not followed by CR LF.
QString dataRows(const QStringList &rows, const QString &placeholder) {
    // For example, ["a", "b"] gives "a,\r\nb\r\n". The placeholder stands alone when there are no
    // rows.
    if (rows.isEmpty()) return placeholder;
    return rows.join(QStringLiteral(",") + CRLF) + CRLF;
}

// A name as a double-quoted script string, escaped for the pipe answer and for script text.
QString quoted(const QString &name) { return u'"' + pipeFieldJsEscape(name) + u'"'; }

QString chartScript(TDM &dm, const TReportDef &def, const QList<TRow> &rows, const QString &title, const QString &report) {
    const QDate today = kv::Clock::today();
    // The current month as a key of year × 100 + month (month 3 ends in "03"), labelled. It fills
    // the chart when there are no rows.
    const QString thisMonth = MonthLabel(dm, QString::number(today.year() * 100 + today.month()));
    const QString qtitle = pipeFieldJsEscape(title);
    const QString element = pipeFieldJsEscape(report);
    // Every chart is drawn into the page element named after the report, escaped for script text.
    auto chartLine = [&](const char *type) {
        return QStringLiteral("var chart = new google.visualization.%1(document.getElementById(\"%2\"));").arg(QLatin1String(type), element) + CRLF;
    };
    QStringList data;
    QString s;
    switch (def.kind) {
    case TKind::SpendoverTime:
    case TKind::NetWorth: {
        const bool worth = def.kind == TKind::NetWorth;
        for (const TRow &r : rows) {
            // The month is labelled from its key, and the amount loses its fraction toward zero.
            data << QStringLiteral("[\"%1\", %2]").arg(pipeFieldJsEscape(MonthLabel(dm, r.key)), whole(r.values[0]));
        }
        // A single month of net worth is repeated, so the area chart gets two points.
        if (worth && data.size() == 1) data << data[0];
        s = QStringLiteral("<script type=\"text/javascript\"> ") + CRLF +
            lines({"google.load(\"visualization\", \"1\", {packages:[\"corechart\"]});", "google.setOnLoadCallback(drawChart);",
                   "function drawChart() {", "  var data = google.visualization.arrayToDataTable(["}) +
            (worth ? QStringLiteral("    [\"Month\", \"Net Worth\"],") : QStringLiteral("    [\"Month\", \"Expenses\"],")) + CRLF +
            dataRows(data, QStringLiteral("[\"%1\", 0]").arg(thisMonth)) + lines({"  ]);", "  var options = {"}) +
            QStringLiteral("    qtitle: \"%1\",").arg(qtitle) + CRLF;
        if (worth)
            s += lines({"  colors: [\"#4285F4\"],", "  legend: {position : \"none\"},", " areaOpacity: 1.0", "  };"}) +
                 QStringLiteral("  ") + chartLine("AreaChart");
        else
            s += lines({"  colors: [\"#A0D300\"],", "  legend: {position : \"none\"}", "  };"}) + QStringLiteral("  ") + chartLine("ColumnChart");
        return s + lines({"  chart.draw(data, options);", " }"}) + QStringLiteral("</script>");
    }
    case TKind::NetIncomeoverTime: {
        for (const TRow &r : rows) {
            // A net income beyond the range is not drawn.
            const kv::finance::TPageSum net = kv::finance::TPageSum(r.values[0]) + r.values[1];
            data << QStringLiteral("[\"%1\", %2,%3,%4]")
                        .arg(pipeFieldJsEscape(MonthLabel(dm, r.key)), plain(r.values[0]), plain(r.values[1]),
                             net.amount() ? plain(*net.amount()) : QStringLiteral("null"));
        }
        return lines({"<script type=\"text/javascript\"> ", "google.load(\"visualization\", \"1\", {packages: [\"corechart\"]});",
                      "</script>", "<script type=\"text/javascript\">", "function drawVisualization() { ",
                      "var data = google.visualization.arrayToDataTable([",
                      "[\"Month\", \"Income\", \"Spending\", \"Net Income\"],"}) +
               dataRows(data, QStringLiteral("[\"%1\", 0, 0, 0]").arg(thisMonth)) + lines({"  ]);", "var options = {"}) +
               QStringLiteral("  qtitle : \"%1\",").arg(qtitle) + CRLF +
               lines({"  isStacked : true,", "  legend: {position : \"top\"},", "  vAxis: {title: \"$\"},",
                      "  legend: {position : \"top\"},", "  seriesType: \"bars\",",
                      "  colors: [\"#4285F4\",\"#A0D300\",\"#FFCD00\",\"#00B869\",\"#999999\",\"#FF7300\",\"#004CB0\"],",
                      "  series: {2: {type: \"line\"}}", "};"}) +
               chartLine("ComboChart") +
               lines({"chart.draw(data, options);", "}", "google.setOnLoadCallback(drawVisualization);"}) +
               QStringLiteral("</script>");
    }
    // Banks are columns, not rows: the data is a name row and a balance row with one entry per
    // bank.
    case TKind::BankingSummary: {
        QStringList names, balances;
        for (const TRow &r : rows) {
            names << quoted(r.key);
            balances << whole(r.values[0]);
        }
        // With no banks, one column labelled with this month holds 0.
        if (rows.isEmpty()) {
            names << quoted(thisMonth);
            balances << QStringLiteral("0");
        }
        return lines({"<script type=\"text/javascript\">", "google.load(\"visualization\", \"1\", {packages:[\"corechart\"]});",
                      "google.setOnLoadCallback(drawChart);", "function drawChart() {",
                      "  var data = google.visualization.arrayToDataTable(["}) +
               QStringLiteral("[\"Bank\",") + names.join(u',') + QStringLiteral("],") + CRLF + QStringLiteral("[\"Balance\",") +
               balances.join(u',') + QStringLiteral("]") + CRLF + lines({"  ]);", "  var options = {"}) +
               QStringLiteral("    qtitle: \"%1\",").arg(qtitle) + CRLF +
               lines({"  legend: {position : \"top\"},",
                      "  colors: [\"#EC0033\",\"#A0D300\",\"#FFCD00\",\"#00B869\",\"#999999\",\"#FF7300\",\"#004CB0\"]", "  };"}) +
               QStringLiteral("  ") + chartLine("ColumnChart") + lines({"  chart.draw(data, options);", "}"}) + QStringLiteral("</script>");
    }
    case TKind::SpendingbyCategory:
    case TKind::SpendingbyPayee: {
        const bool byCategory = def.kind == TKind::SpendingbyCategory;
        // The category chart leaves out zero amounts; the payee chart keeps them.
        for (const TRow &r : rows)
            if (!byCategory || !r.values[0].isZero())
                data << QStringLiteral("[%1, %2]").arg(quoted(r.key), wholeUnsigned(r.values[0]));
        // The payee script has an extra empty line after its opening tag.
        s = byCategory ? lines({"<script type=\"text/javascript\">"}) : lines({"<script type=\"text/javascript\">", ""});
        s += lines({"google.load(\"visualization\", \"1\", {packages:[\"corechart\"]});", "google.setOnLoadCallback(drawChart);",
                    "function drawChart() {", " var data = google.visualization.arrayToDataTable(["}) +
             (byCategory ? QStringLiteral("  [\"Category\", \"Amount\"],") : QStringLiteral("  [\"Payee\", \"Amount\"],")) + CRLF +
             dataRows(data, QString()) + lines({"]);", "var options = {"});
        if (byCategory) s += lines({"  legend: {position : \"top\"},", "  pieHole: 0.4,", " is3D: false,"});
        else s += lines({"  pieHole: 0.4,", " is3D: false,", "  legend: {position : \"top\"},"});
        return s + QStringLiteral("  qtitle: \"%1\"").arg(qtitle) + CRLF + lines({"};"}) + chartLine("PieChart") +
               lines({"chart.draw(data, options);", " }"}) + QStringLiteral("</script>");
    }
    case TKind::IncomeandExpensesbyCategory:
    case TKind::IncomeandExpensesbyPayee: {
        const bool byCategory = def.kind == TKind::IncomeandExpensesbyCategory;
        // A row is drawn when its income or its expenses are non-zero.
        for (const TRow &r : rows)
            if (!r.values[0].isZero() || !r.values[1].isZero())
                data << QStringLiteral("[%1, %2, %3]").arg(quoted(r.key), whole(r.values[0]), whole(r.values[1]));
        s = lines({"<script type=\"text/javascript\">", "google.load(\"visualization\", \"1\", {packages:[\"corechart\"]});",
                   "google.setOnLoadCallback(drawChart);", "function drawChart() {",
                   "var data = google.visualization.arrayToDataTable(["}) +
            (byCategory ? QStringLiteral("[\"Category\", \"Income\", \"Expenses\"],") : QStringLiteral("[\"Payee\", \"Income\", \"Expenses\"],")) +
            CRLF + dataRows(data, QStringLiteral("[\"%1\", 0, 0]").arg(thisMonth)) + lines({"]);", "var options = {"}) +
            QStringLiteral(" qtitle: \"%1\",").arg(qtitle) + CRLF;
        // Only the category chart stacks its bars.
        if (byCategory) s += lines({"isStacked: true,"});
        return s +
               lines({"  legend: {position : \"top\"},",
                      "  colors: [\"#EC0033\",\"#A0D300\",\"#FFCD00\",\"#00B869\",\"#999999\",\"#FF7300\",\"#004CB0\"],",
                      " vAxis: {titleTextStyle: {color: \"#333333\"}}", "};"}) +
               chartLine("BarChart") + lines({"chart.draw(data, options);", "}"}) + QStringLiteral("</script>");
    }
    // The transaction kinds have no chart script.
    default:
        return {};
    }
}

// ---- the report table and its CSV copy ----------------------------------------------

// Writes the file NewExportFile made (file: its path()).
void writeExportFile(const QString &file, const QStringList &csvLines) {
    QFile f(file);
    const QString name = QFileInfo(file).fileName();
    // ExistingOnly means the file must already exist, as NewExportFile made it; otherwise the open
    // fails and an error is thrown.
    if (!f.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("The export file %1 cannot be written: %2").arg(name, f.errorString()).toStdString());
    QByteArray bytes;
    // Each line is written as UTF-8 followed by CR LF, the last line included.
    for (const QString &l : csvLines) bytes += l.toUtf8() + "\r\n";
    // A short write or a failed flush removes the partial file before throwing, so no truncated
    // export is left behind.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        QFile::remove(file);
        throw std::runtime_error(QStringLiteral("The export file %1 cannot be written").arg(name).toStdString());
    }
    f.close();
}

QString buildReportTable(TDM &dm, const TReportDef &def, const QList<TRow> &rows, const QString &exportFile) {
    const QStringList &headers = def.headers;
    // Only chart kinds, with 2 or 3 headers, come here; 2 headers give 50 and 3 give 33 (integer
    // division).
    const QString width = QStringLiteral(" width=\"%1%\" ").arg(100 / headers.size());
    QString html = QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                                  "jambo_table bulk_action\" width=100% border=0>") +
                   CRLF + QStringLiteral("<thead><tr class=\"headings\">") + CRLF;
    for (int i = 0; i < headers.size(); ++i)
        html += QStringLiteral("<th style=\"text-align:%1\" %2 class=\"ui-bar-c\">%3</th>")
                    .arg(i == 0 ? QStringLiteral("left") : QStringLiteral("right"), width, headers[i]);
    html += QStringLiteral("</tr></thead><tbody>");

    QStringList csv;
    QStringList head;
    for (const QString &h : headers) head << kv::csvQuote(h);
    // The CSV file starts with three lines: the quoted headers, the report title, and the word
    // "Date".
    csv << head.join(u',') << kv::csvTextField(QString::fromUtf8(def.title)) << QStringLiteral("Date");

    // The number of amount columns, which is one less than the number of headers.
    const int columns = int(headers.size()) - 1;
    // The totals are page sums, so a total beyond the amount range is still carried, and SumText
    // reports it.
    QList<kv::finance::TPageSum> totals(columns);
    const bool netIncome = def.kind == TKind::NetIncomeoverTime;
    const bool netWorth = def.kind == TKind::NetWorth;
    for (const TRow &r : rows) {
        bool allZero = true;
        for (const Money &v : r.values) allZero = allZero && v.isZero();
        // Net income shows every month; the others skip rows without an amount.
        if (!netIncome && allZero) continue;
        // Spending and net income over time show month labels in both outputs. Net worth's CSV
        // keeps the raw key, and its page caption comes from MonthKeyCaption.
        const QString first = def.kind == TKind::SpendoverTime || netIncome ? MonthLabel(dm, r.key) : r.key;
        const QString shown = def.monthly ? MonthKeyCaption(dm, first) : first;
        // Monthly first columns are quoted as plain values; names go through csvTextField, as the
        // header requires for text.
        QStringList line{def.monthly ? kv::csvQuote(first) : kv::csvTextField(first)};
        html += QStringLiteral("<tr>");
        if (netIncome)
            html += QStringLiteral("<td class=tdbot width=\"15%\" ><span style=\"font-weight: 400\">%1</span></td>").arg(pipeFieldEscape(shown));
        else
            html += QStringLiteral("<td  class=tdbot width=\"15%\"  ><span style=\"font-weight: 400\">%1</span></td>").arg(pipeFieldEscape(shown));
        for (int c = 0; c < columns; ++c) {
            Money v = r.values.value(c);
            if (netWorth) {
                totals[c] = v; // the net worth at the end of the period
            } else {
                totals[c] += v;
            }
            if (netIncome)
                html += QStringLiteral("<td class=tdbot style=\"text-align: right\" width=\"15%\" ><span style=\"font-weight: 400\">%1</span></td>")
                            .arg(dm.FormatMoney(true, v));
            else
                html += QStringLiteral("<td  class=tdbot width=\"15%\"  style=\"text-align: right\" ><span style=\"font-weight: 400\">%1</span></td>")
                            .arg(dm.FormatMoney(true, v));
            // The CSV copy holds the plain amount with "." and two decimals, whatever the money
            // format of the page.
            line << kv::csvQuote(plain(v));
        }
        html += QStringLiteral("</tr>");
        csv << line.join(u',');
    }
    html += QStringLiteral("<tr><td  class=tdbot%1class=\"ui-bar-c\">Total</td>").arg(width);
    for (int c = 0; c < columns; ++c)
        html += QStringLiteral("<td  class=tdbot style=\"text-align: right\"%1class=\"ui-bar-c\">%2</td>")
                    .arg(width, kv::finance::SumText(totals[c], [&dm](Money m) { return dm.FormatMoney(true, m); }));
    html += QStringLiteral("</tr></tbody></table></div>");
    // The CSV file is written after the table is built. A write error throws, so no table is
    // returned without its file.
    writeExportFile(exportFile, csv);
    return html;
}

} // namespace

// ---- periods and dates ----------------------------------------------------------------

std::optional<TReportPeriod> GetPeriodFilter(TDM &dm, const QString &period, const QDate &dateFrom, const QDate &dateTo) {
    TReportPeriod p;
    // The default caption shows the requested dates; "alldates" replaces it, and the named periods
    // keep it.
    p.caption = QStringLiteral("<h5>") + dayMonthYear(dm, dateFrom) + QStringLiteral(" - ") + dayMonthYear(dm, dateTo) +
                QStringLiteral("</h5>");
    // The named periods are the report module's ranges (its range index).
    static const struct {
        const char *name;
        int index;
    } named[] = {{"monthtodate", 1}, {"yeartodate", 2}, {"lastmonth", 3}, {"lastyear", 4}};
    // All dates: neither bound is set.
    if (period == u"alldates" || period == u"Include all dates") {
        p.caption = QStringLiteral("<h5>All dates</h5>");
        return p;
    }
    if (period == u"custom") {
        p.from = dateFrom;
        // The end bound is exclusive, so the day after dateTo keeps dateTo itself in the range.
        p.before = dateTo.addDays(1);
        return p;
    }
    for (const auto &n : named)
        if (period == QLatin1String(n.name)) {
            // Named periods are computed from today, not from the requested dates.
            const kv::finance::TReportRange r = kv::finance::ReportRangeOf(n.index, kv::Clock::today());
            // A range without a start gives an invalid date, which rangeOf treats as open.
            p.from = r.from.value_or(QDate());
            p.before = r.before;
            return p;
        }
    // An unknown period name gives no filter; BuildReportAnswer rejects it for the reports that
    // take one.
    return std::nullopt;
}

QDate ParseMDYDate(const QString &text) {
    const std::optional<QDate> date = kv::monthDayYearDate(text);
    if (!date)
        throw std::invalid_argument(QStringLiteral("\"%1\" is not a month/day/year date").arg(text.left(40)).toStdString());
    return *date;
}

QString MonthLabel(TDM &dm, const QString &monthKey) {
    return kv::finance::MonthKeyText(monthKey, dm.RegionalSettings->ShortMonthNames);
}

// The same text as MonthLabel.
QString MonthKeyCaption(TDM &dm, const QString &text) { return MonthLabel(dm, text); }

// A blank or all-space text gives "0"; any other text is returned untrimmed.
QString ZeroIfBlank(const QString &text) { return text.trimmed().isEmpty() ? QStringLiteral("0") : text; }

// ---- the transaction listing --------------------------------------------------------

QString TransactionReport(TDM &dm, bool asHtml, const QString &dataFileName, const QDate &from, const QDate &to,
                          QString *file) {
    const QStringList &columns = kv::finance::CsvColumnNames();
    const auto rows = kv::finance::TransactionRows(dataFile(dm), from, to);
    // Null gives an empty cell, dates are written as yyyy-MM-dd, and amounts as plain numbers;
    // anything else uses its own text.
    auto value = [](const QVariant &v) -> QString {
        if (v.isNull()) return {};
        if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (v.metaType() == QMetaType::fromType<Money>()) return plain(v.value<Money>());
        return v.toString();
    };
    if (asHtml) {
        QString html = QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                                      "jambo_table bulk_action\" border=0><tr>") + CRLF;
        // The column names go into the HTML header unescaped; cell values go through
        // pipeFieldEscape.
        for (const QString &c : columns) html += QStringLiteral("<td>") + c + QStringLiteral("</td>");
        html += CRLF + QStringLiteral("</tr>") + CRLF;
        for (const QVariantList &r : rows) {
            html += QStringLiteral("<tr>") + CRLF;
            for (const QVariant &v : r) html += QStringLiteral("<td>") + pipeFieldEscape(value(v)) + QStringLiteral("</td>");
            html += CRLF + QStringLiteral("</tr>") + CRLF;
        }
        return html + QStringLiteral("</table></div>") + CRLF;
    }
    QStringList csv{columns.join(u',')};
    for (const QVariantList &r : rows) {
        QStringList line;
        for (int i = 0; i < r.size(); ++i) {
            // Date and amount are quoted as values; every other column is treated as text through
            // csvTextField.
            const bool number = i == 5 || i == 9; // TRANSDATE, AMOUNT
            line << (number ? kv::csvQuote(value(r[i])) : kv::csvTextField(value(r[i])));
        }
        csv << line.join(u',');
    }
    // Every call makes a new export file for its CSV copy.
    const TExportFile name = NewExportFile(dataFileName, QStringLiteral("transactions"), QStringLiteral("csv"));
    writeExportFile(name.path(), csv);
    // The file name is handed back only when the caller asks for it.
    if (file) *file = name.name();
    return QStringLiteral("<a href=\"") + pipeFieldEscape(ExportFileLink(name)) +
           QStringLiteral("\">Right-click on this link and click on Save as</a>");
}

// ---- the reports page -----------------------------------------------------------------

QString BuildReportAnswer(TDM &dm, const QString &dataFileName, const QString &report, const QString &mdevice,
                          const QString &period, const QString &frmVars) {
    const QDate today = kv::Clock::today();
    QString from = FormValue(QStringLiteral("datefrom"), frmVars);
    QString to = FormValue(QStringLiteral("dateto"), frmVars);
    // The month is zero-padded in the first day but not in the last day. Month 3 gives "03/1/…"
    // and "3/31/…".
    const QString firstDay = QStringLiteral("%1/1/%2").arg(today.month(), 2, 10, QChar(u'0')).arg(today.year());
    const QString lastDay = QStringLiteral("%1/%2/%3").arg(today.month()).arg(today.daysInMonth()).arg(today.year());
    // Only an empty start date brings in the current month, and it replaces the end date too. A
    // start given without an end fails to parse below.
    if (from.isEmpty()) {
        from = firstDay;
        to = lastDay;
    }
    // Either date failing to parse throws, before any report is looked up.
    const QDate dateFrom = ParseMDYDate(from), dateTo = ParseMDYDate(to);

    QString chart, table = kNoData, title, link;
    auto answer = [&] {
        // The answer is always eight pipe-separated fields: chart, table, title, from, to, first
        // day, last day, and link.
        return QStringList{chart, table, title, pipeFieldEscape(from), pipeFieldEscape(to), firstDay, lastDay, link}.join(u'|');
    };
    const TReportDef *def = findReport(report);
    const auto p = GetPeriodFilter(dm, period, dateFrom, dateTo);
    const QString caption = p ? p->caption : QString();
    // This title is kept for unknown reports and transaction listings; chart reports replace it
    // below.
    title = pipeFieldEscape(mdevice) + caption;
    // A name outside the report table has no chart and no rows.
    if (!def) return answer();
    // The banking summary and the transaction kinds run without a named period, so an unknown
    // period name does not stop them.
    const bool takesPeriod = def->kind != TKind::BankingSummary && def->kind != TKind::Trans &&
                             def->kind != TKind::TransCSV && def->kind != TKind::Transaction;
    if (!p && takesPeriod)
        throw std::invalid_argument(
            QStringLiteral("There is no report period named \"%1\"").arg(period.left(60)).toStdString());
    switch (def->kind) {
    case TKind::Trans:
    case TKind::TransCSV: {
        // The transaction listing has no chart. Its table is either the HTML rows or the link to
        // the CSV file.
        chart = QStringLiteral("There is no result yet");
        QString file;
        table = TransactionReport(dm, def->kind == TKind::Trans, dataFileName, dateFrom, dateTo, &file);
        // Only the CSV listing returns a file name, so only it fills the link field.
        if (!file.isEmpty()) link = pipeFieldEscape(ExportFileLink(file));
        return answer();
    }
    // This kind answers with the default no-data table and an empty chart.
    case TKind::Transaction:
        return answer();
    default:
        break;
    }
    title = QString::fromUtf8(def->title) + caption;
    QList<TRow> rows;
    // A sum that no amount can hold aborts the rows. The page still answers, with the same message
    // as both chart and table, and no link.
    try {
        rows = reportRows(dm, def->kind, p ? &*p : nullptr);
    } catch (const kv::db::AmountOutOfRange &) {
        // Rows whose sums no amount can hold: said in words, the page answered.
        table = QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                               "jambo_table bulk_action\" border=0><tr><td>") +
                kv::htmlEscape(kv::finance::SumOutOfRangeText()) + QStringLiteral("</td></tr></table></div>");
        chart = kv::htmlEscape(kv::finance::SumOutOfRangeText());
        return answer();
    }
    // The chart is built before the table. Building the table writes the CSV file, which the link
    // points to.
    chart = chartScript(dm, *def, rows, title, report);
    const TExportFile file = NewExportFile(dataFileName, QStringLiteral("report"), QStringLiteral("csv"));
    table = buildReportTable(dm, *def, rows, file.path());
    link = pipeFieldEscape(ExportFileLink(file));
    return answer();
}

// ---- the loan calculator ----------------------------------------------------------------

QString LoanAnswer(TDM &dm, const QString &qryVars) {
    // The numbers whole (a "," is never a cut), read as the data file's
    // locale writes them: the amount as an amount, the rate and the term as
    // decimals without grouping; a text that is none is refused in words.
    const QString amountText = FormValue(QStringLiteral("loanamount"), qryVars, false);
    // No amount gives four empty fields and no echoed inputs.
    if (amountText.isEmpty()) return QStringLiteral("|||");
    const QString termText = FormValue(QStringLiteral("term"), qryVars, false);
    const QString rateText = FormValue(QStringLiteral("intrate"), qryVars, false);
    // The raw inputs are echoed back after the results, escaped for the pipe answer.
    const QString inputs = QStringList{pipeFieldEscape(amountText), pipeFieldEscape(termText), pipeFieldEscape(rateText)}.join(u'|');
    const TFormatSettings &fs = dm.MoneyFormat();
    QString why;
    const std::optional<Money> read = ReadFormAmount(fs, amountText, &why);
    // Error answers put the message in the first field, then three empty fields, then the inputs,
    // so the field positions match a successful answer.
    if (!read) return QStringLiteral("Error: ") + pipeFieldEscape(QStringLiteral("The amount of the loan: ") + why) + QStringLiteral("||||") + inputs;
    const Money amount = *read;
    const std::optional<Money> termRead = ReadFormDecimal(fs, termText, &why);
    if (!termRead) return QStringLiteral("Error: ") + pipeFieldEscape(QStringLiteral("The term of the loan: ") + why) + QStringLiteral("||||") + inputs;
    const std::optional<Money> rateRead = ReadFormDecimal(fs, rateText, &why);
    if (!rateRead) return QStringLiteral("Error: ") + pipeFieldEscape(QStringLiteral("The interest rate: ") + why) + QStringLiteral("||||") + inputs;
    // Called only after each read has succeeded, so the optional always holds a value here.
    auto number = [](const std::optional<Money> &m) { return m->toDouble(); };
    kv::finance::TLoanPayment loan;
    try {
        const double years = number(termRead);
        // A zero or negative term is refused in words, through the same catch as the payment's own
        // errors.
        if (!(years > 0)) throw std::invalid_argument("The term of the loan must be more than 0 years");
        loan = kv::finance::LoanPayment(amount, kv::finance::TermMonths(years, kv::finance::TLoanPeriod::Years), number(rateRead));
    } catch (const std::invalid_argument &e) {
        return QStringLiteral("Error: ") + pipeFieldEscape(QString::fromStdString(e.what())) + QStringLiteral("||||") + inputs;
    } catch (const kv::MoneyOverflow &) {
        // An overflowing payment is answered in words, not thrown.
        return QStringLiteral("Error: The loan gives no payment that can be shown||||") + inputs;
    }
    // The fields are payment, total and interest formatted as money, with the month count as a
    // plain number, followed by the inputs.
    return QStringList{dm.FormatMoney(true, loan.Payment), dm.FormatMoney(true, loan.Total), QString::number(loan.Months),
                       dm.FormatMoney(true, loan.Interest)}
               .join(u'|') +
           u'|' + inputs;
}

// ---- the fixed lists ---------------------------------------------------------------------

QString ReportListHTML() {
    struct Item {
        const char *marker, *option, *caption;
    };
    // Each item's marker text is placed inside its `<li>` tag exactly as written.
    static const Item items[] = {
        {"<%=mBanking%>", "BankingSummary", "Account Summary"},
        {"<%=mSpendCat%>", "SpendingbyCategory", "Spending by Category"},
        {"<%=mSpendPay%>", "SpendingbyPayee", "Spending by Payee"},
        {"<%=mIncOverTime%>", "NetIncomeoverTime", "Net Income over Time"},
        {"<%=mSpendOverTime%>", "SpendoverTime", "Spending over Time"},
    };
    QString s = QStringLiteral("<ul data-role=\"listview\" data-inset=\"true\" ><li data-role=\"list-divider\" data-theme=\"c\">Reports</li>");
    for (const Item &i : items)
        s += QStringLiteral("<li %1><a  onclick=\"ShowLoadMsg(); return true;\" href=\"Reports.asp?option=%2\" >%3</a></li>")
                 .arg(QLatin1String(i.marker), QLatin1String(i.option), QLatin1String(i.caption));
    return s + QStringLiteral("</ul>");
}

QString SampleReportHTML(const QString &theme) {
    // The theme is HTML-escaped once and used in every attribute that names it.
    const QString t = kv::htmlEscape(theme);
    QStringList l;
    l << QStringLiteral("<ul data-role=\"listview\" qdata-theme=\"%1\" qdata-divider-theme=\"%1\">").arg(t)
      << QStringLiteral("<li data-role=\"list-divider\" qdata-theme=\"%1\">Friday, October 8, 2010 <span class=\"ui-li-count\">2</span></li>").arg(t)
      << QStringLiteral("<li><a onclick=\"ShowLoadMsg(); return true;\" href=\"index.html\">")
      << QStringLiteral("<h3>Monthly statement</h3>") << QStringLiteral("<p><strong>Your statement is ready</strong></p>")
      << QStringLiteral("<p>The statement of your everyday account can be viewed now.</p>")
      << QStringLiteral("<p class=\"ui-li-aside\"><strong>6:24</strong>PM</p>") << QStringLiteral("</a></li>")
      << QStringLiteral("<li><a href=\"index.html\">") << QStringLiteral("<h3>Budget reminder</h3>")
      << QStringLiteral("<p><strong>Groceries are close to their budget</strong></p>")
      << QStringLiteral("<p>Most of this month's groceries budget has been spent.</p>")
      << QStringLiteral("<p class=\"ui-li-aside\"><strong>9:18</strong>AM</p>") << QStringLiteral("</a></li>")
      << QStringLiteral("</ul>");
    // Lines are joined with CRLF; there is none after the closing `</ul>`.
    return l.join(CRLF);
}

// ---- the methods ----------------------------------------------------------------------------

namespace {

QString doPadGetGraphScriptNew(TMethodCall &call, const TPadGetGraphScriptNewArgs &a) {
    // Builds the reports page answer from the data file path, report name, device text, period and
    // form variables.
    return call.Framed([&](TDM &dm) { return BuildReportAnswer(dm, a.DataFromPath, a.Report, a.mdevice, a.Period, a.MyFrmVars); });
}

QString doPadGetGraphScript(TMethodCall &call, const TPadGetGraphScriptArgs &a) {
    // Takes the same path as PadGetGraphScriptNew, so both methods give the same answer for the
    // same arguments.
    return call.Framed([&](TDM &dm) { return BuildReportAnswer(dm, a.DataFromPath, a.Report, a.mdevice, a.Period, a.MyFrmVars); });
}

QString doGetMortgageLoan(TMethodCall &call, const TGetMortgageLoanArgs &a) {
    return call.Framed([&](TDM &dm) { return LoanAnswer(dm, a.QryVars); });
}

// Uses no data module; the answer depends only on the theme.
QString doPadGetReport(TMethodCall &, const TPadGetReportArgs &a) { return SampleReportHTML(a.Theme); }

QString doPadGetReportList(TMethodCall &, const TPadGetReportListArgs &) { return ReportListHTML(); }

} // namespace

// Binds the five report methods, each to the argument type it decodes.
void RegisterReportMethods(TMethodBinder &b) {
    b.Bind<TPadGetGraphScriptNewArgs>(doPadGetGraphScriptNew);
    b.Bind<TPadGetGraphScriptArgs>(doPadGetGraphScript);
    b.Bind<TGetMortgageLoanArgs>(doGetMortgageLoan);
    b.Bind<TPadGetReportArgs>(doPadGetReport);
    b.Bind<TPadGetReportListArgs>(doPadGetReportList);
}

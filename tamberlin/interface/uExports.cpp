// The export methods: PadExportGet, PadExport, PadCatExport, PadAccExport and
// PadAccExportDirect.
#include "interface/uExports.h"
#include "FieldValue.h"
#include "DateText.h"
#include "Clock.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "finance/ExportFiles.h"
#include "data/LiveRows.h"
#include "Money.h"
#include "interface/uAccounts.h"
#include "interface/uInterface.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <vector>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::csvQuote;
using kv::csvTextField;

namespace {

// Line ends of every exported text file: CR LF, written out rather than relying on the platform's
// line end.
const QString CRLF = QStringLiteral("\r\n");

// A null column gives an invalid QDate, which slashDate then writes as an empty field instead of a
// date.
QDate date(const QVariant &v) { return v.isNull() ? QDate() : v.toDate(); }
// Dates are written as "yyyy/MM/dd", and an invalid date becomes the empty text, so a transaction
// without a date leaves its first column blank.
QString slashDate(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd")) : QString(); }

// The files a call writes: removed again unless the call succeeds.
class TCallFiles {
public:
    // Starts empty and unkept: until keep() is called, the destructor removes every file that
    // add() recorded.
    TCallFiles() = default;
    // Copying is deleted so that exactly one object owns the list and removes each file at most
    // once.
    TCallFiles(const TCallFiles &) = delete;
    TCallFiles &operator=(const TCallFiles &) = delete;
    // Runs when the call ends; keep() is only reached after Framed returns, so an exception out of
    // the frame leaves kept_ false and its files are removed here.
    ~TCallFiles() {
        if (!kept_)
            for (const TExportFile &f : files_) f.remove();
    }
    // Keeps file (and its folder held) for the call; its path().
    QString add(const TExportFile &file) {
        // Records the file before anything is written to it, so a write that fails halfway is
        // still removed by restart() or the destructor.
        files_.push_back(file);
        return file.path();
    }
    // Call only after the frame has succeeded; from then on the files outlive this object.
    void keep() { kept_ = true; }
    // At the start of each try of the frame: the files of a try that failed go.
    void restart() {
        // Removes the files of the previous try before clearing the list; without this, a try that
        // clashed would leave its files behind once a later try succeeds.
        for (const TExportFile &f : files_) f.remove();
        files_.clear();
    }

private:
    // Every file added since the last restart(), in the order they were added.
    std::vector<TExportFile> files_;
    bool kept_ = false;
};

// The file types of the transaction export, by their extension words (any
// letter case): the content is CSV whichever it is. Empty for any other word.
QString periodExportSuffix(const QString &fileformat) {
    // Compared in lower case, so "CSV" and "Qif" are accepted and the returned suffix is always
    // lower case.
    const QString word = fileformat.toLower();
    return word == u"csv" || word == u"qif" ? word : QString();
}

// name is only used in the error text; the value must be an ISO date, and the message quotes at
// most its first 40 characters.
QDate periodDate(const char *name, const QString &value) {
    const std::optional<QDate> d = kv::isoDate(value);
    if (!d)
        throw std::invalid_argument(QStringLiteral("%1: '%2' is not a date of the form yyyy-mm-dd")
                                        .arg(QLatin1String(name), value.left(40))
                                        .toStdString());
    return *d;
}

// ---- the transactions of a period (PadExport) ----

QByteArray periodExportText(TDM &dm, const QString &whichacc, const QDate &from, const QDate &to) {
    // Both bounds are inclusive here (>= and <=), unlike AccountExportRows, whose upper bound is
    // exclusive.
    QString sql = QStringLiteral(
        "SELECT P.ACCOUNTID, P.TRANSDATE, P.NUM, P.PAYEE, P.MEMO, C.TYPE, P.CATEGORY, P.AMOUNT, A.NAME "
        "FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND " KV_LIVE("A") " "
        "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
        "WHERE " KV_LIVE("P") " AND P.TRANSDATE >= ? AND P.TRANSDATE <= ?");
    QVariantList params{from, to};
    // The word "all" drops the account filter; any other value is compared to ACCOUNTID and is
    // passed as a bound parameter.
    if (whichacc != u"all") {
        sql += QStringLiteral(" AND P.ACCOUNTID = ?");
        params << whichacc;
    }
    // TRANS_ID breaks ties between rows of the same date, so repeated exports list them in the
    // same order.
    sql += QStringLiteral(" ORDER BY P.TRANSDATE, P.TRANS_ID");
    const auto rows = dataFile(dm).rows(sql, params);

    // The heading line comes first even when the period has no rows, so an empty export still
    // holds one line.
    QString out = QStringLiteral("Date,Num,Payee,Memo,Main,Category,Amount") + CRLF;
    QString previousAccount;
    bool first = true;
    for (const QVariantList &r : rows) {
        const QString account = text(r[0]);
        // Rows are sorted by date, not by account, so a heading is written whenever the account
        // changes from one row to the next: rows of accounts A, B, A give three headings.
        if (first || account != previousAccount) {
            // The heading is a line of four commas, then the quoted account name followed by three
            // commas.
            out += QStringLiteral(",,,,") + CRLF + csvTextField(text(r[8])) + QStringLiteral(",,,") + CRLF;
            first = false;
            previousAccount = account;
        }
        QString main = text(r[5]);
        // A TYPE that starts with '[' is written as "*** Transfer" instead of its own text.
        if (main.startsWith(u'[')) main = QStringLiteral("*** Transfer");
        // Each pair of blanks becomes one, in one pass: three blanks keep two.
        QString payee = text(r[3]);
        payee.replace(QStringLiteral("  "), QStringLiteral(" "));
        out += slashDate(date(r[1])) + u',' + csvTextField(text(r[2])) + u',' + csvTextField(payee) + u',' +
               csvTextField(text(r[4])) + u',' + csvTextField(main) + u',' + csvTextField(text(r[6])) + u',' +
               csvQuote(money(r[7]).toString()) + CRLF;
    }
    // UTF-8 bytes of the whole text; WriteExportFile writes them unchanged.
    return out.toUtf8();
}

// ---- the category list (PadCatExport, PadAccExport) ----

QByteArray categoryExportText(TDM &dm) {
    // Rows with a null CATEGORY are kept, because NOT IN alone would drop them; only the two named
    // special categories are left out.
    const auto rows = dataFile(dm).rows(QStringLiteral(
        "SELECT TYPEMAIN, TYPE, CATEGORY FROM CATEGORY WHERE " KV_LIVE_ROWS " AND "
        "(CATEGORY IS NULL OR CATEGORY NOT IN ('--split--', '--uncategorized--')) ORDER BY TYPEMAIN, TYPE, CATEGORY"));
    // One line per category after this heading, sorted by TYPEMAIN, TYPE, CATEGORY.
    QString out = QStringLiteral("Type,Main Category,Sub Category") + CRLF;
    for (const QVariantList &r : rows)
        out += csvTextField(text(r[0])) + u',' + csvTextField(text(r[1])) + u',' + csvTextField(text(r[2])) + CRLF;
    return out.toUtf8();
}

// ---- the methods ----

QString doPadExportGet(TMethodCall &call, const TPadExportGetArgs &) {
    // The reply has three '|'-separated parts: the account select, the first day of the current
    // month, and today.
    return call.Framed([&](TDM &dm) {
        QString html = QStringLiteral("<select class=\"form-control\" size=\"1\" name=\"whichacc\" id=\"whichacc\" "
                                      "data-mini=\"true\" > <option value=\"all\" selected>All Accounts</option> ");
        // Account IDs and names pass through pipeFieldEscape, so a '|' inside them cannot split
        // the reply.
        for (const QVariantList &r : dataFile(dm).rows(
                 QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS " ORDER BY NAME, ACCOUNTID")))
            html += QStringLiteral("<option value=\"") + kv::pipeFieldEscape(text(r[0])) + QStringLiteral("\">") +
                    kv::pipeFieldEscape(text(r[1])) + QStringLiteral("</option>");
        // Both dates come from one reading of kv::Clock::today(), so the month of the start date
        // and the end date cannot differ.
        const QDate today = kv::Clock::today();
        // The day is fixed at "01": when the clock is on the 15th of a month, the form offers the
        // 1st to the 15th of that month.
        return html + QStringLiteral("</select>|") + today.toString(QStringLiteral("yyyy-MM-")) + QStringLiteral("01|") +
               today.toString(QStringLiteral("yyyy-MM-dd"));
    });
}

QString doPadExport(TMethodCall &call, const TPadExportArgs &a) {
    // All form values are read and checked before the frame opens, so a bad format or date fails
    // the call without touching the data file or writing a file.
    const QString fileformat = FormValue(QStringLiteral("fileformat"), a.MyFrmVars);
    const QString whichacc = FormValue(QStringLiteral("whichacc"), a.MyFrmVars);
    const QDate from = periodDate("datefrom", FormValue(QStringLiteral("datefrom"), a.MyFrmVars));
    const QDate to = periodDate("dateto", FormValue(QStringLiteral("dateto"), a.MyFrmVars));
    // An empty suffix means the format word was neither csv nor qif.
    const QString suffix = periodExportSuffix(fileformat);
    if (suffix.isEmpty())
        throw std::invalid_argument(QStringLiteral("fileformat: '%1' is not an export format (csv or qif)")
                                        .arg(fileformat.left(40))
                                        .toStdString());
    // Declared outside the frame so that it outlives every try and can remove the files of
    // whichever try failed.
    TCallFiles files;
    const QString reply = call.Framed([&](TDM &dm) {
        // Removes the file of an earlier try that clashed, before this try makes a new one.
        files.restart();
        const QByteArray content = periodExportText(dm, whichacc, from, to);
        const QString path = files.add(NewExportFile(a.DataFromPath, QStringLiteral("output"), suffix));
        WriteExportFile(path, content);
        // The link is followed by "||", while the category export ends its reply with a single
        // '|'.
        return ExportFileLink(path) + QStringLiteral("||");
    });
    // Reached only when Framed returned without throwing.
    files.keep();
    return reply;
}

// Shared by PadCatExport and PadAccExport, which give the same reply.
QString categoryExport(TMethodCall &call, const QString &dataFromPath) {
    TCallFiles files;
    const QString reply = call.Framed([&](TDM &dm) {
        files.restart();
        const QByteArray content = categoryExportText(dm);
        const QString path = files.add(NewExportFile(dataFromPath, QStringLiteral("output"), QStringLiteral("csv")));
        WriteExportFile(path, content);
        return ExportFileLink(path) + u'|';
    });
    files.keep();
    return reply;
}

// Same body as doPadAccExport: both methods export the category list.
QString doPadCatExport(TMethodCall &call, const TPadCatExportArgs &a) { return categoryExport(call, a.DataFromPath); }
QString doPadAccExport(TMethodCall &call, const TPadAccExportArgs &a) { return categoryExport(call, a.DataFromPath); }

// Writes four files for one account: tab-separated, comma-separated, and the two spreadsheet
// files.
QString doPadAccExportDirect(TMethodCall &call, const TPadAccExportDirectArgs &a) {
    // These come from the query variables, not from the form.
    const QString accountId = FormValue(QStringLiteral("accountid"), a.MyQryVars);
    const QString month = FormValue(QStringLiteral("themonth"), a.MyQryVars);
    QDate from, until;
    // An empty month or the word "undefined" leaves from and until invalid, and AccountExportRows
    // then applies no date filter.
    if (!month.isEmpty() && month != u"undefined") {
        // WholeNumberVar parses the text as a whole number, with the variable's name for its
        // error.
        const int m = WholeNumberVar(QStringLiteral("themonth"), month);
        const int y = WholeNumberVar(QStringLiteral("theyear"), FormValue(QStringLiteral("theyear"), a.MyQryVars));
        // The range check comes before QDate is built, so an impossible month fails the call
        // instead of giving an invalid date.
        if (m < 1 || m > 12 || y < 1 || y > 9999)
            throw std::invalid_argument(QStringLiteral("themonth/theyear: %1/%2 is no month").arg(m).arg(y).toStdString());
        from = QDate(y, m, 1);
        // until is exclusive: themonth 12 gives the 1st of month 12 up to, but not including, the
        // 1st of month 1 of the following year.
        until = from.addMonths(1);
    }
    TCallFiles files;
    const QString reply = call.Framed([&](TDM &dm) {
        files.restart();
        // The rows are read once and used for all four files, so the files agree with one another.
        const QList<TSheetRow> rows = AccountExportRows(dm, accountId, from, until);
        // Read inside the frame because it needs the data file; it is passed to the spreadsheet
        // export.
        const int lcid = DataFileLocaleID(dm);
        // Every file goes through files.add, so a failed try removes all four of them.
        auto newFile = [&](const char *base, const char *suffix) {
            return files.add(NewExportFile(a.DataFromPath, QLatin1String(base), QLatin1String(suffix)));
        };
        const QString tab = newFile("output", "csv");
        WriteExportFile(tab, AccountExportText(rows, u'\t'));
        const QString comma = newFile("output2", "csv");
        WriteExportFile(comma, AccountExportText(rows, u','));
        // The xml and xlsx files share the base name "output3" and differ only by suffix.
        const QString xml = newFile("output3", "xml");
        const QString xlsx = newFile("output3", "xlsx");
        ExportToExcel(rows, lcid, xml, xlsx);
        QString links;
        // Links are in the order tab, comma, xml, xlsx, each followed by '|'.
        for (const QString &p : {tab, comma, xml, xlsx}) links += ExportFileLink(p) + u'|';
        return links;
    });
    files.keep();
    return reply;
}

// The tab-separated file keeps every row on one line.
QString oneLine(const QString &value) {
    // The common case returns the value itself, with no copy and no replacement.
    if (!value.contains(u'\t') && !value.contains(u'\r') && !value.contains(u'\n')) return value;
    QString v = value;
    // CR LF is replaced first so that the pair becomes one blank, not two: "a\r\nb" gives "a b".
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar c : {QChar(u'\t'), QChar(u'\r'), QChar(u'\n')}) v.replace(c, u' ');
    return v;
}

} // namespace

// Reads the money format first; the value returned comes from the first live GLOBALS row.
int DataFileLocaleID(TDM &dm) {
    dm.MoneyFormat(); // the file's own value, put right by the list's copy
    const QVariant lcid =
        dataFile(dm).scalar(QStringLiteral("SELECT FIRST 1 LOCALEID FROM GLOBALS WHERE " KV_LIVE_ROWS));
    // A missing row and a null LOCALEID both give 0.
    return lcid.isNull() ? 0 : lcid.toInt();
}

// from is inclusive and until exclusive; the period is applied only when both dates are valid.
QList<TSheetRow> AccountExportRows(TDM &dm, const QString &accountId, const QDate &from, const QDate &until) {
    QString sql = QStringLiteral(
        "SELECT P.TRANSDATE, P.PAYEE, C.TYPE, P.CATEGORY, P.AMOUNT "
        "FROM PERSONAL P JOIN ACCOUNTS A ON A.ACCOUNTID = P.ACCOUNTID AND " KV_LIVE("A") " "
        "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
        "WHERE P.ACCOUNTID = ? AND " KV_LIVE("P"));
    // The account is a bound parameter; when accountId names no live account, the join returns no
    // rows.
    QVariantList params{accountId};
    if (from.isValid() && until.isValid()) {
        sql += QStringLiteral(" AND P.TRANSDATE >= ? AND P.TRANSDATE < ?");
        params << from << until;
    }
    // The same order as the period export: date first, then TRANS_ID.
    sql += QStringLiteral(" ORDER BY P.TRANSDATE, P.TRANS_ID");
    const auto rows = dataFile(dm).rows(sql, params);
    QList<TSheetRow> out;
    out.reserve(rows.size());
    // The fields follow the SELECT order: date, payee, TYPE, category, amount.
    for (const QVariantList &r : rows) out.append({date(r[0]), text(r[1]), text(r[2]), text(r[3]), money(r[4])});
    return out;
}

// Any separator other than TAB keeps embedded line breaks, relying on csvTextField's quoting.
QByteArray AccountExportText(const QList<TSheetRow> &rows, QChar separator) {
    const bool tab = separator == u'\t';
    QString out;
    // Reserves room for about 80 characters per row plus the heading, to avoid repeated
    // reallocation.
    out.reserve(64 + rows.size() * 80);
    out += QStringLiteral("Date") + separator + QStringLiteral("Description") + separator + QStringLiteral("Category") +
           separator + QStringLiteral("Amount") + CRLF;
    for (const TSheetRow &r : rows) {
        // SheetCategory builds the category column from TYPE and CATEGORY.
        QString payee = r.Payee, category = SheetCategory(r.Type, r.Category);
        if (tab) {
            payee = oneLine(payee);
            category = oneLine(category);
        }
        out += slashDate(r.TransDate);
        out += separator;
        // csvTextField is given the separator, so its quoting follows the separator in use.
        out += csvTextField(payee, separator);
        out += separator;
        out += csvTextField(category, separator);
        out += separator;
        // Two decimals with '.', whatever the data file's locale: an amount of -12.5 is written as
        // -12.50.
        out += r.Amount.toFixed(2, u'.');
        out += CRLF;
    }
    return out.toUtf8();
}

void WriteExportFile(const QString &path, const QByteArray &bytes) {
    // QSaveFile writes to a temporary file and renames it only on commit, so a failure leaves no
    // partial file at path.
    QSaveFile f(path);
    // A short write also counts as a failure, not only a failed open or commit.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("The export file %1 cannot be written: %2")
                                     .arg(QFileInfo(path).fileName(), f.errorString())
                                     .toStdString());
}

// Each method is bound by its argument type.
void RegisterExportMethods(TMethodBinder &b) {
    b.Bind<TPadExportGetArgs>(doPadExportGet);
    b.Bind<TPadExportArgs>(doPadExport);
    b.Bind<TPadCatExportArgs>(doPadCatExport);
    b.Bind<TPadAccExportArgs>(doPadAccExport);
    b.Bind<TPadAccExportDirectArgs>(doPadAccExportDirect);
}

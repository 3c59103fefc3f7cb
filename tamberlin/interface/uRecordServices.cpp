// The small services of the record-dialog pages: GetToolbar (the tasks tool
// bar), LoadJSONPage (the grid pages), GetImages (a transaction's scans),
// ImportContacts (an uploaded CSV file of contacts into ADDRBOOK) and HasData
// (whether a table holds live rows).
//
// Table and column names from a request are taken only from the data
// module's grid list or the data file's own table and column names; every
// request value is bound as a parameter.
#include "Clock.h"
#include "FieldValue.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "pages/GridPages.h"
#include "data/LiveRows.h"
#include "pages/PageToolkit.h"
#include "Transaction.h"
#include "interface/uCategories.h" // DecodeUploadedText
#include "interface/uImportPages.h"
#include "interface/uInterface.h"
#include <QFile>
#include <stdexcept>

using kv::db::text;

namespace {

// Ends each list item of the GetImages answer; the closing `</ul>` gets no CRLF of its own.
const QString CRLF = QStringLiteral("\r\n");


// ---- GetToolbar ----------------------------------------------------------------------

QString doGetToolbar(TMethodCall &call, const TGetToolbarArgs &a) {
    // The answer is whatever GetToolbarHTML builds from the toolbar name, skin, language and user
    // ID, run inside call.Framed with the data module.
    return call.Framed([&](TDM &dm) { return GetToolbarHTML(dm, a.Toolbarname, a.Skin, a.Language, a.UserID); });
}

// ---- LoadJSONPage --------------------------------------------------------------------

QString doLoadJSONPage(TMethodCall &call, const TLoadJSONPageArgs &a) {
    // The word "task" is renamed to "taskpad" before the grid lookup, so both words open the same
    // grid.
    QString word = a.LocalTablename;
    if (word == u"task") word = QStringLiteral("taskpad");
    QString ounique = a.ounique_id;
    // ounique_id may hold a comma-separated list, and only its first entry is kept, trimmed. For
    // example, " 12 , 40" becomes "12".
    if (ounique.contains(u',')) ounique = ounique.section(u',', 0, 0).trimmed();
    // The grid request takes the sorting, paging, filtering and search values from the call's
    // arguments. The caller's user ID comes from the call's budget, not from the request.
    const TGridRequest r{a.SortOn,      a.SortValue, a.SortDirection, a.PageStart,  a.RowsPerPage, a.Unique_ID,
                         a.Session_ID,  a.Local_id,  a.Operation,     a.Users,      a.Status,      a.IdStatus,
                         a.TransFilter, ounique,     a.Language,      a.ContactType, a.SearchVal,
                         call.Budget().CallerUserID};
    // Built once. The words in this list are served by GetTablePageJSON, and every other word is
    // served by GetTaskPageJSON.
    static const QStringList tableWords = {QStringLiteral("users"),     QStringLiteral("roles"),
                                           QStringLiteral("teams"),     QStringLiteral("accounts"),
                                           QStringLiteral("webtolead"), QStringLiteral("workflow"),
                                           QStringLiteral("custfields")};
    return call.Framed([&](TDM &dm) {
        // The table is looked up from the word, not taken from the request, so only names in the
        // grid list reach the page builders.
        const QString table = GridTableForWord(word);
        if (tableWords.contains(word)) return GetTablePageJSON(dm, table, r);
        return GetTaskPageJSON(dm, table, r);
    });
}

// ---- GetImages -----------------------------------------------------------------------

QString doGetImages(TMethodCall &call, const TGetImagesArgs &a) {
    // Both IDs are read from the query variables; the "option" value is the account ID.
    const QString transId = FormValue(QStringLiteral("trans_id"), a.MyQryVars);
    const QString accountId = FormValue(QStringLiteral("option"), a.MyQryVars);
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // The account and transaction are bound as parameters. Ordering by SCANID keeps the "Scan
        // n" numbers stable between calls.
        const auto rows = db.rows(QStringLiteral("SELECT SCANID FROM SCANS WHERE ACCOUNTID = ? AND TRANS_ID = ? ORDER BY SCANID"),
                                  {accountId, transId});
        QString html = QStringLiteral("<ul data-role=\"listview\" data-split-icon=\"delete\" data-split-theme=\"a\" "
                                      "data-inset=\"true\" data-inset=\"true\" data-divider-theme=\"a\" data-count-theme=\"a\">") +
                       CRLF;
        // The link prefix is built once with both IDs URL-encoded; each row appends its own
        // encoded scan ID.
        const QString link = QStringLiteral("./UploadImage.asp?accountid=") + kv::urlEncode(accountId) +
                             QStringLiteral("&trans_id=") + kv::urlEncode(transId) + QStringLiteral("&scanid=");
        // Scans are numbered from 1 in SCANID order, so the third row returned is captioned "Scan
        // 3".
        int n = 0;
        for (const QVariantList &r : rows) {
            ++n;
            // The scan ID is URL-encoded into the link, and then the whole link is HTML-escaped,
            // because its "&" separators sit inside an href attribute.
            const QString href = kv::htmlEscape(link + kv::urlEncode(text(r[0])));
            html += QStringLiteral("<li> <a onclick=\"ShowLoadMsg(); return true;\" href=\"") + href +
                    QStringLiteral("\"> <img src=\"../images/scan.png\"> <h2>") + QStringLiteral("Scan %1").arg(n) +
                    QStringLiteral("</h2> <p>") + kv::htmlEscape(text(r[0])) + QStringLiteral("</p> </a> ") +
                    QStringLiteral("<a href=\"#purchase\" data-rel=\"popup\" data-position-to=\"window\" "
                                   "data-transition=\"pop\">Delete</a> </li> ") +
                    CRLF;
        }
        // With no scans the answer is the opening `<ul>` line followed directly by `</ul>`.
        return html + QStringLiteral("</ul>");
    });
}

// ---- ImportContacts ------------------------------------------------------------------

const char *const kContactColumns[] = {"MR_MS",      "COMPANY", "NAME",  "SURNAME",   "COUNTRY", "IDSTATUS",
                                       "PHONE",      "FAX",     "HOME_PHONE", "MOBILPHONE", "EMAIL", "TITLE",
                                       "VATNUMBER", "STATUS",  "ADDRESS", "ADDRINV",   "ADDRDEL", "GENDER"};
// 18 columns. When the header does not name them, each line must have exactly this many fields, in
// this order.
constexpr int kContactFieldCount = int(std::size(kContactColumns));

// One parsed CSV record. Its line is used only to name the place in error messages.
struct TCsvRecord {
    int line = 0; // the line it starts on, 1-based
    QStringList fields;
};

// RFC 4180 records: fields separated by commas, a field in double quotes may
// hold commas, line breaks and doubled quotes. CR LF, LF and CR end a record.
// Raises std::invalid_argument for a quote left open.
QList<TCsvRecord> parseCsv(const QString &text) {
    QList<TCsvRecord> records;
    TCsvRecord rec{1, {}};
    QString field;
    bool quoted = false, fieldStarted = false;
    int line = 1;
    const qsizetype n = text.size();
    // Closes the field being read into the record, stores the record, and starts the next one at
    // the current line, which is already past the break.
    auto endRecord = [&] {
        rec.fields << field;
        records << rec;
        rec = TCsvRecord{line, {}};
        field.clear();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes gives one literal quote and skips the second
                // character.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    // A lone quote closes quoting. Any characters after it before the next comma
                    // are added unquoted, so `"ab"c` reads as `abc`.
                    quoted = false;
                }
            } else {
                // Inside quotes, CR LF, LF or CR each become one "\n" in the field. The line
                // counter still advances, so later records report their true lines.
                if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
                if (c == u'\r' || c == u'\n') {
                    ++line;
                    field += u'\n';
                } else {
                    field += c;
                }
            }
        } else if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            rec.fields << field;
            field.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            ++line;
            endRecord();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // An open quote at the end of the text is reported with the line where its record began, not
    // where the text ended.
    if (quoted) throw std::invalid_argument(QStringLiteral("line %1: a quoted field is not closed").arg(rec.line).toStdString());
    // The last record is kept even without a trailing break. A trailing break leaves nothing
    // started, so it adds no empty record.
    if (fieldStarted || !field.isEmpty() || !rec.fields.isEmpty()) endRecord();
    return records;
}

// A field as stored: each of its lines trimmed, and the whole. Quotes that the
// file doubled inside a quoted field are the text's own and stay.
QString cleanField(const QString &field) {
    // Lines are trimmed one by one and then the whole field, so "  a \n b " is stored as "a\nb".
    QStringList lines = field.split(u'\n');
    for (QString &line : lines) line = line.trimmed();
    return lines.join(u'\n').trimmed();
}

// An empty or all-space line parses as one record with a single blank field; such records are
// skipped, not counted against the column check.
bool blankRecord(const TCsvRecord &r) { return r.fields.size() == 1 && r.fields[0].trimmed().isEmpty(); }

// The import column of each field: by the header's names when every one of
// them names an import column (any order, any letter case), else the fixed
// order of the import columns.
QList<int> contactColumnsOf(const QStringList &header) {
    // Holds the import-column index for each header field, in the file's order.
    QList<int> byName;
    for (const QString &h : header) {
        int found = -1;
        for (int k = 0; k < kContactFieldCount; ++k)
            if (h.trimmed().compare(QLatin1String(kContactColumns[k]), Qt::CaseInsensitive) == 0) found = k;
        // One unknown or repeated name drops the whole name mapping. For example, "Name,Phone,Foo"
        // falls back to the fixed order of 18 columns.
        if (found < 0 || byName.contains(found)) {
            byName.clear();
            break;
        }
        byName << found;
    }
    // byName is empty only when the mapping failed, because every parsed header has at least one
    // field.
    if (!byName.isEmpty()) return byName;
    QList<int> fixed;
    for (int k = 0; k < kContactFieldCount; ++k) fixed << k;
    return fixed;
}

// Error answers keep the "message|count" shape with a count of 0, the same shape as the success
// answer.
QString importError(const QString &why) {
    return QStringLiteral("Error: ") + why + QStringLiteral("; no contact was imported|0 contacts imported");
}

QString ImportContactsFile(TDM &dm, const QString &DataFromPath) {
    // An empty path means no uploaded file was found for this import.
    const QString file = GetFilesPath(DataFromPath, QString(), QStringLiteral("1"), QStringLiteral("ImportContacts"));
    if (file.isEmpty()) return importError(QStringLiteral("no contacts file was uploaded"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return importError(QStringLiteral("the uploaded file cannot be read"));
    QList<TCsvRecord> records;
    try {
        // The raw bytes are turned into text by DecodeUploadedText before parsing; a parse error
        // becomes the answer's message.
        records = parseCsv(DecodeUploadedText(f.readAll()));
    } catch (const std::invalid_argument &e) {
        return importError(QString::fromUtf8(e.what()));
    }
    f.close();
    // The parser always returns at least one record for a non-empty text, so an empty list means
    // an empty file.
    if (records.isEmpty()) return importError(QStringLiteral("the file has no header line"));
    // The header is removed from the records here, so the loop below sees only contact lines.
    const QList<int> columns = contactColumnsOf(records.takeFirst().fields);
    // Blank lines hold no contact; every other line must have a field per column.
    QList<TCsvRecord> contacts;
    for (const TCsvRecord &r : records) {
        if (blankRecord(r)) continue;
        if (r.fields.size() != columns.size())
            return importError(QStringLiteral("line %1 has %2 fields where %3 are expected")
                                   .arg(r.line)
                                   .arg(r.fields.size())
                                   .arg(columns.size()));
        contacts << r;
    }

    kv::db::Connection &db = dataFile(dm);
    // DIRTY is filled only when ADDRBOOK has that column, so the statement fits both table
    // layouts.
    const bool hasDirty = db.columnNames(QStringLiteral("ADDRBOOK")).contains(QStringLiteral("DIRTY"));
    QStringList names{QStringLiteral("UNIQUE_ID"), QStringLiteral("MODIFIED")};
    if (hasDirty) names << QStringLiteral("DIRTY");
    // Column names come only from kContactColumns, never from the file's text, so the header
    // decides order but not names.
    for (int k : columns) names << QLatin1String(kContactColumns[k]);
    // stamped: MODIFIED is one of the names
    const QString sql = QStringLiteral("INSERT INTO ADDRBOOK (") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") + QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                        u')';
    // All imported contacts share one MODIFIED time.
    const QDateTime now = kv::Clock::now();
    // Every insert runs in one transaction. The commit comes only after the last insert, and a
    // failing insert leaves by throwing before it.
    kv::db::TransactionScope tx(db);
    for (const TCsvRecord &r : contacts) {
        // The order of values must match the names: unique ID, time, DIRTY 1 when present, then
        // the cleaned fields in header order.
        QVariantList values{dm.GetNewUniqueID(), now};
        if (hasDirty) values << 1;
        for (const QString &field : r.fields) values << cleanField(field);
        try {
            db.execute(sql, values);
        } catch (const kv::db::DbError &e) {
            // The database error is rethrown as a budget error that names the file line and its
            // message.
            throw EBudgetError(QStringLiteral("Line %1 could not be imported (%2); no contact was imported")
                                   .arg(r.line)
                                   .arg(e.message()));
        }
    }
    tx.commit();
    // The uploaded file is deleted only after a successful commit; every error path leaves it in
    // place.
    QFile::remove(file);
    // The success answer has the form "no error|N contacts imported", where N counts non-blank
    // lines.
    return QStringLiteral("no error|%1 contacts imported").arg(contacts.size());
}

QString doImportContacts(TMethodCall &call, const TImportContactsArgs &a) {
    // The import runs inside call.Framed with the data module.
    return call.Framed([&](TDM &dm) { return ImportContactsFile(dm, a.DataFromPath); });
}

// ---- HasData -------------------------------------------------------------------------

QString doHasData(TMethodCall &call, const THasDataArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // Only the data file's own table names reach the statement; any
        // other name is a table without rows.
        QString table;
        // The requested name is compared without case against the data file's table list. The
        // file's own spelling is used in the statement, inside double quotes.
        for (const QString &t : db.tableNames())
            if (t.compare(a.Tablename.trimmed(), Qt::CaseInsensitive) == 0) table = t;
        // A name that matches no table answers "false", without any query.
        if (table.isEmpty()) return QStringLiteral("false");
        // Tables with a DELETED column count only rows that kv::live::rows() accepts; other tables
        // count every row.
        const bool live = db.columnNames(table).contains(QStringLiteral("DELETED"));
        // FIRST 1 reads at most one row, which is enough to tell empty from not empty.
        const auto rows = db.rows(QStringLiteral("SELECT FIRST 1 1 FROM \"") + table + u'"' +
                                  (live ? QStringLiteral(" WHERE ") + kv::live::rows() : QString()));
        return rows.isEmpty() ? QStringLiteral("false") : QStringLiteral("true");
    });
}

} // namespace

// Binds the five service methods, each to the argument type it decodes.
void RegisterRecordServiceMethods(TMethodBinder &b) {
    b.Bind<TGetToolbarArgs>(doGetToolbar);
    b.Bind<TLoadJSONPageArgs>(doLoadJSONPage);
    b.Bind<TGetImagesArgs>(doGetImages);
    b.Bind<TImportContactsArgs>(doImportContacts);
    b.Bind<THasDataArgs>(doHasData);
}

/*
 * Turns transaction rows into four text cells each and writes them as an XML spreadsheet, built in
 * memory and saved through QSaveFile, and as an xlsx workbook through libxlsxwriter. cellTexts
 * runs first and both writers take its result, so the two files show identical texts.
 * ExportToExcel removes both old files, writes the XML file and then the workbook, and removes the
 * XML file again when the workbook fails, so a failed export leaves neither file.
 */
#include "finance/SpreadsheetExport.h"
#include "Escape.h"
#include "data/FormatSettings.h"
#include "Regional.h"
#include <QFile>
#include <QSaveFile>
#include <stdexcept>
#include <xlsxwriter.h>

// The locale and the decimal separator both come from the same lcid, so month names and amounts
// match one language.
TSheetTexts::TSheetTexts(int lcid)
    : locale_(kv::localeForLcid(lcid)), decimal_(TFormatSettings::ForLocale(lcid).DecimalSeparator) {}

QString TSheetTexts::Date(const QDate &d) const {
    // An invalid date gives an empty cell rather than a formatted placeholder.
    if (!d.isValid()) return {};
    return locale_.toString(d, QStringLiteral("d MMMM yyyy"));
}

QString TSheetTexts::Amount(kv::Money m) const { return m.toFixed(2, decimal_); }

QString SheetCategory(const QString &type, const QString &category) {
    // Type "Home" and category "Rent" give "Home:Rent"; an empty type gives "Rent" with no leading
    // colon.
    return type.isEmpty() ? category : type + u':' + category;
}

namespace {

const char *const kHeadings[] = {"Date", "Description", "Category", "Amount"};

// The four cell texts of every row; a day's date text is made once.
struct TCells {
    QString date, payee, category, amount;
};
// Keeps the rows' order, one TCells per row. Each distinct date is formatted once and then looked
// up in the hash, so a thousand rows on one day format a single date.
QList<TCells> cellTexts(const QList<TSheetRow> &rows, int lcid) {
    const TSheetTexts texts(lcid);
    QHash<QDate, QString> dates;
    QList<TCells> out;
    out.reserve(rows.size());
    for (const TSheetRow &r : rows) {
        auto it = dates.find(r.TransDate);
        if (it == dates.end()) it = dates.insert(r.TransDate, texts.Date(r.TransDate));
        out.append({*it, r.Payee, SheetCategory(r.Type, r.Category), texts.Amount(r.Amount)});
    }
    return out;
}

// A missing file is not an error; a present file that cannot be removed throws before anything is
// written.
void removeFile(const QString &path) {
    if (QFile::exists(path) && !QFile::remove(path))
        throw std::runtime_error(QStringLiteral("The file %1 cannot be replaced").arg(path).toStdString());
}

// ---- the XML spreadsheet (2003 XML form) ----

void writeXmlSpreadsheet(const QList<TCells> &cells, const QString &path) {
    QByteArray x;
    x.reserve(1000 + cells.size() * 300);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
         " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
         " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
         " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
         " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\r\n"
         " <Styles>\r\n"
         "  <Style ss:ID=\"Default\" ss:Name=\"Normal\"><Alignment ss:Vertical=\"Bottom\"/></Style>\r\n"
         "  <Style ss:ID=\"sHead\"><Font ss:Bold=\"1\"/></Style>\r\n"
         "  <Style ss:ID=\"sHeadLeft\"><Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/><Font ss:Bold=\"1\"/></Style>\r\n"
         "  <Style ss:ID=\"sLeft\"><Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/></Style>\r\n"
         " </Styles>\r\n"
         " <Worksheet ss:Name=\"Sheet1\">\r\n"
         "  <Table>\r\n";
    // Each cell is declared String and its text is XML-escaped before UTF-8 encoding, so
    // characters such as < or & keep the document well-formed. A null style leaves out the
    // attribute, so the Default style applies.
    auto cell = [&x](const char *style, const QString &text) {
        x += "    <Cell";
        if (style) {
            x += " ss:StyleID=\"";
            x += style;
            x += '"';
        }
        x += "><Data ss:Type=\"String\">";
        x += kv::xmlEscape(text).toUtf8();
        x += "</Data></Cell>\r\n";
    };
    x += "   <Row>\r\n";
    // Only the first heading is left-aligned, to match the left-aligned date column beneath it.
    for (int i = 0; i < 4; ++i) cell(i == 0 ? "sHeadLeft" : "sHead", QLatin1String(kHeadings[i]));
    x += "   </Row>\r\n";
    for (const TCells &c : cells) {
        x += "   <Row>\r\n";
        cell("sLeft", c.date);
        cell(nullptr, c.payee);
        cell(nullptr, c.category);
        cell(nullptr, c.amount);
        x += "   </Row>\r\n";
    }
    x += "  </Table>\r\n </Worksheet>\r\n</Workbook>\r\n";

    // QSaveFile writes to a temporary file and replaces path only on commit; a short write or a
    // failed commit throws, and the uncommitted temporary is discarded.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(x) != x.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("The spreadsheet file %1 cannot be written: %2")
                                     .arg(path, f.errorString())
                                     .toStdString());
}

// ---- the workbook ----

void writeWorkbook(const QList<TCells> &cells, const QString &path) {
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(file.constData());
    if (!wb) throw std::runtime_error(QStringLiteral("The workbook %1 cannot be made").arg(path).toStdString());
    lxw_error err = LXW_NO_ERROR;
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *head = workbook_add_format(wb);
    lxw_format *headLeft = workbook_add_format(wb);
    lxw_format *left = workbook_add_format(wb);
    // A missing handle counts as a memory failure, but the workbook is still closed below so that
    // it is freed.
    if (!ws || !head || !headLeft || !left) {
        err = LXW_ERROR_MEMORY_MALLOC_FAILED;
    } else {
        format_set_bold(head);
        format_set_bold(headLeft);
        format_set_align(headLeft, LXW_ALIGN_LEFT);
        format_set_align(left, LXW_ALIGN_LEFT);
        // Text cells only (shared strings): nothing a cell holds is taken as a formula.
        auto put = [&](lxw_row_t row, lxw_col_t col, const QString &text, lxw_format *format) {
            // After the first failed write the remaining cells are skipped, so err keeps the first
            // error.
            if (err != LXW_NO_ERROR) return;
            const QByteArray utf8 = text.toUtf8();
            err = worksheet_write_string(ws, row, col, utf8.constData(), format);
        };
        for (int i = 0; i < 4; ++i) put(0, lxw_col_t(i), QLatin1String(kHeadings[i]), i == 0 ? headLeft : head);
        // Data rows start at index 1, directly below the heading row 0.
        lxw_row_t row = 1;
        for (const TCells &c : cells) {
            put(row, 0, c.date, left);
            put(row, 1, c.payee, nullptr);
            put(row, 2, c.category, nullptr);
            put(row, 3, c.amount, nullptr);
            ++row;
        }
    }
    const lxw_error closed = workbook_close(wb); // frees wb in every case
    // The close writes the file, so its error counts too, but an earlier error takes precedence in
    // the message.
    if (err == LXW_NO_ERROR) err = closed;
    if (err != LXW_NO_ERROR) {
        // Removes whatever partial workbook the close may have left.
        QFile::remove(path);
        throw std::runtime_error(QStringLiteral("The workbook %1 cannot be written: %2")
                                     .arg(path, QString::fromUtf8(lxw_strerror(err)))
                                     .toStdString());
    }
}

} // namespace

void ExportToExcel(const QList<TSheetRow> &rows, int lcid, const QString &xmlPath, const QString &xlsxPath) {
    // The texts are made before the old files are removed, so a failure here leaves the old files
    // in place.
    const QList<TCells> cells = cellTexts(rows, lcid);
    removeFile(xmlPath);
    removeFile(xlsxPath);
    writeXmlSpreadsheet(cells, xmlPath);
    try {
        writeWorkbook(cells, xlsxPath);
    } catch (...) {
        QFile::remove(xmlPath);
        throw;
    }
}

// Makes its own cell texts; unlike ExportToExcel, it removes no existing file first.
void WriteXmlSpreadsheet(const QList<TSheetRow> &rows, int lcid, const QString &path) {
    writeXmlSpreadsheet(cellTexts(rows, lcid), path);
}

void WriteWorkbook(const QList<TSheetRow> &rows, int lcid, const QString &path) {
    writeWorkbook(cellTexts(rows, lcid), path);
}

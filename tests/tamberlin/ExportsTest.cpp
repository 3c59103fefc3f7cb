// The export methods through the method table on a small data file: the
// text files against golden files, both spreadsheets read back (the
// workbook unzipped, the XML spreadsheet parsed) for payees with a comma,
// quotes, a line break, non-ASCII text and a leading "=", a deleted row
// skipped and an uncategorised row kept, the month filter, the refusals and
// that a failed call leaves no file.
#include "Clock.h"
#include "finance/ExportFiles.h"
#include "data/Funcs.h"
#include "finance/SpreadsheetExport.h"
#include "WebFixture.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include "PageTestText.h"

using kv::test::WebRoot;

namespace {

using kv::pagetest::vars;

const QChar E(0xFF);
// Returns the golden file's bytes for comparison with the actual output. When KV_UPDATE_GOLDEN is
// set, the actual bytes are written first and then read back, so the check passes and the file is
// refreshed. A failed write is ignored. A missing file yields a placeholder that no export equals,
// so the test fails instead of throwing.
QByteArray golden(const char *name, const QByteArray &actual) {
    const QString path = QStringLiteral(KV_TEST_DATA "/") + QLatin1String(name);
    if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDEN")) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(actual);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing golden file>";
    return f.readAll();
}

// The payees are chosen to strain quoting: a comma with double quotes, a line feed with a tab,
// multibyte UTF-8 text, and a leading "=" that a spreadsheet could read as a formula; the
// expectations below require each to come back as the same text.
const QString Comma = QStringLiteral("Smith, \"Jo\" & Co");
const QString Break = QStringLiteral("Line one\nline\ttwo");
const QString Accents = QString::fromUtf8("Café Zürich € 東京");
const QString Formula = QStringLiteral("=HYPERLINK(\"http://x.test\",\"y\")");

// Fills the Shop data file; the CATEGORY table is emptied first so that only these rows can supply
// a type and category name.
void fill(kv::db::Connection &c) {
    c.execute("UPDATE GLOBALS SET LOCALEID = 1031"); // German: "5 März 2024", "-12,50"
    c.execute("DELETE FROM CATEGORY");
    auto cat = [&](const char *id, const char *typeMain, const QString &type, const QString &name, int deleted) {
        c.execute("INSERT INTO CATEGORY (CATID, TYPEMAIN, TYPE, CATEGORY, DELETED) VALUES (?, ?, ?, ?, ?)",
                  {id, typeMain, type, name, deleted});
    };
    cat("c1", "Expenses", "Food", "Groceries", 0);
    cat("c2", "Transfers", "[Card]", "[Card]", 0);
    // A deleted category still used by t7, whose A2 export is expected to keep its row.
    cat("c3", "Expenses", "Gone", "Old", 1);
    // A category name with a leading "=", a comma and quotes; the exports join it after its type
    // as "Salary:=Bonus, \"big\"".
    cat("c4", "Income", "Salary", "=Bonus, \"big\"", 0);
    cat("--split--", "Expenses", "", "--split--", 0);
    cat("--uncategorized--", "Expenses", "", "--uncategorized--", 0);
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('A1', 'Everyday, \"main\"', 0)");
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('A2', 'Card', 0)");
    // Account A9 is deleted, so t8 on it is expected to give an empty account export.
    c.execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, DELETED) VALUES ('A9', 'Closed', 1)");
    // NUM and MEMO are the same fixed values on every row. The amount is passed as text, and the
    // date is turned from ISO text into a QDate.
    auto tx = [&](const char *id, const char *acc, const char *date, const QString &payee, const char *catId,
                  const QString &category, const char *amount, int deleted = 0) {
        c.execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, NUM, PAYEE, MEMO, CATID, CATEGORY, AMOUNT, DELETED) "
                  "VALUES (?, ?, ?, '101', ?, 'memo', ?, ?, ?, ?)",
                  {id, acc, QDate::fromString(QLatin1String(date), Qt::ISODate), payee, catId, category, amount, deleted});
    };
    // Out of date order on purpose; t2 and t3 share a day and go by TRANS_ID.
    tx("t5", "A1", "2024-04-02", QStringLiteral("A  B   C"), "nocat", QStringLiteral("Lost"), "7.5");
    // Its payee holds a bare line feed, not CR LF, so the row count in
    // AccountExportPeriodsAndRefusals, which counts "\r\n", is not thrown off by it.
    tx("t3", "A1", "2024-03-05", Break, "c1", QStringLiteral("Groceries"), "-0.05");
    tx("t2", "A1", "2024-03-05", Comma, "c1", QStringLiteral("Groceries"), "-1234.5");
    tx("t1", "A1", "2024-03-01", Accents, "c2", QStringLiteral("[Card]"), "100");
    tx("t4", "A1", "2024-03-20", Formula, "c4", QStringLiteral("=Bonus, \"big\""), "2500");
    // Deleted, so every A1 export has five rows (t1 to t5) and not six.
    tx("t6", "A1", "2024-03-21", QStringLiteral("Deleted row"), "c1", QStringLiteral("Groceries"), "-1", 1);
    // Its category c3 is deleted, yet the A2 export is expected to keep this row.
    tx("t7", "A2", "2024-03-10", QStringLiteral("Other account"), "c3", QStringLiteral("Old"), "-3");
    tx("t8", "A9", "2024-03-11", QStringLiteral("Closed account"), "c1", QStringLiteral("Groceries"), "-4");
}

// The cell texts of the first sheet of an XML spreadsheet, row by row, and
// the style of each row's first cell.
struct Sheet {
    // One list per Row element, holding the texts of the cells in order.
    QList<QStringList> rows;
    QStringList firstStyles;
    QStringList headStyles; // of B1, C1, D1 (workbook)
    // Empty when the file was fine; otherwise the last problem met, with a parse error replacing
    // any earlier one.
    QString error;
};
// Only start elements are looked at. A Cell seen while its row is still empty is that row's first
// cell, so its StyleID is recorded. Each Data element adds its text to the current row.
Sheet readXmlSpreadsheet(const QByteArray &bytes) {
    Sheet s;
    QXmlStreamReader x(bytes);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement()) continue;
        if (x.name() == u"Row") s.rows.append(QStringList());
        else if (x.name() == u"Cell" && s.rows.last().isEmpty())
            s.firstStyles << x.attributes().value(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"), QLatin1String("StyleID")).toString();
        else if (x.name() == u"Data") {
            // Any Data whose ss:Type is not String fails the check, so a date or amount written as
            // a number is caught.
            if (x.attributes().value(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"), QLatin1String("Type")) != u"String")
                s.error = QStringLiteral("a cell that is not a string");
            s.rows.last() << x.readElementText();
        }
    }
    if (x.hasError()) s.error = x.errorString();
    return s;
}

// Runs the external unzip with -p so that the member comes out on standard output, waiting at most
// 60 seconds. If unzip or the member is absent, the output is what parsing gets, and the
// comparisons then fail.
QByteArray unzipped(const QString &zip, const char *member) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QLatin1String(member)});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// The cells of a workbook's first sheet, its shared strings resolved; every
// cell must be a shared string (never a formula or a number).
Sheet readWorkbook(const QString &path) {
    Sheet s;
    QStringList strings;
    // Each t element is collected in order, so a cell's value, an index, selects the string at
    // that position.
    QXmlStreamReader ss(unzipped(path, "xl/sharedStrings.xml"));
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == u"t") strings << ss.readElementText();
    }
    QXmlStreamReader x(unzipped(path, "xl/worksheets/sheet1.xml"));
    QString type;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement()) continue;
        if (x.name() == u"row") s.rows.append(QStringList());
        else if (x.name() == u"c") {
            type = x.attributes().value(QLatin1String("t")).toString();
            if (type != u"s") s.error = QStringLiteral("cell %1 is not a shared string").arg(x.attributes().value(QLatin1String("r")));
            // Every cell must have type s. The first cell of each row gives firstStyles, and the
            // other row-1 cells give headStyles. A style on any other cell is an error, so only
            // row 1 and column A may be styled.
            if (s.rows.last().isEmpty()) s.firstStyles << x.attributes().value(QLatin1String("s")).toString();
            else if (s.rows.size() == 1) s.headStyles << x.attributes().value(QLatin1String("s")).toString();
            else if (x.attributes().hasAttribute(QLatin1String("s"))) s.error = QStringLiteral("a styled cell outside row 1 and column A");
        } else if (x.name() == u"f") {
            s.error = QStringLiteral("a formula");
        } else if (x.name() == u"v") {
            // QList::value with a default turns an index past the end into "<no string>" rather
            // than failing.
            s.rows.last() << strings.value(x.readElementText().toInt(), QStringLiteral("<no string>"));
        }
    }
    if (x.hasError() || ss.hasError()) s.error = x.errorString() + ss.errorString();
    return s;
}

} // namespace

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is fixed at 13 December 2026, so the export form's date range in
        // CategoryExportAndTheForm is 2026-12-01 to 2026-12-13. TearDown resets it so that later
        // tests do not see this time.
        kv::Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(12, 0)));
        web.addDataFile(QStringLiteral("Shop"));
        fill(*web.dataFile(QStringLiteral("Shop")));
        // Other is left empty; only Shop is filled.
        web.addDataFile(QStringLiteral("Other"));
    }
    void TearDown() override { kv::Clock::reset(); }

    // Each call builds a fresh TBudget and dispatches the method by name, returning the reply text
    // or letting its exception through.
    QString call(const char *method, QStringList args) {
        TBudget b;
        return b.CallByName(QLatin1String(method), args);
    }
    // The file a reply's link names, from the data file's export folder.
    QByteArray linked(const QString &link) {
        EXPECT_TRUE(link.startsWith(QStringLiteral("/files/"))) << link.toStdString();
        QFile f(ExistingExportFile(QStringLiteral("Shop"), link.mid(7)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot is counted when
    // folders are compared.
    QStringList exportFiles() { return QDir(ExportFolder(QStringLiteral("Shop"))).entryList(QDir::Files | QDir::Hidden); }
    QString direct(const QString &query) { return call("PadAccExportDirect", {"Shop", "", "", query}); }

    WebRoot web;
};

TEST_F(Exports, AccountExportWritesFourFilesOfTheSameRows) {
    // The reply is four links, each followed by '|', so splitting gives five parts with an empty
    // last one. Links 0 and 1 are the tab-separated and comma-separated text files, named with
    // sixteen hex digits.
    const QStringList links = direct(vars({"accountid=A1", "themonth=undefined", "theyear=undefined"})).split(u'|');
    ASSERT_EQ(links.size(), 5);
    EXPECT_EQ(links[4], QString());
    EXPECT_TRUE(links[0].contains(QRegularExpression("^/files/output-[0-9a-f]{16}\\.csv$")));
    EXPECT_TRUE(links[1].contains(QRegularExpression("^/files/output2-[0-9a-f]{16}\\.csv$")));
    EXPECT_TRUE(links[2].endsWith(".xml"));
    EXPECT_TRUE(links[3].endsWith(".xlsx"));
    const QByteArray tab = linked(links[0]), comma = linked(links[1]);
    EXPECT_EQ(tab, golden("exports-account.tsv", tab));
    EXPECT_EQ(comma, golden("exports-account.csv", comma));

    // Both spreadsheets hold the same cells, every one of them text.
    const QList<QStringList> expected = {
        {"Date", "Description", "Category", "Amount"},
        {QString::fromUtf8("1 März 2024"), Accents, "[Card]:[Card]", "100,00"},
        {QString::fromUtf8("5 März 2024"), Comma, "Food:Groceries", "-1234,50"},
        {QString::fromUtf8("5 März 2024"), Break, "Food:Groceries", "-0,05"},
        {QString::fromUtf8("20 März 2024"), Formula, "Salary:=Bonus, \"big\"", "2500,00"},
        {"2 April 2024", "A  B   C", "Lost", "7,50"},
    };
    const Sheet xml = readXmlSpreadsheet(linked(links[2]));
    EXPECT_EQ(xml.error, QString());
    EXPECT_EQ(xml.rows, expected);
    // The header's first cell is bold and left-aligned, and the five data rows' first cells use
    // the left-only style.
    EXPECT_EQ(xml.firstStyles.first(), "sHeadLeft");
    EXPECT_EQ(xml.firstStyles.count("sLeft"), 5);
    EXPECT_TRUE(linked(links[2]).contains("<Style ss:ID=\"sHead\"><Font ss:Bold=\"1\"/></Style>"));

    const Sheet xlsx = readWorkbook(ExistingExportFile(QStringLiteral("Shop"), links[3].mid(7)));
    EXPECT_EQ(xlsx.error, QString());
    EXPECT_EQ(xlsx.rows, expected);
    // Row 1 bold (the first cell also left-aligned), column A left-aligned.
    const QByteArray styles = unzipped(ExistingExportFile(QStringLiteral("Shop"), links[3].mid(7)), "xl/styles.xml");
    // One bold font (row 1) and two left alignments (the A1 style and the column A style).
    EXPECT_EQ(styles.count("<b/>"), 1);
    EXPECT_EQ(styles.count("horizontal=\"left\""), 2);
    EXPECT_EQ(QSet<QString>(xlsx.firstStyles.begin() + 1, xlsx.firstStyles.end()).size(), 1);
    EXPECT_EQ(QSet<QString>(xlsx.headStyles.begin(), xlsx.headStyles.end()).size(), 1);
    // A1, A2 and B1 have three different styles: head-left, left and head.
    EXPECT_EQ(QSet<QString>({xlsx.firstStyles[0], xlsx.firstStyles[1], xlsx.headStyles[0]}).size(), 3);
}

TEST_F(Exports, AccountExportPeriodsAndRefusals) {
    const struct {
        QStringList query;
        int rows; // data rows in the comma-separated file; -1: the call fails
    } cases[] = {
        {{"accountid=A1", "themonth=3", "theyear=2024"}, 4},
        {{"accountid=A1", "themonth=4", "theyear=2024"}, 1},
        {{"accountid=A1", "themonth=3", "theyear=2023"}, 0},
        {{"accountid=A1", "themonth=", "theyear="}, 5},
        {{"accountid=A2"}, 1},
        {{"accountid=A9"}, 0}, // a deleted account shows nothing
        {{"accountid=nobody"}, 0},
        {{"accountid=A1", "themonth=13", "theyear=2024"}, -1},
        {{"accountid=A1", "themonth=x", "theyear=2024"}, -1},
        {{"accountid=A1", "themonth=3", "theyear=') OR 1=1"}, -1},
    };
    for (const auto &c : cases) {
        QString q;
        // Each entry is followed by E, built by hand instead of through vars().
        for (const QString &e : c.query) q += e + E;
        const QStringList before = exportFiles();
        if (c.rows < 0) {
            EXPECT_THROW(direct(q), EBudgetError) << c.query.join(' ').toStdString();
            EXPECT_EQ(exportFiles(), before);
            continue;
        }
        const QStringList links = direct(q).split(u'|');
        ASSERT_EQ(links.size(), 5);
        const QByteArray comma = linked(links[1]);
        // One "\r\n" ends the header and one ends each data row, so 4 data rows give a count of 5
        // and 5 - 1 = 4.
        EXPECT_EQ(comma.count("\r\n") - 1, c.rows) << c.query.join(' ').toStdString();
        EXPECT_EQ(readXmlSpreadsheet(linked(links[2])).rows.size(), c.rows + 1);
        // A successful call adds exactly four files: two text files and two spreadsheets.
        EXPECT_EQ(exportFiles().size(), before.size() + 4);
    }
}

TEST_F(Exports, ASpreadsheetThatCannotBeWrittenFailsTheCallAndLeavesNoFile) {
    const QString folder = ExportFolder(QStringLiteral("Shop"));
    const QList<TSheetRow> rows{{QDate(2024, 1, 5), "x", "Food", "Groceries", kv::Money::fromInt(1)}};
    // The workbook path is in a folder that does not exist. The call must throw, and the XML file
    // must not be left behind either, so the folder stays empty.
    EXPECT_THROW(ExportToExcel(rows, 0, folder + "/a.xml", folder + "/missing/b.xlsx"), std::runtime_error);
    EXPECT_EQ(exportFiles(), QStringList());
    ExportToExcel(rows, 0, folder + "/a.xml", folder + "/b.xlsx");
    // Row 1 is the data row below the header. With 0 as the second argument, the expected date is
    // in English and the amount uses a dot.
    EXPECT_EQ(readWorkbook(folder + "/b.xlsx").rows.value(1), (QStringList{"5 January 2024", "x", "Food:Groceries", "1.00"}));
}

TEST_F(Exports, PeriodExport) {
    const QString all = call("PadExport", {"Shop", vars({"fileformat=csv", "whichacc=all", "datefrom=2024-03-01", "dateto=2024-04-30"}), ""});
    ASSERT_TRUE(all.endsWith("||"));
    const QByteArray text = linked(all.chopped(2));
    EXPECT_EQ(text, golden("exports-period.csv", text));

    // One account, one day: the bounds are both included.
    const QString one = call("PadExport", {"Shop", vars({"fileformat=qif", "whichacc=A1", "datefrom=2024-03-05", "dateto=2024-03-05"}), ""});
    EXPECT_TRUE(one.contains(QRegularExpression("^/files/output-[0-9a-f]{16}\\.qif\\|\\|$")));
    EXPECT_EQ(linked(one.chopped(2)).count("\r\n"), 5);
    // The format word is accepted in upper case, and the file still ends in .qif.
    EXPECT_TRUE(call("PadExport", {"Shop", vars({"fileformat=QIF", "whichacc=A1", "datefrom=2024-03-05", "dateto=2024-03-05"}), ""})
                    .endsWith(".qif||"));

    const QString none = call("PadExport", {"Shop", vars({"fileformat=csv", "whichacc=all", "datefrom=2020-01-01", "dateto=2020-12-31"}), ""});
    // With no rows in the period, the file is the header line alone.
    EXPECT_EQ(linked(none.chopped(2)), "Date,Num,Payee,Memo,Main,Category,Amount\r\n");

    const QStringList before = exportFiles();
    // Only the CSV and QIF words: the content is CSV whatever the word, and a
    // file of another type (html) would be served as that type.
    for (const char *format : {"html", "htm", "svg", "xml", "txt", "csv2", "qif "}) {
        const QString page = vars({QStringLiteral("fileformat=") + QLatin1String(format), "whichacc=all", "datefrom=2024-03-01",
                                   "dateto=2024-04-30"});
        EXPECT_THROW(call("PadExport", {"Shop", page, ""}), EBudgetError) << format;
    }
    // A path in the format, an empty format, 30 February and a non-ISO date must each throw.
    for (const QString &bad : {vars({"fileformat=../x", "whichacc=all", "datefrom=2024-03-01", "dateto=2024-04-30"}),
                               vars({"fileformat=", "whichacc=all", "datefrom=2024-03-01", "dateto=2024-04-30"}),
                               vars({"fileformat=csv", "whichacc=all", "datefrom=2024-02-30", "dateto=2024-04-30"}),
                               vars({"fileformat=csv", "whichacc=all", "datefrom=2024-03-01", "dateto=30/04/2024"})})
        EXPECT_THROW(call("PadExport", {"Shop", bad, ""}), EBudgetError) << bad.toStdString();
    // A data file name that climbs out of its folder is refused as well.
    EXPECT_THROW(call("PadExport", {"../Shop", vars({"fileformat=csv", "whichacc=all", "datefrom=2024-03-01", "dateto=2024-04-30"}), ""}),
                 EBudgetError);
    // None of the refused calls may leave a file in the folder.
    EXPECT_EQ(exportFiles(), before);
}

TEST_F(Exports, CategoryExportAndTheForm) {
    // The reply is one link followed by '|'.
    const QString reply = call("PadCatExport", {"Shop", "", ""});
    ASSERT_TRUE(reply.endsWith(u'|'));
    const QByteArray text = linked(reply.chopped(1));
    EXPECT_EQ(text, golden("exports-categories.csv", text));
    const QString again = call("PadAccExport", {"Shop", "", ""});
    // Each call writes a file of its own under a new name, with the same content.
    EXPECT_NE(again, reply); // a file of its own
    EXPECT_EQ(linked(again.chopped(1)), text);

    auto db = web.dataFile(QStringLiteral("Shop"));
    // The name holds markup and the '|' that separates reply fields. The form must show it
    // escaped, with '|' as &#124;, and must not list the deleted account A9.
    db->execute("UPDATE ACCOUNTS SET NAME = 'Card <b>|x' WHERE ACCOUNTID = 'A2'");
    EXPECT_EQ(call("PadExportGet", {"Shop"}),
              "<select class=\"form-control\" size=\"1\" name=\"whichacc\" id=\"whichacc\" data-mini=\"true\" > "
              "<option value=\"all\" selected>All Accounts</option> <option value=\"A2\">Card &lt;b&gt;&#124;x</option>"
              "<option value=\"A1\">Everyday, &quot;main&quot;</option></select>|2026-12-01|2026-12-13");
}

// The CSV export window on the demo data file with rows of its own in May
// 2001: the golden file (chosen columns, a payee with comma, quote and line
// break, comma decimals, CR LF, UTF-8), which rows are in, the ticked
// accounts, and the overwrite question and a failed write that leave the old
// file as it was.
#include "MainFormFixture.h"

#include "desktop/dialogs/export/UExport.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"

#include <QCheckBox>
#include "desktop/widgets/DateBox.h"
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;

namespace {

// Drives the CSV export window over the demo data file, with accounts, categories, transactions
// and split lines added by the fixture. The added rows sit on both ends of a one-month range and
// just outside it. They also include a deleted transaction, one with a category that does not
// exist, and a split transaction whose lines have values of their own, so one export shows which
// rows are kept. window() builds the form with a chosen decimal separator and locale and sets the
// range. Message boxes go to scripted answers, and the shell opener is swapped wherever a file
// would be opened. Output is read back with a small CSV parser or compared with a stored golden
// file.
QByteArray readAll(const QString &path) {
    QFile f(path);
    // A missing or unreadable file reads as a marker text, so a comparison fails with a visible
    // value rather than an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// RFC 4180 records of a CSV text whose every line ends with CR LF.
QList<QStringList> readCsv(const QString &text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    // inQuotes is true between an opening quote and its closing quote; inside those quotes,
    // commas, CR and LF are kept as field text.
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (inQuotes) {
            // Inside quotes, a doubled quote is one literal quote and i skips the second; for
            // example "a""b" reads as a"b.
            if (ch == u'"' && (i + 1 < text.size() ? text[i + 1] : QChar()) == u'"') field += u'"', ++i;
            else if (ch == u'"') inQuotes = false;
            else field += ch;
        } else if (ch == u'"') {
            inQuotes = true;
        } else if (ch == u',') {
            record << field, field.clear();
        } else if (ch == u'\r' && (i + 1 < text.size() ? text[i + 1] : QChar()) == u'\n') {
            // Only CR directly followed by LF ends a record; a lone CR or LF outside quotes stays
            // in the field.
            record << field, field.clear();
            records << record, record.clear();
            // Skips the LF of the pair.
            ++i;
        } else {
            field += ch;
        }
    }
    // Text that does not end in CR LF leaves a half-built record, which is reported here and then
    // dropped.
    EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "the last line has no CR LF";
    return records;
}

// The payee as it must come back: its comma, quotes and CR LF force quoting on export, and readCsv
// must undo that exactly.
const QString kPayee = QStringLiteral("Caf\u00e9, \"Le Bon\"\r\nParis");

} // namespace

class ExportTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        db = kv::test::connectTo(demo + "/DATA.FDB");
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES "
                    "('XA', 'Alpha', 'Checking', 'Bank', 0, 1, 0)");
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, THETYPE, ENDBALANCE, BUDGETACC, DELETED) VALUES "
                    "('XB', 'Beta', 'Savings', 'Bank', 0, 1, 0)");
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('XF', 'Living', 'Food', 'Expenses', 0)");
        // Names a spreadsheet would run as formulas.
        db->execute("INSERT INTO CATEGORY (CATID, TYPE, CATEGORY, TYPEMAIN, DELETED) VALUES ('XG', '+1', '@cmd', 'Expenses', 0)");
        // The demo's own split category id is looked up; if none is found, x3 below stores the raw
        // text as its CATID.
        const QString splitCat = db->scalar("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATEGORY = '--split--'").toString();
        // Each transaction's id is reused as its NUM; the date is bound as a QDate and the amount
        // as text; deleted defaults to 0.
        auto trans = [&](const char *id, const char *account, const char *date, const QString &catid, const QString &payee,
                         const char *amount, int deleted = 0) {
            db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, TRANSDATE, NUM, CATID, PAYEE, MEMO, AMOUNT, DELETED) "
                        "VALUES (?, ?, ?, ?, ?, ?, 'memo', ?, ?)",
                        {id, account, QDate::fromString(QLatin1String(date), Qt::ISODate), id, catid, payee, amount, deleted});
        };
        // x1 and x2 fall on the range's first and last day, x4 is deleted, x5 and x6 lie one day
        // after and one day before the range, and x7 is on the second account.
        trans("x1", "XA", "2001-05-01", "XF", QStringLiteral("Caf\u00e9, \"Le Bon\"\r\nParis"), "-12.50");
        trans("x2", "XA", "2001-05-31", "NOSUCH", "No category", "3");
        trans("x3", "XA", "2001-05-15", splitCat.isEmpty() ? QStringLiteral("--split--") : splitCat, "Split", "-20");
        trans("x4", "XA", "2001-05-16", "XF", "Deleted", "-1", 1);
        trans("x5", "XA", "2001-06-01", "XF", "Day after", "-1");
        trans("x6", "XA", "2001-04-30", "XF", "Day before", "-1");
        trans("x7", "XB", "2001-05-02", "XF", "Other account", "1234.5");
        // x3's lines: one of its own payee and memo, two that take the
        // transaction's, and a deleted one.
        auto line = [&](const char *id, const char *catid, const char *payee, const char *memo, const char *amount,
                        int deleted = 0) {
            // Every line belongs to x3 on account XA.
            db->execute("INSERT INTO PERSONALSPLIT (SPLITID, TRANS_ID, ACCOUNTID, CATID, PAYEE, MEMO, AMOUNT, DELETED) "
                        "VALUES (?, 'x3', 'XA', ?, ?, ?, ?, ?)",
                        {id, catid, payee, memo, amount, deleted});
        };
        // s1's payee and memo start with characters a spreadsheet reads as formulas; the expected
        // export puts a quote in front of that payee.
        line("s1", "XF", "-5% discount", "=1+2", "-15");
        line("s2", "NOSUCH", "", "", "-5");
        line("s3", "XF", "Gone", "", "-7", 1);
        line("s4", "XG", "", "", "0");
    }
    // Defaults are a point decimal and locale 1033; the date range is set to the data's month,
    // which the two end-day rows rely on.
    std::unique_ptr<TfrmExport> window(QChar decimal = u'.', int lcid = 1033) {
        TFormatSettings fs = TFormatSettings::ForLocale(lcid);
        fs.DecimalSeparator = decimal;
        auto w = std::make_unique<TfrmExport>(*db, fs);
        w->DateStart->setDate(QDate(2001, 5, 1));
        w->DateEnd->setDate(QDate(2001, 5, 31));
        return w;
    }
    // Ticks by displayed name; a name not in the list ticks nothing.
    void tick(TfrmExport &w, const QString &name) {
        for (int i = 0; i < w.lstAccounts->count(); ++i)
            if (w.lstAccounts->item(i)->text() == name) w.lstAccounts->item(i)->setCheckState(Qt::Checked);
    }

    QTemporaryDir dir;
    std::unique_ptr<kv::db::Connection> db;
    TScriptedDialogs dialogs;
    // Declared after dialogs, so it is destroyed first and message boxes are routed to dialogs for
    // the whole of the fixture's life.
    TScopedDialogs scoped{dialogs};
};

TEST_F(ExportTest, GoldenFileWithChosenColumnsAndCommaDecimals) {
    QList<QUrl> opened;
    const TShellOpener prev = SetShellOpener([&](const QUrl &u) { opened << u; return true; });
    auto w = window(u',');
    w->Fields[0]->setChecked(false); // AccountID
    tick(*w, "Alpha");
    // Export stays disabled with an account ticked until a file name is entered.
    EXPECT_FALSE(w->btnExport->isEnabled());
    const QString file = dir.filePath("out.csv");
    w->edFilename->setText(file);
    EXPECT_TRUE(w->btnExport->isEnabled());
    dialogs.buttons = {QMessageBox::Ok}; // "Export completed. Open file?"
    w->btnExport->click();
    SetShellOpener(prev);
    EXPECT_EQ(dialogs.Messages(), QStringList{"Export completed. Open file?"});
    EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Question);
    // Answering OK to the completion question leads to exactly one call of the opener.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(w->btnOpenFile->isEnabled() && w->btnOpenFolder->isEnabled());
    // Both sides are decoded as UTF-8, so a difference is reported as readable text.
    EXPECT_EQ(QString::fromUtf8(readAll(file)), QString::fromUtf8(readAll(QStringLiteral(KV_TEST_DATA "/export-golden.csv"))));
}

TEST_F(ExportTest, RowsAndAccounts) {
    // Both end days in, the days outside and the deleted row out, the
    // uncategorised and the split row in; none ticked: every account.
    struct Case {
        QStringList ticked;
        QStringList payees;
    };
    // With nothing ticked, every account is exported, so the first and third cases expect the same
    // rows. x3 gives two "Split" payees because s2 and s4 have empty payees and take the
    // transaction's, while s1 keeps its own and the deleted s3 is dropped.
    const QList<Case> cases = {
        {{}, {kPayee, "'-5% discount", "Split", "Split", "No category", "Other account"}},
        {{"Beta"}, {"Other account"}},
        {{"Alpha", "Beta"}, {kPayee, "'-5% discount", "Split", "Split", "No category", "Other account"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticked.join(u',').toStdString());
        auto w = window();
        // Only field boxes 4 and 7 stay checked, giving exactly two columns.
        for (int i = 0; i < 10; ++i) w->Fields[i]->setChecked(i == 4 || i == 7); // Sub_Category, Payee
        for (const QString &t : c.ticked) tick(*w, t);
        const QString file = dir.filePath("rows.csv");
        // Removing the file first keeps ExportCSVFile from reaching the overwrite question.
        QFile::remove(file);
        dialogs.buttons = {QMessageBox::Cancel};
        ASSERT_TRUE(w->ExportCSVFile(file));
        const QList<QStringList> records = readCsv(QString::fromUtf8(readAll(file)));
        ASSERT_FALSE(records.isEmpty());
        // The header row holds the columns' upper-case names.
        EXPECT_EQ(records[0], (QStringList{"SUB_CATEGORY", "PAYEE"}));
        QStringList payees;
        // Column 1 is PAYEE; value() gives an empty string for a short record instead of failing.
        for (const QStringList &r : records.mid(1)) payees << r.value(1);
        EXPECT_EQ(payees, c.payees);
    }
}

TEST_F(ExportTest, CancelAtOverwriteAndAFailedWriteKeepTheOldFile) {
    const QString file = dir.filePath("old.csv");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents\r\n");
    }
    auto w = window();
    // Cancel answers the overwrite question; the export then returns false and the old bytes
    // remain.
    dialogs.buttons = {QMessageBox::Cancel};
    EXPECT_FALSE(w->ExportCSVFile(file));
    EXPECT_EQ(dialogs.Messages(), QStringList{"The file exists. Overwrite it?"});
    EXPECT_EQ(readAll(file), "old contents\r\n");
    EXPECT_FALSE(w->btnOpenFile->isEnabled());

    // A target that cannot be written: an error box, nothing else.
    dialogs.asked.clear();
    // Two targets that cannot be written: a file inside a folder that does not exist, and an
    // existing folder itself.
    for (const QString &target : {dir.filePath("missing/x.csv"), dir.path()}) {
        SCOPED_TRACE(target.toStdString());
        dialogs.buttons = {QMessageBox::Ok};
        EXPECT_FALSE(w->ExportCSVFile(target));
        ASSERT_FALSE(dialogs.asked.empty());
        EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Error);
        EXPECT_TRUE(dialogs.asked.back().text.startsWith("The file " + target + " cannot be written"))
            << dialogs.asked.back().text.toStdString();
        dialogs.asked.clear();
    }
    // Neither failed target left anything behind: the missing folder was not created and old.csv
    // is still the only file.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/x.csv")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.csv"});
    EXPECT_EQ(readAll(file), "old contents\r\n");
    // Open file stays disabled, because no export succeeded.
    EXPECT_FALSE(w->btnOpenFile->isEnabled());
}

// The statement import windows on the demo data file: a waiting statement in
// the account's import folder, the checks of the settings page, the walk with
// the rule window, "Remove rule", posting with rows left uncategorised, the
// rules list and the category file import.
#include "MainFormFixture.h"

#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/import/ImportCat.h"
#include "desktop/dialogs/import/ImportQIF.h"
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/widgets/WindowServices.h"
#include "DemoSeed.h"
#include "FieldValue.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kv::desktop;
using kv::Money;

namespace {

struct Txn {
    const char *date, *amount, *fitid, *name;
};

// Builds a minimal OFX SGML statement around the given rows. The account id 1234 matches the ACCNO
// given to A1 in SetUp. Each row becomes one STMTTRN of type OTHER, in the order given, with its
// fields pasted in unescaped. The ledger balance is always 500.25 as of 20240131, whatever the
// rows add up to.
QByteArray ofx(std::initializer_list<Txn> rows) {
    QByteArray s = "OFXHEADER:100\nDATA:OFXSGML\nCHARSET:1252\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>"
                   "<BANKACCTFROM><ACCTID>1234</BANKACCTFROM><BANKTRANLIST>\n";
    // Only STMTTRN gets a closing tag; the inner fields stay open in SGML style, one transaction
    // per line.
    for (const Txn &t : rows)
        s += QByteArray("<STMTTRN><TRNTYPE>OTHER<DTPOSTED>") + t.date + "<TRNAMT>" + t.amount + "<FITID>" + t.fitid + "<NAME>" +
             t.name + "</STMTTRN>\n";
    // The fixed LEDGERBAL amount is the value the rows page shows as its end balance, for example
    // "$500.25" in the waiting-file test.
    return s + "</BANKTRANLIST><LEDGERBAL><BALAMT>500.25<DTASOF>20240131</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
}

// The walk's statement: two Amazon payees, two rows of -5.00, a salary and
// one row the register holds (F6).
const QByteArray kStatement = ofx({{"20240105", "-10.00", "F1", "Amazon Mktp"},
                                   {"20240106", "-5.00", "F2", "Corner Shop"},
                                   {"20240107", "-20.00", "F3", "AMAZON.COM Prime"},
                                   {"20240108", "-5.00", "F4", "Bakery"},
                                   {"20240109", "100", "F5", "Salary"},
                                   {"20240110", "-7.00", "F6", "Old One"}});

// Each test gets a fresh demo root. It adds two accounts, three categories and one register row,
// and opens the data module on that database, so tests start from the same known rows.
class ImportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = kv::test::prepareDemoRoot();
        db = kv::test::connectTo(folder + "/DATA.FDB");
        // A1 carries ACCNO 1234, the same number as the ACCTID in every statement built by ofx().
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ACCNO, ENDBALANCE, DELETED) VALUES ('A1', 'AA Cheque', 'Checking', '1234', 0, 0)");
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A2', 'AB Savings', 'Savings', 0, 0)");
        // All three categories sit under TYPEMAIN Expenses. The rule window lists them as "TYPE:
        // CATEGORY", so CWEB is chosen as "Imported: Web Shops" and CPAY as "Earned: Wages".
        for (const auto &[id, type, name] : {std::tuple{"CWEB", "Imported", "Web Shops"}, {"CFOOD", "Imported", "Corner Food"},
                                            {"CPAY", "Earned", "Wages"}})
            db->execute("INSERT INTO CATEGORY (CATID, TYPEMAIN, TYPE, CATEGORY, DELETED) VALUES (?, 'Expenses', ?, ?, 0)",
                        {QString::fromLatin1(id), QString::fromLatin1(type), QString::fromLatin1(name)});
        // P6 has the same NUM, payee, amount and date as the statement's F6 row. Staging
        // kStatement therefore always marks F6 as a duplicate, seen as "Old One||1".
        db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, PAYEE, AMOUNT, NUM, PAYTYPE, DELETED, TRANSDATE) "
                    "VALUES ('P6', 'A1', 'Old One', -7, 'F6', 0, 0, '2024-01-10')");
        // The data module is pointed at the same file and opened only after the direct inserts
        // above have run.
        dm.IBDatabase1DataBasename = folder + "/DATA.FDB";
        dm.OpenTables();
    }
    // Creates any missing parent folders first, so paths under ImportFiles/<account>/Final can be
    // written in one call. It returns the path so a call can be passed straight to stage() or
    // setText(). A failed open records a test failure but does not stop the test.
    QString write(const QString &path, const QByteArray &data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // Defaults to account A1, the account that the statement's ACCTID and the register row P6
    // belong to.
    std::unique_ptr<TfrmImportQIF> window(const QString &account = "A1") {
        auto w = std::make_unique<TfrmImportQIF>(dm, services, folder, account);
        return w;
    }
    // Stages file through the settings page.
    void stage(TfrmImportQIF &w, const QString &file) {
        // The window is shown before typing, and pending events are processed after the click so
        // that work queued by the import has run before the caller reads the database.
        w.show();
        w.QIFFile->setText(file);
        QTest::mouseClick(w.btnImport, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Searches the window's rows in grid order and returns -1 when no row has that payee.
    int rowOf(TfrmImportQIF &w, const QString &payee) {
        for (int i = 0; i < w.Rows().size(); ++i)
            if (w.Rows()[i].payee == payee) return i;
        return -1;
    }
    // payee|CATID|DUPLICATE of the account's staged rows, in the grid's order.
    QStringList staged(const QString &account = "A1") {
        QStringList out;
        // Ordering by MDATE and then IMPORTID matches the grid. A missing CATID prints as an empty
        // field, for example "Bakery||0" for an uncategorised, non-duplicate row.
        for (const auto &r : db->rows("SELECT PAYEE, CATID, DUPLICATE FROM IMPORT WHERE ACCOUNTID = ? ORDER BY MDATE, IMPORTID", {account}))
            out << QStringList{kv::db::text(r[0]), kv::db::text(r[1]), QString::number(r[2].toInt())}.join(u'|');
        return out;
    }
    // Prints each rule as SEARCHSTR|REPLACESTR|SEARCHSTR2|CATID|AMOUNT|ONETIMEONLY|IMPORTID, with
    // a null SEARCHSTR2 as empty and the amount to two places. A rule made from a row therefore
    // reads like "AMAZON|AMAZON||CWEB|0.00|0|<that row's id>".
    QStringList rules() {
        QStringList out;
        for (const auto &r : db->rows("SELECT SEARCHSTR, REPLACESTR, COALESCE(SEARCHSTR2, ''), CATID, AMOUNT, ONETIMEONLY, IMPORTID "
                                      "FROM IMPORTRULES ORDER BY IMPORTID"))
            out << QStringList{kv::db::text(r[0]), kv::db::text(r[1]), kv::db::text(r[2]), kv::db::text(r[3]),
                               kv::db::money(r[4]).toFixed(2), QString::number(r[5].toInt()), kv::db::text(r[6])}
                       .join(u'|');
        return out;
    }
    // Lists A1's register rows other than the seeded P6, ordered by NUM. NUM holds the statement's
    // FITID, so F1 to F5 come out in statement order. PAYTYPE is printed as a number; the posting
    // tests expect 2.
    QStringList posted() {
        QStringList out;
        for (const auto &r : db->rows("SELECT NUM, PAYEE, CATID, AMOUNT, PAYTYPE FROM PERSONAL WHERE ACCOUNTID = 'A1' "
                                      "AND TRANS_ID <> 'P6' ORDER BY NUM"))
            out << QStringList{kv::db::text(r[0]), kv::db::text(r[1]), kv::db::text(r[2]), kv::db::money(r[3]).toFixed(2),
                               QString::number(r[4].toInt())}
                       .join(u'|');
        return out;
    }
    // Categorises the current row in the rule window: tab 0 repeating, 1 once only.
    void categorise(TfrmImportRule &rule, int tab, const QString &entry, const QString &search = {}, bool close = false) {
        // The tab is set first so that the choice below is saved as a repeating rule (tab 0) or
        // for this row only (tab 1).
        rule.Tabs->setCurrentIndex(tab);
        // A null search leaves the search text that the window filled in from the row. A given
        // search replaces it and clears the second search field, so the rule matches on one string
        // only.
        if (!search.isNull()) {
            rule.dbedit2->setText(search);
            rule.DBEditSEARCH2->clear();
        }
        // ASSERT inside a void helper aborts only this helper, not the calling test. The caller
        // goes on even when the category entry was not found.
        ASSERT_TRUE(rule.ChooseCategory(entry)) << entry.toStdString();
        // btnOK saves and moves the walk to the next uncategorised row. btnSaveClose saves and
        // hides the rule window, as the walk test checks after the last row.
        QTest::mouseClick(close ? rule.btnSaveClose : rule.btnOK, Qt::LeftButton);
        QApplication::processEvents();
    }

    // Temporary folder for statement files that lie outside the account's import folder;
    // root.file() names files inside it.
    kv::test::TempRoot root;
    QString folder;
    std::unique_ptr<kv::db::Connection> db;
    kv::desktop::TDM dm;
    // The services callback ignores whatever it is given.
    TWindowServices services{[](int, const QString &) {}};
    // Scripted dialogs record each message box and answer it from the queued buttons. The scope
    // member is declared after dialogs, so it is built after it and destroyed before it.
    TScriptedDialogs dialogs;
    TScopedDialogs scope{dialogs};
};

} // namespace

// Lets the window's 100 ms timer stage a waiting file: 300 ms, and when a
// file is expected, until the rows page shows (a loaded machine may take
// longer for the staging itself), up to a minute.
template <class Window> void waitForStaging(Window &w, bool expected = true) {
    // The fixed 300 ms covers the window's 100 ms timer when no file should be staged. When one is
    // expected, the loop polls every 20 ms until the rows page (index 1) shows or a minute has
    // passed.
    QTest::qWait(300);
    for (QDeadlineTimer until(60000); expected && w.Pages->currentIndex() != 1 && !until.hasExpired();) QTest::qWait(20);
}

TEST_F(ImportWindowTest, AWaitingOfxIsFoundInTheImportFolderInAnyLetterCase) {
    // Each case says whether the file at that path, under the demo folder, should be staged when
    // the window opens.
    const struct { const char *path; bool staged; } cases[] = {
        {"ImportFiles/A1/Final/march.OFX", true},
        {"importfiles/a1/final/march.ofx", true},
        {"ImportFiles/A1/Final/march.qif", false}, // only .ofx files wait
        {"ImportFiles/A1/Final/dir.ofx/x", false}, // a folder is no file
    };
    // Each case starts clean: staged rows are deleted and both spellings of the import folder are
    // removed. On a case-sensitive file system those are two separate folders, and a file left by
    // one case would otherwise be found in the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        db->execute("DELETE FROM IMPORT");
        QDir(folder + "/ImportFiles").removeRecursively();
        QDir(folder + "/importfiles").removeRecursively();
        // Every case writes a one-row statement; only the path and letter case differ.
        const QString file = write(folder + "/" + c.path, ofx({{"20240105", "-10.00", "W1", "Waiting"}}));
        auto w = window();
        w->show();
        waitForStaging(*w, c.staged); // the 100 ms timer stages without a click
        EXPECT_EQ(staged(), c.staged ? QStringList{"Waiting||0"} : QStringList{});
        // WaitingFile() returns the path exactly as it was written, letter case included, or an
        // empty string when nothing was found.
        EXPECT_EQ(w->WaitingFile(), c.staged ? file : QString());
        if (c.staged) {
            // Staging a waiting file stores its location in the account's DL_FILE.
            EXPECT_EQ(kv::db::text(db->scalar("SELECT DL_FILE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'")), file);
            EXPECT_EQ(w->Pages->currentIndex(), 1);
            EXPECT_EQ(w->edtEndBalance->text(), "$500.25");
        }
        // Rejecting closes the window without posting, before the next case clears the folders.
        w->reject();
    }
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" / ").toStdString();
}

TEST_F(ImportWindowTest, ImportAsksBeforeReplacingStagedRowsAndAFailedReadingKeepsThem) {
    const QString file = write(root.file("s.ofx"), kStatement);
    auto w = window();
    stage(*w, file);
    // Six rows, including F6, which is staged but flagged as a duplicate.
    ASSERT_EQ(staged().size(), 6);
    EXPECT_TRUE(dialogs.Messages().isEmpty()); // nothing staged before: no question
    // Bakery is given a category straight in the table. That category shows whether a later click
    // replaced the staged rows (it is gone) or kept them (it is still there).
    db->execute("UPDATE IMPORT SET CATID = 'CFOOD' WHERE PAYEE = 'Bakery'");

    // No: nothing changes, the location typed is not stored either.
    const auto location = [&] { return kv::db::text(db->scalar("SELECT DL_FILE FROM ACCOUNTS WHERE ACCOUNTID = 'A1'")); };
    ASSERT_EQ(location(), file);
    // A second file name typed on the settings page. Answering No must leave DL_FILE unchanged as
    // well.
    w->QIFFile->setText(write(root.file("other.ofx"), kStatement));
    // The queued answer is used by the question asked before staged rows are replaced.
    dialogs.buttons.push_back(QMessageBox::No);
    QTest::mouseClick(w->btnImport, Qt::LeftButton);
    // F6 is in the register: five rows would be lost.
    EXPECT_TRUE(dialogs.Messages().last().contains("has 5 imported transactions")) << dialogs.Messages().last().toStdString();
    EXPECT_TRUE(staged().contains("Bakery|CFOOD|0"));
    EXPECT_EQ(location(), file);

    // Yes with a file that does not read: the staged rows stay.
    const QString broken = write(root.file("broken.ofx"), ofx({{"", "-1.00", "B1", "No date"}}));
    w->QIFFile->setText(broken);
    dialogs.buttons.push_back(QMessageBox::Yes);
    QTest::mouseClick(w->btnImport, Qt::LeftButton);
    EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Error);
    EXPECT_TRUE(staged().contains("Bakery|CFOOD|0"));

    // Yes: staged again from the file.
    w->QIFFile->setText(file);
    dialogs.buttons.push_back(QMessageBox::Yes);
    QTest::mouseClick(w->btnImport, Qt::LeftButton);
    EXPECT_TRUE(staged().contains("Bakery||0"));
    EXPECT_EQ(staged().size(), 6);
    // The counters come from the new staging: 6 rows, 1 duplicate (F6) and 5 without a category,
    // since none of the fixture's rules exist yet.
    EXPECT_EQ(w->edtCount->text(), "6");
    EXPECT_EQ(w->edtDuplicates->text(), "1");
    EXPECT_EQ(w->edtNotCategorised->text(), "5");
}

// A junk file named .csv: one box with the first line errors and how many
// more, not thousands of lines.
TEST_F(ImportWindowTest, AJunkCsvShowsTheFirstLineErrorsAndHowManyMore) {
    QByteArray junk;
    // Each of the 3000 lines starts with a digit and has three fields. The expected message shows
    // the reader takes them as date, payee, amount, so "9junk0,x,y" fails with Date:9junk0,
    // Payee:x and Amount:y.
    for (int i = 0; i < 3000; ++i) junk += "9junk" + QByteArray::number(i) + ",x,y\n";
    auto w = window();
    stage(*w, write(root.file("junk.csv"), junk));
    ASSERT_FALSE(dialogs.Messages().isEmpty());
    const QStringList lines = dialogs.Messages().last().split("\r\n");
    // Ten error lines plus one summary line. The summary counts the rest: 3000 - 10 = 2990.
    EXPECT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.first(), "Error in line 1 Date:9junk0 Amount:y Payee:x");
    EXPECT_EQ(lines.last(), "... and 2990 more");
}

TEST_F(ImportWindowTest, SettingsPageRefusesWhatCannotBeImportedAndOpensOnlyWebAddresses) {
    QList<QUrl> opened;
    // Replaces the shell opener with one that records each URL and reports success. The previous
    // opener is put back at the end of the test.
    const TShellOpener before = SetShellOpener([&](const QUrl &u) {
        opened << u;
        return true;
    });
    auto w = window();
    w->show();
    // Each case either imports a file, when site is empty, or presses Connect with the site text.
    // It names the single message expected, or the single URL expected to be opened.
    const struct { const char *file, *site; bool account; const char *message; const char *url; } cases[] = {
        {"missing.ofx", "", true, "%1 does not exist", nullptr},
        {"", "", true, "%1 does not exist", nullptr},          // a folder is no statement file
        {"s.ofx", "", false, "No account selected", nullptr},
        {"", "  ", true, "Please enter the website URL of the institution.", nullptr},
        {"", "www.mybank.com/login", true, nullptr, "https://www.mybank.com/login"},
        {"", "http://bank.example", true, nullptr, "http://bank.example"},
        {"", "file:///etc/passwd", true, "The bank website must be an http or https address.", nullptr},
        {"", "javascript:alert(1)", true, "The bank website must be an http or https address.", nullptr},
    };
    write(root.file("s.ofx"), kStatement);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.site);
        dialogs.asked.clear();
        opened.clear();
        // findData("none") finds no entry and returns -1, and setting index -1 leaves the combo
        // box with no account selected.
        w->AccountImportTo->setCurrentIndex(w->AccountImportTo->findData(c.account ? "A1" : "none"));
        // An empty file name means the temporary root folder itself. That path exists but is a
        // directory, so it gets the same "does not exist" message as a missing file.
        const QString file = QString::fromLatin1(c.file).isEmpty() ? root.path() : root.file(c.file);
        if (QString::fromLatin1(c.site).isEmpty()) {
            w->QIFFile->setText(file);
            QTest::mouseClick(w->btnImport, Qt::LeftButton);
        } else {
            w->HomePage->setText(c.site);
            QTest::mouseClick(w->btnConnect, Qt::LeftButton);
        }
        // The expected message has %1 replaced by the full path that was typed.
        EXPECT_EQ(dialogs.Messages(), c.message ? QStringList{QString::fromLatin1(c.message).replace("%1", file)} : QStringList{});
        // An address without a scheme is opened with https added; http is kept as given; file and
        // javascript addresses open nothing.
        EXPECT_EQ(opened, c.url ? QList<QUrl>{QUrl(c.url)} : QList<QUrl>{});
    }
    // None of the refused imports or Connect clicks staged a row.
    EXPECT_TRUE(staged().isEmpty());
    SetShellOpener(before);
}

TEST_F(ImportWindowTest, AQifWithoutPayeesSetsTheSwapOptionAndAnOfxNeedsNoDateFormat) {
    auto w = window();
    w->show();
    // Two records that carry only a memo: the first has no P line and the second an empty one, so
    // the file has no payees.
    const QString qif = write(root.file("memo.qif"), "!Type:Bank\nD22/12/2017\nT-1.00\nMGroceries\n^\nD02/01/2018\nT-2.00\nP\nMRent\n^\n");
    w->QIFFile->setText(qif);
    // Setting the file name alone, without a click, reads the file and ticks the swap option.
    EXPECT_TRUE(w->chkSwop->isChecked());
    // The dates box lists the file's date strings as written, the first record's date first.
    EXPECT_EQ(w->cxComboDates->count(), 2);
    EXPECT_EQ(w->cxComboDates->currentText(), "22/12/2017");
    EXPECT_EQ(w->cxComboBox1->currentText(), ""); // the day-first file is left to the reader's guess
    EXPECT_FALSE(w->cxComboBox1->isHidden());
    // An .OFX name in upper case hides the date format box; the file does not have to exist for
    // that.
    w->QIFFile->setText(root.file("x.OFX"));
    EXPECT_TRUE(w->cxComboBox1->isHidden());
    // A name that is no regular file is never opened (a pipe would block).
    ASSERT_EQ(mkfifo(QFile::encodeName(root.file("pipe.qif")).constData(), 0600), 0);
    w->QIFFile->setText(root.file("pipe.qif"));
    EXPECT_EQ(w->cxComboDates->count(), 2);
    w->QIFFile->setText(qif);
    QTest::mouseClick(w->btnImport, Qt::LeftButton);
    // Importing stores the ticked swap option on the account as SWOPONIMPORT = 1.
    EXPECT_EQ(db->scalar("SELECT SWOPONIMPORT FROM ACCOUNTS WHERE ACCOUNTID = 'A1'").toInt(), 1);
    // Day first, guessed: 22 December 2017 and 2 January 2018.
    EXPECT_EQ(db->rows("SELECT CAST(MDATE AS DATE) FROM IMPORT WHERE ACCOUNTID = 'A1' ORDER BY MDATE").size(), 2);
    // The later date is 2 January 2018, so the first two digits of each date were read as the day.
    EXPECT_EQ(db->scalar("SELECT CAST(MAX(MDATE) AS DATE) FROM IMPORT WHERE ACCOUNTID = 'A1'").toDate(), QDate(2018, 1, 2));
}

TEST_F(ImportWindowTest, TheGridLayoutIsKeptForTheNextImport) {
    {
        auto w = window();
        w->show();
        w->Grid->setColumnHidden(TfrmImportQIF::ColMemo, true);
        w->Grid->setColumnWidth(TfrmImportQIF::ColNum, 133);
    }
    auto w = window();
    w->show();
    EXPECT_TRUE(w->Grid->isColumnHidden(TfrmImportQIF::ColMemo));
    // The import id column is hidden as well, although this test never touched it.
    EXPECT_TRUE(w->Grid->isColumnHidden(TfrmImportQIF::ColImportID));
    EXPECT_FALSE(w->Grid->isColumnHidden(TfrmImportQIF::ColPayee));
    EXPECT_EQ(w->Grid->columnWidth(TfrmImportQIF::ColNum), 133);
}

TEST_F(ImportWindowTest, TheWalkCategorisesByRuleAndOnceOnlyThenPostsTheNewRows) {
    auto w = window();
    stage(*w, write(root.file("s.ofx"), kStatement));
    // The walk's rule window belongs to the import window; it is used here through a reference.
    TfrmImportRule &rule = *w->RuleWindow;
    QTest::mouseClick(w->btnAssignCat, Qt::LeftButton);
    ASSERT_TRUE(rule.isVisible());
    EXPECT_EQ(w->CurrentRow().payee, "Amazon Mktp");
    EXPECT_EQ(rule.lblPayee->text(), "Amazon Mktp");
    // The date label comes from DTPOSTED 20240105 and is shown as "5 Jan 2024".
    EXPECT_EQ(rule.lblDate->text(), "5 Jan 2024");
    EXPECT_EQ(rule.dbedit2->text(), "Amazon Mktp");
    EXPECT_FALSE(rule.btnOK->isEnabled()); // no category yet
    // Kept for later: the rule made from this row takes the row's import id as its IMPORTID.
    const QString amazonRow = w->CurrentRow().importId;

    // Repeating: a rule AMAZON (any amount) made from the row, which
    // categorises the other Amazon row at once.
    categorise(rule, 0, "Imported: Web Shops", "amazon");
    EXPECT_EQ(rules(), QStringList{"AMAZON|AMAZON||CWEB|0.00|0|" + amazonRow});
    EXPECT_EQ(staged(), QStringList({"Amazon Mktp|CWEB|0", "Corner Shop||0", "Amazon.com Prime|CWEB|0", "Bakery||0",
                                     "Salary||0", "Old One||1"}));
    // The walk skips F3, which the rule has just categorised, and goes on to Corner Shop. Both
    // search fields start empty for the new row.
    EXPECT_EQ(rule.lblPayee->text(), "Corner Shop");
    EXPECT_TRUE(rule.DBEditSEARCH2->text().isEmpty());
    EXPECT_TRUE(rule.cxSearch->currentText().isEmpty());

    // Once only: the row alone, no rule; the next row has the same amount.
    categorise(rule, 1, "Imported: Corner Food");
    EXPECT_EQ(rules().size(), 1);
    EXPECT_EQ(rule.lblPayee->text(), "Bakery");
    EXPECT_EQ(rule.lblDate->text(), "8 Jan 2024");
    EXPECT_EQ(rule.lblAmount->text(), "($5.00)");
    categorise(rule, 1, "Imported: Corner Food");
    EXPECT_EQ(rule.lblPayee->text(), "Salary");
    // Salary is the last uncategorised row, because the walk passes over the duplicate F6. Saving
    // and closing hides the window and brings up the all-assigned message.
    categorise(rule, 1, "Earned: Wages", {}, true);
    EXPECT_FALSE(rule.isVisible());
    EXPECT_EQ(dialogs.Messages().last(), "All categories have been assigned.\r\nYou can now click on Save Categorized Transactions");
    EXPECT_TRUE(w->btnInsert->isDefault());
    // 6 rows, 0 without a category, 1 duplicate (F6) and 5 categorised.
    EXPECT_EQ(QStringList({w->edtCount->text(), w->edtNotCategorised->text(), w->edtDuplicates->text(), w->edtCategorised->text()}),
              QStringList({"6", "0", "1", "5"}));
    EXPECT_TRUE(w->lblAllCategorised->isVisible());
    EXPECT_EQ(rule.StatusPanels[0]->text(), "6");

    // Posting writes the five categorised rows with PAYTYPE 2, skips F6 and accepts the window.
    // The staged rows are then gone and the repeating rule stays.
    QTest::mouseClick(w->btnInsert, Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages().last(), "5 Imported\r\n1 Duplicates not Imported\r\n0 Not categorised not Imported");
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_EQ(posted(), QStringList({"F1|Amazon Mktp|CWEB|-10.00|2", "F2|Corner Shop|CFOOD|-5.00|2",
                                     "F3|Amazon.com Prime|CWEB|-20.00|2", "F4|Bakery|CFOOD|-5.00|2", "F5|Salary|CPAY|100.00|2"}));
    EXPECT_TRUE(staged().isEmpty());
    EXPECT_EQ(rules().size(), 1);
}

TEST_F(ImportWindowTest, ARuleMadeLaterLeavesARowCategorisedByHand) {
    auto w = window();
    stage(*w, write(root.file("s.ofx"), kStatement));
    QTest::mouseClick(w->btnAssignCat, Qt::LeftButton);
    // Amazon Mktp is categorised by hand for this row only; no rule exists yet.
    categorise(*w->RuleWindow, 1, "Imported: Corner Food"); // Amazon Mktp, this row only
    categorise(*w->RuleWindow, 1, "Imported: Corner Food"); // Corner Shop
    ASSERT_EQ(w->CurrentRow().payee, "Amazon.com Prime");
    // A repeating AMAZON rule made afterwards categorises F3, but leaves Amazon Mktp with the
    // category chosen by hand.
    categorise(*w->RuleWindow, 0, "Imported: Web Shops", "amazon");
    EXPECT_EQ(staged().mid(0, 3), QStringList({"Amazon Mktp|CFOOD|0", "Corner Shop|CFOOD|0", "Amazon.com Prime|CWEB|0"}));
    // Another run (after "Edit Rules") keeps it too.
    w->btnApplyAllRulesClick();
    EXPECT_EQ(staged().value(0), "Amazon Mktp|CFOOD|0");
}

TEST_F(ImportWindowTest, RemoveRuleUncategorisesTheRowsOfTheRuleOnly) {
    // A rule already there before staging; Salary keeps CPAY through every step below.
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, SEARCHSTR2, CATID, CATEGORY, AMOUNT) "
                "VALUES ('R0', 'R0', 'SALARY', '', 'CPAY', 'Wages', 0)");
    auto w = window();
    stage(*w, write(root.file("s.ofx"), kStatement));
    QTest::mouseClick(w->btnAssignCat, Qt::LeftButton);
    // Amazon Mktp makes the AMAZON rule, which also categorises F3. Corner Shop is then
    // categorised once only, so it has no rule.
    categorise(*w->RuleWindow, 0, "Imported: Web Shops", "amazon");
    categorise(*w->RuleWindow, 1, "Imported: Corner Food");
    ASSERT_EQ(rules().size(), 2);

    // The row the rule run categorised finds the rule through it; the row a
    // once-only choice categorised has none.
    w->Grid->setCurrentCell(rowOf(*w, "Corner Shop"), 1);
    w->dxBarButton1Click();
    EXPECT_EQ(dialogs.Messages().last(), "Rule not found");
    // Removing the rule through F3 deletes the AMAZON rule and clears the category of both rows it
    // had set. The once-only Corner Shop and Salary with R0 keep theirs.
    w->Grid->setCurrentCell(rowOf(*w, "Amazon.com Prime"), 1);
    w->dxBarButton1Click();
    EXPECT_EQ(rules(), QStringList{"SALARY|||CPAY|0.00|0|R0"});
    EXPECT_EQ(staged(), QStringList({"Amazon Mktp||0", "Corner Shop|CFOOD|0", "Amazon.com Prime||0", "Bakery||0",
                                     "Salary|CPAY|0", "Old One||1"}));
    // Three rows have no category now: Amazon Mktp, Amazon.com Prime and Bakery. The duplicate Old
    // One is not counted.
    EXPECT_EQ(w->edtNotCategorised->text(), "3");
    // With no current cell, the command only reports that nothing is selected.
    w->Grid->setCurrentCell(-1, -1);
    w->dxBarButton1Click();
    EXPECT_EQ(dialogs.Messages().last(), "There are no records selected");
}

TEST_F(ImportWindowTest, PostingWithAnUncategorisedRowKeepsTheRestAndTheFileUntilAllArePosted) {
    // R0 matches Corner Shop and is kept after use (ONETIMEONLY 0). R1 is once-only and matches
    // none of the rows.
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, CATID, CATEGORY, AMOUNT, ONETIMEONLY) "
                "VALUES ('R0', 'R0', 'CORNER', 'CFOOD', 'Corner Food', 0, 0)");
    db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, CATID, CATEGORY, AMOUNT, ONETIMEONLY) "
                "VALUES ('R1', 'R1', 'NOTHING LIKE IT', 'CFOOD', 'Corner Food', 0, 1)");
    // A waiting file in A1's import folder, so opening the window stages it by timer; CORNER
    // categorises G1 and G2 stays uncategorised.
    const QString file = write(folder + "/ImportFiles/A1/Final/april.ofx",
                               ofx({{"20240401", "-3.00", "G1", "Corner Shop"}, {"20240402", "-4.00", "G2", "Unknown"}}));
    {
        auto w = window();
        w->show();
        waitForStaging(*w);
        ASSERT_EQ(staged(), QStringList({"Corner Shop|CFOOD|0", "Unknown||0"}));
        QTest::mouseClick(w->btnInsert, Qt::LeftButton);
        // Only G1 is posted. Both rows stay staged and the file stays on disk while G2 is still
        // unposted. R1 is gone by now, although it matched nothing.
        EXPECT_EQ(dialogs.Messages().last(), "1 Imported\r\n0 Duplicates not Imported\r\n1 Not categorised not Imported");
        EXPECT_EQ(posted(), QStringList{"G1|Corner Shop|CFOOD|-3.00|2"});
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(staged().size(), 2);
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM IMPORTRULES WHERE ONETIMEONLY = 1").toInt(), 0);
    }
    // The next opening stages the waiting file again, asking first about
    // the one row not in the register.
    dialogs.buttons.push_back(QMessageBox::Yes);
    auto w = window();
    w->show();
    waitForStaging(*w);
    // Only G2 would be lost: G1 is already in the register.
    EXPECT_TRUE(dialogs.Messages().contains("This account has 1 imported transactions that were not saved yet.\r\n"
                                            "Importing again deletes them. Continue?"));
    // G1 now matches its register row, so it is staged as a duplicate.
    EXPECT_EQ(staged(), QStringList({"Corner Shop|CFOOD|1", "Unknown||0"}));
    QTest::mouseClick(w->btnAssignCat, Qt::LeftButton);
    // G2 is the only uncategorised row, so the walk opens on it and closes after it.
    categorise(*w->RuleWindow, 1, "Imported: Corner Food", {}, true);
    QTest::mouseClick(w->btnInsert, Qt::LeftButton);
    // With G2 posted every row is in the register. The staged rows are cleared and the waiting
    // file is deleted.
    EXPECT_EQ(dialogs.Messages().last(), "1 Imported\r\n1 Duplicates not Imported\r\n0 Not categorised not Imported");
    EXPECT_EQ(posted(), QStringList({"G1|Corner Shop|CFOOD|-3.00|2", "G2|Unknown|CFOOD|-4.00|2"}));
    EXPECT_TRUE(staged().isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ImportWindowTest, TheRulesListDeletesTheSelectedRulesAndEditsOne) {
    // Four rules with search texts "TEXT R1" to "TEXT R4", all in category CWEB.
    for (const char *id : {"R1", "R2", "R3", "R4"})
        db->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, SEARCHSTR2, CATID, CATEGORY, AMOUNT) "
                    "VALUES (?, ?, ?, '', 'CWEB', 'Web Shops', 0)",
                    {QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("TEXT ") + id});
    // A staged row tied to rule R2 through RULEID; deleting R2 must clear its category.
    db->execute("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, PAYEE, AMOUNT, CATID, CATEGORY, RULEID, DUPLICATE) "
                "VALUES ('I1', 'A1', 'Text R2', -1, 'CWEB', 'Web Shops', 'R2', 0)");
    TfrmImportRules list(dm, services);
    list.show();
    ASSERT_EQ(list.Grid->rowCount(), 4);
    // The main category column shows the category's TYPE ("Imported"), not its TYPEMAIN.
    EXPECT_EQ(list.Grid->item(0, TfrmImportRules::ColMainCategory)->text(), "Imported");
    EXPECT_FALSE(list.btnDelete->isEnabled());
    // Called directly with no selection, the delete still reports that nothing is selected.
    list.btnDeleteClick();
    EXPECT_EQ(dialogs.Messages().last(), "There are no selected entries");

    // Answers the delete confirmation.
    dialogs.buttons.push_back(QMessageBox::Ok);
    // Rows 0, 1 and 3 hold R1, R2 and R4; only R3 is left afterwards.
    for (int r : {0, 1, 3}) list.Grid->selectionModel()->select(list.Grid->model()->index(r, 0),
                                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(list.btnDelete->isEnabled());
    // The Delete key on the grid starts the same confirmed delete as the button.
    QTest::keyClick(list.Grid, Qt::Key_Delete);
    EXPECT_TRUE(dialogs.Messages().last().startsWith("Accepting this option will delete 3 entries"));
    EXPECT_EQ(db->rows("SELECT RULEID FROM IMPORTRULES"), QVector<QVariantList>{{QStringLiteral("R3")}});
    // The staged row that R2 had categorised keeps its payee but loses its category.
    EXPECT_EQ(staged(), QStringList{"Text R2||0"});
    ASSERT_EQ(list.Grid->rowCount(), 1);

    // A double click edits the rule in the rule window: no row, no walk.
    list.ExecRuleWindow = [](QDialog &d) {
        auto &rule = static_cast<TfrmImportRule &>(d);
        EXPECT_EQ(rule.windowTitle(), "Edit Import Rule");
        EXPECT_TRUE(rule.btnOK->isHidden());
        EXPECT_EQ(rule.dbedit2->text(), "TEXT R3");
        EXPECT_EQ(rule.cxSearch->currentText(), "Imported: Web Shops");
        rule.dbedit2->setText("new text");
        EXPECT_TRUE(rule.ChooseCategory("Earned: Wages"));
        QTest::mouseClick(rule.btnSaveClose, Qt::LeftButton);
        return rule.result();
    };
    // Opens rule R3, now the only row, for editing. The window has no staged row, so btnOK stays
    // hidden.
    list.btnEditClick(0);
    // The new search is stored in upper case as both SEARCHSTR and REPLACESTR, with category CPAY.
    // IMPORTID R3 is unchanged.
    EXPECT_EQ(rules(), QStringList{"NEW TEXT|NEW TEXT||CPAY|0.00|0|R3"});
    EXPECT_EQ(list.Grid->item(0, TfrmImportRules::ColSearch)->text(), "NEW TEXT");
}

TEST_F(ImportWindowTest, TheCategoryFileImportCountsImportedDuplicateAndIncompleteRecords) {
    const struct { const char *content; const char *message; } cases[] = {
        {"!Type:Cat\nNHobby:Models\nE\n^\n", "Imported: 1\r\nDuplicates: 0\r\nMissing Data: 0"},
        {"!Type:Cat\nNHobby:Models\nE\n^\n", "Imported: 0\r\nDuplicates: 1\r\nMissing Data: 0"}, // again
        {"NNo kind\n^\nNPocket:Bonus\nI\n^\n^\n", "Imported: 1\r\nDuplicates: 0\r\nMissing Data: 1"}, // an empty record is none
        {"NPuzzles\nE", "Imported: 1\r\nDuplicates: 0\r\nMissing Data: 0"},                          // no closing "^"
        {"!Type:Cat\nNAuto:Fuel:Diesel\nE\n^\n", "Imported: 1\r\nDuplicates: 0\r\nMissing Data: 0"}, // split once
    };
    // A category import with no account attached, so browsing stores no location.
    TfrmImportCat w(dm, QString());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        // Every case overwrites the same cats.qif.
        w.QIFFile->setText(write(root.file("cats.qif"), c.content));
        QTest::mouseClick(w.btnImport, Qt::LeftButton);
        EXPECT_EQ(dialogs.Messages().last(), c.message);
    }
    // Returns the TYPEMAIN of the first category with that TYPE and CATEGORY, or an empty text
    // when there is none.
    const auto added = [&](const char *type, const char *category) {
        return kv::db::text(db->scalar("SELECT FIRST 1 TYPEMAIN FROM CATEGORY WHERE TYPE = ? AND CATEGORY = ?",
                                       {QString::fromLatin1(type), QString::fromLatin1(category)}));
    };
    EXPECT_EQ(added("Hobby", "Models"), "Expenses");
    EXPECT_EQ(added("Pocket", "Bonus"), "Income");
    // A name with no colon is used as both TYPE and CATEGORY.
    EXPECT_EQ(added("Puzzles", "Puzzles"), "Expenses");
    EXPECT_EQ(added("Auto", "Fuel:Diesel"), "Expenses");
    // none.qif is never written, so the import reports an error.
    w.QIFFile->setText(root.file("none.qif"));
    QTest::mouseClick(w.btnImport, Qt::LeftButton);
    EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Error);

    // Browse keeps the file with the account, and only when there is one.
    dialogs.files = {root.file("a.qif"), root.file("b.qif")};
    const size_t asked = dialogs.asked.size();
    w.btnBrowseClick();
    EXPECT_EQ(w.QIFFile->text(), root.file("a.qif"));
    EXPECT_EQ(dialogs.asked.size(), asked + 1); // the file dialog, no error
    // With account A2 attached, browsing also stores the chosen file in A2's QIFFILECAT.
    TfrmImportCat withAccount(dm, "A2");
    withAccount.btnBrowseClick();
    EXPECT_EQ(kv::db::text(db->scalar("SELECT QIFFILECAT FROM ACCOUNTS WHERE ACCOUNTID = 'A2'")), root.file("b.qif"));
}

namespace {
class ImportOpenersTest : public kv::desktop::test::MainFormTest {};
} // namespace

TEST_F(ImportOpenersTest, TheAccountListTheImportRulesCommandAndTheCategoryListOpenTheWindows) {
    kv::desktop::test::Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    QStringList opened;
    // Each dialog the form would run is recorded by class name instead of being shown. The import
    // window also records its account id and title.
    f->ExecDialog = [&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (auto *w = qobject_cast<TfrmImportQIF *>(&d)) opened << w->AccountID() << w->windowTitle();
    };
    // The first account by name that is not deleted.
    const QString account = kv::db::text(
        dm.IBDatabase1.scalar("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE COALESCE(DELETED, 0) = 0 ORDER BY NAME"));
    ASSERT_FALSE(account.isEmpty());
    f->AccountList()->ImportInto(account);
    f->findChild<QAction *>("btnImportRulesAction")->trigger();
    f->NewCatList()->btnImportCatClick();
    EXPECT_EQ(opened, QStringList({"kv::desktop::TfrmImportQIF", account, "Import", "kv::desktop::TfrmImportRules",
                                   "kv::desktop::TfrmImportCat"}));
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(" / ").toStdString();

    // With no live account the import says so and opens nothing.
    TScriptedDialogs dialogs;
    TScopedDialogs scope{dialogs};
    // Every account is marked deleted through a separate connection before ImportStatement is
    // called with the id that was valid a moment ago.
    kv::test::connectTo(demo + "/DATA.FDB")->execute("UPDATE ACCOUNTS SET DELETED = 1");
    opened.clear();
    f->ImportStatement(account);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(dialogs.Messages(), QStringList{"There is no selected account.\r\n\r\nPlease create a new account,\r\n"
                                              "then you will be able to import transactions"});
}

TEST_F(ImportOpenersTest, EnterInTheRuleWindowsSearchSelectsTheCategoryTyped) {
    kv::desktop::test::Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f);
    auto c = kv::test::connectTo(demo + "/DATA.FDB");
    // An existing rule to open with SetRule. Each save overwrites its category with the one typed.
    c->execute("INSERT INTO IMPORTRULES (IMPORTID, RULEID, SEARCHSTR, SEARCHSTR2, CATID, CATEGORY, AMOUNT) "
               "VALUES ('RX', 'RX', 'SHOP', '', '240101000000000205', 'Rent', 0)");
    // Typed as a user would, Return on the search box or on its shown list of
    // matches; the rule saved holds the category chosen.
    const struct {
        const char *typed, *chosen;
    } cases[] = {
        {"Salary", "Salary: Salary"},             // a sub-category named like its main category
        {"other income", "Other Income: Other Income"}, // another entry holds it first
        {"  Bonus ", "Salary: Bonus"},
        {"utilities: gas", "Utilities: Gas"},      // the entry written whole
        {"maint", "Housing: Home Maintenance"},    // a part: the first entry holding it
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.typed);
        // A new rule window for each case, loaded with rule RX, so no typed text carries over.
        TfrmImportRule rule(dm, f->Services(), f.get());
        ASSERT_TRUE(rule.SetRule("RX"));
        rule.show();
        rule.cxSearch->setFocus();
        // The search box is emptied first, so only the typed keys decide the match.
        rule.cxSearch->setEditText(QString());
        QTest::keyClicks(rule.cxSearch->lineEdit(), QString::fromUtf8(k.typed));
        QApplication::processEvents();
        QWidget *popup = rule.cxSearch->completer()->popup();
        // Return goes to the completer's list when it is shown, otherwise to the search box
        // itself.
        QTest::keyClick(popup->isVisible() ? popup : static_cast<QWidget *>(rule.cxSearch->lineEdit()), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(rule.cxSearch->currentText(), k.chosen);
        ASSERT_TRUE(rule.btnSaveClose->isEnabled());
        QTest::mouseClick(rule.btnSaveClose, Qt::LeftButton);
        const auto stored = c->rows("SELECT C.TYPE, C.CATEGORY, R.CATEGORY FROM IMPORTRULES R JOIN CATEGORY C ON C.CATID = R.CATID "
                                    "WHERE R.RULEID = 'RX'");
        ASSERT_EQ(stored.size(), 1);
        // The saved CATID leads back to the chosen entry. The rule's CATEGORY column holds the
        // category name alone, without its type.
        EXPECT_EQ(kv::db::text(stored[0][0]) + ": " + kv::db::text(stored[0][1]), k.chosen);
        EXPECT_EQ(kv::db::text(stored[0][2]), kv::db::text(stored[0][1]));
    }
    // Nothing matches: nothing is selected.
    TfrmImportRule rule(dm, f->Services(), f.get());
    rule.show();
    rule.cxSearch->setFocus();
    QTest::keyClicks(rule.cxSearch->lineEdit(), QStringLiteral("zzqqxx"));
    QTest::keyClick(rule.cxSearch->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(rule.btnOK->isEnabled());
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(" / ").toStdString();
}

TEST_F(ImportOpenersTest, TheRuleWindowBorrowsTheKeptCategoryListAndGivesItBack) {
    kv::desktop::test::Road road;
    auto f = startedForm(road);
    ASSERT_TRUE(f && f->CatList());
    TfrmCatList &list = *f->CatList();
    {
        TfrmImportRule rule(dm, f->Services(), f.get());
        // Lends the main form's kept category list to the rule window.
        rule.SetCategoryList(&list);
        rule.show();
        rule.btnBrowseClick();
        ASSERT_TRUE(list.isVisible());
        // While the list is shown from the rule window, it is reparented to the rule window.
        EXPECT_EQ(list.parentWidget(), &rule); // held by the rule window while shown
        EXPECT_EQ(list.Tabs->currentIndex(), 0);
        ASSERT_GT(list.RowCount(), 1);
        // Row 1's category id. The expected search text is rebuilt from the database as "TYPE:
        // CATEGORY".
        const QString catId = list.RowCatID(1);
        const auto r = dm.IBDatabase1.rows("SELECT TYPE, CATEGORY FROM CATEGORY WHERE CATID = ?", {catId});
        // Clicking a row fills the rule window's search and enables btnOK; the list stays open.
        list.RowClick(1);
        EXPECT_TRUE(list.isVisible());
        EXPECT_EQ(rule.cxSearch->currentText(), kv::db::text(r[0][0]) + ": " + kv::db::text(r[0][1]));
        EXPECT_TRUE(rule.btnOK->isEnabled());
        // Hiding the rule window hides the list and gives it back to the main form.
        rule.hide();
        EXPECT_FALSE(list.isVisible());
        EXPECT_EQ(list.parentWidget(), f.get());
    }
    // Once the rule window is destroyed, the list no longer points at it or counts as opened from
    // it.
    EXPECT_EQ(list.frmImportRule, nullptr);
    EXPECT_FALSE(list.CalledFromRule);
}

// A bank that reused a FITID for another transaction: every row is staged,
// and a record repeated whole is named, not dropped in silence.
TEST_F(ImportWindowTest, ARepeatedBankIdIsStagedAndARepeatedRecordNamed) {
    auto w = window();
    // Rows 1 and 4 are identical. Row 2 reuses FITID 9001 with another date, amount and payee, so
    // it is a different transaction.
    stage(*w, write(root.file("r.ofx"), ofx({{"20241201", "-5.00", "9001", "Bakery A"},
                                             {"20241202", "-7.00", "9001", "Bakery B"},
                                             {"20241203", "-3.00", "9002", "Shop"},
                                             {"20241201", "-5.00", "9001", "Bakery A"}})));
    // Rows 1 to 3 are staged and row 4 is left out; the count shows 3.
    EXPECT_EQ(staged(), QStringList({"Bakery A||0", "Bakery B||0", "Shop||0"}));
    EXPECT_EQ(w->edtCount->text(), "3");
    // The message gives the left-out row's place in the statement, its FITID, date, payee and
    // amount, and the earlier row it repeats.
    EXPECT_EQ(dialogs.Messages(), QStringList{"Not staged:\r\nTransaction 4 of the statement (FITID 9001, 2024-12-01, "
                                              "Bakery A, -5.00) repeats transaction 1 whole; it was left out."});
    // Categorises every staged row straight in the table, so all three can be posted.
    db->execute("UPDATE IMPORT SET CATID = 'CFOOD', CATEGORY = 'Corner Food'");
    QTest::mouseClick(w->btnInsert, Qt::LeftButton);
    EXPECT_EQ(dialogs.Messages().last(), "3 Imported\r\n0 Duplicates not Imported\r\n0 Not categorised not Imported");
    // -5 - 7 - 3 = -15: each of the three rows reaches the register once.
    EXPECT_EQ(db->scalar("SELECT SUM(AMOUNT) FROM PERSONAL WHERE ACCOUNTID = 'A1' AND TRANS_ID <> 'P6'").value<Money>(),
              Money::fromInt(-15));
}

// The question before a new staging counts only the rows a new staging
// would lose: none when every staged row is in the register.
TEST_F(ImportWindowTest, TheReimportQuestionCountsTheRowsNotInTheRegister) {
    const QString file = write(root.file("s.ofx"), kStatement);
    {
        auto w = window();
        stage(*w, file);
        db->execute("UPDATE IMPORT SET CATID = 'CFOOD', CATEGORY = 'Corner Food' WHERE PAYEE = 'Bakery'");
        // Of the six staged rows, Bakery and F6 are now in the register, so four would be lost.
        QTest::mouseClick(w->btnInsert, Qt::LeftButton); // Bakery posted, four stay
    }
    dialogs.asked.clear();
    // Answering No refuses the new staging, so the old staged rows stay for the second half.
    dialogs.buttons.push_back(QMessageBox::No);
    auto w = window();
    stage(*w, file);
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_TRUE(dialogs.Messages().last().startsWith("This account has 4 imported transactions")) << dialogs.Messages().last().toStdString();

    // The four reach the register through the other program: nothing to lose.
    db->execute("INSERT INTO PERSONAL (TRANS_ID, ACCOUNTID, PAYEE, AMOUNT, NUM, DELETED, TRANSDATE) "
                "SELECT IMPORTID, ACCOUNTID, PAYEE, AMOUNT, NUM, 0, CAST(MDATE AS DATE) FROM IMPORT WHERE DUPLICATE = 0");
    dialogs.asked.clear();
    // Imports the same file again. With nothing that would be lost, no question is asked and all
    // six rows are staged as duplicates.
    QTest::mouseClick(w->btnImport, Qt::LeftButton);
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" / ").toStdString();
    EXPECT_EQ(w->edtDuplicates->text(), "6");
}

// Cancel writes nothing; choosing the account keeps a location typed or
// browsed to.
TEST_F(ImportWindowTest, CancelWritesNothingAndTheAccountBoxKeepsTheTypedLocation) {
    // A2 has its own website and file location, which the window shows when A2 is chosen.
    db->execute("UPDATE ACCOUNTS SET HOMEPAGE = 'https://a2.example', DL_FILE = '/old/a2.qif' WHERE ACCOUNTID = 'A2'");
    // A snapshot of every account's import settings, with nulls turned into empty values so two
    // snapshots compare equal.
    const auto settings = [&] {
        return db->rows("SELECT ACCOUNTID, COALESCE(HOMEPAGE, ''), COALESCE(DL_FILE, ''), COALESCE(DL_DATE, ''), "
                        "COALESCE(SWOPONIMPORT, 0) FROM ACCOUNTS ORDER BY ACCOUNTID");
    };
    const auto before = settings();
    auto w = window();
    w->show();
    const QString file = write(root.file("memo.qif"), "!Type:Bank\nD01/02/2024\nT-1.00\nMGroceries\n^\n");
    // Typed key by key, as a user would; the QIF has no payees, so typing its name ticks the swap
    // option.
    QTest::keyClicks(w->HomePage, "www.mybank.example");
    QTest::keyClicks(w->QIFFile, file); // a QIF without payees: the swap option is set
    ASSERT_TRUE(w->chkSwop->isChecked());
    // Switching to A2 keeps the file typed by hand. The website is replaced by A2's own.
    w->AccountImportTo->setCurrentIndex(w->AccountImportTo->findData("A2"));
    EXPECT_EQ(w->QIFFile->text(), file);
    EXPECT_EQ(w->HomePage->text(), "https://a2.example"); // the account's own site
    EXPECT_EQ(w->cxComboDates->currentText(), "01/02/2024");
    // Cancel rejects the window. The snapshot shows that nothing typed was stored: no site, no
    // file location, no swap flag.
    QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_EQ(settings(), before);

    // A location of the account itself follows the account box.
    auto again = window("A2");
    again->show();
    EXPECT_EQ(again->QIFFile->text(), "/old/a2.qif");
    again->AccountImportTo->setCurrentIndex(again->AccountImportTo->findData("A1"));
    EXPECT_EQ(again->QIFFile->text(), "");
}

// A file of which no line could be read leaves the rows staged before and
// the settings page, and says so; no "All transactions are categorized" over
// an empty grid.
TEST_F(ImportWindowTest, AFileOfWhichNoLineReadsChangesNothing) {
    {
        // Stages kStatement in its own window, which is closed at the end of the block. The six
        // rows are what a refused file must leave untouched.
        auto w = window();
        stage(*w, write(root.file("s.ofx"), kStatement));
    }
    ASSERT_EQ(staged().size(), 6);
    // No line reads; or one line in the middle does not, and the file is
    // refused with that line named.
    const struct {
        const char *name, *text, *error;
    } files[] = {
        {"bad.csv", "2024/01/05,Shop,x\n2024/01/06,Shop,y\n", "Error in line 1 Date:20240105 Amount:x Payee:Shop"},
        {"mixed.csv", "2026/12/05,Shop,-1.00\nDec 06 2026,Month Named,-2.00\n2026/12/07,Shop,-3.00\n",
         "Error in line 2 Date:Dec 06 2026 Amount:-2.00 Payee:Month Named"},
    };
    for (const auto &f : files) {
        dialogs.asked.clear();
        // Yes answers the replace question asked about the six staged rows; the read then fails,
        // and the six stay.
        dialogs.buttons.push_back(QMessageBox::Yes);
        auto w = window();
        stage(*w, write(root.file(f.name), f.text));
        ASSERT_FALSE(dialogs.asked.empty()) << f.name;
        EXPECT_EQ(dialogs.asked.back().kind, TMsgKind::Error) << f.name;
        EXPECT_EQ(dialogs.Messages().last().split("\r\n").first(), f.error) << f.name;
        EXPECT_EQ(staged().size(), 6) << f.name;
        // The window stays on the settings page, with a status line instead of an empty rows page.
        EXPECT_EQ(w->Pages->currentIndex(), 0) << f.name;
        EXPECT_EQ(w->lblStatus->text(), "No transaction of the file could be staged; nothing was changed.") << f.name;
        EXPECT_FALSE(w->lblAllCategorised->isVisibleTo(w.get())) << f.name;
    }
}

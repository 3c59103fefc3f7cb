// The file manager, new and linked data files and Sites.csv on real data files
// in a temporary data root.
#include "desktop/data/DataFileList.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/dialogs/files/EditBudget.h"
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/dialogs/users/Logon.h"
#include "desktop/platform/DeskSettings.h"
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/platform/Version.h"
#include "DataFolder.h"
#include "IniFile.h"
#include "Settings.h"
#include "data/Datamod.h"
#include "data/Funcs.h"
#include "data/UDataModMain.h"
#include "interface/uInterface.h"
#include "Money.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// Answers every message box as it opens: OK, or the next queued answer for a
// box that also offers Cancel. Records the texts.
class Boxes {
public:
    // Runs the file manager, the new-file, link and edit-file dialogs, and the site-list helpers
    // against real databases under a temporary root. SetUp points the converter at a program given
    // at build time, ensures the global database and the program's template folder exist, adds a
    // top-level file and a subfolder to that template, creates the books folder and opens the main
    // tables. TearDown closes both data modules and releases pooled connections. Message boxes are
    // answered by a polling Boxes timer or by scripted dialogs. Windows that a call opens modally
    // are driven from a zero single-shot timer, because the call returns only when the window
    // closes. makeOldDataFile builds a data file with an old table layout and a chosen version
    // stamp for the upgrade and version tests.
    Boxes() {
        // A modal box runs its own event loop, and this timer keeps firing inside it every 5 ms.
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The property marks a box already handled, so a box still visible on a later tick is
            // neither answered nor recorded twice.
            if (!box || box->property("answered").toBool()) return;
            box->setProperty("answered", true);
            texts << box->text();
            int answer = QMessageBox::Ok;
            // Queued answers go only to boxes that offer Cancel; every other box gets OK and
            // leaves the queue for the next question.
            if ((box->standardButtons() & QMessageBox::Cancel) && !answers.isEmpty()) answer = answers.takeFirst();
            box->done(answer);
        });
        timer_.start();
    }
    // Texts are joined with a separator line so that failure output shows where each box's text
    // ends.
    QString all() const { return texts.join(QStringLiteral("\n---\n")); }
    QStringList texts;
    QList<int> answers;

private:
    QTimer timer_;
};

// Two small tables in an older layout; the two amounts sum to -1234.56 + 2500.01 = 1265.45, which
// is checked after a failed upgrade.
const char *OldLayout = R"SQL(
CREATE TABLE PERSONAL (ACCOUNTID VARCHAR(18), TRANS_ID VARCHAR(18), PAYEE VARCHAR(150), AMOUNT NUMERIC(18,2),
  DELETED SMALLINT);
CREATE TABLE CATEGORY (CATID VARCHAR(18), CATEGORY VARCHAR(120));
INSERT INTO PERSONAL VALUES ('ACC1', 'T1', 'Müller, "Söhne"', -1234.56, 0);
INSERT INTO PERSONAL VALUES ('ACC1', 'T2', 'Salary', 2500.01, 0);
)SQL";

QString stampOf(const QString &folder) {
    return kv::platform::IniFile(folder + "/Kestrova.ini")
        .ReadString("Address Book Version", "Version", "<none>");
}

class FileManager : public ::testing::Test {
protected:
    void SetUp() override {
        // Upgrades run the converter named by this variable; one test points it at a file that
        // does not exist.
        qputenv("KESTROVA_CONVERTERPROGRAM", KV_ORMBRIDGE);
        kv::db::ensureGlobalDatabase(GetAppPath("DataMain\\DATAMAIN.FDB"));
        // The program's template, with a starter set of each kind.
        templ = GetAppPath("Data");
        kv::db::ensureTemplateFolder(templ);
        QFile readme(templ + "/Readme.txt");
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("template");
        readme.close();
        QDir().mkpath(templ + "/Sub");
        books = GetAddrBooksPath();
        QDir().mkpath(books);
        dmMain.OpenTables();
    }
    void TearDown() override {
        dm.CloseTables();
        dmMain.CloseTables();
        dmMain.IBDatabase1.disconnect();
        kv::db::Connection::releasePooled();
        qunsetenv("KESTROVA_CONVERTERPROGRAM");
    }

    // books ends with a separator, since folders are built by plain concatenation, as the
    // directory listing of books shows.
    QString makeOldDataFile(const QString &name, const QString &stamp = "0.0") {
        const QString folder = books + name;
        kv::test::makeDatabaseWith(folder + "/DATA.FDB", QString::fromUtf8(OldLayout));
        kv::db::writeVersionStamp(folder, stamp);
        return folder;
    }
    // One integer from the main database, used here for both row counts and locale ids.
    int count(const QString &sql) { return dmMain.IBDatabase1.scalar(sql).toInt(); }

    kv::test::TempRoot root;
    QString templ, books;
    ::TDMMain dmMain;
    kv::desktop::TDM dm;
};

} // namespace

TEST_F(FileManager, NewDataFileKeepsOnlyTheChosenStarterSet) {
    for (const bool businessSet : {false, true}) {
        const QString name = businessSet ? "Shop" : "Home";
        Boxes boxes;
        TfrmOpenAddr manager(dmMain, dm);
        TfrmNewAddrBook dlg(manager);
        dlg.Folder = books;
        dlg.Bookname->setText(name);
        (businessSet ? dlg.business : dlg.personal)->setChecked(true);
        dlg.btnOKClick();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << boxes.all().toStdString();
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString(); // no upgrade question
        ASSERT_TRUE(manager.opened());
        EXPECT_EQ(manager.opened()->name, name);

        const QString folder = books + name;
        // A new file carries the running program's version stamp, so opening it asks no upgrade
        // question.
        EXPECT_EQ(stampOf(folder), ProgramVersion());
        EXPECT_TRUE(QFile::exists(folder + "/Readme.txt"));
        EXPECT_FALSE(QFileInfo::exists(folder + "/Sub")); // top-level files only
        // With no locale chosen, the list row gets 1033 and country code US.
        EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE WHERE NAME = '" + name + "' AND CODE = 'US' AND LOCALEID = 1033"), 1);

        auto db = kv::test::connectTo(folder + "/DATA.FDB");
        const QString kept = businessSet ? "business" : "personal";
        const QString lost = businessSet ? "personal" : "business";
        // Categories of the chosen budget type remain in the new file.
        EXPECT_GT(db->scalar("SELECT COUNT(*) FROM CATEGORY WHERE BUDGETTYPE = ?", {kept}).toInt(), 0);
        // The two standard categories come back whatever the set.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM CATEGORY WHERE BUDGETTYPE = ? AND CATID NOT STARTING WITH '--'",
                             {lost}).toInt(), 0);
        // The data module is closed before the next pass so the file just opened is released.
        dm.CloseTables();
    }
}

TEST_F(FileManager, NewDataFileRefusalsWriteNothing) {
    makeOldDataFile("Leftover");
    const QString oldStamp = stampOf(books + "Leftover");
    // Pads the root's path with 'd' characters so the parent folder's path is 200 characters long
    // before any name is added.
    const QString deep = root.file(QString(200 - root.file("").size(), 'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // Home is created first so that the duplicate case has a folder to clash with; an empty result
    // means success.
    ASSERT_TRUE(CreateDataFile(dmMain, books, "Home", 1033).isEmpty());
    // "HOME " clashes with Home despite its case and trailing space, as its expected error shows.
    const struct { QString parent, name, error; } cases[] = {
        {books, "HOME ", "The folder already exists."},
        {books, "a/b", "may not contain"},
        {books, "a\\b", "may not contain"},
        {books, "..", "may not contain"},
        {books, "x..y", "may not contain"},
        {books, QString::fromUtf8("a\0b", 3), "may not contain"},
        {books, "  ", "The File name is not filled in."},
        {"", "New", "The folder is not filled in."},
        {"\\\\Server\\Books", "New", "You cannot create a file on another machine"},
        {books + "missing", "New", "The folder does not exist."},
        // Longer than QSITE.NAME (100) or QSITE.PATHNAME (200) holds.
        {books, QString(101, 'n'), "The File name is too long: at most 100 characters."},
        {deep, "Deep", "The folder name is too long: at most 200 characters"},
        // A folder left behind by a removed link is never taken over.
        {books, "Leftover", "A folder of that name exists already"},
    };
    for (const auto &c : cases) {
        const int before = count("SELECT COUNT(*) FROM QSITE");
        // Each refusal must leave QSITE's row count where it was.
        EXPECT_TRUE(CreateDataFile(dmMain, c.parent, c.name, 1033).contains(c.error)) << c.name.toStdString();
        EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE"), before) << c.name.toStdString();
    }
    // The leftover folder keeps its old stamp and both of its old rows.
    EXPECT_EQ(stampOf(books + "Leftover"), oldStamp);
    EXPECT_EQ(kv::test::connectTo(books + "Leftover/DATA.FDB")->scalar("SELECT COUNT(*) FROM PERSONAL").toInt(), 2);
    // Only Home and Leftover exist, so no refused name created a folder.
    EXPECT_EQ(QDir(books).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"Home", "Leftover"}));
    // Commas, digits, spaces, a dash and non-ASCII letters are all accepted in a name.
    EXPECT_TRUE(BadDataFileName(QString::fromUtf8("Budget, 2026 – Müller")).isEmpty());
}

TEST_F(FileManager, OlderDataFileOpensThroughTheConverter) {
    // Stamp 0.0 is older than the program, so opening asks whether to upgrade, and the queued OK
    // answers that question.
    const QString folder = makeOldDataFile("Old");
    AppendSite(dmMain, "Old", folder, 1033);
    Boxes boxes;
    boxes.answers << QMessageBox::Ok;
    TfrmOpenAddr manager(dmMain, dm);
    ASSERT_EQ(manager.currentName(), "Old");
    // Clicks on Open while the question is up and the converter runs do
    // nothing; no other button acts and the dialog does not close.
    int clicksWhileBusy = 0, liveButtons = 0;
    QStringList statuses;
    QTimer clicks;
    // Fires every 3 ms through the question box's and the converter's event loops. On each busy
    // tick it tries Open and Cancel, counts any enabled button of the manager, and collects
    // visible status texts containing "...".
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        if (!manager.busy()) return;
        ++clicksWhileBusy;
        manager.btnOpenClick();
        manager.reject();
        for (QPushButton *b : manager.findChildren<QPushButton *>())
            liveButtons += b->window() == &manager && b->isEnabled();
        for (QLabel *l : manager.findChildren<QLabel *>())
            if (!l->isHidden() && !statuses.contains(l->text()) && l->text().contains("..."))
                statuses << l->text();
    });
    clicks.start(3);
    manager.NowOpenIt();
    clicks.stop();
    EXPECT_GT(clicksWhileBusy, 0);
    EXPECT_EQ(liveButtons, 0);
    EXPECT_EQ(manager.result(), QDialog::Accepted);
    EXPECT_TRUE(statuses.filter("Upgrading...").size() > 0) << statuses.join("|").toStdString();
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.all().toStdString();
    // A stamp of 0.0 is reported as (Unknown).
    EXPECT_TRUE(boxes.texts[0].startsWith("The version of the File you want to open is (Unknown)\r"));
    EXPECT_EQ(boxes.texts[1], "The File has been upgraded");
    EXPECT_FALSE(manager.busy());
    ASSERT_TRUE(manager.opened());
    EXPECT_EQ(stampOf(folder), ProgramVersion());
    EXPECT_EQ(dm.IBDatabase1.scalar("SELECT PAYEE FROM PERSONAL WHERE TRANS_ID = 'T1'").toString(),
              QString::fromUtf8("Müller, \"Söhne\""));
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", ""), "Old");
    // No entry whose name contains "xox", hidden ones included, is left in the folder after the
    // upgrade.
    EXPECT_EQ(QDir(folder).entryList(QStringList{"*xox*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

TEST_F(FileManager, FailedConversionLeavesTheDataFileAsItWas) {
    const QString folder = makeOldDataFile("Old", "1.0");
    AppendSite(dmMain, "Old", folder, 1033);
    // Two failures: the converter program missing, and the data file held open by another
    // connection.
    for (const bool missingProgram : {false, true}) {
        std::unique_ptr<kv::db::Connection> holder;
        if (missingProgram)
            qputenv("KESTROVA_CONVERTERPROGRAM", QFile::encodeName(root.file("no-such-program")));
        else
            holder = kv::test::connectTo(folder + "/DATA.FDB"); // the data file is in use elsewhere
        // The listings before and after show that the failed upgrade added or removed no file.
        const QStringList filesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        Boxes boxes;
        boxes.answers << QMessageBox::Ok;
        TfrmOpenAddr manager(dmMain, dm);
        manager.NowOpenIt();
        EXPECT_FALSE(manager.busy());
        EXPECT_FALSE(manager.opened());
        ASSERT_EQ(boxes.texts.size(), 2) << boxes.all().toStdString();
        // A data file open elsewhere is named as such.
        EXPECT_TRUE(boxes.texts[1].startsWith(missingProgram ? "The File could not be upgraded"
                                                             : "Someone is busy on the File\ror another application"))
            << boxes.all().toStdString();
        if (!missingProgram) EXPECT_TRUE(boxes.texts[1].endsWith("directory\rand try again"));
        EXPECT_EQ(stampOf(folder), "1.0");
        // holder is released before the folder is listed and reopened.
        holder.reset();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
        auto db = kv::test::connectTo(folder + "/DATA.FDB");
        EXPECT_FALSE(db->hasTable("ACCOUNTS")); // still the old layout
        // The sum of the two old amounts is unchanged, so the old rows are intact.
        EXPECT_EQ(db->scalar("SELECT CAST(SUM(AMOUNT) AS VARCHAR(20)) FROM PERSONAL").toString(), "1265.45");
    }
}

TEST_F(FileManager, VersionCheckRefusals) {
    const QString newer = makeOldDataFile("Newer", "99999.0.0.0");
    const QString bad = makeOldDataFile("Bad", "x.y");
    const QString current = makeOldDataFile("Current", ProgramVersion());
    const QString older = makeOldDataFile("Older", "0.0");
    // A later build with the same first two numbers is newer too.
    QStringList later = ProgramVersion().split('.');
    while (later.size() < 4) later << "0";
    later[3] = QString::number(later[3].toInt() + 1);
    const QString laterBuild = makeOldDataFile("Later", later.join('.'));
    // Only the current stamp passes. A UNC folder yields both a go-to-computer text and an
    // (Unknown) version, Cancel on the upgrade question aborts, a stamp that is not a number is
    // quoted back, and a folder without a file is refused.
    const struct { QString folder; int answer; bool opens; QString message; } cases[] = {
        {current + "/", QMessageBox::Ok, true, ""},
        {newer + "/", QMessageBox::Ok, false, "but the version of the File is newer at 99999.0.0.0"},
        {laterBuild + "/", QMessageBox::Ok, false, "but the version of the File is newer at " + later.join('.')},
        {"\\\\SERVER\\Books\\Home\\", QMessageBox::Ok, false, "Please go to computer\r\rSERVER\r\r"},
        {"\\\\SERVER\\Books\\Home\\", QMessageBox::Ok, false, "Version (Unknown) to "},
        {older + "/", QMessageBox::Cancel, false, "Update aborted"},
        {bad + "/", QMessageBox::Ok, false, "x.y"},
        {books + "Empty/", QMessageBox::Ok, false, "A valid File does not exist in this directory"},
    };
    for (const auto &c : cases) {
        Boxes boxes;
        boxes.answers << c.answer;
        TfrmOpenAddr manager(dmMain, dm);
        EXPECT_EQ(manager.UpdatedVersion(c.folder), c.opens) << c.folder.toStdString();
        if (c.message.isEmpty())
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString();
        else
            EXPECT_TRUE(boxes.all().contains(c.message)) << boxes.all().toStdString();
    }
    // Cancelling left the older file's stamp untouched.
    EXPECT_EQ(stampOf(older), "0.0");
}

TEST_F(FileManager, FailedOpenClearsTheBusyFlag) {
    const QString folder = books + "Broken";
    QDir().mkpath(folder);
    // Junk bytes with a current stamp pass the version check and fail only when the file is
    // opened.
    QFile junk(folder + "/DATA.FDB");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();
    kv::db::writeVersionStamp(folder, ProgramVersion());
    AppendSite(dmMain, "Broken", folder, 1033);
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    manager.NowOpenIt();
    EXPECT_FALSE(manager.busy());
    EXPECT_FALSE(manager.opened());
    // The folder in a plain box, then the second try on the folder's DATA.FDB,
    // whose own error is shown.
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.all().toStdString();
    EXPECT_EQ(boxes.texts[0], folder + "/");
    EXPECT_NE(boxes.texts[1], "Could not open File.");
    // A second try runs again instead of returning at once.
    manager.NowOpenIt();
    EXPECT_EQ(boxes.texts.size(), 4);
    // A failed open never records the file as the current one.
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", "none"), "none");
}

TEST_F(FileManager, RemovingTheLastLinkKeepsTheFolder) {
    const QString folder = makeOldDataFile("Home", ProgramVersion());
    AppendSite(dmMain, "Home", folder, 1033);
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    // Boxes answers the removal question with OK.
    manager.btnRemoveClick();
    EXPECT_EQ(manager.rowCount(), 0);
    // Only the QSITE row goes; the data file stays on disk.
    EXPECT_TRUE(QFile::exists(folder + "/DATA.FDB"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE"), 0);
    EXPECT_TRUE(boxes.all().contains("Are you sure you want to delete the link to the file\rHome?"));
}

TEST_F(FileManager, LinkNeedsADataFile) {
    const QString folder = makeOldDataFile("Far", ProgramVersion());
    QDir().mkpath(books + "Nothing");
    // A folder without a data file and a blank name are both refused, and neither adds a row.
    EXPECT_EQ(LinkDataFile(dmMain, "X", books + "Nothing"), "This folder does not contain a valid address book.");
    EXPECT_EQ(LinkDataFile(dmMain, " ", folder), "The File name is not filled in.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE"), 0);
    EXPECT_EQ(LinkDataFile(dmMain, "Far", folder), "");
    // The stored path gains a trailing slash.
    EXPECT_EQ(dmMain.IBDatabase1.scalar("SELECT PATHNAME FROM QSITE").toString(), folder + "/");
}

TEST_F(FileManager, SitesCsvRoundTrip) {
    const QStringList names = {"Home", "Smith, John", "The \"Big\" one", " padded "};
    // Names with a comma, quotes and edge spaces test CSV quoting, and ",x" puts a comma in each
    // path as well.
    for (const QString &n : names) AppendSite(dmMain, n, books + n + ",x", 1031);
    AppendSite(dmMain, "NoLocale", books + "NoLocale", QVariant());
    // The locale is set to NULL directly, so this row has no locale at all.
    dmMain.IBDatabase1.execute("UPDATE QSITE SET LOCALEID = NULL WHERE NAME = 'NoLocale'");
    const QString csv = root.file("Sites.csv");
    ASSERT_TRUE(WriteSitesCsv(dmMain, csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    // Fields containing a comma are quoted, the locale is written bare, and lines end in CR LF.
    EXPECT_TRUE(text.contains("\"Smith, John\",\"" + QFile::encodeName(books) + "Smith, John,x\",1031\r\n")) << text.toStdString();

    // Not read while the list has rows.
    EXPECT_EQ(ReadSitesCsv(dmMain, csv).restored, 0);

    dmMain.IBDatabase1.execute("DELETE FROM QSITE");
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Of the five appended lines, Plain and Word are restored; OnlyName and the nameless line are
    // skipped; the blank line counts as neither. That makes 5 + 2 = 7 restored and 2 skipped.
    f.write("OnlyName\r\n\r\nPlain,C:\\Books\\Plain\\,0\r\nWord,/b/w,abc\r\n,/no/name,1\r\n");
    f.close();
    const SitesRestore r = ReadSitesCsv(dmMain, csv);
    EXPECT_EQ(r.restored, 7);
    EXPECT_EQ(r.skipped, 2);
    QStringList got;
    for (const auto &row : dmMain.IBDatabase1.rows("SELECT NAME, PATHNAME, LOCALEID FROM QSITE"))
        got << row.at(0).toString() + "|" + row.at(1).toString() + "|" + row.at(2).toString();
    QStringList want;
    for (const QString &n : names) want << n + "|" + books + n + ",x|1031";
    // A missing, zero or non-numeric locale comes back as 2048, and names keep their spaces.
    want << "NoLocale|" + books + "NoLocale|2048" << "Plain|C:\\Books\\Plain\\|2048" << "Word|/b/w|2048";
    EXPECT_EQ(got, want);
}

TEST_F(FileManager, SitesCsvRestoreSaysHowManyLinesItSkipped) {
    QFile f(GetAppPath("Sites.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Home,/b/home,1033\r\nbroken line\r\nalso broken\r\n");
    f.close();
    Boxes boxes;
    // Restore reads the program folder's Sites.csv, adds the one good line and reports the two
    // broken lines in a single box.
    RestoreSitesFromIni(dmMain);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE"), 1);
    EXPECT_EQ(boxes.all(), "2 line(s) of Sites.csv could not be restored: a name and a folder are needed");
    // Saving rewrites Sites.csv from the list, so the broken lines are gone.
    SaveSitesToIni(dmMain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "Home,/b/home,1033\r\n");
}

TEST_F(FileManager, EditFileChangesTheLocaleOnSaveOnly) {
    AppendSite(dmMain, "Home", books + "Home", 1033);
    const QList<LocaleInfo> locales = LocaleList(dmMain);
    ASSERT_GT(locales.size(), 2);
    // LocaleList comes sorted by country.
    for (int i = 1; i < locales.size(); ++i) EXPECT_LE(locales[i - 1].country, locales[i].country);
    // other is any locale other than 1033.
    const LocaleInfo other = locales.first().localeId != 1033 ? locales.first() : locales.last();
    for (const bool save : {false, true}) {
        // EditFile shows its dialog modally, so the queued timer acts on it once it is up.
        QTimer::singleShot(0, [&] {
            auto *dlg = dynamic_cast<TfrmEditBudget *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            EXPECT_TRUE(dlg->Name->isReadOnly());
            EXPECT_EQ(dlg->chosenLocale(), 1033);
            dlg->Locale->setCurrentIndex(dlg->Locale->findData(other.localeId));
            EXPECT_EQ(dlg->Country->text(), other.country);
            QStringList headers; // of the list's columns
            auto *list = qobject_cast<QTableView *>(dlg->Locale->view());
            ASSERT_TRUE(list);
            for (int c = 0; c < dlg->Locale->model()->columnCount(); ++c)
                if (!list->isColumnHidden(c)) headers << dlg->Locale->model()->headerData(c, Qt::Horizontal).toString();
            // The closed combo shows "id - language, country".
            EXPECT_EQ(dlg->Locale->currentText(), QString("%1 - %2, %3").arg(other.localeId).arg(other.language, other.country));
            EXPECT_EQ(headers, QStringList({"LocaleID", "Language", "Country"}));
            save ? dlg->accept() : dlg->reject();
        });
        const auto result = EditFile(dmMain, "Home");
        EXPECT_EQ(result.has_value(), save);
        // Cancelling keeps 1033; saving stores the chosen id and EditFile returns it.
        EXPECT_EQ(count("SELECT LOCALEID FROM QSITE WHERE NAME = 'Home'"), save ? other.localeId : 1033);
    }
    // Of two rows of the same name, only the current one changes.
    AppendSite(dmMain, "Twin", books + "Twin1", 1033);
    AppendSite(dmMain, "Twin", books + "Twin2", 1033);
    // TableQsite's current row decides which of the two Twin rows EditFile changes when no name is
    // given.
    dmMain.TableQsite.refresh();
    ASSERT_TRUE(dmMain.TableQsite.locate(QStringList{"NAME", "PATHNAME"}, QVariantList{"Twin", books + "Twin2"}));
    QTimer::singleShot(0, [&] {
        auto *dlg = dynamic_cast<TfrmEditBudget *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->Locale->setCurrentIndex(dlg->Locale->findData(other.localeId));
        dlg->accept();
    });
    EXPECT_EQ(EditFile(dmMain), other.localeId);
    EXPECT_EQ(count("SELECT LOCALEID FROM QSITE WHERE PATHNAME = '" + books + "Twin1'"), 1033);
    EXPECT_EQ(count("SELECT LOCALEID FROM QSITE WHERE PATHNAME = '" + books + "Twin2'"), other.localeId);
}

TEST_F(FileManager, NewFileLocaleLookup) {
    TfrmOpenAddr manager(dmMain, dm);
    TfrmNewAddrBook dlg(manager);
    const QList<LocaleInfo> locales = LocaleList(dmMain);
    const LocaleInfo *german = nullptr;
    for (const LocaleInfo &l : locales)
        if (l.localeId == 1031) german = &l;
    ASSERT_TRUE(german);
    // The new-file dialog starts at 1033.
    EXPECT_EQ(dlg.locale->currentData().toInt(), 1033);
    dlg.locale->setCurrentIndex(dlg.locale->findData(1031));
    QStringList labels;
    for (QLabel *l : dlg.findChildren<QLabel *>()) labels << l->text();
    // Choosing a locale shows its country and language in the dialog's labels.
    EXPECT_TRUE(labels.contains(german->country) && labels.contains(german->language)) << labels.join("|").toStdString();
    // Nothing chosen stands for the neutral locale.
    dlg.locale->setCurrentIndex(-1);
    EXPECT_EQ(dlg.locale->currentData().toInt(), 2048);
    dlg.locale->setCurrentIndex(dlg.locale->findData(1031));
    dlg.Folder = books;
    dlg.Bookname->setText("Berlin");
    Boxes boxes;
    dlg.btnOKClick();
    EXPECT_EQ(count("SELECT LOCALEID FROM QSITE WHERE NAME = 'Berlin'"), 1031) << boxes.all().toStdString();
}

TEST_F(FileManager, FailedCreateLeavesNeitherRowNorFolder) {
    // The list refuses this one name: the row is the last step of creating.
    dmMain.IBDatabase1.execute("ALTER TABLE QSITE ADD CONSTRAINT NO_BOOM CHECK (NAME <> 'Boom')");
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    TfrmNewAddrBook dlg(manager);
    dlg.Folder = books;
    dlg.Bookname->setText("Boom");
    dlg.btnOK->click(); // the error is shown, nothing leaves the handler
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.all().toStdString();
    // The box carries the database's own error, which names the constraint.
    EXPECT_TRUE(boxes.texts[0].contains("NO_BOOM")) << boxes.all().toStdString();
    EXPECT_FALSE(QFileInfo::exists(books + "Boom"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE"), 0);
    EXPECT_FALSE(manager.opened());
    // The next name goes through.
    dlg.Bookname->setText("Fine");
    // The same dialog accepts another name after the failure.
    dlg.btnOK->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << boxes.all().toStdString();
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", ""), "Fine");
}

TEST_F(FileManager, LinkedDuplicateNameOpensTheNewFolder) {
    const QString first = makeOldDataFile("One", ProgramVersion());
    const QString second = makeOldDataFile("Two", ProgramVersion());
    AppendSite(dmMain, "Home", first + "/", 1033);
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    QTimer::singleShot(0, [&] {
        auto *dlg = dynamic_cast<TfrmAddrLinkBook *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->Bookname->setText("home");
        dlg->Foldername->setText(second);
        // Runs inside the link dialog, which btnLinkClick waits on; a name that differs from an
        // existing one only by case still adds a row and opens the new folder.
        dlg->RzButton2Click();
    });
    manager.btnLinkClick();
    ASSERT_TRUE(manager.opened()) << boxes.all().toStdString();
    EXPECT_EQ(manager.opened()->folder, second + "/");
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", ""), "home");
    EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE"), 2);

    // Of two identical rows, Delete removes the current one only.
    AppendSite(dmMain, "Home", first + "/", 1033);
    TfrmOpenAddr again(dmMain, dm);
    ASSERT_TRUE(again.Reload("Home", first + "/"));
    again.btnRemoveClick();
    EXPECT_EQ(count("SELECT COUNT(*) FROM QSITE WHERE NAME = 'Home'"), 1);
    // Two rows remain: one Home and the home link.
    EXPECT_EQ(again.rowCount(), 2);
}

TEST_F(FileManager, StrayQuoteInSitesCsvLosesOnlyItsLine) {
    QFile f(GetAppPath("Sites.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The stray quote in B's line costs only that line, while a quoted field spans two lines, as
    // "Two\r\nlines" shows.
    f.write("A,/a,1033\r\nB\"roken,/b,1033\r\nC,/c,1033\r\n\"Two\r\nlines\",/t,1031\r\nD,/d,1033\r\n");
    f.close();
    const SitesRestore r = ReadSitesCsv(dmMain, f.fileName());
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.restored, 4);
    QStringList got;
    for (const auto &row : dmMain.IBDatabase1.rows("SELECT NAME, PATHNAME FROM QSITE"))
        got << row.at(0).toString() + "|" + row.at(1).toString();
    EXPECT_EQ(got, QStringList({"A|/a", "C|/c", "Two\r\nlines|/t", "D|/d"}));
}

TEST_F(FileManager, LinkDialogStartFoldersAndBrowse) {
    TScriptedDialogs dialogs;
    TScopedDialogs scoped(dialogs);
    TfrmOpenAddr manager(dmMain, dm);
    EXPECT_EQ(manager.findChild<QLabel *>("emptyGridText")->text(),
              "There are no files available - To start you have to create a file by clicking on  \"Create \"");
    QString startFolder;
    QTimer::singleShot(0, [&] {
        auto *dlg = dynamic_cast<TfrmAddrLinkBook *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        startFolder = dlg->Foldername->text();
        // Wide enough for the folder's path.
        EXPECT_GE(dlg->Foldername->width(), dlg->Foldername->fontMetrics().horizontalAdvance(startFolder));
        EXPECT_FALSE(dlg->frameGeometry().intersects(manager.frameGeometry()));
        // Browsing with an empty name names the link after the folder.
        dialogs.files.push_back(books + "Shop");
        dlg->RzButton1Click();
        EXPECT_EQ(dlg->Bookname->text(), "Shop");
        EXPECT_EQ(dlg->Foldername->text(), books + "Shop");
        // A second browse changes the folder but leaves a name already filled in.
        dialogs.files.push_back(books + "Other");
        dlg->RzButton1Click();
        EXPECT_EQ(dlg->Bookname->text(), "Shop");
        dlg->reject();
    });
    // A small known geometry leaves room to place the link dialog beside the manager.
    manager.setGeometry(0, 0, 360, 300);
    manager.show();
    manager.btnLinkClick();
    // The folder new data files go in, in the field and in the folder dialog.
    EXPECT_EQ(startFolder, GetMyDocumentsFolder() + "/Kestrova/Addrbooks");
    // Compared as QDir so that a difference in separators does not matter.
    EXPECT_EQ(QDir(startFolder), QDir(GetAddrBooksPath()));
    // Two dialogs were asked for, one for each browse.
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].title, "Browse for folder");
    EXPECT_EQ(dialogs.asked[0].text, startFolder);
}

TEST_F(FileManager, CreateThroughTheFileManagerTellsTheAdminPassword) {
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    manager.setGeometry(0, 0, 360, 300);
    manager.show();
    QTimer::singleShot(0, [&] {
        auto *dlg = dynamic_cast<TfrmNewAddrBook *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        // Beside the file manager, never over it.
        EXPECT_FALSE(dlg->frameGeometry().intersects(manager.frameGeometry()));
        // The locale with its language and country, not a bare number.
        EXPECT_TRUE(dlg->locale->currentText().startsWith("1033 - English")) << dlg->locale->currentText().toStdString();
        dlg->Bookname->setText("Fresh");
        dlg->btnOKClick();
    });
    manager.btnNewClick();
    EXPECT_EQ(manager.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.all().toStdString();
    // The one box gives the admin user name and its initial password.
    EXPECT_EQ(boxes.texts[0], "A new File has been created\rAn Administrator user has been added\r\r"
                              "The user name is admin\rThe password is " + AdminInitialPassword() +
                                  "\r\rPlease remember this because you will need it to login");
    // Created through the manager, the file goes into the default books folder.
    EXPECT_TRUE(QFile::exists(GetMyDocumentsFolder() + "/Kestrova/Addrbooks/Fresh/DATA.FDB"));
}

TEST_F(FileManager, RelativeFolderIsBelowTheProgramFolder) {
    const QString program = root.file("program");
    // Relative site paths are resolved against this program folder.
    qputenv("KESTROVA_PROGRAM_DIR", QFile::encodeName(program));
    const QString folder = program + "/Files/Rel";
    kv::test::makeDatabaseWith(folder + "/DATA.FDB", QString::fromUtf8(OldLayout));
    kv::db::writeVersionStamp(folder, ProgramVersion());
    // A relative path with backslashes, expected to resolve below program.
    AppendSite(dmMain, "Rel", ".\\Files\\Rel", 1033);
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    manager.NowOpenIt();
    qunsetenv("KESTROVA_PROGRAM_DIR");
    ASSERT_TRUE(manager.opened()) << boxes.all().toStdString();
    EXPECT_EQ(manager.opened()->folder, folder + "/");
    // Compared as QFileInfo so that separators and spelling of the path do not matter.
    EXPECT_EQ(QFileInfo(dm.DataFilePath), QFileInfo(folder + "/DATA.FDB"));
}

TEST_F(FileManager, UnwritableAbsPathStampDoesNotStopTheOpen) {
    const QString folder = makeOldDataFile("Stuck", ProgramVersion());
    // KVBudget.ini cannot be written: a folder holds its name.
    ASSERT_TRUE(QDir().mkpath(folder + "/KVBudget.ini"));
    AppendSite(dmMain, "Stuck", folder, 1033);
    Boxes boxes;
    TfrmOpenAddr manager(dmMain, dm);
    manager.NowOpenIt();
    // No box appears: the failed stamp write goes unreported.
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.all().toStdString();
    ASSERT_TRUE(manager.opened());
    EXPECT_EQ(GetRegString("Control", "CurrentAddrBook", ""), "Stuck");
}

TEST_F(FileManager, ReturnPressesTheShownPagesDefaultButton) {
    // The key goes where the dialog's focus is, as a user's would.
    auto pressReturn = [](TfrmOpenAddr &dlg) {
        dlg.show();
        QApplication::processEvents();
        // Falls back to the dialog itself when nothing has focus.
        QWidget *at = dlg.focusWidget() ? dlg.focusWidget() : &dlg;
        QTest::keyClick(at, Qt::Key_Return);
        QApplication::processEvents();
    };
    // The empty page: Return is "Create" (the new-file window opens), and
    // the dialog stays.
    {
        TfrmOpenAddr dlg(dmMain, dm);
        ASSERT_EQ(dlg.rowCount(), 0);
        QString asked;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Any modal dialog other than the manager is recorded and closed.
            if (auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget()); w && w != &dlg) {
                asked = w->windowTitle();
                w->reject();
            }
        });
        answer.start();
        pressReturn(dlg);
        answer.stop();
        EXPECT_EQ(asked, "New File");
        EXPECT_TRUE(dlg.isVisible());
        // QDialog::Rejected is 0, which is also the result of a dialog that has not finished.
        EXPECT_EQ(dlg.result(), 0);
    }
    // The list: Return opens the file chosen.
    const QString folder = makeOldDataFile("Home", ProgramVersion());
    AppendSite(dmMain, "Home", folder, 1033);
    Boxes boxes;
    TfrmOpenAddr dlg(dmMain, dm);
    ASSERT_EQ(dlg.rowCount(), 1);
    pressReturn(dlg);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted)) << boxes.all().toStdString();
    ASSERT_TRUE(dlg.opened());
    EXPECT_EQ(dlg.opened()->name, "Home");
}

// By keys alone: Tab and Shift+Tab leave the list without choosing another
// file, Down chooses the next, and Tab reaches "Open", which Space presses.
TEST_F(FileManager, TabLeavesTheListAndOpenIsReachedAndPressedByKeys) {
    for (const char *name : {"Alpha", "Beta", "Gamma"})
        AppendSite(dmMain, name, makeOldDataFile(name, ProgramVersion()), 1033);
    Boxes boxes;
    TfrmOpenAddr dlg(dmMain, dm);
    ASSERT_EQ(dlg.rowCount(), 3);
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto *list = dlg.findChild<QTableWidget *>();
    ASSERT_TRUE(list);
    list->setFocus();
    // Row 0 is current; Tab and Backtab must move the focus away without changing the row.
    list->setCurrentCell(0, 1);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        list->setFocus();
        QTest::keyClick(list, key);
        QApplication::processEvents();
        EXPECT_NE(QApplication::focusWidget(), list) << int(key);
        EXPECT_EQ(dlg.currentRow(), 0) << int(key);
    }
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(dlg.currentName(), "Beta");
    QWidget *at = list;
    // Stops after eight tabs at most, so a longer tab chain fails instead of looping.
    for (int i = 0; i < 8 && !(qobject_cast<QPushButton *>(at) && static_cast<QPushButton *>(at)->text() == "Open"); ++i) {
        QTest::keyClick(at, Qt::Key_Tab);
        QApplication::processEvents();
        at = QApplication::focusWidget();
        ASSERT_TRUE(at);
    }
    ASSERT_TRUE(qobject_cast<QPushButton *>(at));
    EXPECT_EQ(static_cast<QPushButton *>(at)->text(), "Open");
    EXPECT_EQ(dlg.currentName(), "Beta");
    // Space presses the focused Open button, which opens Beta.
    QTest::keyClick(at, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted)) << boxes.all().toStdString();
    ASSERT_TRUE(dlg.opened());
    EXPECT_EQ(dlg.opened()->name, "Beta");
}

TEST_F(FileManager, TheLocaleListOpensTwentyFiveRowsHigh) {
    ASSERT_GT(LocaleList(dmMain).size(), 25);
    TfrmEditBudget edit(dmMain, "Home", 1033);
    TfrmOpenAddr manager(dmMain, dm);
    TfrmNewAddrBook create(manager);
    // Both locale combos are checked: the edit dialog's and the new-file dialog's.
    for (QComboBox *box : {edit.Locale, create.locale}) {
        box->window()->show();
        QApplication::processEvents();
        box->showPopup();
        QApplication::processEvents();
        auto *list = qobject_cast<QTableView *>(box->view());
        ASSERT_TRUE(list);
        int rows = 0; // wholly in sight
        for (int r = 0; r < box->model()->rowCount(); ++r) {
            const QRect row = list->visualRect(box->model()->index(r, 0));
            // A row counts only if its whole rectangle lies within the viewport's height.
            if (row.top() >= 0 && row.bottom() <= list->viewport()->height()) ++rows;
        }
        EXPECT_EQ(rows, 25) << box->window()->windowTitle().toStdString();
        box->hidePopup();
        box->window()->hide();
    }
}

// A data file has one locale: Create writes it into the file and the list
// together, a link lists the locale the file keeps, and the web's forms then
// read amounts and write money texts as the desktop does.
TEST_F(FileManager, ANewFileKeepsItsLocaleInItselfAndInTheListForBothPrograms) {
    const struct {
        int lcid;
        const char *name, *typed;
    } cases[] = {{1031, "Konto", "1.234,50"}, {1036, "Compte", "1 234,50"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Boxes boxes;
        TfrmOpenAddr manager(dmMain, dm);
        TfrmNewAddrBook dlg(manager);
        dlg.Folder = books;
        dlg.Bookname->setText(c.name);
        dlg.locale->setCurrentIndex(dlg.locale->findData(c.lcid));
        dlg.btnOKClick();
        ASSERT_TRUE(manager.opened()) << boxes.all().toStdString();
        // Closing the tables releases the new file for the direct connection below.
        dm.CloseTables();
        const QString folder = books + c.name;
        EXPECT_EQ(count(QStringLiteral("SELECT LOCALEID FROM QSITE WHERE NAME = '%1'").arg(c.name)), c.lcid);
        auto db = kv::test::connectTo(folder + "/DATA.FDB");
        EXPECT_EQ(db->scalar("SELECT LOCALEID FROM GLOBALS").toInt(), c.lcid);

        // The web's quick form and its money texts, on the file as made.
        db->execute("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, DELETED) VALUES ('A1', 'Girokonto', 'Checking', 0, 0)");
        const QString cat = db->scalar("SELECT FIRST 1 CATID FROM CATEGORY WHERE CATID NOT STARTING WITH '--' AND "
                                       "(DELETED IS NULL OR DELETED = 0)").toString();
        // e separates the key=value pairs in the web calls' argument strings.
        const QChar e(0xFF);
        TBudget web;
        web.CallByName(QStringLiteral("SaveTransaction"),
                       {c.name, QStringLiteral("transid=new") + e + "ACCOUNTID=A1" + e + "PAYEE=F" + e + "AMOUNTOUT=" +
                                    QString::fromUtf8(c.typed) + e + "chosen-select=" + cat + e});
        // AMOUNTOUT is stored negative, so the typed text becomes -1234.5 whichever locale wrote
        // it.
        EXPECT_EQ(db->scalar("SELECT AMOUNT FROM PERSONAL WHERE PAYEE = 'F'").value<kv::Money>().toString(), "-1234.5");
        // 1200 at rate 0 with term 1 gives a payment of 100, expected as "100,00" in both locales,
        // with the currency character in the first field.
        const QString loan = web.CallByName(QStringLiteral("GetMortgageLoan"),
                                            {c.name, QStringLiteral("loanamount=1200") + e + "term=1" + e + "intrate=0" + e, QString()});
        EXPECT_TRUE(loan.startsWith(QStringLiteral("100,00")) && loan.section(u'|', 0, 0).contains(QChar(0x20AC)))
            << loan.toStdString();
        db.reset();
        // Pooled connections are released so the file is free for the link below.
        kv::db::Connection::releasePooled();

        // Linked under another name, the file is listed in the locale it keeps.
        ASSERT_EQ(LinkDataFile(dmMain, QStringLiteral("Link") + c.name, folder), QString());
        EXPECT_EQ(count(QStringLiteral("SELECT LOCALEID FROM QSITE WHERE NAME = 'Link%1'").arg(c.name)), c.lcid);
    }
}

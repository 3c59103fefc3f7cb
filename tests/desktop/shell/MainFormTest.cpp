// The main window's road from start to the first usable page, on the demo
// data file of a temporary data root, with code-driven file choice and logon.
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/FeedbackSkin.h"
#include "desktop/shell/Main.h"
#include "desktop/shell/NavBar.h"
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

#include "MainFormFixture.h"

#include "DBFuncs.h"
#include "DataRoot.h"
#include "data/Funcs.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "TestSupport.h"
#include "data/WriteTries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QSysInfo>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::desktop;
using namespace kv::desktop::test;


TEST_F(MainFormTest, ReachesTheHomePageAfterFileChoiceAndLogon) {
    Road road;
    // The typed name keeps its blanks and mixed case, yet the start settles on the 'admin' row
    // (checked through USERS below), and it stores LastUserName exactly as typed.
    road.user = QStringLiteral(" Admin "); // as typed
    // The form runs on the fixture's three data modules and on the start steps that the road
    // supplies. After wiring, road.errors, road.terminated and road.seen hold what the start
    // reported.
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    // FormCreate returns false when the start is cancelled or fails (see the next tests), so the
    // collected errors are printed as the failure message.
    ASSERT_TRUE(form.FormCreate()) << road.errors.join(u'\n').toStdString();
    form.show();
    // Lets queued work from show() run before the page, status and button checks.
    QApplication::processEvents();

    EXPECT_EQ(form.ActivePage()->objectName(), "TabHome");
    EXPECT_EQ(form.DataFileName, "demo");
    EXPECT_TRUE(form.IsAdministrator);
    EXPECT_EQ(form.PanelStatus(0), "Press F1 for Help");
    // The path handed on for the chosen file is its folder joined with DATA.FDB, e.g.
    // "<demo>/DATA.FDB".
    EXPECT_EQ(road.seen.DatabasePath, demo + QStringLiteral("/DATA.FDB"));
    // The demo has accounts: every group but the two never shown.
    EXPECT_EQ(form.NavBar()->VisibleGroupCaptions(), QStringList({"Home", "Accounts", "Budget", "Reminders", "Reports"}));
    // Visible because IsAdministrator is true; the clerk test checks the opposite case through the
    // button's default action.
    EXPECT_TRUE(form.RibbonButton(QStringLiteral("btnAdministrator"))->isVisible());
    // "admin" always leaves both access flags set; the typed name is kept as typed.
    EXPECT_EQ(userValue("SELECT ALLUSERACC + ALLUSERSEL FROM USERS WHERE USERNAME = 'admin'").toInt(), 2);
    // LastUserName is read from the demo folder's per-computer ini, so the typed name is stored
    // there with its blanks.
    EXPECT_EQ(GetIniComputer(demo, QStringLiteral("LastUserName"), QString()), " Admin ");
    // CurrentAddrBook names the file opened; FeedbackSkin.ini now exists.
    EXPECT_EQ(kv::platform::IniFile(GetAppPath(QString()) + "/Kestrova.ini")
                  .ReadString("SOFTWARE\\KVBudgetEditor\\Version 2.1\\Control", "CurrentAddrBook", QString()),
              "demo");
    EXPECT_TRUE(QFileInfo::exists(TFeedbackSkin::FileName()));
    // 28 is also what TFeedbackSkin::ReadCurrentSkin returns when no valid skin is stored, as the
    // FeedbackSkin test shows.
    EXPECT_EQ(form.Services().CurrentSkin, 28);
    EXPECT_EQ(road.terminated, 0);
    EXPECT_TRUE(road.errors.isEmpty());
    // The data modules follow the window: the user module is on the file of the
    // logon, and the main module's opening applied the file's locale.
    EXPECT_EQ(dm.Host, static_cast<TDMHost *>(&form));
    EXPECT_TRUE(dmUser.TableUsers.active());
    // QFileInfo equality compares the resolved files, so a different spelling of the same path
    // still matches.
    EXPECT_EQ(QFileInfo(dmUser.DatabasePath1), QFileInfo(demo + "/DATA.FDB"));
    // The locale is read back from the main list's QSITE row, and the window's currency text must
    // match CurrToStrF under that locale's settings.
    const int lcid = dmMain.IBDatabase1.scalar("SELECT LOCALEID FROM QSITE WHERE NAME = 'demo'").toInt();
    EXPECT_EQ(form.Services().FormatCurrency(1234.5), CurrToStrF(1234.5, 2, DataFileFormatSettings(lcid)));

    // A picture to look at, beside the test program.
    QDir().mkpath(QStringLiteral("pictures"));
    // The relative path lands under the process's current working directory.
    form.grab().save(QStringLiteral("pictures/main-window.png"));
}

// An empty file choice ends the start through bClosing. A missing or unknown logon ends it through
// bExitNow. Either way termination is requested exactly once.
TEST_F(MainFormTest, CancelledFileChoiceOrLogonEndsTheProgram) {
    {
        Road road;
        // An empty optional stands for a cancelled file choice.
        road.file.reset();
        TMainForm form(dm, dmMain, dmUser, road.steps());
        road.wire(form);
        EXPECT_FALSE(form.FormCreate());
        EXPECT_TRUE(form.bClosing);
        EXPECT_EQ(road.terminated, 1);
    }
    // The first case is a cancelled logon (no name); the second is a name with no USERS row.
    for (std::optional<QString> user : {std::optional<QString>(), std::optional<QString>(QStringLiteral("nobody"))}) {
        Road road;
        road.user = user;
        TMainForm form(dm, dmMain, dmUser, road.steps());
        road.wire(form);
        EXPECT_FALSE(form.FormCreate());
        EXPECT_TRUE(form.bExitNow);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(road.terminated, 1);
        form.show(); // FormShow ends the program again and shows nothing usable
        EXPECT_EQ(road.terminated, 2);
    }
}

// The clerk's USERTYPE is the lowercase 'administrator', and no administrator rights are expected.
// The last logon test grants them to 'Administrator'.
TEST_F(MainFormTest, NonAdministratorsDoNotSeeSetupUsersAndUnreadableFilesFailCleanly) {
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    c->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('u2', 'clerk', 'administrator', 0)");
    // The direct connection is closed before the form opens the same database file.
    c->disconnect();
    {
        Road road;
        road.user = QStringLiteral("CLERK");
        TMainForm form(dm, dmMain, dmUser, road.steps());
        road.wire(form);
        ASSERT_TRUE(form.FormCreate());
        EXPECT_FALSE(form.IsAdministrator);
        // The button's default action is checked here, not the button itself.
        EXPECT_FALSE(form.RibbonButton(QStringLiteral("btnAdministrator"))->defaultAction()->isVisible());
    }
    // A listed data file whose folder holds no database: the error box, then the end.
    kv::desktop::TDMMain m;
    // A separate main module edits the data file list before the window reads it.
    m.OpenTables(GetAppPath("Datamain"));
    // The PATHNAME of this row points at a folder that was never created.
    m.IBDatabase1.execute("INSERT INTO QSITE (NAME, PATHNAME, LOCALEID) VALUES ('gone', ?, 1033)",
                          {root.file("nowhere/")});
    // A second link of the same name to a folder that exists keeps its own mark.
    m.IBDatabase1.execute("INSERT INTO QSITE (NAME, PATHNAME, LOCALEID) VALUES ('gone', ?, 1033)", {demo + "/"});
    // The list is closed so that the form's own main module opens it fresh.
    m.CloseTables();
    Road road;
    road.file = QStringLiteral("gone");
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    // Choosing "gone" ends the start with at least one error and a single termination request.
    EXPECT_FALSE(form.FormCreate());
    EXPECT_TRUE(form.bExitNow);
    EXPECT_FALSE(road.errors.isEmpty());
    EXPECT_EQ(road.terminated, 1);
    // PATHEXISTS followed the folders.
    kv::desktop::TDMMain check;
    check.OpenTables(GetAppPath("Datamain"));
    // Rows are picked by name and path together, because the two 'gone' rows share a name.
    EXPECT_EQ(check.IBDatabase1.scalar("SELECT PATHEXISTS FROM QSITE WHERE NAME = 'gone' AND PATHNAME = ?",
                                       {root.file("nowhere/")}).toInt(), 0);
    EXPECT_EQ(check.IBDatabase1.scalar("SELECT PATHEXISTS FROM QSITE WHERE NAME = 'gone' AND PATHNAME = ?",
                                       {demo + "/"}).toInt(), 1);
    EXPECT_EQ(check.IBDatabase1.scalar("SELECT PATHEXISTS FROM QSITE WHERE NAME = 'demo'").toInt(), 1);
}

// At the start, an empty QSITE is filled from Sites.csv. When a window that read the list is
// destroyed, the table is written back to the file.
TEST_F(MainFormTest, SitesCsvRefillsAnEmptyListAtStartAndIsWrittenAtExit) {
    // Each line of the CSV holds a name, a folder with a trailing slash and a locale number, and
    // ends in CRLF.
    const QString csv = GetAppPath("Sites.csv");
    auto writeCsv = [&](const QByteArray &text) {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    auto readCsv = [&] {
        QFile f(csv);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        kv::desktop::TDMMain m;
        m.OpenTables(GetAppPath("Datamain"));
        // QSITE is emptied so that the start must take its rows from the CSV.
        m.IBDatabase1.execute("DELETE FROM QSITE");
        m.CloseTables();
    }
    // The demo row comes in from the CSV with locale 0.
    writeCsv("demo," + demo.toUtf8() + "/,0\r\n");
    {
        Road road;
        TMainForm form(dm, dmMain, dmUser, road.steps());
        road.wire(form);
        ASSERT_TRUE(form.FormCreate()) << road.errors.join(u'\n').toStdString();
        EXPECT_EQ(form.DataFileName, "demo");
        // After the file is opened, the row that came in with 0 holds 2048.
        EXPECT_EQ(dmMain.IBDatabase1.scalar("SELECT LOCALEID FROM QSITE WHERE NAME = 'demo'").toInt(), 2048);
        // Overwritten while the window lives, so the check below proves the file was written again
        // at destruction.
        writeCsv("stale\r\n");
    }
    // The rewritten line carries the stored 2048 in place of the 0 that was read in.
    EXPECT_EQ(readCsv(), "demo," + demo.toUtf8() + "/,2048\r\n");

    // A window whose start never read the list leaves the last copy alone.
    dmMain.CloseTables();
    writeCsv("kept,/srv/kept/,1033\r\n");
    {
        Road road;
        TMainForm form(dm, dmMain, dmUser, road.steps());
    }
    EXPECT_EQ(readCsv(), "kept,/srv/kept/,1033\r\n");
}

// Each named page can be found and made active, and the page control holds exactly
// MainWindowPages() in its order, with names and help pages matching.
TEST_F(MainFormTest, PagesComeFromThePageListOnThePageBase) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    const QList<QPair<QString, QString>> pages = {
        {"TabHome", "Home"}, {"TabPersonal", "Personal Cash Flow"}, {"TabPropDebt", "Property and Debt"},
        {"TabOverview", "Financial Overview"}, {"TabBudget", "Budget"}, {"TabReports", "Reports"},
    };
    for (const auto &p : pages) {
        TPageBase *page = form.Page(p.first);
        ASSERT_NE(page, nullptr) << p.first.toStdString();
        EXPECT_EQ(page->windowTitle(), p.second);
        // The loop checks activation by name for every page in the list.
        form.SetActivePage(p.first);
        EXPECT_EQ(form.ActivePage(), page);
    }
    // Every page of the control is one of the list, in its order.
    ASSERT_EQ(form.Pages().size(), MainWindowPages().size());
    ASSERT_EQ(form.PageControl()->count(), MainWindowPages().size());
    for (int i = 0; i < form.PageControl()->count(); ++i) {
        // Pages() and the page control must agree index by index.
        EXPECT_EQ(form.PageControl()->widget(i), form.Pages()[i]);
        EXPECT_EQ(form.Pages()[i]->objectName(), MainWindowPages()[i].ObjectName);
        EXPECT_EQ(form.Pages()[i]->HelpPage(), MainWindowPages()[i].HelpPage);
    }
}

// A page that counts what the page base asks of it.
class CountingPage : public TPageBase {
public:
    using TPageBase::TPageBase;
    int refreshed = 0, shown = 0;
    // Parented to the page, so the page owns and deletes it.
    QLineEdit *edit = new QLineEdit(this);
    void Refresh() override { ++refreshed; }
    // The page base gives focus to the widget returned here; the test checks it.
    QWidget *DefaultFocus() override { return edit; }

protected:
    void Shown() override { ++shown; }
};

// Built directly with the form as owner, the page is activated without going through FormCreate.
TEST_F(MainFormTest, PageBaseRefreshesOnceUntilTheDataFileChanges) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    CountingPage page(form, "TabTest", "Test", "Home.html");
    page.show();
    // Without an active window, the focus check after processEvents could not succeed.
    page.activateWindow();
    page.Activate();
    page.Activate();
    // The second Activate does not refresh again, while Shown runs on each call.
    EXPECT_EQ(page.refreshed, 1);
    EXPECT_EQ(page.shown, 2);
    // Focus moves to DefaultFocus only after queued events run.
    QApplication::processEvents();
    EXPECT_TRUE(page.edit->hasFocus());
    page.DataFileChanged(); // shown: refreshed at once
    EXPECT_EQ(page.refreshed, 2);
    page.hide();
    page.DataFileChanged(); // hidden: when next shown
    EXPECT_EQ(page.refreshed, 2);
    page.show();
    page.Activate();
    EXPECT_EQ(page.refreshed, 3);
}

// A currency mask has positive, negative and zero sections split by ';', and its zero section is a
// single blank. Passing true drops the symbol.
TEST(MainFormServices, CurrencyMasksAndTexts) {
    TFormatSettings us = DataFileFormatSettings(1033);
    // Negative amounts in the data file's own layout, as CurrToStrF writes them.
    EXPECT_EQ(CurrencyMask(us, false), "$,0.00;($,0.00); ");
    EXPECT_EQ(CurrencyMask(us, true), ",0.00;(,0.00); ");
    // kv::Money::fromUnits counts ten-thousandths: -105000 is -10.50, and the masked text must
    // equal CurrToStrF's.
    EXPECT_EQ(FormatMasked(kv::Money::fromUnits(-105000), CurrencyMask(us, false), us), CurrToStrF(kv::Money::fromUnits(-105000), 2, us));
    TFormatSettings minus = us;
    // With NegCurrFormat 1, the negative section takes a leading minus instead of parentheses.
    minus.NegCurrFormat = 1;
    EXPECT_EQ(CurrencyMask(minus, false), "$,0.00;-$,0.00; ");
    EXPECT_EQ(CurrToStrF(1234567.891, 2, us), "$1,234,567.89");
    // Checks only that the digit appears, whatever sign layout the locale uses.
    EXPECT_EQ(CurrToStrF(-5, 2, us).contains(u'5'), true);
    // 0 stands for 1078 (South Africa, rand).
    EXPECT_EQ(DataFileFormatSettings(0).CurrencyString, TFormatSettings::ForLocale(1078).CurrencyString);
    EXPECT_EQ(DataFileFormatSettings(0).LocaleID, TFormatSettings::ForLocale(1078).LocaleID);
    // Afrikaans: "R1 000,00" gives "R,0.00": its blank groups thousands.
    const TFormatSettings af = DataFileFormatSettings(0);
    const QString t = af.CurrencyString + ",0.00";
    EXPECT_EQ(CurrencyMask(af, false), t + ";(" + t + "); "); // as CurrToStrF writes the rand
    // Layouts with the symbol after the number and a comma decimal.
    TFormatSettings de = us;
    de.CurrencyString = "200$EUR";
    de.CurrencyFormat = 3;
    de.DecimalSeparator = u',';
    de.ThousandSeparator = u'.';
    // With CurrencyFormat 3, the symbol follows the number after a blank in both sections. Set
    // directly, it keeps its leading "200$".
    EXPECT_EQ(CurrencyMask(de, false), ",0.00 200$EUR;-,0.00 200$EUR; ");
    // Totals keep the file's thousands mark.
    const TFormatSettings german = DataFileFormatSettings(1031);
    // 62348100 units is 6234.81, and the masked total must equal CurrToStrF's "6.234,81…" text.
    EXPECT_EQ(FormatMasked(kv::Money::fromUnits(62348100), CurrencyMask(german, false), german), CurrToStrF(6234.81, 2, german));
    EXPECT_TRUE(CurrToStrF(6234.81, 2, german).startsWith("6.234,81"));
    // -33601000 units is -3360.10. The symbol-free mask keeps the German point and comma and puts
    // the minus in front.
    EXPECT_EQ(FormatMasked(kv::Money::fromUnits(-33601000), CurrencyMask(german, true), german), "-3.360,10");
    // A data file's symbol loses a leading "200$".
    EXPECT_FALSE(DataFileFormatSettings(1033).CurrencyString.startsWith("200$"));
}

TEST(MainFormServices, SkinColoursAndFolders) {
    const QList<QPair<int, QRgb>> cases = {{8, 0xD6E9F9}, {28, 0xD8DFE7}, {11, 0xCEDFF6}, {32, 0x4B4B4B},
                                           {36, 0xFFFFFF}, {0, 0xDADDF5},  {38, 0xDADDF5}};
    // Colours are compared without their alpha byte. Skins 0 and 38 expect the same colour.
    for (const auto &c : cases) EXPECT_EQ(ColSepOfSkin(c.first).rgb() & 0xFFFFFF, c.second) << c.first;
    qputenv("KESTROVA_PROGRAM_DIR", "/opt/kv");
    // A relative folder starting with ".\" is resolved against KESTROVA_PROGRAM_DIR, with
    // backslashes turned into '/' and the trailing slash kept.
    EXPECT_EQ(DataFolderOf(".\\Data\\Home\\"), "/opt/kv/Data/Home/");
    // Surrounding blanks are trimmed, and a missing trailing slash is added.
    EXPECT_EQ(DataFolderOf(" /srv/files "), "/srv/files/");
    // Removed so that later tests do not resolve folders against the value set above.
    qunsetenv("KESTROVA_PROGRAM_DIR");
}

TEST_F(MainFormTest, StatusCountsAndGridLookFollowTheGridAndSkin) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    QStandardItemModel model(5, 1);
    for (int i = 0; i < 5; ++i) model.setItem(i, 0, new QStandardItem(i % 2 ? "odd" : "even"));
    QSortFilterProxyModel filter;
    filter.setSourceModel(&model);
    // Rows 0, 2 and 4 hold "even", so the proxy shows 3 of the 5 rows.
    filter.setFilterFixedString("even");
    QTableView view;
    view.setModel(&filter);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.selectRow(0);
    // The counts come from the view's proxy model, so filtered-out rows are not counted as
    // displayed.
    form.Services().ShowSelectedCount(&view, &form, "Payments");
    EXPECT_EQ(form.PanelStatus(1), "Displayed:3");
    EXPECT_EQ(form.PanelStatus(2), "Selected:1");
    // A null view resets both panels to zero instead of keeping the old counts.
    form.Services().ShowSelectedCount(nullptr, &form, "Payments");
    EXPECT_EQ(form.PanelStatus(1), "Displayed:0");
    EXPECT_EQ(form.PanelStatus(2), "Selected:0");

    for (int skin : {11, 28}) {
        form.Services().CurrentSkin = skin;
        form.Services().SetGridDefaultColors(&view);
        // Skin 11 shows grid lines and skin 28 does not. In both cases the style sheet names the
        // skin's separator colour.
        EXPECT_EQ(view.showGrid(), skin == 11);
        EXPECT_TRUE(view.styleSheet().contains(ColSepOfSkin(skin).name()));
    }
}

// The language number is stored when the window is destroyed, even after a cancelled start.
TEST_F(MainFormTest, TheWindowStoresTheLanguageNumberWhenItGoes) {
    {
        Road road;
        road.file.reset();
        TMainForm form(dm, dmMain, dmUser, road.steps());
        road.wire(form);
        EXPECT_FALSE(form.FormCreate());
        // 17 is the value read when no language is stored yet.
        EXPECT_EQ(form.LanguageNumber, 17); // none stored yet: English
        form.LanguageNumber = 7;            // chosen while the window lives
    }
    // Stored in the Kestrova.ini under Datamain, keyed by this computer's name under Languages.
    EXPECT_EQ(kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini")
                  .ReadInteger("Languages", GetMyComputername(), -1),
              7);
}

// CopyAllMyFiles copies the top-level files of the Data folder into the target, leaving subfolders
// behind and existing files untouched.
TEST_F(MainFormTest, TemplateCopyKeepsFilesThatExist) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    const QString target = root.file("copy");
    QDir().mkpath(target);
    QFile mine(target + "/Kestrova.ini");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    // An empty subfolder is made in Data to show that folders are not copied.
    QDir().mkpath(GetAppPath("Data") + "/Sub");
    form.CopyAllMyFiles(target);
    EXPECT_TRUE(QFileInfo::exists(target + "/DATA.FDB"));
    EXPECT_FALSE(QFileInfo::exists(target + "/Sub")); // top-level files only
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    // The target's own Kestrova.ini still holds "mine" after the copy.
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
}

TEST(FeedbackSkin, MissingOrBadValuesReadAsDefaults) {
    // The temporary root keeps this test's FeedbackSkin.ini apart from the other tests.
    kv::test::TempRoot root;
    EXPECT_EQ(TFeedbackSkin::ReadCurrentSkin(), 28);
    EXPECT_EQ(TFeedbackSkin::ReadCurrentEmail(), "");
    // Returns true only when it creates the file, which holds a blank line. The second call
    // returns false.
    EXPECT_TRUE(TFeedbackSkin::EnsureExists());
    QFile f(TFeedbackSkin::FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(" \r\n"));
    f.close();
    EXPECT_FALSE(TFeedbackSkin::EnsureExists());
    kv::platform::IniFile ini(TFeedbackSkin::FileName());
    ini.WriteString("Skins", "CurrentSkin", "blue");
    // A non-numeric skin reads as the default 28.
    EXPECT_EQ(TFeedbackSkin::ReadCurrentSkin(), 28);
    ini.WriteString("Connection", "CurrentEMail", "someone@example.org");
    ini.WriteString("Connection", "CurrentPort", "8081");
    TFeedbackSkin::StoreSkin(11); // its own key only: the others stay as their programs wrote them
    EXPECT_EQ(TFeedbackSkin::ReadCurrentSkin(), 11);
    EXPECT_EQ(TFeedbackSkin::ReadCurrentEmail(), "someone@example.org");
    EXPECT_EQ(kv::platform::IniFile(TFeedbackSkin::FileName()).ReadString("Connection", "CurrentPort", ""), "8081");
}

TEST_F(MainFormTest, RightsComeFromTheUserWhosePasswordWasChecked) {
    // Two users whose names differ only in letter case and blanks.
    auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    c->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('boss', 'Bob ', 'Administrator', 0)");
    c->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('bob', 'bob', 'User', 0)");
    c->disconnect();
    // The UserID returned by LogOn decides the rights: 'boss' is the administrator row 'Bob ', and
    // 'bob' is a plain user, even though both logons carry the name "bob".
    for (const char *id : {"bob", "boss"}) {
        Road road;
        TStartSteps steps = road.steps();
        steps.LogOn = [id](TMainForm &, const TLogonRequest &) {
            TLogonUser checked;
            checked.UserID = QString::fromLatin1(id);
            checked.UserName = QStringLiteral("bob");
            // The second field is the typed name, and it is stored as LastUserName unchanged.
            return std::optional<TLogonResult>(TLogonResult{checked, QStringLiteral("BOB")});
        };
        TMainForm form(dm, dmMain, dmUser, steps);
        road.wire(form);
        ASSERT_TRUE(form.FormCreate()) << id;
        EXPECT_EQ(form.IsAdministrator, QLatin1String(id) == QLatin1String("boss")) << id;
        EXPECT_EQ(GetIniComputer(demo, QStringLiteral("LastUserName"), QString()), "BOB");
    }
}

// The administrator's logon marks his row through the short write frame:
// while another program holds the row, the logon says so in words and goes
// on, and the row keeps what the other program left; once free, it is marked.
TEST_F(MainFormTest, TheAdministratorsLogonOnAHeldRowSaysSoAndGoesOn) {
    auto other = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
    // DIRTY and ALLUSERACC are cleared so that the administrator's logon has something to set.
    other->execute(QStringLiteral("UPDATE USERS SET DIRTY = 0, ALLUSERACC = 0 WHERE USERNAME = 'admin'"));
    const auto flags = [&] {
        // COALESCE shows a NULL as -1, so a cleared flag and a missing value read differently.
        return other->scalar(QStringLiteral("SELECT COALESCE(DIRTY, -1) || '|' || COALESCE(ALLUSERACC, -1) FROM USERS "
                                            "WHERE USERNAME = 'admin'")).toString();
    };
    other->startTransaction();
    // A no-op update inside an open transaction holds the admin row until the rollback.
    other->execute(QStringLiteral("UPDATE USERS SET FNAME = FNAME WHERE USERNAME = 'admin'"));
    {
        Road road;
        auto form = startedForm(road);
        ASSERT_TRUE(form) << road.errors.join(u'\n').toStdString();
        // The held row yields exactly one error, ConcurrentChangeMessage, and the logon still
        // completes without terminating.
        EXPECT_EQ(road.errors, QStringList{ConcurrentChangeMessage});
        EXPECT_EQ(road.terminated, 0);
        EXPECT_EQ(form->UserName, "admin");
        EXPECT_TRUE(form->IsAdministrator);
    }
    other->rollback();
    // Nothing from the blocked logon landed, so both flags are still cleared.
    EXPECT_EQ(flags(), "0|0");
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
    // Once the row is free, the logon sets both flags to 1.
    EXPECT_EQ(flags(), "1|1");
}

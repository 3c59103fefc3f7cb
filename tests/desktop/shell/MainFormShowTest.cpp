// The main window once shown: the follow-help panel by the data file's advice
// flag, the register layout kept between runs, the reminder timer, the
// Language menu and the shipped catalogues, new sub-categories and the
// locale's summary formats.
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/FeedbackSkin.h"
#include "desktop/shell/FollowHelpPanel.h"
#include "desktop/widgets/HelpViewer.h"
#include "desktop/shell/Main.h"
#include "desktop/shell/NavBar.h"
#include "desktop/dialogs/files/NewDataFile.h"
#include "desktop/program/ProgramEntry.h"
#include "desktop/pages/calendar/CalendarView.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/pages/home/HomePage.h"
#include "desktop/pages/register/RegisterPage.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/pages/register/RegisterAttachments.h"
#include "desktop/widgets/PropertiesStore.h"
#include "desktop/widgets/ToolBarOverflow.h"

#include "MainFormFixture.h"

#include "data/Funcs.h"
#include "IniFile.h"
#include "KnownFolders.h"
#include "desktop/platform/SharedIni.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QTextBrowser>
#include <QHeaderView>
#include <QMenu>
#include <QComboBox>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kv::desktop;
using namespace kv::desktop::test;

// Each case writes SHOWADVISE straight into the file before a fresh start, then checks the dock,
// the inner panel, the Follow me button and the stored value. By the table, NULL and 0 leave
// everything hidden and store 0. A 1 shows the dock and checks the button, while the inner panel
// stays hidden, and 1 stays stored.
TEST_F(MainFormTest, FollowHelpFollowsTheAdviceFlag) {
    // SHOWADVISE before the start -> panel shown, "Follow me" down, flag after.
    const struct { const char *before; bool dock, panel, followMe; int after; } cases[] = {
        {"NULL", false, false, false, 0},
        {"0", false, false, false, 0},
        {"1", true, false, true, 1},
    };
    for (const auto &c : cases) {
        // This separate connection writes the flag before the form loads GLOBALS. DIRTY is set to
        // 0 so the check for the "0" case can show that the start did not write the row again.
        kv::test::connectTo(demo + "/DATA.FDB")->execute(QStringLiteral("UPDATE GLOBALS SET SHOWADVISE = %1, DIRTY = 0")
                                                             .arg(QString::fromLatin1(c.before)));
        Road road;
        auto started = startedForm(road);
        ASSERT_TRUE(started);
        TMainForm &form = *started;
        TFollowHelpPanel *p = form.FollowHelpPanel();
        EXPECT_EQ(p->isVisible(), c.dock) << c.before;
        EXPECT_EQ(p->Panel()->isVisible(), c.panel) << c.before;
        EXPECT_EQ(form.RibbonButton("btnFollowMe")->isChecked(), c.followMe) << c.before;
        EXPECT_EQ(userValue("SELECT SHOWADVISE FROM GLOBALS").toInt(), c.after) << c.before;
        // A flag that was 0 already is not written again.
        if (QLatin1String(c.before) == QLatin1String("0"))
            EXPECT_EQ(userValue("SELECT DIRTY FROM GLOBALS").toInt(), 0);
        // Pressing "Follow me" shows the panel; its close button stores no advice.
        form.RibbonButton("btnFollowMe")->click();
        // In the "1" case the button starts checked, so the first click turns it off. A second
        // click is made only then, which leaves the panel shown in every case.
        if (!form.RibbonButton("btnFollowMe")->isChecked()) form.RibbonButton("btnFollowMe")->click();
        EXPECT_TRUE(p->PanelShown()) << c.before;
        // The web stores the mail settings meanwhile: the desktop's advice
        // flag is written alone, beside them.
        kv::test::connectTo(demo + "/DATA.FDB")->execute(QStringLiteral("UPDATE GLOBALS SET EMAILSSL = 1, EMAILTLS = 1, COMPANY = 'Web'"));
        // The close button is pressed after another connection changed other GLOBALS columns. The
        // form must store SHOWADVISE = 0 while leaving EMAILSSL, EMAILTLS and COMPANY as that
        // connection wrote them.
        p->findChild<QPushButton *>("btnWalkClose")->click();
        EXPECT_FALSE(p->Panel()->isVisible());
        EXPECT_FALSE(form.RibbonButton("btnFollowMe")->isChecked());
        EXPECT_EQ(userValue("SELECT SHOWADVISE FROM GLOBALS").toInt(), 0);
        EXPECT_EQ(userValue("SELECT EMAILSSL || '/' || EMAILTLS || '/' || COMPANY FROM GLOBALS").toString(), "1/1/Web");
        EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
        // The data module's tables are closed before the next case starts a new form on the same
        // dm.
        dm.CloseTables();
    }
}

// The layout is edited inside a scope, so the form's destruction at the closing brace writes the
// properties file. Before that point the file must not exist.
TEST_F(MainFormTest, RegisterLayoutIsKeptBetweenRunsAndNeverLostByAFailedStart) {
    const QString file = TPropertiesStore::DefaultStorageName();
    const QString width = QStringLiteral("Width");
    {
        Road road;
        auto started = startedForm(road);
        ASSERT_TRUE(started);
        auto *reg = qobject_cast<TRegisterPage *>(started->Page(QStringLiteral("TabPersonal")));
        ASSERT_TRUE(reg);
        QList<TStoredColumn> &layout = reg->Layout;
        EXPECT_FALSE(QFileInfo::exists(file));
        // There are 23 columns, matching the 23 ini sections checked below. Index 16 is the payee
        // column.
        ASSERT_EQ(layout.size(), 23);
        layout[16].Properties[width] = QStringLiteral("321"); // the payee column
        // The caption has leading and trailing spaces, a comma and double quotes. The third start
        // must read back exactly this text, so the store has to keep all of them through the ini
        // round trip.
        layout[13].Properties[QStringLiteral("Caption")] = QStringLiteral(" Memo, \"notes\" ");
    }
    ASSERT_TRUE(QFileInfo::exists(file));
    kv::platform::IniFile ini(file);
    QStringList sections;
    ini.ReadSections(sections);
    // One section per column, each named as view name plus column name, for example
    // "ViewTrans2.ViewTrans2PAYEE" for column 16. Every property listed by StoredColumnProperties
    // is written, including unchanged ones.
    EXPECT_EQ(sections.size(), 23);
    for (const QString &p : StoredColumnProperties())
        EXPECT_TRUE(ini.ValueExists("ViewTrans2.ViewTrans2PAYEE", p)) << p.toStdString();
    EXPECT_EQ(ini.ReadString("ViewTrans2.ViewTrans2PAYEE", width, {}), "321");

    // A start that ends at the file choice writes nothing over it.
    {
        Road road;
        // With no file to choose, FormCreate stops at the file choice and returns false.
        // Destroying this form at the brace must leave the stored layout as it was.
        road.file.reset();
        TMainForm form(dm, dmMain, dmUser, road.steps());
        road.wire(form);
        EXPECT_FALSE(form.FormCreate());
    }
    {
        Road road;
        auto started = startedForm(road);
        ASSERT_TRUE(started);
        auto *reg = qobject_cast<TRegisterPage *>(started->Page(QStringLiteral("TabPersonal")));
        ASSERT_TRUE(reg);
        // The third start reads the values edited in the first run, proving the failed second
        // start wrote nothing over them.
        EXPECT_EQ(reg->Layout[16].Value(width), "321");
        EXPECT_EQ(reg->Layout[13].Value("Caption"), " Memo, \"notes\" ");
        EXPECT_EQ(reg->Layout[16].Name, "ViewTrans2PAYEE");
    }
}

// Applies stored columns to one grid, captures the edited header back, then applies the result to
// a second grid. This checks the store's round trip without any main form.
TEST(PropertiesStore, GridLayoutRoundTrip) {
    QStandardItemModel model(3, 23);
    QTableView grid;
    grid.setModel(&model);
    QList<TStoredColumn> columns = RegisterViewColumns();
    // ApplyColumns hides, names and sizes the header sections from the stored list. By default
    // column 0 is hidden and column 16 is shown with the caption "Payee".
    ApplyColumns(grid, columns);
    EXPECT_TRUE(grid.horizontalHeader()->isSectionHidden(0));  // ACCOUNTID
    EXPECT_FALSE(grid.horizontalHeader()->isSectionHidden(16)); // PAYEE
    EXPECT_EQ(model.headerData(16, Qt::Horizontal).toString(), "Payee");
    grid.horizontalHeader()->resizeSection(16, 250);
    grid.horizontalHeader()->setSortIndicatorShown(true);
    grid.horizontalHeader()->setSortIndicator(22, Qt::DescendingOrder);
    grid.horizontalHeader()->setSectionHidden(13, true);
    // CaptureColumns reads the header back into the list. The stored values record width 250, a
    // descending sort on column 22 and Visible "False" for column 13.
    CaptureColumns(grid, columns);
    EXPECT_EQ(columns[16].Value("Width"), "250");
    EXPECT_EQ(columns[22].Value("SortOrder"), "soDescending");
    EXPECT_EQ(columns[13].Value("Visible"), "False");
    EXPECT_EQ(columns[13].Value("Width"), "100"); // a hidden column keeps its width

    // The second model has no rows, showing that sizes, sort indicator and hidden state are
    // applied through the header alone.
    QStandardItemModel model2(0, 23);
    QTableView again;
    again.setModel(&model2);
    ApplyColumns(again, columns);
    EXPECT_EQ(again.horizontalHeader()->sectionSize(16), 250);
    EXPECT_EQ(again.horizontalHeader()->sortIndicatorSection(), 22);
    EXPECT_TRUE(again.horizontalHeader()->isSectionHidden(13));
}

// Timer2Timer is replaced by a counter before FormCreate, so each reminder run is only counted.
// The timer must be idle after creation, armed by show() with a 200 ms interval, and fire exactly
// once.
TEST_F(MainFormTest, ReminderTimerRunsOnceAfterTheWindowIsShown) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    int runs = 0;
    form.Timer2Timer = [&runs] { ++runs; };
    ASSERT_TRUE(form.FormCreate());
    EXPECT_FALSE(form.ReminderTimer()->isActive());
    QElapsedTimer sinceShow;
    sinceShow.start();
    form.show();
    QApplication::processEvents();
    // Started by the show (on a loaded machine it may have run already).
    if (sinceShow.elapsed() < 150) EXPECT_TRUE(form.ReminderTimer()->isActive());
    EXPECT_EQ(form.ReminderTimer()->interval(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 60000);
    // Waiting 400 ms, twice the interval, after the first run shows that the timer does not
    // repeat.
    QTest::qWait(400);
    EXPECT_EQ(runs, 1);
    // The start opened the payee and category queries.
    EXPECT_TRUE(dm.QryPayee.active());
    EXPECT_TRUE(dm.QryCategories.active());
}

// Choosing a language asks once, terminates through road and requests a restart. The chosen number
// is written under "Languages", keyed by this computer's name, when the form is destroyed. By the
// checks, Afrikaans at index 1 stores 0 and English stores 17.
TEST_F(MainFormTest, LanguageMenuStoresTheChoiceAndRestartsTheProgram) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    const QList<QAction *> entries = form->LanguageMenu()->actions();
    ASSERT_EQ(entries.size(), kLanguageCount);
    EXPECT_EQ(entries[0]->text(), "English");
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_EQ(entries[1]->text(), "Afrikaans");
    EXPECT_EQ(entries.last()->text(), "Yiddish");
    entries[1]->trigger();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Language changed - Press OK to restart");
    EXPECT_EQ(road.terminated, 1);
    EXPECT_TRUE(RestartRequested()); // the program starts again once it has ended
    // ForgetRestart clears the request so the test process is not restarted. ResetLanguage later
    // returns the process-wide language to its start so the tests after this one begin in English.
    ForgetRestart();
    form.reset(); // the window's end keeps the new number
    // The default of -1 makes a missing key fail the check instead of reading as 0.
    EXPECT_EQ(kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini")
                  .ReadInteger("Languages", GetMyComputername(), -1),
              0);
    EXPECT_EQ(CurrentLanguage(), "Afrikaans");
    ResetLanguage();

    // Started again in Afrikaans: "English" stores 17.
    Road again;
    form = startedForm(again);
    ASSERT_TRUE(form);
    const QList<QAction *> next = form->LanguageMenu()->actions();
    // On the second start the stored 0 checks Afrikaans, showing that the start reads the stored
    // number.
    EXPECT_TRUE(next[1]->isChecked());
    next[0]->trigger();
    EXPECT_EQ(again.terminated, 1);
    ForgetRestart();
    form.reset();
    EXPECT_EQ(kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini")
                  .ReadInteger("Languages", GetMyComputername(), -1),
              17);
    EXPECT_EQ(CurrentLanguage(), "English");
    ResetLanguage();
}

// ShowCategoryWindow is replaced by a lambda that writes the typed name into the row and returns
// the window's answer. Of the three cases, only the accepted, non-blank "Boat fuel" adds a row.
TEST_F(MainFormTest, NewSubCategoryUnderTheCurrentMainCategory) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    ASSERT_TRUE(form.FormCreate());
    const auto count = [this] { return userValue("SELECT COUNT(*) FROM CATEGORY").toInt(); };
    const int before = count();
    // The window's answer -> a row is added.
    const struct { bool ok; const char *name; bool added; } cases[] = {
        {true, "Boat fuel", true}, {true, "   ", false}, {false, "Never", false}};
    for (const auto &c : cases) {
        // The cursor sits on a sub-category (Fuel) in every case. The row handed to the window
        // must carry TYPE "Transport", so the new row goes under the current main category and not
        // beside Fuel.
        ASSERT_TRUE(dm.TableCategory.locate("CATID", "240101000000000214")); // Transport / Fuel
        QString shownMain;
        form.ShowCategoryWindow = [&](TMainForm &, kv::db::DataSet &row, const std::function<void()> &) {
            shownMain = row.fieldByName("TYPE").asString();
            row.fieldByName("CATEGORY").setString(QString::fromLatin1(c.name));
            return c.ok;
        };
        EXPECT_EQ(form.AddCategory(), c.added) << c.name;
        EXPECT_EQ(shownMain, "Transport");
        // Whatever the outcome, the category table must have left edit mode once AddCategory
        // returns.
        EXPECT_FALSE(dm.TableCategory.editing());
    }
    EXPECT_EQ(count(), before + 1);
    // The new row takes TYPEMAIN "Expenses" and TYPE "Transport" from the main category it was
    // created under.
    EXPECT_EQ(userValue("SELECT TYPEMAIN || '/' || TYPE FROM CATEGORY WHERE CATEGORY = 'Boat fuel'").toString(),
              "Expenses/Transport");
    EXPECT_TRUE(road.errors.isEmpty());
}

// LocaleChanged is connected before FormCreate, so an emission during the start is counted; at
// least one is required.
TEST_F(MainFormTest, LocaleGivesTheBalanceSummaryFormatAndTellsTheViews) {
    Road road;
    TMainForm form(dm, dmMain, dmUser, road.steps());
    road.wire(form);
    int told = 0;
    QObject::connect(&form, &TMainForm::LocaleChanged, [&told] { ++told; });
    ASSERT_TRUE(form.FormCreate());
    EXPECT_GE(told, 1);
    EXPECT_EQ(form.BalanceSummaryFormat, "$,0.00;($,0.00); "); // the demo file is 1033: negatives as "($1.00)"
    // The skin read at start is stored again with the e-mail key read with it.
    EXPECT_EQ(TSharedIni(TFeedbackSkin::FileName()).ReadString("Skins", "CurrentSkin", {}), "28");
}

// A zero-delay single shot fires inside the modal loop of the window the click opens, records its
// class and closes it, so click() can return. If nothing opens, the lambda finds no modal widget
// and records nothing.
TEST_F(MainFormTest, SetupUsersShowsTheUsersWindowToAdministratorsOnly) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->IsAdministrator);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (auto *w = QApplication::activeModalWidget()) {
            shown = QString::fromLatin1(w->metaObject()->className());
            w->close();
        }
    });
    form->RibbonButton("btnAdministrator")->click();
    EXPECT_EQ(shown, "kv::desktop::TfrmAdmin");
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();

    // IsAdministrator is cleared directly and the handler is called without any menu. This shows
    // that btnAdministratorClick checks the flag itself.
    form->IsAdministrator = false; // a window reached some other way opens nothing
    shown.clear();
    QTimer::singleShot(0, [&shown] {
        if (auto *w = QApplication::activeModalWidget()) {
            shown = QStringLiteral("opened");
            w->close();
        }
    });
    form->btnAdministratorClick();
    // processEvents runs the pending single shot. With no window opened it finds no modal widget,
    // so shown stays empty.
    QApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
}

// FitWindow caps each side of the wanted size at the screen's side and keeps the result inside the
// screen. A 0x0 size falls back to a default that is 1200 wide. For example, 1200x800 on a
// 728-high area gives 1200x728.
TEST(MainWindowPlace, KeptWithinTheScreen) {
    const QRect laptop(0, 0, 1366, 728); // 1366x768 less a panel
    const struct { QSize wanted; QSize size; } cases[] = {
        {{1200, 800}, {1200, 728}},  // the default is taller than the screen
        {{5000, 4000}, {1366, 728}}, // a stored size from a larger screen
        {{900, 600}, {900, 600}},    // fits as it is
        {{0, 0}, {1200, 728}},       // nothing stored: the default, kept within
    };
    for (const auto &c : cases) {
        const QRect r = FitWindow(c.wanted, laptop);
        EXPECT_EQ(r.size(), c.size) << c.wanted.width() << "x" << c.wanted.height();
        EXPECT_TRUE(laptop.contains(r));
    }
}

// The stored 9000x7000 must be fitted into the screen. The 640x480 set by resize is stored when
// the form is destroyed at the brace, and the next start restores it.
TEST_F(MainFormTest, WindowSizeIsStoredAndFitsTheScreen) {
    Road road;
    SetRegString("MainWindow", "Width", "9000");
    SetRegString("MainWindow", "Height", "7000");
    {
        auto form = startedForm(road);
        ASSERT_TRUE(form);
        const QRect screen = form->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(form->geometry()));
        EXPECT_LT(form->height(), screen.height());
        form->resize(640, 480);
    }
    EXPECT_EQ(GetRegString("MainWindow", "Width", QString()), "640");
    EXPECT_EQ(GetRegString("MainWindow", "Height", QString()), "480");
    Road again;
    auto form = startedForm(again);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->size(), QSize(640, 480));
}

// CreateDataFile returns an empty string on success and makes a file with no accounts. Switching
// to it leaves only the Home group; switching back to demo restores all five groups.
TEST_F(MainFormTest, ManageFilesSwitchCarriesTheNavigationAlong) {
    // A new data file has no accounts; the demo has.
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    ASSERT_TRUE(CreateDataFile(dmMain, GetAddrBooksPath(), QStringLiteral("Empty"), 1036).isEmpty());
    const QStringList all{"Home", "Accounts", "Budget", "Reminders", "Reports"};
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), all);

    road.file = QStringLiteral("Empty");
    // The Budget page is made active first, to show that a switch to a file without accounts moves
    // to cxTabSheetNoAccounts.
    form->SetActivePage(QStringLiteral("TabBudget"));
    ASSERT_TRUE(form->FileOpen1Execute()) << road.errors.join(u'\n').toStdString();
    EXPECT_EQ(form->DataFileName, "Empty");
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), QStringList{"Home"});
    EXPECT_EQ(form->ActivePage()->objectName(), "cxTabSheetNoAccounts");
    // The Home page reads the open file again when it is next shown.
    form->SetActivePage(QStringLiteral("TabHome"));
    EXPECT_EQ(form->Page("TabHome")->findChild<QLabel *>("HomeFile")->text(), "File: Empty   User: admin");
    // The file's own locale (French) gives the money texts.
    EXPECT_EQ(form->Services().FormatCurrency(1.5), CurrToStrF(1.5, 2, DataFileFormatSettings(1036)));

    road.file = QStringLiteral("demo");
    ASSERT_TRUE(form->FileOpen1Execute());
    EXPECT_EQ(form->NavBar()->VisibleGroupCaptions(), all);
    // After returning to demo, the payee query is open again, as after a normal start.
    EXPECT_TRUE(dm.QryPayee.active());
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
}

// After a file switch every window part shows the new file: the Home page
// in view, the bank button (no account of the file before), the account the
// commands act on, and the register.
TEST_F(MainFormTest, AFileSwitchShowsTheNewFileOnHomeTheBankButtonAndTheRegister) {
    // A second file with one account is created before the switch. The test then shows that the
    // Home label changes at once and that the register names no account until MoveToRecord.
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    QString path;
    ASSERT_TRUE(CreateDataFile(dmMain, GetAddrBooksPath(), QStringLiteral("Other"), 1033, &path).isEmpty());
    {
        // The braces end this connection's scope before the form opens the file.
        auto c = kv::test::connectTo(DataFolderOf(path) + QStringLiteral("DATA.FDB"));
        c->execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, NAME, TYPE, ENDBALANCE, BUDGETACC, DELETED) "
                                  "VALUES ('261216000000000001', 'Other Checking', 'Checking', 0, 1, 0)"));
    }
    auto *reg = qobject_cast<TRegisterPage *>(form->Page(QStringLiteral("TabPersonal")));
    QAction *web = form->CommandAction(QStringLiteral("btnWebSite"));
    ASSERT_TRUE(reg && web);
    const QString demoAccount = form->AccountList()->FirstAccountId();
    form->MoveToRecord(demoAccount);
    ASSERT_EQ(reg->CurrentAccountID(), demoAccount);
    // Before the switch the action does not show the no-account text, so seeing that text
    // afterwards proves the switch reset it.
    ASSERT_NE(web->text(), "Connect to bank Website");
    form->SetActivePage(QStringLiteral("TabHome"));
    QLabel *homeFile = form->Page(QStringLiteral("TabHome"))->findChild<QLabel *>(QStringLiteral("HomeFile"));
    ASSERT_TRUE(homeFile);
    ASSERT_EQ(homeFile->text(), "File: demo   User: admin");

    road.file = QStringLiteral("Other");
    ASSERT_TRUE(form->FileOpen1Execute()) << road.errors.join(u'\n').toStdString();
    QApplication::processEvents();
    EXPECT_EQ(form->ActivePage()->objectName(), "TabHome");
    EXPECT_EQ(homeFile->text(), "File: Other   User: admin"); // at once, not when next chosen
    EXPECT_EQ(web->text(), "Connect to bank Website");
    EXPECT_NE(form->ChosenAccountID(), demoAccount);
    EXPECT_EQ(reg->CurrentAccountID(), QString()); // not read yet: names no account of the file before
    form->MoveToRecord(QStringLiteral("261216000000000001"));
    EXPECT_EQ(reg->CurrentAccountID(), "261216000000000001");
    EXPECT_EQ(web->text(), "Other Checking");
    EXPECT_EQ(reg->findChild<QComboBox *>(QStringLiteral("ComboAccount"))->currentText(), "Other Checking");
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join(u'\n').toStdString();
}

// LogOn is wrapped to record, at each logon, whether the central widget and the menu widget are on
// screen. A switch must hide both until the logon is done, then show them again.
TEST_F(MainFormTest, ManageFilesShowsNothingOfAFileBeforeItsLogon) {
    Road road;
    TStartSteps steps = road.steps();
    QList<std::pair<bool, bool>> seen; // at each logon: content, ribbon on screen
    const auto logOn = steps.LogOn;
    steps.LogOn = [&](TMainForm &f, const TLogonRequest &r) {
        seen << std::pair{f.centralWidget()->isVisible(), f.menuWidget()->isVisible()};
        // The original LogOn still runs, so the start goes on unchanged after the record is taken.
        return logOn(f, r);
    };
    TMainForm form(dm, dmMain, dmUser, steps);
    road.wire(form);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(CreateDataFile(dmMain, GetAddrBooksPath(), QStringLiteral("Other"), 1033).isEmpty());

    road.file = QStringLiteral("Other");
    seen.clear();
    ASSERT_TRUE(form.FileOpen1Execute()) << road.errors.join(u'\n').toStdString();
    EXPECT_EQ(seen, (QList<std::pair<bool, bool>>{{false, false}}));
    EXPECT_TRUE(form.centralWidget()->isVisible()); // shown again once logged on
    EXPECT_TRUE(form.menuWidget()->isVisible());

    // A logon that is not completed shows nothing of the file and ends the program.
    road.file = QStringLiteral("demo");
    // With no user the logon cannot complete: FileOpen1Execute returns false, road sees one
    // termination, and the window content stays hidden.
    road.user.reset();
    EXPECT_FALSE(form.FileOpen1Execute());
    EXPECT_EQ(road.terminated, 1);
    EXPECT_FALSE(form.centralWidget()->isVisible());
}

namespace {
// Strips access-key markers: each single "&" is removed and "&&" becomes one literal "&". For
// example, "Save && &Close" gives "Save & Close". The \x01 placeholder keeps doubled ampersands
// safe from the remove call.
QString Caption(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}
} // namespace

// For both toolbars at 1366 wide, every visible command must be on the bar or in the overflow
// menu, and the menu must hold nothing the bar already shows.
TEST_F(MainFormTest, EveryToolBarCommandIsReachableAt1366x768) {
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    form->resize(1366, 768);
    const QString account = userValue("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS ORDER BY NAME").toString();
    form->GotoAccount(account);
    QApplication::processEvents();
    auto *reg = qobject_cast<TRegisterPage *>(form->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(reg);
    for (const char *name : {"RegisterBar", "dxBarManager1Bar11"}) {
        SCOPED_TRACE(name);
        // The second bar belongs to the Home page, so that page is made active before the bar is
        // looked up.
        if (QString::fromLatin1(name) == "dxBarManager1Bar11") form->SetActivePage(QStringLiteral("TabHome"));
        QApplication::processEvents();
        auto *bar = form->findChild<QToolBar *>(QString::fromLatin1(name));
        ASSERT_TRUE(bar && bar->isVisible());
        // Every command of the bar: a button, or a list by the label before it.
        QStringList commands, onBar;
        QString label;
        for (QAction *a : bar->actions()) {
            QWidget *w = bar->widgetForAction(a);
            if (!a->isVisible() || a->isSeparator() || !w) continue;
            QString caption;
            // A label is not a command: its text becomes the caption of the combo box that follows
            // it. Widgets other than labels, combo boxes and tool buttons are skipped.
            if (auto *l = qobject_cast<QLabel *>(w)) {
                label = l->text();
                continue;
            } else if (qobject_cast<QComboBox *>(w)) {
                caption = label;
            } else if (auto *b = qobject_cast<QToolButton *>(w)) {
                caption = Caption(b->text());
            } else {
                continue;
            }
            commands << caption;
            // isHidden, rather than isVisible, marks the widgets the bar has folded away. Any such
            // command must turn up in the overflow menu.
            if (!w->isHidden()) onBar << caption;
        }
        // The user presses "»": it is enabled, and its menu opens under it.
        QStringList inMenu;
        QMenu *menu = OverflowMenu(bar);
        ASSERT_TRUE(menu);
        auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_TRUE(more);
        // When the extension button shows, a real click must open the menu. When everything fits,
        // FillOverflowMenu is called directly so the menu is still built and can be checked to
        // hold nothing from the bar.
        if (more->isVisible()) {
            EXPECT_TRUE(more->isEnabled());
            QTest::mouseClick(more, Qt::LeftButton);
            EXPECT_TRUE(menu->isVisible());
            menu->hide();
        } else {
            FillOverflowMenu(bar);
        }
        // An entry that carries a sub-menu is compared by that sub-menu's title.
        for (QAction *a : menu->actions()) inMenu << Caption(a->menu() ? a->menu()->title() : a->text());
        for (const QString &c : commands) EXPECT_TRUE(onBar.contains(c) || inMenu.contains(c)) << c.toStdString();
        // The menu offers only what the bar has no room for.
        for (const QString &c : inMenu) EXPECT_FALSE(onBar.contains(c)) << c.toStdString();
        // "Attachments" and "Expand" are reachable: through the menu when folded.
        if (QString::fromLatin1(name) == "RegisterBar") {
            // The register page is brought back because the Home bar check switched away from it.
            // Triggering "Attachments" from the menu must then show the register's attachment
            // panel when its button is folded.
            form->SetActivePage(QStringLiteral("TabPersonal"));
            EXPECT_TRUE(commands.contains("Attachments") && commands.contains("Expand"));
            for (QAction *a : menu->actions())
                if (a->text() == "Attachments") a->trigger();
            if (!onBar.contains("Attachments")) EXPECT_TRUE(reg->Attachments()->isVisibleTo(reg));
        }
    }
}

// The program folder is pointed at the built program's folder, so F1 opens real help pages. Each
// page maps to one file, and TabOverview uses Home.html.
TEST_F(MainFormTest, F1AndHelpShowThePageOfTheActivePage) {
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    const QString folder = QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath();
    qputenv("KESTROVA_PROGRAM_DIR", folder.toUtf8());
    const struct { const char *page, *help; } cases[] = {
        {"TabHome", "Home.html"},         {"TabPersonal", "Accounts.html"}, {"TabSchedule", "Reminders.html"},
        {"TabReports", "Reports.html"},   {"TabBudget", "Budget.html"},     {"TabOverview", "Home.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        form->SetActivePage(QString::fromLatin1(c.page));
        QTest::keyClick(form.get(), Qt::Key_F1);
        THelpViewer *v = CurrentHelpViewer();
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->isVisible());
        EXPECT_EQ(QFileInfo(v->PagePath()).fileName(), c.help);
        // A non-empty text shows that the page was actually loaded, not only named.
        EXPECT_FALSE(v->Browser()->toPlainText().trimmed().isEmpty());
    }
    form->SetActivePage(QStringLiteral("TabBudget"));
    form->RibbonButton(QStringLiteral("btnHelp"))->click();
    EXPECT_EQ(QFileInfo(CurrentHelpViewer()->PagePath()).fileName(), "Budget.html");
    QDir().mkpath(QStringLiteral("pictures"));
    CurrentHelpViewer()->grab().save(QStringLiteral("pictures/help-viewer.png"));
    CurrentHelpViewer()->close();
    qunsetenv("KESTROVA_PROGRAM_DIR");
    // No message box was asked, so no page was reported missing during the loop or the button
    // press.
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(MainFormTest, TheShippedGermanCatalogueTranslatesTheWindowAndEnglishRestoresIt) {
    // The locale folder is pointed at the shipped catalogues, and 25 is stored as this computer's
    // language before the start, so the form starts in German.
    qputenv("KESTROVA_LOCALEFOLDER", QByteArray(KV_DESKTOP_LOCALE));
    QDir().mkpath(GetAppPath("Datamain"));
    kv::platform::IniFile(GetAppPath("Datamain") + "/Kestrova.ini").WriteInteger("Languages", GetMyComputername(), 25);
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    EXPECT_EQ(CurrentLanguage(), "German");

    QTabBar *ribbon = form->RibbonTabs();
    auto *home = qobject_cast<THomePage *>(form->Page("TabHome"));
    ASSERT_TRUE(home);
    QTabBar *calendarTabs = home->Calendar()->Tabs();
    // Collects the ribbon tabs, three ribbon buttons, three navigation headers, the calendar tabs,
    // the first status panel and the ribbon caption into one list, compared in both languages.
    auto shown = [&] {
        QStringList t;
        for (int i = 0; i < ribbon->count(); ++i) t << ribbon->tabText(i);
        for (const char *b : {"btnManageFiles", "btnHelp", "btnExit"}) t << form->RibbonButton(b)->text();
        for (const char *g : {"dxNavBar1GroupHome", "dxNavBar1GroupAccounts", "dxNavBar1GroupCalendar"})
            t << form->NavBar()->findChild<QToolButton *>(g)->text();
        for (int i = 0; i < calendarTabs->count(); ++i) t << calendarTabs->tabText(i);
        t << form->PanelStatus(0) << form->RibbonCaption().trimmed();
        return t;
    };
    EXPECT_EQ(shown(), QStringList({"Start", "Rechner", "Extras", "Dateien verwalten", "Hilfe", "Beenden", "Start",
                                    "Konten", "Erinnerungen", "Woche", "Monat", "Jahr", "Liste", "F1 drücken für Hilfe",
                                    "Start - demo"}));
    EXPECT_EQ(home->findChild<QLabel *>("HomeFile")->text(), "Datei: demo   Benutzer: admin");

    // Translated tabs still choose their view: by number and by a click.
    form->SetTheTag(1);
    EXPECT_EQ(calendarTabs->tabText(calendarTabs->currentIndex()), "Monat");
    EXPECT_EQ(home->Calendar()->View()->Kind(), TViewKind::Month);
    // The index is set and the click signal is emitted by hand, as a user's click does both.
    calendarTabs->setCurrentIndex(2);
    emit calendarTabs->tabBarClicked(2);
    EXPECT_EQ(home->Calendar()->View()->Kind(), TViewKind::Year);
    EXPECT_EQ(form->PrintPeriod, "Yearly");
    form->SetTheTag(0);

    // Back to English: the texts as written.
    ChangeLanguageI(17);
    SetLanguage(form.get());
    form->SetActivePage("TabHome");
    EXPECT_EQ(shown(), QStringList({"Home", "Calculators", "Tools", "Manage Files", "Help", "Exit", "Home", "Accounts",
                                    "Reminders", "Week", "Month", "Year", "List", "Press F1 for Help", "Home - demo"}));
    // The form is destroyed before ResetLanguage and the unset variable, so the tests after this
    // one start in English with the default catalogue folder.
    form.reset();
    ResetLanguage();
    qunsetenv("KESTROVA_LOCALEFOLDER");
}

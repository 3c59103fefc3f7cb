// The main window's commands through their recording wrappers: the menu bar
// and its items, the remote-access program started with "SHOW" and no
// elevation (and not without an account), the community links (hidden while
// their setting is empty; only http(s) opens), the windows not built yet,
// "&Contents", "Edit File", the calculator, and which window each command of
// the small windows opens.
#include "MainFormFixture.h"

#include "desktop/dialogs/calculators/MoneyCalculator.h"
#include "desktop/dialogs/files/EditBudget.h"
#include "desktop/pages/reports/ReportsPage.h"
#include "desktop/pages/reports/ReportsWindow.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/MoneyEdit.h"
#include "desktop/platform/Shell.h"
#include "desktop/widgets/HelpViewer.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/shell/MainCommands.h"
#include "desktop/shell/NavBar.h"
#include "desktop/pages/register/RegisterPage.h"
#include "Settings.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>
#include <QToolButton>
#include <QTreeView>
#include <csignal>
#include <cstdio>

using namespace kv::desktop;
using kv::desktop::test::MainFormTest;
using kv::desktop::test::Road;

class MainCommandsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        prevStarter = SetProgramStarter([this](const QString &program, const QStringList &args) {
            started << program + u' ' + args.join(u' ');
            return startOk;
        });
        prevOpener = SetShellOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        form = startedForm(road);
        ASSERT_TRUE(form);
        commands = form->findChild<TMainCommands *>();
        ASSERT_TRUE(commands);
    }
    void TearDown() override {
        form.reset();
        SetProgramStarter(prevStarter);
        SetShellOpener(prevOpener);
        for (const QString &n : CommunitySettingNames()) kv::platform::setSetting(n, QString());
    }
    // The texts of a menu's items in order, a sub-menu as "<title>: [items]".
    static QStringList itemsOf(QMenu *m) {
        QStringList out;
        for (QAction *a : m->actions())
            out << (a->menu() ? a->text() + ": [" + itemsOf(a->menu()).join(", ") + "]" : a->text());
        return out;
    }

    TScriptedDialogs dialogs;
    TScopedDialogs scoped{dialogs};
    QStringList started, opened;
    bool startOk = true;
    TProgramStarter prevStarter;
    TShellOpener prevOpener;
    Road road;
    std::unique_ptr<TMainForm> form;
    TMainCommands *commands = nullptr;
};

TEST_F(MainCommandsTest, WebServicesStartsTheRemoteAccessProgram) {
    commands->WebServices();
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].endsWith("/wexlan SHOW")) << started[0].toStdString();
    EXPECT_TRUE(dialogs.Messages().isEmpty());
    EXPECT_EQ(RunMeAsAdmin("/x/prog", ""), "started");
    EXPECT_EQ(started.last(), "/x/prog ");
    startOk = false;
    commands->WebServices();
    EXPECT_EQ(dialogs.Messages().size(), 1);
    // Without an account: the message only.
    auto db = kv::test::connectTo(demo + "/DATA.FDB");
    db->execute("UPDATE ACCOUNTS SET DELETED = 1");
    started.clear();
    dialogs.asked.clear();
    commands->WebServices();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(dialogs.Messages(), QStringList{"Please create an account first before selecting this option"});
}

// The real start of the remote-access program, with stand-ins for it in a
// program folder of the test's own: a missing program, one that fails at
// once, one that hands over (ends with 0) and one that keeps running.
TEST_F(MainCommandsTest, WebServicesOpensTheProgramOrSaysWhyNot) {
    SetProgramStarter({});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldDir = qgetenv("KESTROVA_PROGRAM_DIR");
    qputenv("KESTROVA_PROGRAM_DIR", dir.path().toUtf8());
    const QString wexlan = dir.path() + "/wexlan", ran = dir.path() + "/ran";
    auto write = [&](const QByteArray &script) {
        QFile f(wexlan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\necho $$ > \"" + ran.toUtf8() + ".pid\"\necho \"$@\" > \"" + ran.toUtf8() + "\"\n" + script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const struct {
        const char *name;
        QByteArray script; // empty: no program at all
        int watchMs;
        QString said;      // the start of the message; empty: none
    } cases[] = {
        {"missing", "", 60000, "The program " + wexlan + " could not be started: it was not found"},
        {"fails", "echo 'cannot open display' >&2\nexit 3\n", 60000,
         "The program " + wexlan + " ended at once with exit code 3:\ncannot open display"},
        {"killed", "kill -9 $$\n", 60000, "The program " + wexlan + " ended at once on signal 9"},
        {"hands over", "exit 0\n", 60000, ""},
        {"runs", "exec sleep 30\n", 300, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(wexlan);
        QFile::remove(ran);
        if (!c.script.isEmpty()) write(c.script);
        dialogs.asked.clear();
        commands->WebServicesWatchMs = c.watchMs;
        commands->WebServices();
        QTRY_VERIFY_WITH_TIMEOUT(!commands->WatchingWebServices(), 60000);
        const QStringList said = dialogs.Messages();
        if (c.said.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].startsWith(c.said)) << said[0].toStdString();
        }
        if (c.script.isEmpty()) continue;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 60000);
        QFile f(ran);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().trimmed(), "SHOW");
        QFile pid(ran + ".pid");
        if (QByteArray(c.name) == "runs" && pid.open(QIODevice::ReadOnly)) ::kill(pid.readAll().trimmed().toInt(), SIGTERM);
    }
    qputenv("KESTROVA_PROGRAM_DIR", oldDir);
    if (oldDir.isEmpty()) qunsetenv("KESTROVA_PROGRAM_DIR");
}

TEST_F(MainCommandsTest, CommunityLinksAndWindowsNotBuilt) {
    commands->UpdateCommunityItems();
    for (QAction *a : commands->CommunityActions) EXPECT_FALSE(a->isVisible());
    const struct {
        const char *address;
        bool opens;
    } cases[] = {{"https://forum.example.org/kv", true}, {"http://example.org/", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false}, {"ftp://example.org/", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        kv::platform::setSetting(CommunitySettingNames()[1], QString::fromLatin1(c.address));
        commands->UpdateCommunityItems();
        EXPECT_EQ(commands->CommunityActions[1]->isVisible(), *c.address != 0);
        opened.clear();
        commands->OpenCommunity(1);
        EXPECT_EQ(opened, c.opens ? QStringList{QString::fromLatin1(c.address)} : QStringList{});
    }
    commands->NotAvailable("Import Rules");
    EXPECT_EQ(dialogs.Messages().last(), "The window \"Import Rules\" is not available here.");
    commands->ShowContents();
    // Beside the test program there are no help pages: the viewer says so.
    THelpViewer *help = CurrentHelpViewer();
    if (!help) {
        EXPECT_EQ(dialogs.Messages().last(), HelpPageMissingText("Home.html"));
        return;
    }
    EXPECT_TRUE(help->PagePath().endsWith("Home.html")) << help->PagePath().toStdString();
    EXPECT_EQ(help->size(), QSize(800, 600));
    help->close();
}

TEST_F(MainCommandsTest, MenuBarHoldsEveryCommandInOrder) {
    QMenuBar *bar = form->findChild<QMenuBar *>("barMenu");
    ASSERT_TRUE(bar);
    QMap<QString, QStringList> menus;
    QStringList titles;
    for (QAction *a : bar->actions()) {
        titles << a->text();
        menus[a->text()] = itemsOf(a->menu());
    }
    // Every menu and item has its access key.
    EXPECT_EQ(titles, QStringList({"&File", "&Tools", "&Calculators", "&Help"}));
    EXPECT_EQ(menus["&File"], QStringList({"&Manage Files", "&Edit File", "&New Account", "Edit/&Delete Account",
                                           "Edit &Categories", "&Web Services", "&Import transactions from your bank",
                                           "Ex&port: [&Export to CSV File]", "&Administration: [&Setup users]", "E&xit"}));
    EXPECT_EQ(menus["&Tools"], QStringList({"&Options", "&Import Rules"}));
    EXPECT_EQ(menus["&Calculators"],
              QStringList({"&Calculator", "&Mortgage Loan Calculator", "&Loan Calculator", "&Vat Calculator"}));
    EXPECT_EQ(menus["&Help"], QStringList({"&Contents", "Kes-Trova Community &Forum", "Kes-Trova on Face&book",
                                           "Kes-Trova on &Twitter", "&About"}));
    // The ribbon shows its commands without the access keys.
    EXPECT_EQ(form->RibbonButton("btnManageFiles")->text(), "Manage Files");
    // A command the ribbon has is the same action in the menu: one state for both.
    QList<QAction *> items;
    for (QMenu *m : bar->findChildren<QMenu *>()) items << m->actions();
    for (QAction *a : bar->actions()) items << a->menu()->actions();
    for (const char *name : {"btnManageFiles", "btnEditCategories", "btnAdministrator", "btnExit", "btnVatCalculator"}) {
        QAction *ribbon = form->CommandAction(name);
        ASSERT_TRUE(ribbon) << name;
        EXPECT_TRUE(items.contains(ribbon)) << name;
    }
    // Each command opens its window; "Options" has no effect.
    QStringList opened;
    form->ExecDialog = [&](QDialog &d) { opened << d.metaObject()->className(); };
    dialogs.asked.clear();
    for (const char *name : {"btnNewAccount", "btnEditAccount", "btnImportStatement", "btnImportRules", "btnOptions",
                             "btnCalculator", "actAbout"}) {
        QAction *a = form->CommandAction(name);
        ASSERT_TRUE(a) << name;
        a->trigger();
    }
    EXPECT_TRUE(dialogs.Messages().isEmpty()) << dialogs.Messages().join(" / ").toStdString();
    EXPECT_EQ(opened, QStringList({"kv::desktop::TfrmEditAccount", "kv::desktop::TfrmEditAccount",
                                   "kv::desktop::TfrmImportQIF", "kv::desktop::TfrmImportRules",
                                   "kv::desktop::TfrmCalculator", "kv::desktop::TAboutBox"}));
}

TEST_F(MainCommandsTest, CalculatorComputesExactAmountsInTheFilesSeparators) {
    const struct {
        QChar decimal, group;
        const char *typed, *shows; // shows: nullptr when refused (the text stays)
    } cases[] = {
        {'.', ',', "0.1+0.2", "0.3"},
        {'.', ',', "1,234.50*2", "2469"},
        {'.', ',', "10/3", "3.3333"},
        {'.', ',', "(2+3)*-4", "-20"},
        {'.', ',', "922337203685477*10", nullptr},
        {'.', ',', "1/0", nullptr},
        {'.', ',', "2+", nullptr},
        {'.', ',', "12,50+1", nullptr}, // a decimal comma where "." is the decimal: not 1251
        {',', '.', "1.5*2", nullptr},
        {',', '.', "12,50-0,75", "11,75"},
        {',', '.', "1.000,10+1", "1001,1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        TfrmCalculator w(c.decimal, c.group);
        w.Display->setText(c.typed);
        QTest::keyClick(w.Display, Qt::Key_Return);
        EXPECT_EQ(w.Display->text(), QString(c.shows ? c.shows : c.typed));
        EXPECT_EQ(w.Status->text().isEmpty(), c.shows != nullptr);
        EXPECT_EQ(w.Tape->count(), c.shows ? 1 : 0);
        if (c.shows) EXPECT_EQ(w.Tape->item(0)->text(), QString(c.typed) + " = " + c.shows);
    }
    // The keypad: the file's decimal separator, "<-", "C", and a result taken on.
    TfrmCalculator w(',', '.');
    EXPECT_TRUE(w.Keys().contains(",") && !w.Keys().contains("."));
    for (const char *k : {"1", ",", "5", "*", "3", "3", "<-", "="}) w.Press(k);
    EXPECT_EQ(w.Display->text(), "4,5");
    for (const char *k : {"/", "2", "="}) w.Press(k);
    EXPECT_EQ(w.Display->text(), "2,25");
    EXPECT_EQ(w.Tape->count(), 2);
    w.Press("C");
    EXPECT_TRUE(w.Display->text().isEmpty());
    // "=" typed on the keyboard computes, as the key does.
    QTest::keyClicks(w.Display, "2*3,5=");
    EXPECT_EQ(w.Display->text(), "7");
}

TEST_F(MainCommandsTest, EditFileAppliesASavedLocaleAtOnceAndCancelChangesNothing) {
    // A locale that writes amounts with a decimal comma.
    int comma = 0;
    for (const LocaleInfo &l : LocaleList(form->DMMain))
        if (DataFileFormatSettings(l.localeId).DecimalSeparator == u',') {
            comma = l.localeId;
            break;
        }
    ASSERT_NE(comma, 0);
    auto localeOfFile = [&] {
        return form->DMMain.IBDatabase1.scalar("SELECT LOCALEID FROM QSITE WHERE NAME = 'demo'").toInt();
    };
    const int before = localeOfFile();
    ASSERT_NE(before, comma);
    const QChar separatorBefore = form->Services().Formats().DecimalSeparator;
    ASSERT_EQ(separatorBefore, u'.');
    // The account summary on the Reports page, its sum written the file's way.
    auto *reports = form->findChild<TReportsPage *>();
    ASSERT_TRUE(reports);
    reports->HandleReportClick(0);
    const kv::Money sum = *reports->Reports->FooterSum(2);
    const QString sumBefore = reports->Reports->Table->FooterText(2);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save);
        bool shown = false;
        form->ExecDialog = [&](QDialog &d) {
            auto *dlg = dynamic_cast<TfrmEditBudget *>(&d);
            ASSERT_TRUE(dlg);
            shown = true;
            EXPECT_EQ(dlg->Name->text().trimmed(), "demo");
            EXPECT_TRUE(dlg->Name->isReadOnly());
            EXPECT_EQ(dlg->Name->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(dlg->chosenLocale(), before);
            dlg->Locale->setCurrentIndex(dlg->Locale->findData(comma));
            save ? dlg->accept() : dlg->reject();
        };
        form->CommandAction("btnEditBudget")->trigger();
        EXPECT_TRUE(shown);
        EXPECT_EQ(localeOfFile(), save ? comma : before);
        {
            // The file's own value with the list's: both programs read by one.
            auto db = kv::test::connectTo(demo + "/DATA.FDB");
            EXPECT_EQ(db->scalar("SELECT LOCALEID FROM GLOBALS").toInt(), save ? comma : before);
        }
        EXPECT_EQ(form->Services().Formats().DecimalSeparator, save ? u',' : separatorBefore);
        EXPECT_EQ(form->DM.FormatSettings->DecimalSeparator, save ? u',' : separatorBefore);
        // A shown report writes its amounts and its sum in the window's new way at once.
        const TFormatSettings &fs = form->Services().Formats();
        EXPECT_EQ(reports->Reports->Table->FooterText(2), save ? form->Services().FormatSum(sum) : sumBefore);
        const kv::Money first = reports->Reports->Grid().Cells[0][2].value<kv::Money>();
        EXPECT_EQ(reports->Reports->Table->View()->model()->index(0, 2).data().toString(),
                  ReportCellText(first, fs.DecimalSeparator, fs.ThousandSeparator));
    }
    EXPECT_NE(reports->Reports->Table->FooterText(2), sumBefore);
    EXPECT_TRUE(road.errors.isEmpty()) << road.errors.join('\n').toStdString();
}

TEST_F(MainCommandsTest, AdministrationMenuOnlyForAdministrators) {
    auto administration = [](TMainForm &f) {
        QMenu *file = f.findChild<QMenu *>("menuFile");
        EXPECT_TRUE(file);
        if (!file) return (QAction *)nullptr;
        emit file->aboutToShow();
        for (QAction *a : file->actions())
            if (a->menu() && a->text() == "&Administration") return a;
        return (QAction *)nullptr;
    };
    QAction *a = administration(*form);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isVisible());
    form.reset();
    auto c = kv::test::connectTo(demo + "/DATA.FDB");
    c->execute("INSERT INTO USERS (USERID, USERNAME, USERTYPE, DELETED) VALUES ('u2', 'clerk', 'user', 0)");
    c->disconnect();
    Road clerk;
    clerk.user = "CLERK";
    form = startedForm(clerk);
    ASSERT_TRUE(form);
    ASSERT_FALSE(form->IsAdministrator);
    a = administration(*form);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->isVisible());
    // Reached some other way, "Setup users" opens nothing for them.
    form->CommandAction("btnAdministrator")->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainCommandsTest, SmallWindowCommands) {
    QStringList shown;
    form->ExecDialog = [&](QDialog &d) { shown << d.windowTitle(); };
    const struct {
        const char *action; // object name of the QAction
        bool visible;
        const char *window;
    } cases[] = {{"btnWebSiteAction", true, "Connect to institution"},
                 {"actAboutAction", true, "About"},
                 {"btnCloudSyncAction", false, "Cloud Syncronize Settings"},
                 {"btnSyncNowLargeAction", false, "Cloud Syncronize Settings"},
                 {"dxBarButton14Action", false, "Open from web interface"},
                 {"btnEditAdsAction", false, "Edit Advertisements"},
                 {"btnSearchTopAction", false, "frmSearhTop"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        QAction *a = form->findChild<QAction *>(QString::fromLatin1(c.action));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->isVisible(), c.visible);
        shown.clear();
        a->trigger();
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.window)});
    }
    EXPECT_TRUE(dialogs.Messages().isEmpty());
}

// By keyboard alone: Alt+F opens the File menu, a letter chooses its item,
// Escape closes it.
TEST_F(MainCommandsTest, AltAndAnAccessKeyOpenAMenuAndChooseAnItem) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QMenu *file = form->findChild<QMenu *>("menuFile");
    ASSERT_TRUE(file);
    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 5000));
    QStringList opened;
    form->ExecDialog = [&](QDialog &d) { opened << d.metaObject()->className(); };
    QTest::keyClick(file, Qt::Key_N); // "&New Account"
    EXPECT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); }, 5000));
    EXPECT_EQ(opened, QStringList{"kv::desktop::TfrmEditAccount"});

    QMenu *calculators = form->findChild<QMenu *>("menuCalculators");
    ASSERT_TRUE(calculators);
    QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calculators->isVisible(); }, 5000));
    QTest::keyClick(calculators, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calculators->isVisible(); }, 5000));
}

// The main window's Tab stops from the Accounts header to the register's
// account box: the account list, the other groups' headers, then the
// register's own boxes (the page itself is no stop), each showing that it
// has the focus: it looks otherwise when it has lost it.
TEST_F(MainCommandsTest, TabStopsFromTheAccountsHeaderToTheRegisterShowTheFocus) {
    form->SetActivePage(QStringLiteral("TabPersonal"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto *header = form->NavBar()->findChild<QToolButton *>("dxNavBar1GroupAccounts");
    ASSERT_TRUE(header);
    header->setFocus(Qt::TabFocusReason);
    QStringList stops;
    for (int i = 0; i < 12 && stops.size() < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        ASSERT_TRUE(w);
        stops << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        QApplication::processEvents();
        const QImage focused = w->grab().toImage();
        w->clearFocus();
        QApplication::processEvents();
        const QImage unfocused = w->grab().toImage();
        EXPECT_NE(focused, unfocused) << "no visible focus on " << stops.last().toStdString();
        w->setFocus(Qt::TabFocusReason);
        if (w->objectName() == u"ComboAccount") break;
    }
    EXPECT_EQ(stops, QStringList({"cxGroupAccountsView", "dxNavBar1GroupBudgets", "dxNavBar1GroupCalendar",
                                  "dxNavBar1GroupReports2", "ComboAccount"}));

    // At 1366x768, where the register's bar folds some buttons away: from the
    // account box along the bar into the grid, every stop shown, and the grid
    // shows its current cell.
    form->showNormal();
    form->resize(1366, 740);
    QApplication::processEvents();
    auto *page = qobject_cast<TRegisterPage *>(form->Page(QStringLiteral("TabPersonal")));
    ASSERT_TRUE(page);
    QTreeView *grid = page->Grid()->View();
    grid->setCurrentIndex(QModelIndex());
    QStringList hidden;
    for (int i = 0; i < 20 && QApplication::focusWidget() != grid; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        QWidget *w = QApplication::focusWidget();
        ASSERT_TRUE(w);
        if (w->visibleRegion().isEmpty()) hidden << w->objectName() + u' ' + QString::fromLatin1(w->metaObject()->className());
    }
    EXPECT_EQ(hidden, QStringList());
    ASSERT_EQ(QApplication::focusWidget(), grid);
    EXPECT_TRUE(grid->currentIndex().isValid());
}

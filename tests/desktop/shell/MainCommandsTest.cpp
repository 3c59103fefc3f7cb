// The main window's commands through their recording wrappers: the
// remote-access program started with "SHOW" and no elevation (and not
// without an account), the community links (hidden while their setting is
// empty; only http(s) opens), the windows not built yet, "&Contents", and
// which window each command of the small windows opens.
#include "MainFormFixture.h"

#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Shell.h"
#include "desktop/shell/HelpViewer.h"
#include "desktop/shell/MainCommands.h"
#include "Settings.h"

#include <QAction>
#include <QMenu>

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

TEST_F(MainCommandsTest, SmallWindowCommands) {
    QStringList shown;
    form->ExecDialog = [&](QDialog &d) { shown << d.windowTitle(); };
    const struct {
        const char *action; // object name of the QAction
        bool visible;
        const char *window;
    } cases[] = {{"btnWebSiteAction", true, "Connect to institution"},
                 {"actAbout", true, "About"},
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

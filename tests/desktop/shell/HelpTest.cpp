// The help pages: every page the program opens ships in the source tree and
// beside the built program, and a page that is missing is told to the user.
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/widgets/HelpViewer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {
// The pages the windows open: the main window's pages, the logon window, the
// import windows and the fallback.
const char *const kPages[] = {"KVBudget.html", "Home.html",    "Accounts.html", "Budget.html",
                              "Reminders.html", "Reports.html", "Login.html",    "Importtransactions.html"};
} // namespace

TEST(HelpPages, ShipWithTheProgramAndShowInTheViewer) {
    const QString built = QFileInfo(QStringLiteral(KV_KESTROVA)).absolutePath();
    for (const char *page : kPages) {
        SCOPED_TRACE(page);
        const QString source = QStringLiteral(KV_DESKTOP_HELP "/") + QLatin1String(page);
        ASSERT_TRUE(QFileInfo(source).isFile());
        ASSERT_TRUE(QFileInfo(built + QStringLiteral("/htmlhelp/") + QLatin1String(page)).isFile());
        THelpViewer *v = ShowHelpPage(nullptr, built, QString::fromLatin1(page));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(QFileInfo(v->PagePath()).fileName(), page);
        EXPECT_FALSE(v->Browser()->documentTitle().isEmpty());
        EXPECT_EQ(v->windowTitle(), v->Browser()->documentTitle());
        EXPECT_EQ(v->size(), QSize(800, 600));
    }
    // A page name in the form the windows use (".htm") and an unknown one.
    EXPECT_EQ(QFileInfo(ShowHelpPage(nullptr, built, "Login.htm")->PagePath()).fileName(), "Login.html");
    EXPECT_EQ(QFileInfo(ShowHelpPage(nullptr, built, "NoSuch.html")->PagePath()).fileName(), "KVBudget.html");
    CurrentHelpViewer()->close();
}

TEST(HelpPages, AMissingPageIsToldAndNothingElseOpens) {
    kv::test::TempRoot root;
    TScriptedDialogs boxes;
    TScopedDialogs scoped(boxes);
    const QString folder = root.file(QStringLiteral("program"));
    // No help folder at all, and a help folder without the fallback page.
    EXPECT_EQ(ShowHelpPage(nullptr, folder, "Home.html"), nullptr);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/htmlhelp")));
    EXPECT_EQ(ShowHelpPage(nullptr, folder, "Budget.html"), nullptr);
    ASSERT_EQ(boxes.asked.size(), 2u);
    EXPECT_EQ(boxes.asked[0].text, "The help page Home.html is not installed.");
    EXPECT_EQ(boxes.asked[1].text, "The help page Budget.html is not installed.");
}

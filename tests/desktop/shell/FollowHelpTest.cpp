// The walkthroughs of the follow-help panel: pages in the order of their step
// numbers, next and back, links that start other walkthroughs, and the
// folder names a link may reach.
#include "desktop/shell/FollowHelpPanel.h"
#include "desktop/platform/Shell.h"

#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

// Writes a minimal page whose title and first paragraph both carry the title, so a test can tell
// which page the browser shows from documentTitle alone; the optional body follows the paragraph,
// for links, and parent folders are made first.
void WritePage(const QString &path, const QString &title, const QString &body = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // An ASSERT in a void helper only returns from the helper; the calling test goes on, with the
    // failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<html><head><title>%1</title></head><body><p>%1</p>%2</body></html>")
                .arg(title, body)
                .toUtf8());
}

// A program folder with FollowHelp/<folders>.
struct Walks {
    // Members initialise in declaration order, so root exists before program and walks are derived
    // from it, and the panel exists before the constructor body gives it its folder.
    kv::test::TempRoot root;
    QString program = root.file("program");
    QString walks = program + "/FollowHelp";
    TFollowHelpPanel panel{nullptr, nullptr};
    Walks() { panel.SetFollowHelpFolder(walks); }
    QString Title() const { return panel.Browser()->documentTitle(); }
};

} // namespace

// Numbered step pages sort by their number and ignore letter case in name and extension, so
// step1.HTM comes first and Step2 comes before Step10. Pages without a plain number, such as
// Notes.htm, Step.htm and Step2b.htm, follow in the order they were given.
TEST(FollowHelp, PagesWalkInTheOrderOfTheirStepNumbers) {
    EXPECT_EQ(OrderWalkSteps({"Step10.htm", "Step2.htm", "Notes.htm", "step1.HTM", "Step12.htm", "Step3.htm",
                              "Step.htm", "Step2b.htm"}),
              QStringList({"step1.HTM", "Step2.htm", "Step3.htm", "Step10.htm", "Step12.htm", "Notes.htm",
                           "Step.htm", "Step2b.htm"}));

    // Twelve pages give two-digit numbers, so a plain text sort would wrongly put Page 10 right
    // after Page 1.
    Walks w;
    for (int n = 1; n <= 12; ++n)
        WritePage(w.walks + QStringLiteral("/Walk/Step%1.htm").arg(n), QStringLiteral("Page %1").arg(n));
    w.panel.FollowHelp("Walk", "A long walk");
    EXPECT_EQ(w.panel.Heading(), "A long walk");
    ASSERT_EQ(w.panel.WalkSteps().size(), 12);
    EXPECT_EQ(w.panel.WalkSteps()[1], "Step2.htm");
    EXPECT_EQ(w.Title(), "Page 1");
    EXPECT_EQ(w.panel.StepText(), "Step 1 of 12");
    EXPECT_FALSE(w.panel.BackButton()->isEnabled());
    for (int n = 2; n <= 12; ++n) {
        ASSERT_TRUE(w.panel.NextButton()->isEnabled()) << n;
        w.panel.NextButton()->click();
        EXPECT_EQ(w.Title(), QStringLiteral("Page %1").arg(n));
    }
    EXPECT_EQ(w.panel.StepText(), "Step 12 of 12");
    EXPECT_FALSE(w.panel.NextButton()->isEnabled());
    w.panel.NextStep(); // beyond the list: stays
    EXPECT_EQ(w.panel.WalkStep(), 12);
    w.panel.BackButton()->click();
    EXPECT_EQ(w.Title(), "Page 11");
    // Jumps straight to step 1, so going back below it can then be tried.
    w.panel.SetWalkStep(1);
    w.panel.PreviousStep(); // below 1: stays
    EXPECT_EQ(w.panel.WalkStep(), 1);

    // A folder without Step1 shows the first page of its list.
    WritePage(w.walks + "/Other/Intro.htm", "Intro");
    // The ordered list is Step2.htm then Intro.htm, so "Second" shows first and is counted as step
    // 1 of 2.
    WritePage(w.walks + "/Other/Step2.htm", "Second");
    w.panel.FollowHelp("Other", "Other");
    EXPECT_EQ(w.Title(), "Second");
    EXPECT_EQ(w.panel.StepText(), "Step 1 of 2");
}

TEST(FollowHelp, AMissingOrEmptyWalkthroughSaysItIsNotInstalled) {
    Walks w;
    QDir().mkpath(w.walks + "/Empty/Sub"); // folders are no pages
    WritePage(w.walks + "/Walk/Step1.htm", "Page 1");
    WritePage(w.walks + "/Walk/Step2.htm", "Page 2");
    for (const char *name : {"Missing", "Empty"}) {
        SCOPED_TRACE(name);
        // Loading a real walk before each missing one checks that its steps, buttons and step text
        // are cleared, not just empty from the start.
        w.panel.FollowHelp("Walk", "Walk");
        w.panel.FollowHelp(name, "Nowhere");
        EXPECT_TRUE(w.panel.WalkSteps().isEmpty());
        EXPECT_EQ(w.panel.Browser()->toPlainText().trimmed(), WalkNotInstalledText("Nowhere"));
        // Pins the exact wording, so the comparison above cannot pass on some shared empty text.
        EXPECT_EQ(WalkNotInstalledText("Nowhere"), "The walkthrough \"Nowhere\" is not installed.");
        EXPECT_FALSE(w.panel.NextButton()->isEnabled());
        EXPECT_FALSE(w.panel.BackButton()->isEnabled());
        EXPECT_TRUE(w.panel.StepText().isEmpty());
        // Next on an empty walk leaves the not-installed message in place.
        w.panel.NextStep();
        EXPECT_EQ(w.panel.Browser()->toPlainText().trimmed(), WalkNotInstalledText("Nowhere"));
    }
}

TEST(FollowHelp, LinksStartWalkthroughsByFolderInAnyLetterCase) {
    Walks w;
    // The first link names a walkthrough by its heading, with spaces and other letter case; the
    // second names a page in the same folder.
    WritePage(w.walks + "/Start/Step1.htm", "Start",
              "<a href=\"Entering account data\">Entering account data</a> <a href=\"More.htm\">more</a>");
    WritePage(w.walks + "/Start/More.htm", "More");
    WritePage(w.walks + "/EnteringAccountData/Step1.htm", "Accounts 1");
    WritePage(w.walks + "/EnteringAccountData/Step2.htm", "Accounts 2");
    // Two pages outside FollowHelp, one in the program folder and one above it, test how far a
    // relative link may reach.
    WritePage(w.program + "/secret.htm", "Beside the walkthroughs");
    WritePage(w.root.file("outside.htm"), "Outside");

    // The folder lookup ignores letter case. Each bad name yields an empty result: empty, dot
    // segments, a backslash path, an embedded NUL and a folder that does not exist.
    EXPECT_EQ(FindWalkFolder(w.walks, "enteringaccountdata"), w.walks + "/EnteringAccountData");
    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("Start/.."),
                               QStringLiteral("..\\program"), QStringLiteral("Start") + QChar(0), QStringLiteral("Nope")})
        EXPECT_TRUE(FindWalkFolder(w.walks, bad).isEmpty()) << bad.toStdString();

    QList<QUrl> opened;
    // Swaps in an opener that records addresses instead of opening them; the previous opener is
    // put back after the cases.
    TShellOpener previous = SetShellOpener([&opened](const QUrl &u) {
        opened << u;
        return true;
    });
    w.panel.FollowHelp("Start", "Start");
    const QUrl start = w.panel.Browser()->source();
    // link -> page title afterwards, shell-opened address
    const struct { const char *link, *title, *opened; } cases[] = {
        {"http://example.org/budget", "Start", "http://example.org/budget"},
        {"HTTPS://example.org/", "Start", "https://example.org/"},
        {"mailto:someone@example.org", "Start", nullptr},
        {"javascript:alert(1)", "Start", nullptr},
        {"../../outside.htm", "Start", nullptr},
        {"More.htm", "More", nullptr},
        {"../../secret.htm", "Beside the walkthroughs", nullptr},
        {"Entering account data", "Accounts 1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        // Each case starts from Start's page, so one link's navigation cannot affect the next.
        w.panel.Browser()->setSource(start);
        // Web links go to the shell opener with the scheme lowercased. mailto, javascript and the
        // link to outside.htm leave Start showing and open nothing. More.htm and secret.htm load
        // in the browser, and the heading text starts the EnteringAccountData walk.
        w.panel.WebWalkBeforeNavigate2(QUrl(QString::fromLatin1(c.link)));
        EXPECT_EQ(w.Title(), c.title);
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(c.opened)));
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
    }
    SetShellOpener(previous);
    // The last case left the panel on the walk that the link named.
    EXPECT_EQ(w.panel.Heading(), "Entering account data");
    EXPECT_EQ(w.panel.StepText(), "Step 1 of 2");
}

TEST(FollowHelp, NothingStartsWhileFollowMeIsUpAndBrowserStepsDisableWhenNoPageIsThere) {
    kv::test::TempRoot root;
    QToolButton followMe;
    followMe.setCheckable(true);
    TFollowHelpPanel panel(&followMe, nullptr);
    panel.SetFollowHelpFolder(root.file("program/FollowHelp"));
    WritePage(root.file("program/FollowHelp/GettingStarted/Step1.htm"), "One", "<a href=\"Step2.htm\">on</a>");
    WritePage(root.file("program/FollowHelp/GettingStarted/Step2.htm"), "Two");
    // The menu lists four walkthroughs in a fixed order, though only GettingStarted is installed
    // here.
    QMenu *menu = panel.MakeWalkthroughMenu(nullptr);
    QStringList names, captions;
    for (QAction *a : menu->actions()) names << a->objectName(), captions << a->text();
    EXPECT_EQ(names, QStringList({"GettingStarted", "EnteringAccountData", "Budget", "LearnAboutFollowHelp"}));
    EXPECT_EQ(captions, QStringList({"Getting Started with Kes-Trova Budget", "Entering account data", "Budget",
                                     "What is Follow Help?"}));

    // While the follow-me button is up, the entry starts nothing; once it is checked, the same
    // entry starts the walk.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(panel.WalkSteps().isEmpty());
    EXPECT_TRUE(panel.Heading().isEmpty());
    followMe.setChecked(true);
    menu->actions()[0]->trigger();
    EXPECT_EQ(panel.Heading(), "Getting Started with Kes-Trova Budget");
    EXPECT_EQ(panel.Browser()->documentTitle(), "One");

    auto *bar = panel.findChild<QToolBar *>("ToolbarWalk");
    ASSERT_NE(bar, nullptr);
    // The first two toolbar actions are back and forward; value() gives null instead of failing on
    // a short list.
    QAction *back = bar->actions().value(0), *forward = bar->actions().value(1);
    forward->trigger(); // no page ahead: the pressed button goes off
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_TRUE(back->isEnabled());
    // The link adds to the browser's history, so back returns to One and enables forward, and a
    // second back at the first page disables back.
    panel.WebWalkBeforeNavigate2(QUrl("Step2.htm"));
    EXPECT_EQ(panel.Browser()->documentTitle(), "Two");
    back->trigger();
    EXPECT_EQ(panel.Browser()->documentTitle(), "One");
    EXPECT_TRUE(forward->isEnabled());
    back->trigger();
    EXPECT_FALSE(back->isEnabled());
    // The menu was made without a parent, so the test deletes it.
    delete menu;
}

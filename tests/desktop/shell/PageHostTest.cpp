// The shell as a host that knows no page: a page added to the page table is
// built, shown, told and closed by the main window through TPageBase and
// TPageHost alone, and hears the data module's notices.
#include "MainFormFixture.h"

#include "desktop/pages/PageBase.h"
#include "desktop/pages/PageHost.h"
#include "desktop/pages/Pages.h"

#include <QStackedWidget>

namespace kv::desktop::test {
namespace {

// What the test page was told; kept outside the page, which goes with the window.
struct TPageLog {
    int refreshes = 0, entered = 0, windowShown = 0, windowClosing = 0, accountsChanged = 0;
    QList<bool> accountsPresent;
};

class TTestPage : public TPageBase {
public:
    TTestPage(TPageHost &host, const TPageEntry &entry, TPageLog &log, QWidget *parent)
        : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent), log_(log) {
        connect(&host.Data().Notices, &TDataNotices::AccountsChanged, this, [this] { ++log_.accountsChanged; });
    }
    void Refresh() override { ++log_.refreshes; }
    void Entering() override { ++log_.entered; }
    void WindowShown() override { ++log_.windowShown; }
    void WindowClosing() override { ++log_.windowClosing; }
    void AccountsPresent(bool any) override { log_.accountsPresent << any; }

private:
    TPageLog &log_;
};

// The test page in the page table while it lives.
struct TAddedPage {
    explicit TAddedPage(TPageLog &log) {
        AddPage({QStringLiteral("TabTest"), QStringLiteral("Test page"), QStringLiteral("Test.html"),
                 [&log](TPageHost &host, const TPageEntry &e, QWidget *parent) -> TPageBase * {
                     return new TTestPage(host, e, log, parent);
                 }});
    }
    ~TAddedPage() { RemovePage(QStringLiteral("TabTest")); }
};

} // namespace

TEST_F(MainFormTest, APageAddedToThePageTableIsShownAndToldByTheShell) {
    TPageLog log;
    {
        const TAddedPage added(log);
        Road road;
        auto form = startedForm(road);
        ASSERT_TRUE(form);
        TPageBase *page = form->Page(QStringLiteral("TabTest"));
        ASSERT_TRUE(page);
        EXPECT_EQ(form->PageControl()->indexOf(page), MainWindowPages().size() - 1);
        EXPECT_EQ(&page->Host(), static_cast<TPageHost *>(form.get()));
        EXPECT_EQ(page->Caption(), "Test page");
        // Told of the first showing and of the accounts, not yet shown itself.
        EXPECT_EQ(log.windowShown, 1);
        EXPECT_FALSE(log.accountsPresent.isEmpty());
        EXPECT_EQ(log.refreshes, 0);

        // Shown by its key: entered, refreshed once, its help page is F1's.
        form->ShowPage(QStringLiteral("TabTest"));
        EXPECT_EQ(form->ActivePage(), page);
        EXPECT_EQ(log.entered, 1);
        EXPECT_EQ(log.refreshes, 1);
        EXPECT_EQ(form->ActiveHelpPage(), "Test.html");
        // Another data file: read again at the next showing, not before.
        form->SetTabHome();
        form->FollowOpenFile();
        EXPECT_EQ(log.refreshes, 1);
        form->ShowPage(QStringLiteral("TabTest"));
        EXPECT_EQ(log.refreshes, 2);
        EXPECT_EQ(log.entered, 2);

        // The data module's notices reach it without the shell naming it.
        const int changed = log.accountsChanged;
        form->AccountsChanged();
        EXPECT_EQ(log.accountsChanged, changed + 1);
        EXPECT_EQ(log.windowClosing, 0);
    }
    EXPECT_EQ(log.windowClosing, 1);
    EXPECT_EQ(log.windowShown, 1);
}

} // namespace kv::desktop::test

// Server administration over QSITE and the navigation menus.
#include "WebFixture.h"
#include "interface/uAdminMenus.h"
#include <gtest/gtest.h>

using namespace kv::test;

namespace {

// Fixture for each test: gtest builds a new instance for every TEST_F, so each test starts with
// its own WebRoot. The helpers read and write QSITE through its global connection and match rows
// by exact NAME.
class AdminMenus : public ::testing::Test {
protected:
    // The three values are bound as parameters, so names holding spaces, @ or markup go in
    // unchanged. The tests pass QVariant() for a column they give no value.
    void addSite(const QString &name, QVariant numAllowed, QVariant suspend) {
        web.global()->execute(QStringLiteral("INSERT INTO QSITE (NAME, NUMALLOWED, \"SUSPEND\") VALUES (?, ?, ?)"),
                              {name, numAllowed, suspend});
    }
    // Returns the raw QVariant, not an int, so a test can compare it with QVariant(0) directly.
    QVariant suspendOf(const QString &name) {
        return web.global()->scalar(QStringLiteral("SELECT \"SUSPEND\" FROM QSITE WHERE NAME = ?"), {name});
    }
    // Proves that a save or delete did or did not leave a row under that exact name.
    int count(const QString &name) {
        return web.global()->scalar(QStringLiteral("SELECT COUNT(*) FROM QSITE WHERE NAME = ?"), {name}).toInt();
    }
    WebRoot web;
};

} // namespace

// Four profiles are added: one name holds a space and an @, one holds markup characters and has no
// NUMALLOWED, and one is suspended. With an empty filter each of the four gets one row that opens
// with the width=150 cell.
TEST_F(AdminMenus, ProfileListFiltersNumbersAndEscapes) {
    addSite(QStringLiteral("Alpha"), 3, 0);
    addSite(QStringLiteral("my Lab@home"), 5, 1);
    addSite(QStringLiteral("ZAB<b>"), QVariant(), 0);
    addSite(QStringLiteral("other"), 1, 0);

    const QString all = TBudget().GetServerGroups({}, {}, {}, {}, {}, {}, QString());
    EXPECT_TRUE(all.contains(QStringLiteral("<body topmargin=\"5\" leftmargin=\"8\" bgcolor=\"#F7F7F7\" > <a href=\"./SiteListProfile.asp?GroupName=MyGroup&SiteName=New Profile \" target=\"rtop\"")));
    EXPECT_EQ(all.count(QStringLiteral("<tr><td align=left width=150>")), 4);
    EXPECT_TRUE(all.endsWith(QStringLiteral("</form></tr></table></div>")));

    // Letter case is ignored, and the listed rows are numbered from 1 without gaps.
    const QString ab = TBudget().GetServerGroups({}, {}, {}, {}, {}, {}, QStringLiteral("aB"));
    // The filter "aB" matches without regard to case. "ZAB<b>" and "my Lab@home" contain it, while
    // "Alpha" and "other" do not, so there are two rows, numbered 1 and 2 in the order listed.
    EXPECT_EQ(ab.count(QStringLiteral("<tr><td align=left width=150>")), 2);
    EXPECT_TRUE(ab.contains(QStringLiteral("<FORM name=\"XZAB&lt;b&gt;1\"")));
    // In the form name the space and @ of "my Lab@home" both become _, while the < and > of the
    // other name become entities. "X" leads the name and the row number trails it.
    EXPECT_TRUE(ab.contains(QStringLiteral("<FORM name=\"Xmy_Lab_home2\"")));
    EXPECT_FALSE(ab.contains(QStringLiteral("Alpha")));
    // A suspended profile offers the resume link, an active one the suspend link.
    EXPECT_TRUE(ab.contains(QStringLiteral("siteSuspend.Asp?GroupName=MyProfiles&SiteName=my%20Lab%40home\" target=\"rbottom\" ><img border=\"0\" src=\"../images/Stop.gif\"")));
    // In the link the name is percent-encoded: space as %20, @ as %40, < as %3C, > as %3E. The
    // suspended profile (SUSPEND 1) gets Stop.gif and the active one (SUSPEND 0) gets Go.gif.
    EXPECT_TRUE(ab.contains(QStringLiteral("SiteName=ZAB%3Cb%3E\" target=\"rbottom\" ><img border=\"0\" src=\"../images/Go.gif\"")));
    // The name is never markup.
    EXPECT_FALSE(ab.contains(QStringLiteral("ZAB<b>")));
    // The input's value carries the name with HTML entities, not percent-encoding as the links do.
    EXPECT_TRUE(ab.contains(QStringLiteral("value=\"ZAB&lt;b&gt;\">")));
}

TEST_F(AdminMenus, EditSiteForm) {
    addSite(QStringLiteral("shop"), 7, 1);
    // With an empty group there is no form, even though the profile exists.
    EXPECT_FALSE(TBudget().EditSite(QString(), QStringLiteral("shop"), {}).contains(QStringLiteral("<FORM")));

    // The site name "New Profile" means create. The header names the group, the name field is
    // empty and NumAllowed starts at 5.
    const QString fresh = TBudget().EditSite(QStringLiteral("MyGroup"), QStringLiteral("New Profile"), {});
    EXPECT_TRUE(fresh.contains(QStringLiteral("<p class=\"HeaderText\">Creating a new profile ( - MyGroup)</p>")));
    EXPECT_TRUE(fresh.contains(QStringLiteral("name=\"ProfileName\" size=\"40\"  class=LoginText value=\"\">")));
    EXPECT_TRUE(fresh.contains(QStringLiteral("name=\"NumAllowed\" size=\"40\"  class=LoginText value=\"5\">")));

    // An existing profile shows its stored NUMALLOWED, here 7. Because SUSPEND is 1, the header
    // also carries the suspended note.
    const QString edit = TBudget().EditSite(QStringLiteral("MyProfiles"), QStringLiteral("shop"), {});
    EXPECT_TRUE(edit.contains(QStringLiteral("Edit Profile shop (Group: - MyProfiles)  (Profile Suspended)</p>")));
    EXPECT_TRUE(edit.contains(QStringLiteral("value=\"7\">")));
    EXPECT_TRUE(edit.endsWith(QStringLiteral("</form></body></html>")));
}

TEST_F(AdminMenus, SaveSiteInsertsThenUpdates) {
    // A name of only blanks is turned away with a returned message. A count that is not a number
    // throws EBudgetError instead. Neither case writes a row.
    EXPECT_EQ(TBudget().SaveSite({}, QStringLiteral("  "), QStringLiteral("3"), {}), "Error: Blank Profile name");
    EXPECT_THROW(TBudget().SaveSite({}, QStringLiteral("shop"), QStringLiteral("many"), {}), EBudgetError);
    EXPECT_EQ(count(QStringLiteral("shop")), 0);

    // An unknown name is inserted with the given count, SUSPEND 0 and a LASTSYNC value. The answer
    // tells the bottom frame to reload and ends with "<name> updated".
    const QString answer = TBudget().SaveSite({}, QStringLiteral("shop"), QStringLiteral("4"), {});
    EXPECT_TRUE(answer.contains(QStringLiteral("parent.bottom.window.location = \"LeftBottom.asp\"")));
    EXPECT_TRUE(answer.endsWith(QStringLiteral("shop updated")));
    auto row = web.global()->rows(QStringLiteral("SELECT NUMALLOWED, \"SUSPEND\", LASTSYNC FROM QSITE WHERE NAME = 'shop'"));
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toInt(), 4);
    EXPECT_EQ(row[0][1].toInt(), 0);
    EXPECT_FALSE(row[0][2].isNull());

    web.global()->execute(QStringLiteral("UPDATE QSITE SET \"SUSPEND\" = 1 WHERE NAME = 'shop'"));
    // Saving an existing name changes NUMALLOWED in place. There is still one row, and the SUSPEND
    // of 1 set directly above is kept.
    TBudget().SaveSite({}, QStringLiteral("shop"), QStringLiteral("9"), {});
    row = web.global()->rows(QStringLiteral("SELECT NUMALLOWED, \"SUSPEND\" FROM QSITE WHERE NAME = 'shop'"));
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toInt(), 9);
    EXPECT_EQ(row[0][1].toInt(), 1);
}

TEST_F(AdminMenus, SuspendAndDeleteActOnlyOnListedProfiles) {
    addSite(QStringLiteral("shop"), 5, 0);
    addSite(QStringLiteral("nulls"), 5, QVariant());

    // SuspendSite toggles: 0 becomes 1, and a second call makes it 0 again. The row inserted with
    // no SUSPEND value reads back as 0 after one call.
    EXPECT_TRUE(TBudget().SuspendSite({}, QStringLiteral("shop")).endsWith(QStringLiteral("<TR><TD>Existing profile (shop) suspended</TD><TR>")));
    EXPECT_EQ(suspendOf(QStringLiteral("shop")).toInt(), 1);
    TBudget().SuspendSite({}, QStringLiteral("shop"));
    EXPECT_EQ(suspendOf(QStringLiteral("shop")).toInt(), 0);
    TBudget().SuspendSite({}, QStringLiteral("nulls"));
    EXPECT_EQ(suspendOf(QStringLiteral("nulls")), QVariant(0));

    // A name that QSITE does not list: an error, nothing written.
    for (const char *name : {"ghost", "SHOP"}) {
        // Matching is exact, so "SHOP" misses "shop". Both calls report an error, and afterwards
        // the table still has two rows and shop is still 0.
        const QString a = TBudget().SuspendSite({}, QString::fromUtf8(name));
        EXPECT_TRUE(a.contains(QStringLiteral("Error: Profile (")) && !a.contains(QStringLiteral("suspended"))) << name;
        const QString d = TBudget().DeleteSite({}, QString::fromUtf8(name));
        EXPECT_TRUE(d.contains(QStringLiteral("Error: Profile (")) && !d.contains(QStringLiteral("deleted"))) << name;
    }
    EXPECT_EQ(web.global()->scalar(QStringLiteral("SELECT COUNT(*) FROM QSITE")).toInt(), 2);
    EXPECT_EQ(suspendOf(QStringLiteral("shop")).toInt(), 0);

    // A pointer-to-member loop runs each check on SuspendSite and DeleteSite alike, each time on a
    // fresh TBudget temporary. A blank name and the "New Profile" placeholder get different fixed
    // messages.
    for (auto fn : {&TBudget::SuspendSite, &TBudget::DeleteSite}) {
        EXPECT_EQ((TBudget().*fn)({}, QStringLiteral(" ")), "Error: Blank Profile name");
        EXPECT_EQ((TBudget().*fn)({}, QStringLiteral("New Profile")), "Error: SiteName not filled in properly");
    }

    // Only here, after all the refused calls, is a row actually removed.
    const QString d = TBudget().DeleteSite({}, QStringLiteral("shop"));
    EXPECT_TRUE(d.contains(QStringLiteral("<TR><TD>Existing profile (shop) deleted</TD><TR></table></div></font></p></body></html>")));
    EXPECT_EQ(count(QStringLiteral("shop")), 0);
}

TEST_F(AdminMenus, SiteSuspendedMarkers) {
    addSite(QStringLiteral("on"), 5, 0);
    addSite(QStringLiteral("off"), 5, 1);
    // An empty name and "undefined" give the short marker. An active name and an unknown name give
    // the same long string, and the suspended name gives a shorter one.
    EXPECT_EQ(TBudget().SiteSuspended(QString()), "12");
    EXPECT_EQ(TBudget().SiteSuspended(QStringLiteral("undefined")), "12");
    EXPECT_EQ(TBudget().SiteSuspended(QStringLiteral("on")), "13456789ABCC13456789ABCC");
    EXPECT_EQ(TBudget().SiteSuspended(QStringLiteral("ghost")), "13456789ABCC13456789ABCC");
    EXPECT_EQ(TBudget().SiteSuspended(QStringLiteral("off")), "13456789ACC13456789ACC");
}

TEST_F(AdminMenus, NavigationMenus) {
    web.addDataFile(QStringLiteral("shop"));
    const QString bar = GetLeftMenuHTML();
    // The left bar equals GetLeftMenuHTML once a data file of that name exists. It is the same
    // whether the last three arguments are given or empty.
    EXPECT_EQ(TBudget().LeftMenuNew(QStringLiteral("shop"), QStringLiteral("x"), QStringLiteral("g"), QStringLiteral("1")), bar);
    EXPECT_EQ(TBudget().LeftMenuNew(QStringLiteral("shop"), {}, {}, {}), bar);
    // Every item once, calling loadslow with its own id and page.
    const struct { const char *id, *page; } items[] = {
        {"1000", "./noaccounts.asp"}, {"3002a", "./ImportCatCSV.asp"},
        {"4001", "./budget.asp?tab=budget&amp;tab2=envelope&amp;view=expenses"},
        {"5003", "./invoice_edit.asp?action=new&amp;trans_type=Invoice"}, {"6007", "./ImportLogo.asp"},
    };
    for (const auto &i : items) {
        // Ampersands in the pages appear as &amp; because the call sits in an HTML attribute. Each
        // sampled id and page pair must occur exactly once.
        const QString call = QStringLiteral("onclick=\"loadslow('%1','%2');\"").arg(QString::fromUtf8(i.id), QString::fromUtf8(i.page));
        EXPECT_EQ(bar.count(call), 1) << i.id;
    }
    // There are 27 loadslow calls in all. Every <ul and <li opened is also closed; this checks
    // counts only, not nesting.
    EXPECT_EQ(bar.count(QStringLiteral("onclick=\"loadslow(")), 27);
    EXPECT_EQ(bar.count(QStringLiteral("<ul")), bar.count(QStringLiteral("</ul>")));
    EXPECT_EQ(bar.count(QStringLiteral("<li")), bar.count(QStringLiteral("</li>")));

    // Called with empty arguments, the side column is a whole sidebar: the wrapper div, a Logout
    // link to Default.asp and the fullscreen script.
    const QString side = TBudget().LeftMenu({}, {});
    EXPECT_TRUE(side.startsWith(QStringLiteral("<div class=\"left_col scroll-view\">")));
    EXPECT_EQ(side.count(QStringLiteral("<ul")), side.count(QStringLiteral("</ul>")));
    EXPECT_TRUE(side.contains(QStringLiteral("title=\"Logout\" href=\"Default.asp\"")));
    EXPECT_TRUE(side.contains(QStringLiteral("function launchIntoFullscreen(element)")));
}

// The About box: the running program's version, the system it runs on (no
// fixed list of Windows versions), and the site links only for web addresses.
#include "desktop/dialogs/about/About.h"
#include "desktop/dialogs/search/USearhTop.h"
#include "desktop/platform/Shell.h"
#include "desktop/platform/Version.h"

#include "Settings.h"
#include "TestSupport.h"

#include <QLabel>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

TEST(AboutBox, VersionSystemAndLinks) {
    kv::test::TempRoot root;
    QStringList opened;
    // Swaps in a recorder as the shell opener so that activating a link only records its address
    // and launches nothing. The previous opener is kept so it can be restored when the test ends.
    const TShellOpener prev = SetShellOpener([&](const QUrl &u) {
        opened << u.toString();
        return true;
    });
    // Each case sets the product site setting and gives the link addresses that are expected. An
    // empty address means the label must be disabled, hold no href and open nothing when
    // activated. This is expected for an empty site and also for javascript: and file: values.
    const struct {
        const char *site;
        const char *link;    // the site link's address, "" when not a link
        const char *contact; // the contact link's
    } cases[] = {{"https://www.kestrova.example", "https://www.kestrova.example/", "https://www.kestrova.example/contact.asp"},
                 {"", "", ""},
                 {"javascript:alert(1)", "", ""},
                 {"file:///etc/", "", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site);
        kv::platform::setSetting("MenuProductSiteURL", c.site);
        TAboutBox box;
        EXPECT_EQ(box.windowTitle(), "About");
        // The version label is built from ProgramVersion(), so this compares against the running
        // build and no fixed version is written here.
        EXPECT_EQ(box.Version->text(), "Version : " + ProgramVersion());
        EXPECT_TRUE(box.Systems->text().contains(QSysInfo::prettyProductName())) << box.Systems->text().toStdString();
        EXPECT_TRUE(box.Systems->text().contains(QSysInfo::kernelType()));
        // The system text is taken from QSysInfo, so it must not name a server edition that the
        // test machine does not run.
        EXPECT_FALSE(box.Systems->text().contains("Windows Server"));
        const std::pair<QLabel *, const char *> links[] = {{box.SiteLink, c.link}, {box.ContactLink, c.contact}};
        for (const auto &[label, address] : links) {
            opened.clear();
            // `*address != 0` is true exactly when the expected address is non-empty, so the
            // label's enabled state and its href both follow the case.
            EXPECT_EQ(label->isEnabled(), *address != 0);
            EXPECT_EQ(label->text().contains("href"), *address != 0) << label->text().toStdString();
            // Activating the label with its own text opens the link when the text has one. Any
            // other address that gets opened fails the next comparison.
            emit label->linkActivated(label->text());
            EXPECT_EQ(opened, *address ? QStringList{QString::fromLatin1(address)} : QStringList{});
        }
    }
    SetShellOpener(prev);
}

TEST(SearchWindow, IsEmpty) {
    TfrmSearhTop w;
    EXPECT_EQ(w.windowTitle(), "frmSearhTop");
    // The search window is created with its title but has no child widgets at all.
    EXPECT_TRUE(w.findChildren<QWidget *>().isEmpty());
}

} // namespace

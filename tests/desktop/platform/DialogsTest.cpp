// The dialog interface: a scripted stand-in answers in order and records what was asked.
#include "desktop/platform/Dialogs.h"

#include <QDialog>
#include <QScreen>
#include <gtest/gtest.h>

using namespace kv::desktop;

TEST(Dialogs, ScriptedAnswersInOrderThenDefaultsAndRestores) {
    TDialogs *real = &Dialogs();
    {
        TScriptedDialogs s;
        TScopedDialogs scope(s);
        s.buttons = {QMessageBox::No};
        s.files = {"/tmp/a.csv"};
        EXPECT_FALSE(AskYesNo("Delete?"));
        EXPECT_TRUE(AskYesNo("Again?")); // empty queue -> the default button
        EXPECT_EQ(Dialogs().OpenFile(nullptr, "Open", "/tmp", "*.csv"), "/tmp/a.csv");
        EXPECT_EQ(Dialogs().Folder(nullptr, "Folder", "/home"), ""); // cancelled
        ShowError("Bad");
        EXPECT_EQ(s.Messages(), (QStringList{"Delete?", "Again?", "Bad"}));
        ASSERT_EQ(s.asked.size(), 5u);
        EXPECT_EQ(s.asked[3].what, "folder");
        EXPECT_EQ(s.asked[3].text, "/home");
        EXPECT_EQ(s.asked[4].kind, TMsgKind::Error);
    }
    EXPECT_EQ(&Dialogs(), real);
}

TEST(PlaceBeside, BesideTheOwnerOrCoveringTheLeastOfIt) {
    QWidget owner;
    QDialog dialog(&owner);
    dialog.setFixedSize(300, 300);
    const QRect area = owner.screen()->availableGeometry();
    // Room on the right.
    owner.setGeometry(area.left(), area.top(), 200, 200);
    owner.show();
    PlaceBeside(&dialog, &owner);
    EXPECT_FALSE(QRect(dialog.pos(), dialog.size()).intersects(owner.frameGeometry()));
    EXPECT_TRUE(area.contains(QRect(dialog.pos(), dialog.size())));
    // No room on any side: on the screen, over as little of the owner as can be.
    owner.setGeometry(area.adjusted(100, 100, -100, -100));
    PlaceBeside(&dialog, &owner);
    const QRect placed(dialog.pos(), dialog.size());
    EXPECT_TRUE(area.contains(placed));
    const QRect cover = placed.intersected(owner.frameGeometry());
    EXPECT_LT(cover.width() * cover.height(), 300 * 300);
}

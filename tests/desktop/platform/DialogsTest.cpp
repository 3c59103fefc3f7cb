// The dialog interface: a scripted stand-in answers in order and records what was asked.
#include "desktop/platform/Dialogs.h"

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

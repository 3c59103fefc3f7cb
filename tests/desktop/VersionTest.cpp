/*
 * Checks the program's name and a non-empty version, and that a plain main window can be shown.
 */
#include "desktop/Version.h"

#include <QMainWindow>
#include <gtest/gtest.h>

TEST(DesktopProgram, NamesItselfAndOpensAWindowOffscreen) {
    EXPECT_EQ(kv::desktop::ProgramName(), "Kestrova");
    EXPECT_FALSE(kv::desktop::ProgramVersion().isEmpty());
    QMainWindow w;
    w.resize(400, 300);
    w.show();
    EXPECT_TRUE(w.isVisible());
}

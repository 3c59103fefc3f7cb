#include "desktop/shell/Main.h"
#include "desktop/platform/SingleInstance.h"
#include "desktop/platform/Version.h"

#include "MainFormFixture.h"

#include <QScreen>
#include <QStackedWidget>
#include <gtest/gtest.h>

using namespace kv::desktop::test;

// The program's own main window through its start: named after the program,
// within the screen, on its Home page.
TEST_F(MainFormTest, ProgramNamesItselfAndOpensItsMainWindowOffscreen) {
    EXPECT_EQ(kv::desktop::ProgramName(), "Kestrova");
    EXPECT_FALSE(kv::desktop::ProgramVersion().isEmpty());
    Road road;
    auto form = startedForm(road);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), kv::desktop::ApplicationTitle());
    EXPECT_TRUE(form->screen()->availableGeometry().contains(form->geometry()));
    EXPECT_EQ(form->ActivePage()->objectName(), "TabHome");
    EXPECT_TRUE(form->PageControl()->isVisible());
}

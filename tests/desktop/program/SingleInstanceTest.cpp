/*
 * Starts several TSingleInstance objects on one temporary folder, as later starts of a program
 * would. The first one on a folder and program name reports IsFirst; the later ones don't, and
 * they send their argument list to the first with HandOver, which arrives as the
 * CommandLineReceived signal. The arrival is not immediate, so the tests wait on a QSignalSpy.
 * GoOnWithThisStart and GoOnAsSecondInstance decide whether a later start goes on: they ask a
 * question through the given callback unless the first argument is exactly "IgnoreMultiple". When
 * the first instance is destroyed, a new one becomes first again.
 */
#include "desktop/platform/SingleInstance.h"

#include "TestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <stdexcept>
#include <gtest/gtest.h>

using namespace kv::desktop;

TEST(SingleInstance, ASecondStartHandsItsCommandLineToTheFirst) {
    QTemporaryDir dir;
    TSingleInstance first(dir.path());
    ASSERT_TRUE(first.IsFirst());
    QSignalSpy received(&first, &TSingleInstance::CommandLineReceived);

    TSingleInstance second(dir.path());
    EXPECT_FALSE(second.IsFirst());
    // An item with blanks and a trailing empty item must both arrive unchanged and in place.
    ASSERT_TRUE(second.HandOver({"open", "a file with blanks.qif", ""}));
    ASSERT_TRUE(received.wait(3000));
    // The first emission's first argument holds the whole list that was handed over.
    EXPECT_EQ(received.first().first().toStringList(), QStringList({"open", "a file with blanks.qif", ""}));
}

TEST(SingleInstance, ARefusedSecondStartHandsOverAndEndsAnAllowedOneGoesOn) {
    QTemporaryDir dir;
    TSingleInstance first(dir.path());
    // The question callback throws, so the test fails if the first start asks anything; a first
    // start goes on.
    ASSERT_TRUE(GoOnWithThisStart(first, {}, [](const QString &) -> bool { throw std::logic_error("asked"); }));
    QSignalSpy received(&first, &TSingleInstance::CommandLineReceived);

    TSingleInstance refused(dir.path());
    // Asked, and answered no: this start hands its arguments to the first one and doesn't go on.
    EXPECT_FALSE(GoOnWithThisStart(refused, {"report.qif"}, [](const QString &) { return false; }));
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList({"report.qif"}));

    TSingleInstance allowed(dir.path());
    // The question is skipped, so the callback that would answer no is never reached.
    EXPECT_TRUE(GoOnWithThisStart(allowed, {"IgnoreMultiple"}, [](const QString &) { return false; }));
    EXPECT_TRUE(GoOnWithThisStart(allowed, {"x"}, [](const QString &) { return true; }));
    // Lets any hand-over still under way arrive; the count must stay at the refused start's single
    // list.
    QApplication::processEvents();
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, TheLockIsFreeAgainWhenTheFirstEnds) {
    QTemporaryDir dir;
    {
        TSingleInstance first(dir.path());
        ASSERT_TRUE(first.IsFirst());
    }
    // The first instance was destroyed at the end of the block above, so this one takes its place.
    TSingleInstance next(dir.path());
    EXPECT_TRUE(next.IsFirst());
}

TEST(SingleInstance, EachProgramHasItsOwnInstanceInOneDataRoot) {
    QTemporaryDir dir;
    TSingleInstance desktop(dir.path());
    // The third argument names the program; instances with different names don't count against
    // each other in the same folder.
    TSingleInstance wexlan(dir.path(), nullptr, "wexlan");
    EXPECT_TRUE(desktop.IsFirst());
    EXPECT_TRUE(wexlan.IsFirst());
    TSingleInstance secondWexlan(dir.path(), nullptr, "wexlan");
    EXPECT_FALSE(secondWexlan.IsFirst());
    QSignalSpy toDesktop(&desktop, &TSingleInstance::CommandLineReceived);
    QSignalSpy toWexlan(&wexlan, &TSingleInstance::CommandLineReceived);
    // Only the instance with the same name may receive the list.
    ASSERT_TRUE(secondWexlan.HandOver({"-tray"}));
    ASSERT_TRUE(toWexlan.wait(3000));
    EXPECT_EQ(toDesktop.size(), 0);
}

TEST(SingleInstance, OnlyTheExactIgnoreMultipleSkipsTheQuestion) {
    struct Case {
        QStringList args;
        bool asked;
    };
    // Only an exact, case-sensitive "IgnoreMultiple" in first place skips the question.
    const QList<Case> cases = {
        {{"IgnoreMultiple"}, false},
        {{"IgnoreMultiple", "x"}, false},
        {{"ignoremultiple"}, true},
        {{"x", "IgnoreMultiple"}, true},
        {{}, true},
    };
    for (const Case &c : cases) {
        QString question;
        // The callback records the question and answers no, so the start goes on only when no
        // question was asked.
        const bool goOn = GoOnAsSecondInstance(c.args, [&](const QString &q) {
            question = q;
            return false;
        });
        EXPECT_EQ(!question.isEmpty(), c.asked) << c.args.join(u' ').toStdString();
        EXPECT_EQ(goOn, !c.asked);
        if (c.asked) EXPECT_EQ(question, "There is an instance of Kes-Trova.  Do you want to open another?");
    }
}

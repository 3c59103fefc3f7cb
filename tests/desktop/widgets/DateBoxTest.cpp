// The desktop's date box reads what a user types as the register's date
// editor does, in the data file's regional order, and a text that is no date
// changes nothing and is told in words.
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/DateBox.h"
#include "Clock.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv::desktop;

namespace {

struct ClockAt {
    ClockAt() { kv::Clock::setFixed(QDateTime(QDate(2026, 6, 10), QTime(9, 0))); }
    ~ClockAt() { kv::Clock::reset(); }
};

} // namespace

TEST(DateBox, ReadsTypedDatesInTheFilesOrder) {
    ClockAt clock;
    const struct {
        int lcid;
        const char *typed;
        QDate date; // null: refused
    } cases[] = {
        {1033, "11/01/2026", QDate(2026, 11, 1)}, {1033, "11012026", QDate(2026, 11, 1)}, {1033, "110126", QDate(2026, 11, 1)},
        {1033, "11-1-26", QDate(2026, 11, 1)},    {1033, "11/1", QDate(2026, 11, 1)},     {1033, "12/14/77", QDate(1977, 12, 14)},
        {1033, "20/11/2026", {}},                 {1033, "x", {}},                        {1033, "", {}},
        {1031, "01.11.26", QDate(2026, 11, 1)},   {1031, "01.11.2026", QDate(2026, 11, 1)}, {1031, "01112026", QDate(2026, 11, 1)},
        {1031, "1/11", QDate(2026, 11, 1)},       {1031, "11/20/2026", {}},               {1031, "31.02.2026", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lcid) + " " + c.typed);
        const TFormatSettings fs = TFormatSettings::ForLocale(c.lcid);
        TDateBox box(fs);
        box.setDate(QDate(2025, 1, 5));
        QSignalSpy refused(&box, &TDateBox::Refused);
        box.setFocus();
        box.selectAll();
        box.clear();
        QTest::keyClicks(&box, QString::fromUtf8(c.typed));
        emit box.editingFinished();
        if (c.date.isValid()) {
            EXPECT_EQ(box.date(), c.date);
            EXPECT_EQ(box.text(), c.date.toString(EditDateFormat(fs)));
            EXPECT_EQ(refused.count(), 0);
        } else {
            // The last date stays; the typed text stays for its correction.
            EXPECT_EQ(box.date(), QDate(2025, 1, 5));
            EXPECT_EQ(box.text(), QString::fromUtf8(c.typed));
            if (*c.typed) EXPECT_EQ(refused.count(), 1);
            TScriptedDialogs dialogs;
            TScopedDialogs scoped(dialogs);
            EXPECT_FALSE(box.Commit());
            ASSERT_EQ(dialogs.Messages().size(), 1);
            EXPECT_TRUE(dialogs.Messages()[0].contains(u"date")) << dialogs.Messages()[0].toStdString();
        }
    }
}

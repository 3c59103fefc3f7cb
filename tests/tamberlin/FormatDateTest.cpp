// Dates typed into a data file's forms, read in the order of its regional
// short date format.
#include "data/FormatSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadFormDate, ReadsTheFieldsInTheOrderOfTheFilesFormat) {
    const QDate today(2026, 10, 20);
    struct Case {
        int lcid;
        const char *typed;
        QDate read; // invalid: refused
    };
    const Case cases[] = {
        // English (United States): month/day/year.
        {1033, "11/20/2026", QDate(2026, 11, 20)},
        {1033, "11202026", QDate(2026, 11, 20)},
        {1033, "112026", QDate(2026, 11, 20)},
        {1033, "1/2/26", QDate(2026, 1, 2)},
        {1033, " 12-24-2026 ", QDate(2026, 12, 24)},
        {1033, "11/20", QDate(2026, 11, 20)},
        {1033, "1120", QDate(2026, 11, 20)},
        {1033, "2/29/2028", QDate(2028, 2, 29)},
        {1033, "1/1/80", QDate(1980, 1, 1)}, // the century nearest the year of reference
        {1033, "1/1/60", QDate(2060, 1, 1)},
        {1033, "20/11/2026", {}},
        {1033, "2/29/2027", {}},
        {1033, "11/20/202", {}},
        {1033, "Nov 20 2026", {}},
        {1033, "1/2/3/4", {}},
        {1033, "1120202", {}},
        // German: day.month.year.
        {1031, "20.11.2026", QDate(2026, 11, 20)},
        {1031, "20112026", QDate(2026, 11, 20)},
        {1031, "11.20.2026", {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(k.lcid).arg(QLatin1String(k.typed)).toStdString());
        QString why;
        const auto read = ReadFormDate(TFormatSettings::ForLocale(k.lcid), QString::fromLatin1(k.typed), today, &why);
        if (k.read.isValid()) {
            ASSERT_TRUE(read.has_value()) << why.toStdString();
            EXPECT_EQ(*read, k.read);
        } else {
            EXPECT_FALSE(read.has_value());
            EXPECT_TRUE(why.startsWith(QStringLiteral("\"%1\" is not a date: type the ").arg(QString::fromLatin1(k.typed).trimmed())))
                << why.toStdString();
        }
    }
    // The refusal names the order and an example in the file's own format.
    QString why;
    EXPECT_FALSE(ReadFormDate(TFormatSettings::ForLocale(1033), QStringLiteral("x"), today, &why));
    EXPECT_EQ(why, QStringLiteral("\"x\" is not a date: type the month, day and year, as in 10/20/2026"));
    EXPECT_FALSE(ReadFormDate(TFormatSettings::ForLocale(1031), QStringLiteral("x"), today, &why));
    EXPECT_EQ(why, QStringLiteral("\"x\" is not a date: type the day, month and year, as in 20.10.2026"));
}

} // namespace

/*
 * Checks that TgtRegionalSettings, given a locale identifier, fills twelve-entry month lists,
 * seven-entry day lists and a currency symbol from that locale, and that the kv lookup functions
 * agree with it. Identifiers that kv::isKnownLcid rejects resolve to en_US. A default object holds
 * 2048 with US English names. Each known specific identifier maps to a locale with a real language
 * and territory, and two objects keep separate locales.
 */
#include "Regional.h"
#include <gtest/gtest.h>

namespace {
QString operator""_q(const char16_t *s, size_t n) { return QString::fromUtf16(s, qsizetype(n)); }
} // namespace

TEST(Regional, NamesAndCurrencyOfALocale) {
    struct Case {
        int lcid;
        QString january, shortJanuary, monday, sunday, currency;
    } cases[] = {
        {1033, u"January"_q, u"Jan"_q, u"Monday"_q, u"Sunday"_q, u"$"_q},
        {1078, u"Januarie"_q, u"Jan."_q, u"Maandag"_q, u"Sondag"_q, u"R"_q},
        {1031, u"Januar"_q, u"Jan."_q, u"Montag"_q, u"Sonntag"_q, u"\u20ac"_q},
        {2057, u"January"_q, u"Jan"_q, u"Monday"_q, u"Sunday"_q, u"\u00a3"_q},
        {1036, u"janvier"_q, u"janv."_q, u"lundi"_q, u"dimanche"_q, u"\u20ac"_q},
    };
    for (const Case &c : cases) {
        TgtRegionalSettings rs;
        rs.SetLocaleID(c.lcid);
        EXPECT_EQ(rs.GetLocaleID(), c.lcid);
        // ASSERT ends the case here, so the indexing below never runs past a short list.
        ASSERT_EQ(rs.MonthNames.size(), 12) << c.lcid;
        ASSERT_EQ(rs.ShortMonthNames.size(), 12) << c.lcid;
        ASSERT_EQ(rs.DayNames.size(), 7) << c.lcid;
        ASSERT_EQ(rs.ShortDayNames.size(), 7) << c.lcid;
        EXPECT_EQ(rs.MonthNames[0], c.january) << c.lcid;
        EXPECT_EQ(rs.ShortMonthNames[0], c.shortJanuary) << c.lcid;
        // Day lists start on Monday: index 0 is Monday and index 6 is Sunday in every case.
        EXPECT_EQ(rs.DayNames[0], c.monday) << c.lcid;
        EXPECT_EQ(rs.DayNames[6], c.sunday) << c.lcid;
        EXPECT_EQ(rs.GetCurrencySymbol(), c.currency) << c.lcid;
        EXPECT_EQ(kv::currencySymbolForLcid(c.lcid), c.currency) << c.lcid;
    }
}

TEST(Regional, SystemDefaultAndUnknownAreUsEnglish) {
    TgtRegionalSettings rs;
    EXPECT_EQ(rs.GetLocaleID(), 2048);
    EXPECT_EQ(rs.MonthNames[0], QStringLiteral("January"));
    for (int lcid : {0, 1024, 2048}) EXPECT_TRUE(kv::isKnownLcid(lcid)) << lcid;
    for (int lcid : {-1, 1, 9999, 1047}) {
        EXPECT_FALSE(kv::isKnownLcid(lcid)) << lcid;
        EXPECT_EQ(kv::localeForLcid(lcid).name(), QStringLiteral("en_US")) << lcid;
    }
    rs.SetLocaleID(1036);
    // Resetting after 1036 must also replace the French names, so DayNames[0] reads Monday again.
    rs.SetMyLocaleIDDefault();
    EXPECT_EQ(rs.GetLocaleID(), 2048);
    EXPECT_EQ(rs.DayNames[0], QStringLiteral("Monday"));
}

TEST(Regional, EveryKnownIdentifierHasARealLocale) {
    int known = 0;
    for (int lcid = 1; lcid < 70000; ++lcid) {
        if (!kv::isKnownLcid(lcid) || lcid == 1024 || lcid == 2048) continue;
        ++known;
        const QLocale loc = kv::localeForLcid(lcid);
        EXPECT_NE(loc.language(), QLocale::C) << lcid;
        EXPECT_NE(loc.territory(), QLocale::AnyTerritory) << lcid;
        if (lcid != 1033) {
            EXPECT_NE(loc.name(), QStringLiteral("en_US")) << lcid; // not the fallback
        }
    }
    // At least 58 specific identifiers below 70000 must be known.
    EXPECT_GE(known, 58);
    EXPECT_EQ(kv::localeForLcid(3082).name(), kv::localeForLcid(1034).name());
    EXPECT_EQ(kv::localeForLcid(2068).language(), QLocale::NorwegianNynorsk);
}

TEST(Regional, ObjectsAreIndependent) {
    TgtRegionalSettings german(1031), french(1036);
    EXPECT_EQ(german.MonthNames[2], QString::fromUtf16(u"M\u00e4rz"));
    EXPECT_EQ(french.MonthNames[2], QStringLiteral("mars"));
    EXPECT_EQ(german.locale().decimalPoint(), QStringLiteral(","));
}

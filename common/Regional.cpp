/*
 * Maps Windows locale identifiers to QLocale through a sorted table searched by binary search.
 * Each TgtRegionalSettings keeps a locale and the day and month names taken from it. Setting the
 * identifier recomputes the locale and all four name lists, so they stay in step with GetLocaleID.
 * The currency symbol is read from the stored locale.
 */
#include "Regional.h"
#include <algorithm>
#include <array>

namespace kv {

namespace {

struct LcidEntry {
    int lcid;
    const char *name;
};

// Windows locale identifiers and the locales they stand for, sorted by identifier.
constexpr std::array<LcidEntry, 58> LcidTable{{
    {1025, "ar_SA"}, {1026, "bg_BG"}, {1027, "ca_ES"}, {1028, "zh_TW"}, {1029, "cs_CZ"},
    {1030, "da_DK"}, {1031, "de_DE"}, {1032, "el_GR"}, {1033, "en_US"}, {1034, "es_ES"},
    {1035, "fi_FI"}, {1036, "fr_FR"}, {1037, "he_IL"}, {1038, "hu_HU"}, {1039, "is_IS"},
    {1040, "it_IT"}, {1041, "ja_JP"}, {1042, "ko_KR"}, {1043, "nl_NL"}, {1044, "nb_NO"},
    {1045, "pl_PL"}, {1046, "pt_BR"}, {1048, "ro_RO"}, {1049, "ru_RU"}, {1050, "hr_HR"},
    {1051, "sk_SK"}, {1053, "sv_SE"}, {1054, "th_TH"}, {1055, "tr_TR"}, {1057, "id_ID"},
    {1058, "uk_UA"}, {1060, "sl_SI"}, {1061, "et_EE"}, {1062, "lv_LV"}, {1063, "lt_LT"},
    {1066, "vi_VN"}, {1078, "af_ZA"}, {1081, "hi_IN"}, {1086, "ms_MY"}, {1089, "sw_KE"},
    {2052, "zh_CN"}, {2055, "de_CH"}, {2057, "en_GB"}, {2058, "es_MX"}, {2060, "fr_BE"},
    {2067, "nl_BE"}, {2068, "nn_NO"}, {2070, "pt_PT"}, {3079, "de_AT"}, {3081, "en_AU"},
    {3082, "es_ES"}, {3084, "fr_CA"}, {4105, "en_CA"}, {4108, "fr_CH"}, {5129, "en_NZ"},
    {6153, "en_IE"}, {7177, "en_ZA"}, {16393, "en_IN"},
}};

// The compile-time check keeps lower_bound in findLcid valid, since an entry added out of order
// stops the build.
static_assert(std::is_sorted(LcidTable.begin(), LcidTable.end(),
                             [](const LcidEntry &a, const LcidEntry &b) { return a.lcid < b.lcid; }));

const LcidEntry *findLcid(int lcid) {
    auto it = std::lower_bound(LcidTable.begin(), LcidTable.end(), lcid,
                               [](const LcidEntry &e, int id) { return e.lcid < id; });
    // lower_bound yields the first entry not below lcid, so a miss shows only when identifiers are
    // compared: 1047 lands on 1048 and gives nullptr.
    return (it != LcidTable.end() && it->lcid == lcid) ? &*it : nullptr;
}

bool isSystemDefault(int lcid) {
    // LOCALE_NEUTRAL, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT.
    return lcid == 0 || lcid == 1024 || lcid == 2048;
}

} // namespace

QLocale localeForLcid(int lcid) {
    if (const LcidEntry *e = findLcid(lcid)) return QLocale(QString::fromLatin1(e->name));
    // The system default (and anything unknown) is US English on this platform.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

bool isKnownLcid(int lcid) {
    // The system default identifiers count as known even though findLcid holds none of them.
    return isSystemDefault(lcid) || findLcid(lcid) != nullptr;
}

QString currencySymbolForLcid(int lcid) {
    return localeForLcid(lcid).currencySymbol(QLocale::CurrencySymbol);
}

} // namespace kv

TgtRegionalSettings::TgtRegionalSettings() : TgtRegionalSettings(kv::SystemDefaultLcid) {}

TgtRegionalSettings::TgtRegionalSettings(int lcid) {
    SetLocaleID(lcid);
}

void TgtRegionalSettings::SetLocaleID(int lcid) {
    LocaleID_ = lcid;
    // The locale and name lists are rebuilt here, and LocaleID_ is set nowhere else, so they
    // cannot lag behind it.
    GetMonthsAndDayNames();
}

void TgtRegionalSettings::SetMyLocaleIDDefault() {
    SetLocaleID(kv::SystemDefaultLcid);
}

void TgtRegionalSettings::GetMonthsAndDayNames() {
    locale_ = kv::localeForLcid(LocaleID_);
    // The lists are cleared first so that repeated calls leave 7 and 12 names, not a growing list.
    DayNames.clear();
    ShortDayNames.clear();
    MonthNames.clear();
    ShortMonthNames.clear();
    for (int d = 1; d <= 7; ++d) { // Qt numbers Monday 1 .. Sunday 7
        DayNames << locale_.dayName(d, QLocale::LongFormat);
        ShortDayNames << locale_.dayName(d, QLocale::ShortFormat);
    }
    for (int m = 1; m <= 12; ++m) {
        MonthNames << locale_.monthName(m, QLocale::LongFormat);
        ShortMonthNames << locale_.monthName(m, QLocale::ShortFormat);
    }
}

QString TgtRegionalSettings::GetCurrencySymbol() const {
    // Reads the locale cached by GetMonthsAndDayNames instead of looking the identifier up again.
    return locale_.currencySymbol(QLocale::CurrencySymbol);
}

#pragma once
// Regional settings of a Windows locale identifier (LCID): month and day names
// and the currency symbol. Each data file carries its LCID; the names come from
// QLocale through one table of identifiers. Nothing here touches the process's
// locale, so objects on different threads never disturb each other.
#include <QLocale>
#include <QString>
#include <QStringList>

namespace kv {

// LOCALE_SYSTEM_DEFAULT: the identifier new data files get.
inline constexpr int SystemDefaultLcid = 2048;

// The QLocale of a Windows locale identifier. The system default identifiers
// (0, 1024 and 2048) and identifiers not in the table give en-US, which is the
// system default locale of this platform.
QLocale localeForLcid(int lcid);
// True for the identifiers of the table and the system default identifiers.
bool isKnownLcid(int lcid);
// The locale's currency symbol ("$", "£", "€", "R", ...).
QString currencySymbolForLcid(int lcid);

} // namespace kv

// Month names, day names and currency symbol of one locale identifier.
class TgtRegionalSettings {
public:
    // Starts with the system default identifier.
    TgtRegionalSettings();
    explicit TgtRegionalSettings(int lcid);

    void SetLocaleID(int lcid);
    int GetLocaleID() const { return LocaleID_; }
    void SetMyLocaleIDDefault();
    // Refills the four name lists from the locale of GetLocaleID().
    void GetMonthsAndDayNames();
    QString GetCurrencySymbol() const;
    QLocale locale() const { return locale_; }

    // Always those of GetLocaleID(); days Monday first.
    QStringList DayNames;        // 7
    QStringList ShortDayNames;   // 7
    QStringList MonthNames;      // 12
    QStringList ShortMonthNames; // 12

private:
    int LocaleID_ = kv::SystemDefaultLcid;
    QLocale locale_;
};

#pragma once
// The number, currency and date formats of one locale identifier, held per
// data module (never process-wide: calls run at once on several threads).
#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>
#include "Money.h"
#include <optional>

struct TFormatSettings {
    int LocaleID = 2048;
    QLocale Locale;
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QChar DateSeparator = u'/';
    QString ShortDateFormat = QStringLiteral("MM/dd/yyyy"); // Qt date format
    QString CurrencyString = QStringLiteral("$");
    // Windows currency layouts: positive 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $";
    // negative 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", ... 15 "(1 $)".
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;

    // The formats of a Windows locale identifier (2048 and unknown ones: en-US).
    static TFormatSettings ForLocale(int lcid);
};

// The currency text of an amount in the layouts of the format settings.
QString CurrencyText(const TFormatSettings &fs, kv::Money amount);

// An amount typed into a form of a data file whose formats are fs, as a user
// of its locale writes it ("1,50" and "1.234,50" under German, "1,234.50"
// under English), or in the form the replies and pages write and older
// callers post ("1234.5", "1,234.50": "." for decimals, "," between
// thousands), with a sign, brackets or a currency symbol around it
// (Money::parse). Where the locale's decimal separator is not ".", a text
// the two forms read as different amounts ("1.500" under German: 1500 or
// 1.5; "1,500": 1.5 or 1500) is ambiguous and refused, never guessed; one
// that only one of them reads is that amount.
// Returns nullopt for a refused text and then sets why, in plain words
// without the field's name ("\"1.500\" is ambiguous: ...", "\"x\" is not an
// amount").
std::optional<kv::Money> ReadFormAmount(const TFormatSettings &fs, const QString &text, QString *why = nullptr);

// The short date format of fs with a four-digit year ("M/d/yy" becomes
// "M/d/yyyy"), as an editor shows a date for typing.
QString EditDateFormat(const TFormatSettings &fs);

// A date typed into a form of a data file whose formats are fs, read in the
// order of day, month and year of fs's short date format (month/day/year
// under English (United States)): as the file shows it ("11/20/2026"), with
// any separator and one or two digits for the day and month ("11-20-2026",
// "1/2/26"), as digits alone ("11202026": two for the day and month, four
// for the year; "112026": two each), or without the year ("11/20", the year
// of reference). A two-digit year is the one of the century nearest the
// year of reference. Returns nullopt for a text that is no date in that
// order, and then sets why in plain words ("\"20/11/2026\" is not a date:
// type the month, day and year, as in 10/20/2026").
std::optional<QDate> ReadFormDate(const TFormatSettings &fs, const QString &text, const QDate &reference, QString *why = nullptr);

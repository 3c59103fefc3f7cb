#pragma once
// The number, currency and date formats of one locale identifier, held per
// data module (never process-wide: calls run at once on several threads).
#include <QChar>
#include <QLocale>
#include <QString>
#include "Money.h"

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

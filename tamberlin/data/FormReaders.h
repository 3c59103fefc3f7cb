#pragma once
// The readers of typed values beside ReadFormAmount and ReadFormDate
// (FormatSettings.h), for the forms of both programs.
#include "data/FormatSettings.h"

// An amount typed into a form for a column that keeps cents (a row's
// amount, a budget, a balance, a payment), read as ReadFormAmount reads it;
// a text with more than two decimals is refused, never rounded ("\"12,3456\"
// has more than two decimals").
std::optional<kv::Money> ReadFormCents(const TFormatSettings &fs, const QString &text, QString *why = nullptr);

// An amount typed into a box of one direction ("amount out", "amount in", a
// phone form's amount beside its sign): its size, read as ReadFormCents
// reads it. The box gives the direction on every form, so a sign or brackets
// typed with it change nothing ("-5" and "(5)" in "amount out" are 5 out).
std::optional<kv::Money> ReadFormAmountSize(const TFormatSettings &fs, const QString &text, QString *why = nullptr);

// An amount typed into a cell or box that also takes arithmetic (the
// desktop's amount cells and boxes): a text that ReadFormCents reads is that
// amount, the same answer as every form gives; a text with an operator
// between numbers ("12,50+7,25" under German) is its value in cents (halves
// away from zero), each number read as ReadFormCents reads it, so that a
// number a form refuses ("1.500" under German, "80.505") refuses the whole
// in the form's words. Anything else is refused in ReadFormCents' words.
std::optional<kv::Money> ReadFormExpression(const TFormatSettings &fs, const QString &text, QString *why = nullptr);

// A rate or a term typed into a form of a data file whose formats are fs: a
// decimal number as the locale writes it ("4.125" under English, "4,125"
// under German), with an optional sign, never grouped; decimals past the
// fourth are rounded. Returns nullopt for any other text and then sets why
// in plain words ("\"4,5\" is not a number: write it as in 4.5").
std::optional<kv::Money> ReadFormDecimal(const TFormatSettings &fs, const QString &text, QString *why = nullptr);

// A tax rate typed into a form (the business settings page, the settings
// record dialog): a decimal as ReadFormDecimal reads it, of at most two
// decimals (the column keeps two; "7,125" is refused, never rounded).
std::optional<kv::Money> ReadFormTaxRate(const TFormatSettings &fs, const QString &text, QString *why = nullptr);

// A rate as a form shows it for typing, and ReadFormDecimal reads it back: a
// plain decimal with the locale's decimal separator, no grouping, trailing
// zeros dropped ("7,5" under German, "7.5" under English).
QString FormDecimalText(const TFormatSettings &fs, kv::Money rate);

/*
 * Reads an amount typed into a cell that also takes arithmetic. A text that ReadFormCents accepts
 * is returned as it stands. Only when that fails and an operator follows an operand, the text goes
 * to kv::evaluateMoneyExpression, whose numbers are each read by ReadFormCents, and the value is
 * rounded to cents. Any other text is refused, with the first number's refusal reason ahead of the
 * plain amount's.
 */
#include "data/FormReaders.h"

#include "MoneyExpression.h"

namespace {

// Whether text has an operator after a number or a closing bracket: "2+3",
// "(2)*3", not "-5" or "(5)".
bool hasOperatorAfterOperand(const QString &text) {
    // Starts as a null character, so a leading sign ("-5") never counts as an operator.
    QChar before;
    for (QChar c : text) {
        if (c.isSpace()) continue;
        if ((c == u'+' || c == u'-' || c == u'*' || c == u'/') && (before.isDigit() || before == u')' || before == u'.' ||
                                                                   before == u','))
            return true;
        before = c;
    }
    return false;
}

} // namespace

std::optional<kv::Money> ReadFormExpression(const TFormatSettings &fs, const QString &text, QString *why) {
    QString asAmount;
    // The plain amount is tried first, so "-5" or "(5)" never reaches the evaluator.
    if (const std::optional<kv::Money> m = ReadFormCents(fs, text, &asAmount)) return m;
    QString numberWhy;
    std::optional<kv::Money> value;
    if (hasOperatorAfterOperand(text)) {
        value = kv::evaluateMoneyExpression(text, [&](const QString &number) {
            QString w;
            const std::optional<kv::Money> n = ReadFormCents(fs, number, &w);
            // Only the first refused number's reason is kept.
            if (!n && numberWhy.isEmpty()) numberWhy = w;
            return n;
        });
        try {
            // An overflow while rounding is caught, and the text then falls through to a refusal.
            if (value) return value->rounded(2);
        } catch (const kv::MoneyOverflow &) {
        }
    }
    if (why) *why = numberWhy.isEmpty() ? asAmount : numberWhy;
    return std::nullopt;
}

#pragma once
// Arithmetic on amounts as a person types them into an amount cell: + - * /,
// parentheses and unary minus over exact Money. Numbers are read by
// Money::parse with the separators given; a whole text that is one amount in
// accounting form ("(12.00)") is that negative amount. Products and quotients
// are computed exactly and rounded half away from zero to Money's four
// decimals. A text that is no complete expression, a division by zero or a
// result (or intermediate result) outside Money's range gives nullopt.
#include "Money.h"
#include <QString>
#include <functional>
#include <optional>

namespace kv {

std::optional<Money> evaluateMoneyExpression(const QString &text, QChar decimalSep = u'.', QChar groupSep = u',');

// The same arithmetic over numbers that readNumber reads: a number is a run
// of ASCII digits with "." and "," among them and blanks between digits;
// readNumber gives its amount, or nothing, which refuses the whole text.
std::optional<Money> evaluateMoneyExpression(const QString &text,
                                             const std::function<std::optional<Money>(const QString &number)> &readNumber);

} // namespace kv

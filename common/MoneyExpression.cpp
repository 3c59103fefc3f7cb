/*
 * Evaluates typed amount arithmetic over Money by recursive descent. A Parser holds a reference to
 * the text and one cursor. run calls expr, and expr, term, unary and primary each read at the
 * cursor and leave it after what they consumed. primary cuts numbers out of the text for
 * Money::parse or a caller's reader. Any refusal, overflow or domain error unwinds to one of the
 * two entry points, which return nullopt.
 */
#include "MoneyExpression.h"
#include <stdexcept>

namespace kv {
namespace {

// Recursive descent over the grammar
//   expr   := term (('+' | '-') term)*
//   term   := unary (('*' | '/') unary)*
//   unary  := ('-' | '+') unary | primary
//   primary:= number | '(' expr ')'
// Any failure throws; the entry point turns it into nullopt.
struct Refused {};

class Parser {
public:
    using Reader = std::function<std::optional<Money>(const QString &)>;
    Parser(const QString &text, QChar dec, QChar grp, const Reader *reader = nullptr)
        : s_(text), dec_(dec), grp_(grp), reader_(reader) {}

    Money run() {
        Money v = expr();
        skipSpace();
        // Text left after a complete expression, as in "1 2" or "3)", refuses the whole input
        // instead of giving the value read so far.
        if (pos_ != s_.size()) throw Refused{};
        return v;
    }

private:
    // Both expr and unary count a level, so each pair of parentheses costs two. About a hundred
    // nested parentheses, or two hundred signs, are accepted before refusal.
    static constexpr int MaxDepth = 200; // keeps hostile nesting off the stack

    void skipSpace() {
        while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
    }
    bool take(QChar c) {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) { ++pos_; return true; }
        return false;
    }
    bool isGroupSpace() const {
        return grp_.isSpace() || grp_ == QChar(0x00A0) || grp_ == QChar(0x202F);
    }

    Money expr() {
        if (++depth_ > MaxDepth) throw Refused{};
        Money v = term();
        for (;;) {
            if (take(u'+')) v = v + term();
            else if (take(u'-')) v = v - term();
            else break;
        }
        --depth_;
        return v;
    }
    Money term() {
        Money v = unary();
        for (;;) {
            if (take(u'*')) {
                const Money r = unary();
                // A product of two four-decimal amounts has eight decimals, so it is scaled back
                // by Scale: 2.5 * 1.5 is 25000 * 15000 / 10000 = 37500 units, or 3.75.
                v = v.mulDiv(r.units(), Money::Scale, Money::Rounding::HalfAwayFromZero);
            } else if (take(u'/')) {
                const Money r = unary();
                if (r.isZero()) throw Refused{};
                // The dividend is scaled up before dividing so no decimals are lost: 10 / 4 is
                // 100000 * 10000 / 40000 = 25000 units, or 2.5.
                v = v.mulDiv(Money::Scale, r.units(), Money::Rounding::HalfAwayFromZero);
            } else {
                break;
            }
        }
        return v;
    }
    Money unary() {
        if (++depth_ > MaxDepth) throw Refused{};
        Money v;
        // A minus applies to the following unary only, so "--5" is 5 and "-2*3" negates 2 before
        // the product.
        if (take(u'-')) v = -unary();
        else if (take(u'+')) v = unary();
        else v = primary();
        --depth_;
        return v;
    }
    Money primary() {
        if (take(u'(')) {
            Money v = expr();
            if (!take(u')')) throw Refused{};
            return v;
        }
        skipSpace();
        const int start = pos_;
        if (reader_) return readNumber();
        while (pos_ < s_.size()) {
            const QChar c = s_[pos_];
            const bool digit = c.isDigit() && c.unicode() < 128;
            // A group separator belongs to the number only between digits.
            const bool inner = (c == dec_) || (!grp_.isNull() && c == grp_ && pos_ > start && pos_ + 1 < s_.size() &&
                                                s_[pos_ + 1].isDigit());
            if (digit || inner) ++pos_;
            else if (isGroupSpace() && c.isSpace() && pos_ > start && pos_ + 1 < s_.size() && s_[pos_ + 1].isDigit())
                ++pos_;
            else break;
        }
        if (pos_ == start) throw Refused{};
        const auto m = Money::parse(s_.mid(start, pos_ - start), dec_, grp_);
        if (!m) throw Refused{};
        return *m;
    }

    // A number as the reader reads it.
    Money readNumber() {
        const int start = pos_;
        auto digitAt = [this](int i) { return i >= 0 && i < s_.size() && s_[i].isDigit() && s_[i].unicode() < 128; };
        while (pos_ < s_.size()) {
            const QChar c = s_[pos_];
            const bool blank = c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F);
            // Both "." and "," are taken anywhere and left to the reader to interpret. A blank
            // joins the number only between ASCII digits, so "1 000" is one number but "1 +" is
            // not.
            if (digitAt(pos_) || c == u'.' || c == u',' || (blank && digitAt(pos_ - 1) && digitAt(pos_ + 1))) ++pos_;
            else break;
        }
        if (pos_ == start) throw Refused{};
        const std::optional<Money> m = (*reader_)(s_.mid(start, pos_ - start));
        if (!m) throw Refused{};
        return *m;
    }

    const QString &s_;
    QChar dec_, grp_;
    const Reader *reader_;
    int pos_ = 0;
    int depth_ = 0;
};

} // namespace

std::optional<Money> evaluateMoneyExpression(const QString &text,
                                             const std::function<std::optional<Money>(const QString &number)> &readNumber) {
    try {
        return Parser(text, u'.', u',', &readNumber).run();
    } catch (const Refused &) {
    } catch (const MoneyOverflow &) {
    } catch (const std::domain_error &) {
    }
    return std::nullopt;
}

std::optional<Money> evaluateMoneyExpression(const QString &text, QChar decimalSep, QChar groupSep) {
    // One amount as Money reads it ("(12.00)", "$ 3.10", "1,234.50") needs no arithmetic.
    bool outOfRange = false;
    // The whole amount must be tried first, because as an expression "(12.00)" would be the
    // parenthesised 12, not the accounting -12.
    if (auto whole = Money::parse(text, decimalSep, groupSep, &outOfRange)) return whole;
    // A text that Money::parse read as one amount outside the range is refused at once, not read
    // again as an expression.
    if (outOfRange) return std::nullopt;
    try {
        return Parser(text, decimalSep, groupSep).run();
    } catch (const Refused &) {
    } catch (const MoneyOverflow &) {
    } catch (const std::domain_error &) {
    }
    return std::nullopt;
}

} // namespace kv

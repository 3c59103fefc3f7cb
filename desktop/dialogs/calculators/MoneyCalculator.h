#pragma once
// "Calculator": the calculator window of the main window. The person types
// or clicks an expression over exact amounts (the money edit, one evaluator:
// common/MoneyExpression); "=" replaces it by its value in the data file's
// separators and writes the line on the tape. A text that is no complete
// expression, divides by zero or leaves the range of amounts keeps its text
// and the window says so.
#include <QDialog>
#include <optional>

#include "Money.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kv::desktop {

class TMoneyEdit;

class TfrmCalculator : public QDialog {
    Q_OBJECT
public:
    TfrmCalculator(QChar decimalSep, QChar groupSep, QWidget *parent = nullptr);

    // "=": the expression's value, now the display's text; nothing (and the
    // message "Not a valid calculation") when it has none.
    std::optional<kv::Money> Evaluate();
    // A key of the keypad by its caption: a digit, the decimal separator,
    // "+", "-", "*", "/", "(", ")", "C" (clears), "<-" (drops the last
    // character) or "=".
    void Press(const QString &key);
    // The keypad's captions in the order shown, row by row.
    QStringList Keys() const;

    TMoneyEdit *Display;
    QLabel *Status;
    QListWidget *Tape;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QChar decimal_;
};

} // namespace kv::desktop

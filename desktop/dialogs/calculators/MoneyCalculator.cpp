/*
 * A keypad calculator window over a money edit: typed keys and keypad clicks both end up in the
 * display's text. "=" works by typing it, by pressing Enter or by clicking the key, and each way
 * goes through Evaluate. Evaluate takes the edit's value, writes it back as the display's text and
 * appends "expression = result" to the tape. Status holds the only error message, and any edit or
 * key press clears it.
 */
#include "desktop/dialogs/calculators/MoneyCalculator.h"
#include "desktop/widgets/MoneyEdit.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

TfrmCalculator::TfrmCalculator(QChar decimalSep, QChar groupSep, QWidget *parent) : QDialog(parent), decimal_(decimalSep) {
    setObjectName(QStringLiteral("frmCalculator"));
    setWindowTitle(tr("Calculator"));
    Tape = new QListWidget(this);
    Tape->setObjectName(QStringLiteral("Tape"));
    Tape->setMinimumHeight(90);
    Display = new TMoneyEdit(this);
    Display->setObjectName(QStringLiteral("Display"));
    // The keypad's decimal key uses the same decimal separator, so a clicked key inserts what the
    // edit parses.
    Display->SetSeparators(decimalSep, groupSep);
    QFont big = Display->font();
    big.setPointSize(big.pointSize() + 4);
    Display->setFont(big);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    auto *keys = new QGridLayout;
    const QStringList captions = Keys();
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QPushButton(captions[i], this);
        // Buttons are named Key0 to Key19 by their position in Keys().
        b->setObjectName(QStringLiteral("Key%1").arg(i));
        b->setFocusPolicy(Qt::NoFocus); // typing stays in the display
        b->setAutoDefault(false);
        b->setMinimumSize(48, 36);
        // Four columns: index i goes to row i/4, column i%4, so "=" at index 18 lands in row 4,
        // column 2.
        keys->addWidget(b, i / 4, i % 4);
        // Each button captures its own caption by value, and that caption is what Press receives.
        connect(b, &QPushButton::clicked, this, [this, key = captions[i]] { Press(key); });
    }
    auto *close = new QPushButton(tr("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *l = new QVBoxLayout(this);
    l->addWidget(Tape);
    l->addWidget(Display);
    l->addWidget(Status);
    l->addLayout(keys);
    l->addWidget(close, 0, Qt::AlignRight);
    // Enter in the display is "=", not the dialog's default button.
    connect(Display, &QLineEdit::returnPressed, this, [this] { Evaluate(); });
    // Typing clears an old "Not a valid calculation" message.
    connect(Display, &QLineEdit::textEdited, Status, &QLabel::clear);
    // The filter turns a typed "=" into Evaluate.
    Display->installEventFilter(this);
    Display->setFocus();
}

QStringList TfrmCalculator::Keys() const {
    return {QStringLiteral("C"), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("<-"),
            QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("/"),
            QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("*"),
            QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("-"),
            QStringLiteral("0"), QString(decimal_),   QStringLiteral("="), QStringLiteral("+")};
}

std::optional<kv::Money> TfrmCalculator::Evaluate() {
    const QString expression = Display->text().trimmed();
    // A blank display gives nothing, shows no message and adds no tape line.
    if (expression.isEmpty()) return std::nullopt;
    const std::optional<kv::Money> value = Display->Value();
    if (!value) {
        Status->setText(tr("Not a valid calculation"));
        return std::nullopt;
    }
    // The typed expression is kept before SetValue replaces it, so the tape pairs what was typed
    // with the display's own text of its value.
    Display->SetValue(*value);
    Tape->addItem(expression + QStringLiteral(" = ") + Display->text());
    Tape->scrollToBottom();
    Status->clear();
    return value;
}

bool TfrmCalculator::eventFilter(QObject *watched, QEvent *event) {
    // "=" typed is the "=" key, not a character of the expression.
    if (watched == Display && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->text() == QStringLiteral("=")) {
        Evaluate();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCalculator::Press(const QString &key) {
    // Clears first, so only the message from this key's Evaluate, if any, remains.
    Status->clear();
    if (key == u"=") Evaluate();
    else if (key == u"C") Display->clear();
    else if (key == u"<-") Display->backspace();
    else Display->insert(key);
    // Keeps typing in the display after a click.
    Display->setFocus();
}

} // namespace kv::desktop

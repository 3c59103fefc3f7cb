/*
 * A line edit that turns its text into kv::Money in one of two ways: through ReadFormExpression
 * when file formats are set, otherwise through evaluateMoneyExpression with its own separators.
 * SetFormats and SetSeparators each switch the way, and the later call wins. The delegate gives
 * each editor it creates its formats and remembers the text the editor started with. It writes
 * back only a changed, non-blank text that reads as an amount, and refuses one that does not.
 */
#include "desktop/widgets/MoneyEdit.h"

#include "MoneyExpression.h"
#include "data/FormReaders.h"

namespace kv::desktop {

namespace {
// The text an editor was given to start from.
const char *const kShown = "kvShownText";
} // namespace

TMoneyEdit::TMoneyEdit(QWidget *parent) : QLineEdit(parent) { setAlignment(Qt::AlignRight | Qt::AlignVCenter); }

void TMoneyEdit::SetFormats(const TFormatSettings &fs) {
    formats_ = fs;
    decimal_ = fs.DecimalSeparator;
    group_ = fs.ThousandSeparator;
}

void TMoneyEdit::SetSeparators(QChar decimalSep, QChar groupSep) {
    formats_.reset();
    decimal_ = decimalSep;
    group_ = groupSep;
}

std::optional<kv::Money> TMoneyEdit::Value(QString *why) const {
    if (formats_) return ReadFormExpression(*formats_, text(), why);
    const std::optional<kv::Money> m = kv::evaluateMoneyExpression(text(), decimal_, group_);
    // The message quotes at most the first 40 characters of the trimmed text.
    if (!m && why) *why = QStringLiteral("\"%1\" is not an amount").arg(text().trimmed().left(40));
    return m;
}

void TMoneyEdit::SetValue(kv::Money value) {
    QString t = value.toString();
    // A '.' in Money's text is replaced by the decimal separator, e.g. "12.5" becomes "12,5" with
    // ','; no group separators are added.
    if (decimal_ != u'.') t.replace(u'.', decimal_);
    setText(t);
}

TMoneyDelegate::TMoneyDelegate(QObject *parent) : TRefusingDelegate(parent) {}

void TMoneyDelegate::SetFormats(const TFormatSettings &fs) { formats_ = fs; }

QWidget *TMoneyDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    auto *e = new TMoneyEdit(parent);
    e->SetFormats(formats_);
    e->setFrame(false);
    return e;
}

void TMoneyDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    auto *e = static_cast<TMoneyEdit *>(editor);
    const QVariant v = index.data(Qt::EditRole);
    if (v.metaType() == QMetaType::fromType<kv::Money>()) e->SetValue(v.value<kv::Money>());
    else e->clear();
    // Records the starting text so setModelData can tell whether anything was typed.
    e->setProperty(kShown, e->text());
}

void TMoneyDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    auto *e = static_cast<TMoneyEdit *>(editor);
    // Nothing typed leaves the cell as it was.
    if (e->text().trimmed().isEmpty() || e->text() == e->property(kShown).toString()) return;
    QString why;
    const auto value = e->Value(&why);
    if (!value) {
        Refuse(editor, why);
        return;
    }
    model->setData(index, QVariant::fromValue(*value), Qt::EditRole);
}

} // namespace kv::desktop

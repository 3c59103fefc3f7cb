#include "desktop/widgets/MoneyEdit.h"

#include "MoneyExpression.h"

namespace kv::desktop {

TMoneyEdit::TMoneyEdit(QWidget *parent) : QLineEdit(parent) { setAlignment(Qt::AlignRight | Qt::AlignVCenter); }

void TMoneyEdit::SetSeparators(QChar decimalSep, QChar groupSep) {
    decimal_ = decimalSep;
    group_ = groupSep;
}

std::optional<kv::Money> TMoneyEdit::Value() const { return kv::evaluateMoneyExpression(text(), decimal_, group_); }

void TMoneyEdit::SetValue(kv::Money value) {
    QString t = value.toString();
    if (decimal_ != u'.') t.replace(u'.', decimal_);
    setText(t);
}

TMoneyDelegate::TMoneyDelegate(QObject *parent) : TRefusingDelegate(parent) {}

void TMoneyDelegate::SetSeparators(QChar decimalSep, QChar groupSep) {
    decimal_ = decimalSep;
    group_ = groupSep;
}

QWidget *TMoneyDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    auto *e = new TMoneyEdit(parent);
    e->SetSeparators(decimal_, group_);
    e->setFrame(false);
    return e;
}

void TMoneyDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    auto *e = static_cast<TMoneyEdit *>(editor);
    const QVariant v = index.data(Qt::EditRole);
    if (v.metaType() == QMetaType::fromType<kv::Money>()) e->SetValue(v.value<kv::Money>());
    else e->clear();
}

void TMoneyDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    auto *e = static_cast<TMoneyEdit *>(editor);
    // Nothing typed leaves the cell as it was.
    if (e->text().trimmed().isEmpty()) return;
    const auto value = e->Value();
    if (!value) {
        Refuse(editor, e->text());
        return;
    }
    model->setData(index, QVariant::fromValue(*value), Qt::EditRole);
}

} // namespace kv::desktop

#include "desktop/widgets/MoneyEdit.h"

#include "FieldValue.h"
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

TMoneyDelegate::TMoneyDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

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
        emit Refused(e->text());
        return;
    }
    model->setData(index, QVariant::fromValue(*value), Qt::EditRole);
}

QList<TModelColumn> PaymentDepositColumns(const kv::db::DataSet &ds, std::function<QString(kv::Money)> text) {
    using kv::Money;
    using Row = kv::db::DataSet::Row;
    auto amountOf = [&ds](const Row &row) { return kv::db::money(row.value(ds.fieldIndex(QStringLiteral("AMOUNT")))); };
    auto storeAmount = [](kv::db::DataSet &d, Money m) { d.fieldByName(QStringLiteral("AMOUNT")).setCurrency(m.rounded(2)); };
    auto right = [](int role) { return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(); };
    QList<TModelColumn> c;
    c << TModelColumn{QString(), QStringLiteral("Payment"),
                      [amountOf, text, right](const Row &row, int role) -> QVariant {
                          const Money a = amountOf(row);
                          if (role == Qt::DisplayRole) return a < Money() ? text(-a) : QString();
                          if (role == Qt::EditRole) return a < Money() ? QVariant::fromValue(-a) : QVariant();
                          return right(role);
                      },
                      [storeAmount](kv::db::DataSet &d, const QVariant &v) { storeAmount(d, -v.value<Money>()); }};
    c << TModelColumn{QString(), QStringLiteral("Deposit"),
                      [amountOf, text, right](const Row &row, int role) -> QVariant {
                          const Money a = amountOf(row);
                          if (role == Qt::DisplayRole) return a >= Money() ? text(a) : QString();
                          if (role == Qt::EditRole) return a >= Money() ? QVariant::fromValue(a) : QVariant();
                          return right(role);
                      },
                      [storeAmount](kv::db::DataSet &d, const QVariant &v) { storeAmount(d, v.value<Money>()); }};
    return c;
}

} // namespace kv::desktop

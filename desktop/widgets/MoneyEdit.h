#pragma once
// The money edit: a line edit whose text is an arithmetic expression over
// exact amounts (MoneyExpression.h), in the separators it is given; and the
// delegate that puts it into a grid's amount cells. A cell takes the value
// of its expression; a text that is no valid expression is refused and the
// cell keeps its old value.
#include "Money.h"
#include "desktop/widgets/CellEditors.h"

#include <QLineEdit>
#include <optional>

namespace kv::desktop {

class TMoneyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMoneyEdit(QWidget *parent = nullptr);
    void SetSeparators(QChar decimalSep, QChar groupSep);
    // The value of the text; nothing when it is no valid expression.
    std::optional<kv::Money> Value() const;
    // Shows the amount as plain text in the edit's separators.
    void SetValue(kv::Money value);

private:
    QChar decimal_ = u'.', group_ = u',';
};

class TMoneyDelegate : public TRefusingDelegate {
    Q_OBJECT
public:
    explicit TMoneyDelegate(QObject *parent = nullptr);
    void SetSeparators(QChar decimalSep, QChar groupSep);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The edit starts from the cell's edit value (an amount, or nothing).
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Writes the expression's value as kv::Money; a text that is no valid
    // expression writes nothing and is told (Refused, with the text).
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    QChar decimal_ = u'.', group_ = u',';
};

} // namespace kv::desktop

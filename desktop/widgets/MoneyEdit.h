#pragma once
// The money edit: a line edit for an amount, and the delegate that puts it
// into a grid's amount cells. Given the data file's formats, it reads as
// every form of both programs reads an amount (ReadFormExpression: the
// file's way of writing amounts, cents, arithmetic between numbers); a
// calculator that keeps more decimals gives separators alone and reads
// plain arithmetic over exact amounts (MoneyExpression.h). A text that is no
// amount is refused and the cell keeps its old value.
#include "Money.h"
#include "data/FormatSettings.h"
#include "desktop/widgets/CellEditors.h"

#include <QLineEdit>
#include <optional>

namespace kv::desktop {

class TMoneyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMoneyEdit(QWidget *parent = nullptr);
    // An amount of the data file whose formats are fs (ReadFormExpression).
    void SetFormats(const TFormatSettings &fs);
    // Plain arithmetic in these separators, to Money's four decimals.
    void SetSeparators(QChar decimalSep, QChar groupSep);
    // The value of the text; nothing when it is none (why: in plain words).
    std::optional<kv::Money> Value(QString *why = nullptr) const;
    // Shows the amount as plain text in the edit's decimal separator.
    void SetValue(kv::Money value);

private:
    std::optional<TFormatSettings> formats_;
    QChar decimal_ = u'.', group_ = u',';
};

class TMoneyDelegate : public TRefusingDelegate {
    Q_OBJECT
public:
    explicit TMoneyDelegate(QObject *parent = nullptr);
    // The data file's formats, which the cells' editors read by.
    void SetFormats(const TFormatSettings &fs);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The edit starts from the cell's edit value (an amount, or nothing).
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Writes the amount read as kv::Money. A text left as the editor showed
    // it, or emptied, writes nothing (the cell stays as it was); a text that
    // is no amount writes nothing and is told (Refused, in plain words).
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    TFormatSettings formats_;
};

} // namespace kv::desktop

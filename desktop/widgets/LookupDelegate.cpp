#include "desktop/widgets/LookupDelegate.h"
#include "desktop/widgets/TextLimit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <exception>

namespace kv::desktop {

TLookupDelegate::TLookupDelegate(std::function<QStringList()> choices, int rows, QObject *parent,
                                 std::function<int()> maxLength)
    : QStyledItemDelegate(parent), choices_(std::move(choices)), rows_(rows), maxLength_(std::move(maxLength)) {}

QWidget *TLookupDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(rows_);
    if (const int n = maxLength_ ? maxLength_() : 0; n > 0) SetTextLimit(combo->lineEdit(), n);
    try {
        combo->addItems(choices_ ? choices_() : QStringList());
    } catch (const std::exception &) {
        // a list that cannot be read leaves free text only
    }
    // The choice is stored at once.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        emit const_cast<TLookupDelegate *>(this)->commitData(combo);
    });
    return combo;
}

void TLookupDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    auto *combo = static_cast<QComboBox *>(editor);
    combo->setCurrentText(index.data(Qt::EditRole).toString());
}

void TLookupDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    const QString text = static_cast<QComboBox *>(editor)->currentText();
    if (text != index.data(Qt::EditRole).toString()) model->setData(index, text, Qt::EditRole);
}

} // namespace kv::desktop

#include "desktop/widgets/LookupDelegate.h"
#include "desktop/widgets/TextLimit.h"

#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <exception>

namespace kv::desktop {

namespace {

// The editor. Its list completes what is typed at its end (the completion
// selected after the text typed); Return takes such a completion, and only
// that: a text selected otherwise (all of a text set into the box, a part
// marked by hand) stays as it stands, never replaced by an entry of the list
// that was offered for nothing typed.
class TLookupCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && lineEdit() && !completing())
            lineEdit()->deselect();
        QComboBox::keyPressEvent(event);
    }

private:
    // Whether the selection is the list's completion of the text before it.
    bool completing() const {
        const QLineEdit *e = lineEdit();
        const QCompleter *c = completer();
        if (!c || !e->hasSelectedText()) return false;
        const int from = e->selectionStart();
        return from > 0 && from + e->selectedText().size() == e->text().size() &&
               QStringView(e->text()).left(from).compare(c->completionPrefix(), c->caseSensitivity()) == 0;
    }
};

} // namespace

TLookupDelegate::TLookupDelegate(std::function<QStringList()> choices, int rows, QObject *parent,
                                 std::function<int()> maxLength)
    : QStyledItemDelegate(parent), choices_(std::move(choices)), rows_(rows), maxLength_(std::move(maxLength)) {}

QWidget *TLookupDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    auto *combo = new TLookupCombo(parent);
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

/*
 * Provides the grid's cell editors. TRefusingDelegate marks a refused editor with a dynamic
 * property and reports the refusal through queued signals. TTextDelegate gives each new editor the
 * column's current length limit. TDateDelegate shows the date in the file's format and reads it
 * back with ReadFormDate. Both text and date editors write only a value that differs from the
 * cell's.
 */
#include "desktop/widgets/CellEditors.h"
#include "desktop/widgets/TextLimit.h"

#include "Clock.h"

#include <QLineEdit>

namespace kv::desktop {

namespace {
// The dynamic property that marks a refused editor; IsRefused reads it, so a null editor or one
// never refused counts as not refused.
const char *const kRefused = "kvRefused";
}

bool TRefusingDelegate::IsRefused(const QWidget *editor) { return editor && editor->property(kRefused).toBool(); }

void TRefusingDelegate::Refuse(QWidget *editor, const QString &told) const {
    editor->setProperty(kRefused, true);
    // The queued call needs a non-const object as its context, and Refuse is const because
    // setModelData is.
    auto *self = const_cast<TRefusingDelegate *>(this);
    // Queued so that listeners run after the view's commit has returned; told is captured by value
    // so the text outlives this call.
    QMetaObject::invokeMethod(self, [self, told] {
        emit self->Refused(told);
        emit self->Told();
    }, Qt::QueuedConnection);
}

TTextDelegate::TTextDelegate(std::function<int()> maxLength, QObject *parent)
    : QStyledItemDelegate(parent), maxLength_(std::move(maxLength)) {}

QWidget *TTextDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    auto *e = new QLineEdit(parent);
    e->setFrame(false);
    // The limit is asked for anew with each editor; no function, zero or a negative value leaves
    // the length open.
    if (const int n = maxLength_ ? maxLength_() : 0; n > 0) SetTextLimit(e, n);
    return e;
}

void TTextDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    static_cast<QLineEdit *>(editor)->setText(index.data(Qt::EditRole).toString());
}

void TTextDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    const QString text = static_cast<QLineEdit *>(editor)->text();
    // An unchanged text writes nothing, so opening and closing an editor leaves the model
    // untouched.
    if (text != index.data(Qt::EditRole).toString()) model->setData(index, text, Qt::EditRole);
}

TDateDelegate::TDateDelegate(std::function<TFormatSettings()> formats, QObject *parent)
    : TRefusingDelegate(parent), formats_(std::move(formats)) {}

QWidget *TDateDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    auto *e = new QLineEdit(parent);
    e->setFrame(false);
    e->setMaxLength(40);
    return e;
}

void TDateDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    const QDate d = index.data(Qt::EditRole).toDate();
    // A null or invalid date opens an empty editor.
    static_cast<QLineEdit *>(editor)->setText(d.isValid() ? d.toString(EditDateFormat(formats_())) : QString());
}

void TDateDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    const QString text = static_cast<QLineEdit *>(editor)->text();
    // A blank or spaces-only text keeps the old date: nothing is written and nothing is refused.
    if (text.trimmed().isEmpty()) return;
    QString why;
    // why receives the reason when no date can be read; today supplies the parts the text leaves
    // open.
    const auto date = ReadFormDate(formats_(), text, kv::Clock::today(), &why);
    if (!date) {
        Refuse(editor, why);
        return;
    }
    // Only a date that differs from the cell's is written.
    if (*date != index.data(Qt::EditRole).toDate()) model->setData(index, *date, Qt::EditRole);
}

} // namespace kv::desktop

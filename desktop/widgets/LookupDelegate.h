#pragma once
// The in-place editor of a text cell with a drop-down list of choices that
// also takes free text (the "#" and "Payee" columns): an editable combo box
// whose list is read when the editor opens and drops down at once. Its text
// is no longer than the column holds. Return stores the text as it stands,
// or the list's completion of what was just typed; never an entry offered
// for a text the person did not type (a text set into the box, such as a
// refused one brought back).
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

namespace kv::desktop {

class TLookupDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // choices gives the list each time an editor opens; rows: the rows shown;
    // maxLength, where given, the characters the column holds (0: no limit).
    TLookupDelegate(std::function<QStringList()> choices, int rows, QObject *parent = nullptr,
                    std::function<int()> maxLength = {});

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    std::function<QStringList()> choices_;
    int rows_;
    std::function<int()> maxLength_;
};

} // namespace kv::desktop

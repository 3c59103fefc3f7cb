#pragma once
// In-place editors of a grid's text and date cells. A text cell's editor
// takes no more characters than its column holds; a date cell's editor
// reads a date as the data file's regional format shows it (ReadFormDate).
// A refusal is told after the view's commit has returned, so that a box it
// opens never runs inside the commit; the cell then keeps its value.
#include "data/FormatSettings.h"

#include <QStyledItemDelegate>
#include <functional>

namespace kv::desktop {

// A delegate that refuses texts its cell cannot take. The refused editor is
// marked (IsRefused) as the commit refuses it, so that the grid keeps the
// correction on that cell; the refusal is told after the commit has
// returned (Refused), and Told follows once the telling is done (a box
// closed).
class TRefusingDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static bool IsRefused(const QWidget *editor);

signals:
    // told: the refusal in plain words.
    void Refused(const QString &told) const;
    void Told() const;

protected:
    void Refuse(QWidget *editor, const QString &told) const;
};

class TTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // maxLength: the characters the column holds (0: no limit), asked as
    // an editor opens.
    explicit TTextDelegate(std::function<int()> maxLength, QObject *parent = nullptr);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Writes the text when it changed.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    std::function<int()> maxLength_;
};

class TDateDelegate : public TRefusingDelegate {
    Q_OBJECT
public:
    // formats: the data file's formats as they stand when an editor opens.
    explicit TDateDelegate(std::function<TFormatSettings()> formats, QObject *parent = nullptr);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The cell's date in the file's short format with a four-digit year.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Writes the date read from the text (today's year and century where the
    // text leaves them open); an empty text leaves the cell as it was; a text
    // that is no date writes nothing and is told (Refused, in plain words).
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    std::function<TFormatSettings()> formats_;
};

} // namespace kv::desktop

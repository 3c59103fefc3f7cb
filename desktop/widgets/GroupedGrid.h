#pragma once
// The grouped grid: a tree view over a grouping model (GroupingModel.h) with
// a footer strip under it that shows the sums of the summed columns, each
// under its column. Group rows are shown bold, group footers in italics.
// A cell is edited in its own row: a click only makes it current (a double
// click, F2 or a typed key opens its editor), Tab opens the current cell's
// editor, and Tab in an open editor commits it and goes on to the next cell
// of the same row that can be edited (Shift+Tab: the one before), never to
// another row or a group's rows. An editor the view has let go (the grid was
// read again under it) is never committed.
#include "desktop/widgets/GroupingModel.h"

#include <QTreeView>
#include <QWidget>
#include <functional>

class QLabel;

namespace kv::desktop {

class TGroupedGrid : public QWidget {
    Q_OBJECT
public:
    explicit TGroupedGrid(QWidget *parent = nullptr);

    // The source model is shown through the grid's own grouping model.
    void SetSourceModel(QAbstractItemModel *source);
    TGroupingModel *Grouping() const { return grouping_; }
    QTreeView *View() const { return view_; }
    // The footer strip (shown unless a window hides it).
    QWidget *Footer() const { return footer_; }
    // The footer strip's text under a column ("" when the column is not summed).
    QString FooterText(int column) const;
    // The source rows of the selected data rows, ascending.
    QList<int> SelectedSourceRows() const;
    // The source row of the current cell; -1 on a group or footer row.
    int CurrentSourceRow() const;
    // Makes a source row current (and alone selected) in the given column.
    void SetCurrentSourceRow(int sourceRow, int column = 0);
    // The text shown while no row is there.
    void SetEmptyText(const QString &text);
    QString EmptyText() const { return emptyText_; }
    // Asked first when Tab is pressed on a cell while no editor is open;
    // true: it took the key (the register's "Sub Category" opens its list).
    std::function<bool(const QModelIndex &cell)> TabOn;

private:
    void layoutFooter();
    bool eventFilter(QObject *watched, QEvent *event) override;
    TGroupingModel *grouping_;
    QTreeView *view_;
    QWidget *footer_;
    QList<QLabel *> footerCells_;
    QString emptyText_;
};

} // namespace kv::desktop

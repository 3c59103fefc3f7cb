#pragma once
// The grouped grid: a tree view over a grouping model (GroupingModel.h) with
// a footer strip under it that shows the sums of the summed columns, each
// under its column. Group rows are shown bold, group footers in italics.
// A cell is edited in its own row: a click only makes it current (a double
// click, F2 or a typed key opens its editor). The current cell of a grid
// that edits is framed.
// Tab goes along the row's Tab stops (TabStop): on a stop that can be edited
// and has no editor open, Tab opens its editor; from an open editor Tab
// commits it and opens the next stop's editor (a stop without one is just
// made current); past the row's last stop it goes to the first stop of the
// row below, past the grid's last stop out of the grid (Shift+Tab: the other
// way). A group's own rows are no stops. A value refused, by the cell's
// delegate (TRefusingDelegate) or by the store (a TDataSetModel source whose
// write refused it: a range, a held row, a row changed elsewhere), moves
// nothing: closed by Tab, Shift+Tab or Return, its editor opens again on its
// own cell with exactly the refused text once the refusal was told, and
// confirmed again (typed over or not) it is written again: stored, or
// refused again in words. An editor the view has let go (the grid was read
// again under it) is never committed.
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
    // Whether a cell is a stop of the Tab chain; unset: every cell that can
    // be edited.
    std::function<bool(const QModelIndex &cell)> TabStop;
    // Asked when Return, F2, Alt+Down or a typed text reaches a cell while no
    // editor is open; true: it took the key (the register's category cells
    // open the category list). typed: the text typed ("" for the other keys).
    std::function<bool(const QModelIndex &cell, const QString &typed)> OpenOn;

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

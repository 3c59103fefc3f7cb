#pragma once
// The grouped grid: a tree view over a grouping model (GroupingModel.h) with
// a footer strip under it that shows the sums of the summed columns, each
// under its column. Group rows are shown bold, group footers in italics.
#include "desktop/widgets/GroupingModel.h"

#include <QTreeView>
#include <QWidget>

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

#pragma once
// The grouping model of the grouped grid: the rows of a source table model
// that pass a row filter, either as a flat list or grouped by the text of one
// column (group rows holding their rows and, when asked, a group footer row
// after them). Chosen columns are summed in exact Money over the rows that
// pass (TDataSetModel::MoneyRole of the source): group rows and group footers
// show their group's sums, TotalOf the whole sum; sums are written by the
// window's mask (MoneyText).
#include "Money.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <functional>
#include <optional>

namespace kv::desktop {

// What a grid, a footer or a page shows for a sum outside the range of amounts.
extern const QString SumOutOfRangeText;

class TGroupingModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class RowKind { Data, Group, GroupFooter };
    static constexpr int RowKindRole = Qt::UserRole + 20;

    explicit TGroupingModel(QObject *parent = nullptr);

    void SetSourceModel(QAbstractItemModel *source);
    QAbstractItemModel *SourceModel() const { return source_; }
    // The column whose text groups the rows; -1 for a flat list.
    void SetGroupColumn(int column);
    int GroupColumn() const { return groupColumn_; }
    void SetGroupFooters(bool on);
    // Which source rows are shown; all when not set. Call Rebuild when what
    // the filter decides by changed.
    void SetRowFilter(std::function<bool(int sourceRow)> filter);
    void SetSumColumns(const QList<int> &columns);
    void SetMoneyText(std::function<QString(kv::Money)> text);
    // Data rows can be dragged: make builds the drag data (of types) from the
    // source rows of the dragged cells; nothing refuses the drag.
    void SetDragData(const QStringList &types, std::function<QMimeData *(const QList<int> &sourceRows)> make);
    void Rebuild();

    // The total of a column while the source has not read all its rows (the
    // window's own sum of them); nothing: the sum of the rows shown.
    void SetTotalOverride(std::function<std::optional<kv::Money>(int column)> total);
    // Tells the footer that the totals changed (an override's among them).
    void RefreshTotals() { emit TotalsChanged(); }

    // The sum of a summed column over every row shown (or the override's).
    kv::Money TotalOf(int column) const;
    // The total's text; a total outside the range of amounts is
    // SumOutOfRangeText, never a figure.
    QString TotalText(int column) const;
    bool TotalOutOfRange(int column) const;
    bool IsSummed(int column) const { return sums_.contains(column); }
    // The source row of a data row; -1 for a group or footer row.
    int SourceRow(const QModelIndex &index) const;
    QModelIndex IndexOfSourceRow(int sourceRow, int column = 0) const;
    int VisibleDataRows() const { return shown_; }
    int GroupCount() const { return groups_.size(); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A flat list reads further rows of its source as the view asks.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QStringList mimeTypes() const override { return dragTypes_; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

signals:
    void TotalsChanged();

private:
    struct Group {
        QString key;
        QVector<int> rows;
        QVector<kv::Money> sums; // per entry of sumList_
        QVector<bool> over;      // the sum left the range of amounts
    };
    void rebuildNow();
    void sourceDataChanged(const QModelIndex &from, const QModelIndex &to);
    void sourceRowsInserted(int first, int last);
    QString keyOf(int sourceRow) const;
    kv::Money moneyOf(int sourceRow, int column) const;
    QString sumText(kv::Money m) const;
    void addRow(QVector<kv::Money> &sums, QVector<bool> &over, int sourceRow, int sign) const;

    QPointer<QAbstractItemModel> source_;
    int groupColumn_ = -1;
    bool groupFooters_ = true;
    std::function<bool(int)> filter_;
    std::function<QString(kv::Money)> moneyText_;
    std::function<std::optional<kv::Money>(int)> totalOverride_;
    QStringList dragTypes_;
    std::function<QMimeData *(const QList<int> &)> dragData_;
    QSet<int> sums_;
    QList<int> sumList_;
    QVector<Group> groups_;       // one group (the flat list) when not grouping
    QVector<int> groupOf_;        // per source row: its group, -1 when filtered out
    QVector<kv::Money> totals_;
    QVector<bool> totalsOver_; // per entry of sumList_: the sum left the range
    int shown_ = 0;
    QList<QMetaObject::Connection> links_;
};

} // namespace kv::desktop

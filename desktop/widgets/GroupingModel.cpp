/*
 * Shows a source table model's rows, filtered and either flat or grouped by one column's text, as
 * a two-level tree, and keeps per-group and overall Money sums for chosen columns. Rebuild fills
 * groups_, groupOf_ and the totals from scratch, and a model reset brings the view along. Source
 * edits that keep every row's place only recount the sums, and rows appended to a flat list are
 * inserted one by one. Anything else reshapes the tree through Rebuild. Internal ids tell the
 * levels apart: 0 is a group row or flat row, g+1 is a child of group g.
 */
#include "desktop/widgets/GroupingModel.h"
#include "desktop/platform/Translation.h"
#include "desktop/widgets/DataSetModel.h"

#include <QMap>
#include <QMimeData>

namespace kv::desktop {

using kv::Money;

const QString SumOutOfRangeText = QStringLiteral("Outside the range of amounts");

namespace {

// sum += m, unless the sum has left the range of amounts already or leaves it
// now (a figure beyond the range is never shown, held or not).
void addChecked(Money &sum, bool &over, Money m) {
    // Once over, the sum stays frozen, so a later negative amount cannot bring an overflowed sum
    // back into range and show a wrong figure.
    if (over) return;
    try {
        sum += m;
    } catch (const kv::MoneyOverflow &) {
        over = true;
    }
}

} // namespace

TGroupingModel::TGroupingModel(QObject *parent) : QAbstractItemModel(parent) {}

void TGroupingModel::SetSourceModel(QAbstractItemModel *source) {
    // Each setter of the source drops the old source's connections first, so an earlier source can
    // no longer trigger rebuilds of this model.
    for (const auto &l : links_) disconnect(l);
    links_.clear();
    source_ = source;
    if (source_) {
        // Removals and layout changes always rebuild; insertions and data changes go to handlers
        // that may avoid a reset.
        links_ << connect(source_, &QAbstractItemModel::modelReset, this, &TGroupingModel::Rebuild)
               << connect(source_, &QAbstractItemModel::rowsInserted, this,
                          [this](const QModelIndex &, int first, int last) { sourceRowsInserted(first, last); })
               << connect(source_, &QAbstractItemModel::rowsRemoved, this, &TGroupingModel::Rebuild)
               << connect(source_, &QAbstractItemModel::layoutChanged, this, &TGroupingModel::Rebuild)
               << connect(source_, &QAbstractItemModel::dataChanged, this, &TGroupingModel::sourceDataChanged);
    }
    Rebuild();
}

void TGroupingModel::SetGroupColumn(int column) {
    if (column == groupColumn_) return;
    groupColumn_ = column;
    Rebuild();
}

void TGroupingModel::SetGroupFooters(bool on) {
    if (on == groupFooters_) return;
    groupFooters_ = on;
    Rebuild();
}

void TGroupingModel::SetRowFilter(std::function<bool(int)> filter) {
    filter_ = std::move(filter);
    Rebuild();
}

void TGroupingModel::SetSumColumns(const QList<int> &columns) {
    sumList_ = columns;
    sums_ = QSet<int>(columns.begin(), columns.end());
    Rebuild();
}

void TGroupingModel::SetMoneyText(std::function<QString(Money)> text) {
    moneyText_ = std::move(text);
    // A new mask changes only text, so the top-level rows are repainted without a reset, and the
    // footer is told through TotalsChanged.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    emit TotalsChanged();
}

void TGroupingModel::Rebuild() {
    beginResetModel();
    rebuildNow();
    endResetModel();
    emit TotalsChanged();
}

QString TGroupingModel::keyOf(int sourceRow) const {
    if (groupColumn_ < 0 || !source_) return {};
    return source_->index(sourceRow, groupColumn_).data(Qt::DisplayRole).toString();
}

Money TGroupingModel::moneyOf(int sourceRow, int column) const {
    const QVariant v = source_->index(sourceRow, column).data(TDataSetModel::MoneyRole);
    // A cell whose MoneyRole does not hold a Money counts as a default Money in the sums.
    return v.metaType() == QMetaType::fromType<Money>() ? v.value<Money>() : Money();
}

void TGroupingModel::addRow(QVector<Money> &sums, QVector<bool> &over, int sourceRow, int sign) const {
    for (int k = 0; k < sumList_.size(); ++k) {
        const Money m = moneyOf(sourceRow, sumList_[k]);
        // A negative sign takes the row's amount off the sum.
        addChecked(sums[k], over[k], sign > 0 ? m : -m);
    }
}

void TGroupingModel::rebuildNow() {
    groups_.clear();
    totals_ = QVector<Money>(sumList_.size());
    totalsOver_ = QVector<bool>(sumList_.size());
    shown_ = 0;
    const int n = source_ ? source_->rowCount() : 0;
    groupOf_ = QVector<int>(n, -1);
    QMap<QString, int> byKey;
    // Without grouping, the single group exists even with no rows, so rowCount, index and
    // sourceRowsInserted can rely on groups_[0].
    if (groupColumn_ < 0) groups_.append(Group{{}, {}, QVector<Money>(sumList_.size()), QVector<bool>(sumList_.size())});
    for (int r = 0; r < n; ++r) {
        if (filter_ && !filter_(r)) continue;
        int g = 0;
        if (groupColumn_ >= 0) {
            const QString key = keyOf(r);
            auto it = byKey.find(key);
            if (it == byKey.end()) {
                // Groups are numbered in order of first appearance here; the sort below renumbers
                // them.
                it = byKey.insert(key, groups_.size());
                groups_.append(Group{key, {}, QVector<Money>(sumList_.size()), QVector<bool>(sumList_.size())});
            }
            g = *it;
        }
        groupOf_[r] = g;
        groups_[g].rows.append(r);
        addRow(groups_[g].sums, groups_[g].over, r, 1);
        addRow(totals_, totalsOver_, r, 1);
        ++shown_;
    }
    if (groupColumn_ >= 0) {
        // Groups in the order of their texts.
        std::sort(groups_.begin(), groups_.end(), [](const Group &a, const Group &b) {
            // For example, source keys seen as "b", "a" first get groups 0 and 1, then the sort
            // swaps them. That is why groupOf_ is rewritten afterwards.
            return QString::localeAwareCompare(a.key, b.key) < 0;
        });
        for (int g = 0; g < groups_.size(); ++g)
            for (int r : groups_[g].rows) groupOf_[r] = g;
    }
}

void TGroupingModel::sourceDataChanged(const QModelIndex &from, const QModelIndex &to) {
    // A row count that differs from groupOf_ means rows came or went without an insert this model
    // took in, so only a full rebuild is consistent.
    if (!source_ || source_->rowCount() != groupOf_.size()) return Rebuild();
    // A row that comes or goes, or changes its group, reshapes the tree.
    for (int r = from.row(); r <= to.row(); ++r) {
        const bool passes = !filter_ || filter_(r);
        // groupOf_ is -1 exactly for filtered-out rows, so a mismatch means the edit moved the row
        // into or out of view.
        if (passes != (groupOf_[r] >= 0)) return Rebuild();
        if (passes && groupColumn_ >= 0 && keyOf(r) != groups_[groupOf_[r]].key) return Rebuild();
    }
    // Otherwise only the sums follow.
    for (Group &g : groups_) {
        // All group sums are recounted from their rows, not adjusted by the change, since the old
        // values of the changed cells are no longer known.
        g.sums = QVector<Money>(sumList_.size());
        g.over = QVector<bool>(sumList_.size());
        for (int r : g.rows) addRow(g.sums, g.over, r, 1);
    }
    totals_ = QVector<Money>(sumList_.size());
    totalsOver_ = QVector<bool>(sumList_.size());
    for (const Group &g : groups_)
        for (int k = 0; k < sumList_.size(); ++k) {
            // A group that left the range makes the total leave it too, even when adding the
            // frozen group sum would not overflow.
            if (g.over[k]) totalsOver_[k] = true;
            addChecked(totals_[k], totalsOver_[k], g.sums[k]);
        }
    for (int r = from.row(); r <= to.row(); ++r) {
        if (groupOf_[r] < 0) continue;
        // Only data rows that are shown are repainted; filtered-out rows have no index here.
        emit dataChanged(IndexOfSourceRow(r, 0), IndexOfSourceRow(r, columnCount() - 1));
    }
    if (groupColumn_ >= 0) {
        for (int g = 0; g < groups_.size(); ++g) {
            emit dataChanged(index(g, 0), index(g, columnCount() - 1));
            if (groupFooters_) {
                const QModelIndex p = index(g, 0);
                const int f = groups_[g].rows.size();
                // The footer sits after the group's data rows. For example, a group of 3 rows has
                // its footer at child row 3.
                emit dataChanged(index(f, 0, p), index(f, columnCount() - 1, p));
            }
        }
    }
    emit TotalsChanged();
}

void TGroupingModel::sourceRowsInserted(int first, int last) {
    // Only rows read further onto the end of a flat list are taken in one by one.
    if (!source_ || groupColumn_ >= 0 || first != groupOf_.size() || groups_.isEmpty()) return Rebuild();
    QVector<int> add;
    for (int r = first; r <= last; ++r)
        if (!filter_ || filter_(r)) add << r;
    // Every new source row gets a groupOf_ entry, -1 until it passes the filter, so groupOf_ keeps
    // matching the source's row count.
    groupOf_.resize(last + 1);
    for (int r = first; r <= last; ++r) groupOf_[r] = -1;
    if (!add.isEmpty()) {
        Group &g = groups_[0];
        // The passing rows are appended after the group's current rows. For example, with 50 shown
        // and 3 passing rows added, rows 50 to 52 are inserted.
        beginInsertRows({}, g.rows.size(), g.rows.size() + add.size() - 1);
        for (int r : add) {
            groupOf_[r] = 0;
            g.rows.append(r);
            addRow(g.sums, g.over, r, 1);
            addRow(totals_, totalsOver_, r, 1);
            ++shown_;
        }
        endInsertRows();
    }
    emit TotalsChanged();
}

bool TGroupingModel::canFetchMore(const QModelIndex &parent) const {
    // Only a flat list fetches more rows, so a grouped tree works on the rows already read.
    return source_ && groupColumn_ < 0 && !parent.isValid() && source_->canFetchMore({});
}

void TGroupingModel::fetchMore(const QModelIndex &parent) {
    if (canFetchMore(parent)) source_->fetchMore({});
}

void TGroupingModel::SetTotalOverride(std::function<std::optional<Money>(int)> total) {
    totalOverride_ = std::move(total);
    emit TotalsChanged();
}

Money TGroupingModel::TotalOf(int column) const {
    // The override is asked only for summed columns, and a nullopt answer falls back to the rows'
    // own sum.
    if (totalOverride_ && sums_.contains(column))
        if (const auto t = totalOverride_(column)) return *t;
    const int k = sumList_.indexOf(column);
    return k < 0 ? Money() : totals_.value(k);
}

QString TGroupingModel::sumText(Money m) const { return moneyText_ ? moneyText_(m) : m.toFixed(2); }

bool TGroupingModel::TotalOutOfRange(int column) const {
    // A total given by the override is never reported out of range.
    if (totalOverride_ && sums_.contains(column) && totalOverride_(column)) return false;
    const int k = sumList_.indexOf(column);
    return k >= 0 && totalsOver_.value(k);
}

QString TGroupingModel::TotalText(int column) const {
    if (!IsSummed(column)) return QString();
    // An out-of-range total shows the translated notice, never a figure.
    return TotalOutOfRange(column) ? Translate(SumOutOfRangeText) : sumText(TotalOf(column));
}

int TGroupingModel::SourceRow(const QModelIndex &index) const {
    if (!index.isValid() || index.model() != this) return -1;
    // In a flat list, a row past the end maps to -1 through value().
    if (groupColumn_ < 0) return groups_.isEmpty() ? -1 : groups_[0].rows.value(index.row(), -1);
    // Internal id 0 in a grouped tree is a group row, which has no source row.
    if (index.internalId() == 0) return -1;
    const Group &g = groups_[int(index.internalId()) - 1];
    // A child row equal to the group's row count is its footer, so it maps to -1.
    return index.row() < g.rows.size() ? g.rows[index.row()] : -1;
}

QModelIndex TGroupingModel::IndexOfSourceRow(int sourceRow, int column) const {
    // Rows outside the source's range and filtered-out rows have no index.
    if (sourceRow < 0 || sourceRow >= groupOf_.size() || groupOf_[sourceRow] < 0) return {};
    const int g = groupOf_[sourceRow];
    const int pos = groups_[g].rows.indexOf(sourceRow);
    if (groupColumn_ < 0) return index(pos, column);
    return index(pos, column, index(g, 0));
}

QModelIndex TGroupingModel::index(int row, int column, const QModelIndex &parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    if (groupColumn_ < 0) {
        // A flat list has no children, so any index with a valid parent is refused.
        if (parent.isValid() || groups_.isEmpty() || row >= groups_[0].rows.size()) return {};
        return createIndex(row, column, quintptr(0));
    }
    if (!parent.isValid()) return row < groups_.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Only group rows have children; a data or footer row has none.
    if (parent.internalId() != 0) return {};
    if (row >= rowCount(parent)) return {};
    // The child's internal id stores its group's row plus one, so that 0 can still mark the top
    // level.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TGroupingModel::parent(const QModelIndex &child) const {
    if (!child.isValid() || groupColumn_ < 0 || child.internalId() == 0) return {};
    return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
}

int TGroupingModel::rowCount(const QModelIndex &parent) const {
    if (groupColumn_ < 0) return parent.isValid() || groups_.isEmpty() ? 0 : groups_[0].rows.size();
    if (!parent.isValid()) return groups_.size();
    // Only column 0 of a group row carries children, as tree views expect.
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    return groups_[parent.row()].rows.size() + (groupFooters_ ? 1 : 0);
}

int TGroupingModel::columnCount(const QModelIndex &) const { return source_ ? source_->columnCount() : 0; }

QVariant TGroupingModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) return {};
    const int src = SourceRow(index);
    if (src >= 0) {
        if (role == RowKindRole) return int(RowKind::Data);
        // Data rows pass every role through to the source except the row kind.
        return source_->index(src, index.column()).data(role);
    }
    // A group row or a group footer.
    const bool group = index.internalId() == 0;
    const Group &g = groups_[group ? index.row() : int(index.internalId()) - 1];
    if (role == RowKindRole) return int(group ? RowKind::Group : RowKind::GroupFooter);
    const int k = sumList_.indexOf(index.column());
    // A group's sum is withheld while it is out of range, so a caller reading MoneyRole never gets
    // a figure outside the range.
    if (role == TDataSetModel::MoneyRole) return k < 0 || g.over[k] ? QVariant() : QVariant::fromValue(g.sums[k]);
    if (role == Qt::DisplayRole) {
        if (group && index.column() == 0) {
            const QString caption = source_->headerData(groupColumn_, Qt::Horizontal, Qt::DisplayRole).toString();
            // A column without a caption shows its key alone.
            return caption.isEmpty() ? g.key : caption + QStringLiteral(" : ") + g.key;
        }
        if (k >= 0) return g.over[k] ? Translate(SumOutOfRangeText) : sumText(g.sums[k]);
    }
    if (role == Qt::TextAlignmentRole && k >= 0) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool TGroupingModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    const int src = SourceRow(index);
    // Group and footer rows cannot be written; data rows write straight into the source.
    return src >= 0 && source_->setData(source_->index(src, index.column()), value, role);
}

QVariant TGroupingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return source_ ? source_->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags TGroupingModel::flags(const QModelIndex &index) const {
    const int src = SourceRow(index);
    if (src >= 0) {
        const Qt::ItemFlags f = source_->flags(source_->index(src, index.column()));
        return dragData_ ? f | Qt::ItemIsDragEnabled : f;
    }
    // Group and footer rows are enabled but neither selectable nor editable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void TGroupingModel::SetDragData(const QStringList &types, std::function<QMimeData *(const QList<int> &)> make) {
    dragTypes_ = types;
    dragData_ = std::move(make);
}

QMimeData *TGroupingModel::mimeData(const QModelIndexList &indexes) const {
    if (!dragData_) return nullptr;
    QList<int> rows;
    for (const QModelIndex &i : indexes) {
        const int src = SourceRow(i);
        // A row selected in several columns is handed to the drag builder once, in the order first
        // met.
        if (src >= 0 && !rows.contains(src)) rows << src;
    }
    // With no data row among the cells, nothing is dragged.
    return rows.isEmpty() ? nullptr : dragData_(rows);
}

} // namespace kv::desktop

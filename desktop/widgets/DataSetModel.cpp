/*
 * Presents a DataSet as a flat Qt table model of the given columns. An observer registered here
 * and removed in the destructor keeps it in step with the DataSet, and heard turns each change
 * into row, current-row or reset signals. rows_ holds the row count the view was last told. In
 * on-demand mode it follows rowsRead and grows block by block through fetchMore and ReadAhead
 * until exhausted_ is set; otherwise it follows recordCount. setData edits, stores and posts the
 * row, and reports a thrown exception through queued signals.
 */
#include "desktop/widgets/DataSetModel.h"

#include "desktop/platform/Translation.h"

#include <exception>

namespace kv::desktop {

using kv::db::DataSet;

TDataSetModel::TDataSetModel(DataSet &ds, QList<TModelColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), ds_(ds), columns_(std::move(columns)) {
    // rows_ is set before the observer is added, since heard compares rows against it.
    rows_ = count();
    observer_ = ds_.addObserver([this](DataSet::Change c, int row) { heard(c, row); });
}

// The DataSet is held by reference and must outlive the model; removing the observer stops calls
// into a destroyed model.
TDataSetModel::~TDataSetModel() { ds_.removeObserver(observer_); }

// Matches a field name or a caption; the first matching column wins, and -1 means none matched.
int TDataSetModel::ColumnOf(const QString &name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].Field == name || columns_[i].Caption == name) return i;
    return -1;
}

void TDataSetModel::heard(DataSet::Change change, int row) {
    switch (change) {
    case DataSet::Change::RowChanged:
        // Rows the view has not been told of yet are skipped; they arrive later through a count
        // change.
        if (row >= 0 && row < rows_) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    case DataSet::Change::CurrentMoved:
        emit CurrentRowChanged(row);
        break;
    case DataSet::Change::RowsRead:
        // On demand, newly read rows are appended through SyncRows instead of resetting the view.
        if (onDemand_) {
            SyncRows();
            break;
        }
        [[fallthrough]];
    default:
        // Read anew, a row more or less, more rows read: the count again.
        beginResetModel();
        // Only a Reset clears exhausted_ in on-demand mode; otherwise it is set to true, since
        // everything is counted at once.
        if (change == DataSet::Change::Reset) exhausted_ = !onDemand_;
        rows_ = count();
        endResetModel();
        break;
    }
}

int TDataSetModel::count() const {
    if (!ds_.active()) return 0;
    // On demand, only the rows read so far count; FetchAll uses recordCount to read everything.
    return onDemand_ ? ds_.rowsRead() : ds_.recordCount();
}

void TDataSetModel::SetFetchOnDemand(bool on) {
    if (on == onDemand_) return;
    beginResetModel();
    onDemand_ = on;
    rows_ = count();
    endResetModel();
}

void TDataSetModel::SyncRows() {
    const int n = count();
    // Growth is reported as inserted rows at the end (for example, rows_ 200 and n 400 inserts
    // rows 200 to 399); a shrink is reported as a reset.
    if (n > rows_) {
        beginInsertRows({}, rows_, n - 1);
        rows_ = n;
        endInsertRows();
    } else if (n < rows_) {
        beginResetModel();
        rows_ = n;
        endResetModel();
    }
}

void TDataSetModel::FetchAll() {
    // Called only to read every row; the result is not used.
    if (ds_.active()) ds_.recordCount();
    exhausted_ = true;
    SyncRows();
}

void TDataSetModel::ReadAhead(int n) {
    // Even with nothing to read, the model still catches up with rows read elsewhere.
    if (!ds_.active() || exhausted_ || n <= 0) return SyncRows();
    // Asking for the row after the n-th tells whether the query has more.
    ds_.rowAt(n);
    // For example, ReadAhead(400) asks for row 400; if the query holds only 350 rows, rowsRead
    // stays at 400 or below and the query counts as finished.
    if (ds_.rowsRead() <= n) exhausted_ = true;
    SyncRows();
}

bool TDataSetModel::AllRead() const { return !ds_.active() || !onDemand_ || exhausted_; }

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const {
    // More is available when rows have been read but not shown, or when the end of the query has
    // not been seen.
    return onDemand_ && !parent.isValid() && ds_.active() && (rows_ < ds_.rowsRead() || !exhausted_);
}

void TDataSetModel::fetchMore(const QModelIndex &parent) {
    // A block of rows beyond those the model shows.
    constexpr int kBlock = 200;
    // With 200 rows shown, this asks for row 400.
    if (canFetchMore(parent)) ReadAhead(rows_ + kBlock);
}

int TDataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int TDataSetModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columns_.size(); }

QVariant TDataSetModel::data(const QModelIndex &index, int role) const {
    // Rows past rows_ are unknown to the view and give nothing.
    if (!index.isValid() || index.row() >= rows_) return {};
    const TModelColumn &c = columns_[index.column()];
    const DataSet::Row row = ds_.rowAt(index.row());
    // A column with its own Data function answers every role itself.
    if (c.Data) return c.Data(row, role);
    const int f = ds_.fieldIndex(c.Field);
    if (f < 0) return {};
    const QVariant &v = row.value(f);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A null field value shows as an empty cell.
        return v.isNull() ? QVariant() : v;
    case MoneyRole:
        // Gives a value only when the field holds a Money itself, not merely something convertible
        // to one.
        return v.canConvert<kv::Money>() && v.metaType() == QMetaType::fromType<kv::Money>() ? v : QVariant();
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return Translate(columns_[section].Caption);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid()) return f;
    const TModelColumn &c = columns_[index.column()];
    // Editable unless the column is read-only, and only when it has a Store function or a field to
    // write.
    if (!c.ReadOnly && (c.Store || !c.Field.isEmpty())) f |= Qt::ItemIsEditable;
    return f;
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    const TModelColumn &c = columns_[index.column()];
    try {
        // A row the DataSet cannot move to refuses the write without any signal.
        if (!ds_.moveTo(index.row())) return false;
        ds_.edit();
        if (c.Store) c.Store(ds_, value);
        else ds_.fieldByName(c.Field).setValue(value);
        // When PostFrame is set, it decides when the post runs; otherwise the row is posted at
        // once.
        if (PostFrame) PostFrame([this] { ds_.post(); });
        else ds_.post();
        return true;
    } catch (const std::exception &e) {
        // A failed write leaves no pending edit behind.
        if (ds_.editing()) ds_.cancel();
        // Told once the caller (the view's commit of an editor) has returned:
        // a box opened inside the commit would run the events that close and
        // delete the editor under it.
        emit WriteRefused(index);
        // why is copied out of the exception, which no longer exists when the queued call runs.
        QMetaObject::invokeMethod(this, [this, why = QString::fromUtf8(e.what())] {
            // WriteFailureTold follows WriteFailed in that order.
            emit WriteFailed(why);
            emit WriteFailureTold();
        }, Qt::QueuedConnection);
        return false;
    }
}

} // namespace kv::desktop

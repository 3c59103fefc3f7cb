#include "desktop/widgets/DataSetModel.h"

#include <exception>

namespace kv::desktop {

using kv::db::DataSet;

TDataSetModel::TDataSetModel(DataSet &ds, QList<TModelColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), ds_(ds), columns_(std::move(columns)) {
    rows_ = ds_.active() ? ds_.recordCount() : 0;
    observer_ = ds_.addObserver([this](DataSet::Change c, int row) { heard(c, row); });
}

TDataSetModel::~TDataSetModel() { ds_.removeObserver(observer_); }

int TDataSetModel::ColumnOf(const QString &name) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].Field == name || columns_[i].Caption == name) return i;
    return -1;
}

void TDataSetModel::heard(DataSet::Change change, int row) {
    switch (change) {
    case DataSet::Change::RowChanged:
        if (row >= 0 && row < rows_) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    case DataSet::Change::CurrentMoved:
        emit CurrentRowChanged(row);
        break;
    default:
        // Read anew, a row more or less, more rows read: the count again.
        beginResetModel();
        rows_ = ds_.active() ? ds_.recordCount() : 0;
        endResetModel();
        break;
    }
}

int TDataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int TDataSetModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columns_.size(); }

QVariant TDataSetModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    const TModelColumn &c = columns_[index.column()];
    const DataSet::Row row = ds_.rowAt(index.row());
    if (c.Data) return c.Data(row, role);
    const int f = ds_.fieldIndex(c.Field);
    if (f < 0) return {};
    const QVariant &v = row.value(f);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return v.isNull() ? QVariant() : v;
    case MoneyRole:
        return v.canConvert<kv::Money>() && v.metaType() == QMetaType::fromType<kv::Money>() ? v : QVariant();
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_[section].Caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid()) return f;
    const TModelColumn &c = columns_[index.column()];
    if (!c.ReadOnly && (c.Store || !c.Field.isEmpty())) f |= Qt::ItemIsEditable;
    return f;
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    const TModelColumn &c = columns_[index.column()];
    try {
        if (!ds_.moveTo(index.row())) return false;
        ds_.edit();
        if (c.Store) c.Store(ds_, value);
        else ds_.fieldByName(c.Field).setValue(value);
        if (PostFrame) PostFrame([this] { ds_.post(); });
        else ds_.post();
        return true;
    } catch (const std::exception &e) {
        if (ds_.editing()) ds_.cancel();
        emit WriteFailed(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace kv::desktop

#pragma once
// One table model over our datasets and memory tables: a row of the model is
// a row of the dataset, a column a field (or a computed value) named by the
// window. The model follows the dataset through its observers (a reset when
// it was read anew or filled with its controls paused, a changed row after
// a post); it reads rows without moving the dataset, and an edit moves the
// dataset to the edited row, stores the value there and posts it.
#include "DataSet.h"
#include "Money.h"

#include <QAbstractTableModel>
#include <QList>
#include <functional>

namespace kv::desktop {

struct TModelColumn {
    QString Field;   // the dataset's field; empty for a computed column
    QString Caption; // header text as written: the column's key; shown translated
    // The column's data for a role; by default the field's value for the
    // display and edit roles. Gets the row as the dataset holds it.
    std::function<QVariant(const kv::db::DataSet::Row &row, int role)> Data;
    // Stores an edited value into the current row of the dataset, which is
    // being edited; by default the field takes the value. Throws to refuse.
    std::function<void(kv::db::DataSet &ds, const QVariant &value)> Store;
    bool ReadOnly = false;
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The amount of a cell as kv::Money, for sums (a computed column's Data
    // answers it; a field of a money column answers it by default).
    static constexpr int MoneyRole = Qt::UserRole + 1;

    TDataSetModel(kv::db::DataSet &ds, QList<TModelColumn> columns, QObject *parent = nullptr);
    ~TDataSetModel() override;

    kv::db::DataSet &Source() const { return ds_; }
    const QList<TModelColumn> &Columns() const { return columns_; }
    int ColumnOf(const QString &fieldOrCaption) const;
    // The index of a field in the dataset (-1 when absent), for Data callbacks.
    int FieldIndex(const QString &field) const { return ds_.fieldIndex(field); }

    // Rows read as the view asks for them (canFetchMore/fetchMore), not all
    // at once as by default; FetchAll reads the rest, SyncRows takes in rows
    // the dataset read meanwhile (rowAt reads on).
    void SetFetchOnDemand(bool on);
    void FetchAll();
    void SyncRows();
    // Reads on until the dataset holds n rows or has no more.
    void ReadAhead(int n);
    // Whether the dataset is known to hold every row of its query.
    bool AllRead() const;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Writes a post (the edit of setData); by default ds.post(). A window
    // sets it to put the post and what must follow it into one transaction.
    std::function<void(const std::function<void()> &post)> PostFrame;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Moves the dataset to the row, edits it, stores the value and posts
    // through PostFrame. A refused value or a failed post cancels the edit,
    // leaves the row as it was, emits WriteRefused and returns false;
    // WriteFailed follows from the event loop, after the caller has
    // returned, and WriteFailureTold once WriteFailed's receivers returned
    // (a box they showed closed).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void WriteRefused(const QModelIndex &index);
    void WriteFailed(const QString &reason);
    void WriteFailureTold();
    // The dataset's current row moved (-1: none).
    void CurrentRowChanged(int row);

private:
    void heard(kv::db::DataSet::Change change, int row);
    int count() const;
    kv::db::DataSet &ds_;
    QList<TModelColumn> columns_;
    int observer_ = 0;
    int rows_ = 0;
    bool onDemand_ = false;
    bool exhausted_ = false; // the dataset read its last row
};

} // namespace kv::desktop

#pragma once
// An in-memory table: rows held in the process, with the same fields, editing
// and record events as the database datasets, and save/load to a file.
#include "DataSet.h"
#include <QHash>

namespace kv::db {

class MemTable : public DataSet {
public:
    explicit MemTable(QString name = {});
    // Defines the columns; only while closed.
    void addField(const QString &name, FieldType type, int size = 0, int scale = 0);
    void setFields(const QVector<FieldDef> &defs);
    // Drops every row (the table stays open).
    void emptyTable();
    // Puts values (by field index) into row i as it is stored, without moving
    // the cursor, running change handlers or touching a row being edited;
    // bound controls hear of the row's change. False when there is no row i.
    bool setRowValues(int i, const QHash<int, QVariant> &values);
    // Writes the definition and the rows; throws DbError on a file error.
    void saveToFile(const QString &path) const;
    // Replaces the definition and the rows by those of the file and opens the table.
    void loadFromFile(const QString &path);

protected:
    void doOpen() override;
    bool fetchMore(int) override { return false; }
    void doClose() override { kept_ = rows_; }
    bool allFetched() const override { return true; }
    void doPostInsert(Row &, const QVector<bool> &) override {}
    void doPostEdit(const Row &, Row &, const QVector<bool> &) override {}
    void doDelete(const Row &) override {}

private:
    QVector<FieldDef> design_;
    QVector<Row> kept_;
};

} // namespace kv::db

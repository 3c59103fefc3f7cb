#pragma once
// Datasets: a buffered set of rows with a current row, navigation, editing
// through Append/Insert/Edit/Post/Cancel/Delete, and the record events the data
// modules hang their defaults and change markers on.
//
// Rows are read from the database as they are reached (First/Next/Locate), so
// opening a large table costs one block of rows, not the whole table.
#include "DbError.h"
#include "FieldDef.h"
#include "Money.h"
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

namespace kv::db {

class DataSet;

// A handle on one column of a dataset's current row.
class Field {
public:
    Field(DataSet *ds, int index) : ds_(ds), index_(index) {}
    const QString &fieldName() const;
    FieldType dataType() const;
    int index() const { return index_; }

    bool isNull() const;
    QVariant value() const;
    QString asString() const;
    int asInteger() const;
    qint64 asLargeInt() const;
    double asFloat() const;
    kv::Money asCurrency() const;
    QDateTime asDateTime() const;
    QDate asDate() const;
    bool asBoolean() const;
    QByteArray asBytes() const;

    void setValue(const QVariant &v) const;
    void setString(const QString &v) const { setValue(v); }
    void setInteger(int v) const { setValue(v); }
    void setFloat(double v) const { setValue(v); }
    void setCurrency(kv::Money v) const { setValue(QVariant::fromValue(v)); }
    void setDateTime(const QDateTime &v) const { setValue(v); }
    void setDate(const QDate &v) const { setValue(v); }
    void clear() const { setValue(QVariant()); }

private:
    DataSet *ds_;
    int index_;
};

// Converts a value to the type a column of the given kind holds; throws DbError
// when the value cannot be one (a text that is no number for a numeric column).
QVariant coerceValue(const QVariant &v, const FieldDef &def);
// Text form of a stored value: numbers with "." and no grouping, dates ISO.
QString valueToString(const QVariant &v);

class DataSet;
// Posts a pending edit of the dataset and closes it. The dataset is closed
// whatever happens; a post that failed is returned, never dropped as if the
// change had been saved.
std::optional<DbError> closeSavingEdits(DataSet &ds);

class DataSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Row = QVector<QVariant>;
    using Event = std::function<void(DataSet &)>;

    explicit DataSet(QString name = {});
    virtual ~DataSet();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    const QString &name() const { return name_; }
    void setName(const QString &n) { name_ = n; }

    void open();
    // Opens the dataset on its first use instead of now. Until then it counts
    // as open (active(), in browse state) and has read nothing; the first
    // navigation, field access or edit opens it (the open events run then) and
    // then runs onFirstOpen, so that it stands where open() would have left
    // it. Filters and orders set meanwhile hold for that open. When the open
    // or onFirstOpen fails, the dataset is closed and the use raises. A
    // dataset that is open already is left as it is.
    void openOnFirstUse(Event onFirstOpen = {});
    // True while such an open is still to come.
    bool openPending() const { return pending_; }
    void close();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    bool editing() const { return state_ == State::Edit || state_ == State::Insert; }
    void refresh(); // re-reads, keeping nothing of the old buffer

    // Navigation. Moving off a row that is being edited posts it first.
    void first();
    void next();
    void prior();
    void last();
    bool eof() const;
    bool bof() const;
    bool isEmpty();
    int recordCount(); // reads every row
    int recNo() const;

    // Finds the first row (from the top) whose fields equal the values;
    // makes it current and returns true, else keeps the position and returns false.
    enum LocateOption { CaseInsensitive = 1, PartialKey = 2 };
    bool locate(const QStringList &fields, const QVariantList &values, int options = 0);
    bool locate(const QString &field, const QVariant &value, int options = 0) {
        return locate(QStringList{field}, QVariantList{value}, options);
    }

    // Editing.
    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    void deleteRecord();

    // Fields.
    int fieldCount() const;
    const QVector<FieldDef> &fieldDefs() const;
    int fieldIndex(const QString &name) const; // -1 when absent
    std::optional<Field> findField(const QString &name);
    Field fieldByName(const QString &name); // throws DbError when absent
    Field field(int i) { return Field(this, i); }
    QVariant value(int i) const;
    void setValue(int i, const QVariant &v);
    bool fieldModified(int i) const;

    // Record events.
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, onNewRecord, afterInsert;
    Event beforeEdit, afterEdit;
    Event beforePost, afterPost;
    Event beforeCancel, afterCancel;
    Event beforeDelete, afterDelete;
    // Runs after the value of the named field changed while editing.
    void setFieldChangeHandler(const QString &field, std::function<void(Field)> handler);

    // Frees what the dataset keeps prepared on its connection, which is about
    // to go; the dataset is closed.
    virtual void releaseStatements() {}

    // ---- bound controls ----
    // What an observer hears: the rows were read anew (open, close, refresh)
    // or row `row` was inserted, changed or removed, more rows were read from
    // `row` on, or the current row moved to `row`.
    enum class Change { Reset, RowInserted, RowChanged, RowRemoved, RowsRead, CurrentMoved };
    using Observer = std::function<void(Change change, int row)>;
    // Returns the key that removeObserver takes.
    int addObserver(Observer observer);
    void removeObserver(int key);
    // Pauses the observers while the dataset is filled or walked (counted:
    // as many enableControls as disableControls); the last enableControls
    // tells them Reset once, when anything changed meanwhile.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return paused_ > 0; }
    // The rows read so far (rowAt reads further).
    int rowsRead() const { return int(rows_.size()); }
    // Row i as stored (the pending edit of the current row while it is being
    // edited), reading as far as needed, without moving; an empty row when
    // there is none.
    Row rowAt(int i);
    // Makes row i current (posting a pending edit first); false, the position
    // kept, when there is no row i.
    bool moveTo(int i);

protected:
    // Fills defs_ and makes rows readable.
    virtual void doOpen() = 0;
    // Reads up to n more rows into rows_; returns false when there are no more.
    virtual bool fetchMore(int n) = 0;
    virtual void doClose() = 0;
    // Writes an inserted or edited row, or deletes one.
    virtual void doPostInsert(Row &row, const QVector<bool> &assigned) = 0;
    virtual void doPostEdit(const Row &oldRow, Row &row, const QVector<bool> &changed) = 0;
    virtual void doDelete(const Row &row) = 0;
    virtual bool allFetched() const = 0;
    // False for a dataset whose rows cannot be written (a plain query).
    virtual bool canModify() const { return true; }

    void setFieldDefs(const QVector<FieldDef> &defs);
    // Tells the observers (none while paused: one Reset when resumed).
    void notify(Change change, int row);
    QVector<Row> rows_;
    QVector<FieldDef> defs_;

private:
    // Opens a dataset whose open was left for its first use; a const reader
    // may call it (no dataset is ever defined const).
    void openIfPending() const;
    void runPendingOpen();
    bool ensureRow(int i); // fetches until row i exists
    void checkBrowse();    // posts a pending edit
    void checkCanModify() const;
    void setCurrent(int i);
    QString name_;
    QHash<QString, int> index_;
    State state_ = State::Inactive;
    int cur_ = -1;
    bool eof_ = true, bof_ = true;
    Row editRow_, oldRow_;
    QVector<bool> modified_;
    int insertPos_ = -1;
    QHash<int, std::function<void(Field)>> changeHandlers_;
    QHash<QString, std::function<void(Field)>> pendingHandlers_;
    bool pending_ = false;
    Event onFirstOpen_;
    QMap<int, Observer> observers_;
    int nextObserver_ = 1;
    int paused_ = 0;
    bool changedWhilePaused_ = false;
};

} // namespace kv::db

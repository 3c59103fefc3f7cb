#pragma once
// The main window's properties store: the layout of the register's columns,
// kept in Datamain/KestrovaMain.ini between runs. Each column is one section
// "<view>.<column name>" holding every stored property as "Name=value".
#include <QMap>
#include <QString>
#include <QStringList>

class QHeaderView;
class QTableView;

namespace kv::desktop {

// The properties stored for every column.
const QStringList &StoredColumnProperties();

struct TStoredColumn {
    QString Name;                      // the column's component name
    QMap<QString, QString> Properties; // every name of StoredColumnProperties()
    QString Value(const QString &property) const { return Properties.value(property); }
};

// The 23 columns of the register view ViewTrans2 with their first layout.
QList<TStoredColumn> RegisterViewColumns();
inline const QString kRegisterView = QStringLiteral("ViewTrans2");

class TPropertiesStore {
public:
    // <settings folder>/Datamain/KestrovaMain.ini
    static QString DefaultStorageName();
    QString StorageName;

    // Writes the columns of view into the file, replacing it whole (a reader
    // never sees half a file). Throws std::runtime_error when it cannot.
    void StoreTo(const QString &view, const QList<TStoredColumn> &columns) const;
    // Takes the stored values of the named columns; columns and properties the
    // file does not hold keep theirs. A missing file changes nothing.
    void RestoreFrom(const QString &view, QList<TStoredColumn> &columns) const;
};

// The columns' layout from a grid view, column i being logical column i of its
// model (caption, width, visibility, sort order and sort index), and back.
void CaptureColumns(const QTableView &grid, QList<TStoredColumn> &columns);
void ApplyColumns(QTableView &grid, const QList<TStoredColumn> &columns);
// The same for a header whose section i is the stored column named names[i]
// (an empty name: not stored): width and visibility.
void CaptureColumns(const QHeaderView &header, const QStringList &names, QList<TStoredColumn> &columns);
void ApplyColumns(QHeaderView &header, const QStringList &names, const QList<TStoredColumn> &columns);

} // namespace kv::desktop

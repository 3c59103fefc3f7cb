#pragma once
// The data-file upgrade module: copies the data of an old DATA.FDB into a
// fresh copy of the template DATA.FDB (the current table layout).
#include "Connection.h"
#include "FieldDef.h"
#include <QString>
#include <QStringList>
#include <functional>

class TDMUpgrade {
public:
    TDMUpgrade();
    ~TDMUpgrade();
    TDMUpgrade(const TDMUpgrade &) = delete;
    TDMUpgrade &operator=(const TDMUpgrade &) = delete;

    kv::db::Connection IBDatabase1; // the old DATA.FDB (read only)
    kv::db::Connection IBDatabase2; // the new DATA.FDB
    QString OldDatabase;
    QString NewDatabase;

    // Status display: "Upgrading..." and the table name before each table, an
    // empty text at the end. An exception it throws stops the upgrade.
    std::function<void(const QString &)> OnStatus;

    // Copies the data of OldFolder's DATA.FDB into NewFolder's DATA.FDB. For
    // every table of the new database that the old one also has (names compared
    // without regard to case): ADDRBOOK2 first gains the columns of the old
    // table that it lacks and keeps its own rows; any other table is emptied
    // when the old one has rows (an empty old table leaves the new table's rows
    // alone); then every old row is added, the columns both tables have copied
    // by name (nulls included) and the others left at their defaults. Tables of
    // only one database are left alone.
    //
    // The old database is only read (in one transaction). The new one gets its
    // rows in one transaction, with the indexes of the receiving tables off
    // meanwhile and rebuilt afterwards; then every table's row count is
    // checked. Old rows that share a key of a unique index are kept and
    // reported (UPGRADELOG and the server's log), never a failure: where the
    // key is the table's own ID column (db/TableKeys.h) all rows but one (a
    // live row before a deleted one, then the first stored) get new IDs and
    // the index comes back on; any other index stays off. Rows without a key
    // (NULL) are left as they are. Any failure raises (kv::db::DbError); the new database is then
    // not fit for use and the caller discards it. Both connections are closed
    // at the end, idle pooled attachments included. With onlyTables, only the
    // tables named there (without regard to case) are copied.
    void Upgrade(const QString &oldFolder, const QString &newFolder, const QStringList &onlyTables = {});

    // The column type ADDRBOOK2 gains for an old column of the given kind and
    // width (characters for text).
    static QString AddedColumnType(kv::db::FieldType type, int size);
};

// Creates a TDMUpgrade, runs Upgrade (OldFolder, NewFolder) and frees it.
void RunTableUpgrade(const QString &oldFolder, const QString &newFolder,
                     const std::function<void(const QString &)> &status = {}, const QStringList &onlyTables = {});

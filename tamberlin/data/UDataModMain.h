#pragma once
// The global data module: the data-file list, holidays, locales and
// advertisements of DATAMAIN.FDB, and the currency and label memory tables.
#include "Connection.h"
#include "MemTable.h"
#include "SqlDataSet.h"

class TDMMain {
public:
    TDMMain();
    ~TDMMain();

    kv::db::Connection IBDatabase1;
    QString DatabasePath;
    QString CountryCode;

    kv::db::Table TableQsite{&IBDatabase1, QStringLiteral("QSITE"), QStringLiteral("TableQsite")};
    kv::db::Table TableHoliday{&IBDatabase1, QStringLiteral("HOLIDAY"), QStringLiteral("TableHoliday")};
    kv::db::Table TableLocale{&IBDatabase1, QStringLiteral("LOCALE"), QStringLiteral("TableLocale")};
    kv::db::Table TableAds{&IBDatabase1, QStringLiteral("ADS"), QStringLiteral("TableAds")};
    kv::db::Query Query1{&IBDatabase1, QStringLiteral("Query1")};
    kv::db::MemTable TableCurrency{QStringLiteral("TableCurrency")};
    kv::db::MemTable TableLabels{QStringLiteral("TableLabels")};

    // Connects to DATAMAIN.FDB (raises when it cannot be reached); opens no dataset.
    void OpenTables();
    // Closes every table and Query1; saves the open currency table as
    // Currency.bin beside the database. Errors reach the caller.
    void CloseTables();

    void TableQsiteAfterAppend(kv::db::DataSet &ds);
    void TableHolidayBeforePost(kv::db::DataSet &ds);
};

// The columns a new QSITE row (a data file listed) carries before its writer
// sets any: CODE "US", PATHEXISTS 1, MBACKUP 1, REMINDBACK 1, REMINDDAYS 7,
// LASTBACKUP and LASTSYNC now, LOCALEID 2048. Every writer that lists a data
// file starts from these.
QList<QPair<QString, QVariant>> NewSiteDefaults();

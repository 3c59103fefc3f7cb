/*
 * Sets up DATAMAIN.FDB's tables and the currency and label memory tables, and fills in values as
 * their rows are added or saved. The constructor hooks the QSITE and HOLIDAY events and gives the
 * memory tables their columns. OpenTables only connects; CloseTables closes the datasets and keeps
 * the currency table in a file beside the database.
 */
#include "data/UDataModMain.h"
#include "Clock.h"
#include "DBFuncs.h"
#include "data/Funcs.h"
#include <QFileInfo>

using namespace kv::db;

TDMMain::TDMMain() {
    TableQsite.afterInsert = [this](DataSet &ds) { TableQsiteAfterAppend(ds); };
    TableHoliday.beforePost = [this](DataSet &ds) { TableHolidayBeforePost(ds); };
    TableCurrency.setFields({{QStringLiteral("Country"), FieldType::String, 30},
                             {QStringLiteral("currcode"), FieldType::String, 3},
                             {QStringLiteral("exch_rate"), FieldType::Double},
                             {QStringLiteral("Symbol"), FieldType::String, 5}});
    QVector<FieldDef> labels;
    for (const char *n : {"Category", "Manufacturer", "Description"}) labels.append({QString::fromLatin1(n), FieldType::String, 60});
    for (const char *n : {"Dimensions", "Background"}) labels.append({QString::fromLatin1(n), FieldType::String, 80});
    labels.append({QStringLiteral("DefaultTray"), FieldType::String, 10});
    for (const char *n : {"PageWidth", "PageHeight", "LabelWidth", "LabelHeight", "LeftX", "TopY", "XBetween", "YBetween"})
        labels.append({QString::fromLatin1(n), FieldType::Double});
    for (const char *n : {"Cols", "Rows"}) labels.append({QString::fromLatin1(n), FieldType::Integer});
    TableLabels.setFields(labels);
    // DatabasePath is still empty here, so this closes the datasets without writing Currency.bin.
    CloseTables();
}

TDMMain::~TDMMain() {
    // Close errors are swallowed so that the destructor never throws and the disconnect still
    // runs.
    try { CloseTables(); } catch (...) {}
    IBDatabase1.disconnect();
}

void TDMMain::OpenTables() {
    DatabasePath = GetAppPath(QStringLiteral("DataMain\\DATAMAIN.FDB"));
    SetParams(IBDatabase1, DatabasePath);
    IBDatabase1.connect();
}

void TDMMain::CloseTables() {
    TableQsite.close();
    TableHoliday.close();
    TableLocale.close();
    TableAds.close();
    Query1.close();
    // Saves only while the currency table is open and a database path is known, into the
    // database's own folder.
    if (TableCurrency.active() && !DatabasePath.isEmpty())
        TableCurrency.saveToFile(AddBackSlash(QFileInfo(DatabasePath).absolutePath()) + QStringLiteral("Currency.bin"));
}

QList<QPair<QString, QVariant>> NewSiteDefaults() {
    // One reading of the clock, so that LASTBACKUP and LASTSYNC of a new row are equal.
    const QDateTime now = kv::Clock::now();
    return {{QStringLiteral("CODE"), QStringLiteral("US")}, {QStringLiteral("PATHEXISTS"), 1}, {QStringLiteral("MBACKUP"), 1},
            {QStringLiteral("REMINDBACK"), 1},            {QStringLiteral("REMINDDAYS"), 7}, {QStringLiteral("LASTBACKUP"), now},
            {QStringLiteral("LASTSYNC"), now},            {QStringLiteral("LOCALEID"), 2048}};
}

void TDMMain::TableQsiteAfterAppend(DataSet &ds) {
    // Runs right after the insert, so values the writer sets later replace these defaults.
    for (const auto &[column, value] : NewSiteDefaults()) ds.fieldByName(column).setValue(value);
}

void TDMMain::TableHolidayBeforePost(DataSet &ds) {
    ds.fieldByName(QStringLiteral("CODE")).setString(CountryCode);
    QDateTime shown = ds.fieldByName(QStringLiteral("SHOWDATE")).asDateTime();
    // The four-digit year, month and day of SHOWDATE, so THEDATE sorts as text; an invalid or
    // empty SHOWDATE stores an empty text.
    ds.fieldByName(QStringLiteral("THEDATE")).setString(shown.isValid() ? shown.toString(QStringLiteral("yyyyMMdd")) : QString());
}

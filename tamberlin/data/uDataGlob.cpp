/*
 * Holds one connection with its named queries and tables, and gives new advertiser and campaign
 * rows fresh IDs. OpenTables only tests that the database opens and reads. Translate connects when
 * needed, reads one language column for a phrase, and inserts the phrase when it is missing.
 * CloseTables saves the pending edits of every open dataset before it disconnects.
 */
#include "data/uDataGlob.h"
#include "DBFuncs.h"
#include "data/Funcs.h"
#include "UniqueId.h"
#include <ibase.h>

using namespace kv::db;

TDMGlob::TDMGlob() {
    TableServerAdmin.setSQL(QStringLiteral("select * from SERVERADMIN"));
    TableServerAdmin.setUpdateTable(QStringLiteral("SERVERADMIN"));
    IBQuery1.setSQL(QStringLiteral("select * from QSITE"));
    TableLanguage.setSQL(QStringLiteral("select * from LANGUAGE WHERE ENGLISH = :ENGLISH"));
    TableAds.setSQL(QStringLiteral("select * from ADS"));
    TableAds.setUpdateTable(QStringLiteral("ADS"));
    TableSites.setSQL(QStringLiteral("SELECT * FROM QSITE"));
    TableSites.setUpdateTable(QStringLiteral("QSITE"));
    // The key field is filled when the row is created, before any edit, so a posted row always
    // carries an ID.
    TableAdvertiser.onNewRecord = [this](DataSet &ds) {
        ds.fieldByName(QStringLiteral("ADVERID")).setString(GetNewUniqueID());
    };
    TableCampaigns.onNewRecord = [this](DataSet &ds) {
        ds.fieldByName(QStringLiteral("ADID")).setString(GetNewUniqueID());
    };
}

TDMGlob::~TDMGlob() {
    // Errors are swallowed here because an exception must not leave a destructor; a caller that
    // needs the save errors calls CloseTables itself.
    try { CloseTables(); } catch (...) {}
}

QList<SqlDataSet *> TDMGlob::queries() {
    return {&TableServerAdmin, &IBQuery1, &TableLanguage, &TableAds, &TableSites, &TableCampaigns, &TableAdvertiser};
}

void TDMGlob::OpenTables() {
    IBDatabase1.disconnect();
    // The name test ignores case and matches anywhere in the path; a folder path gets a backslash
    // and DATAMAIN.FDB appended.
    if (!DatabasePath.toLower().contains(QStringLiteral("datamain.fdb")))
        DatabasePath = AddBackSlash(DatabasePath) + QStringLiteral("DATAMAIN.FDB");
    SetParams(IBDatabase1, DatabasePath);
    try {
        IBDatabase1.disconnect();
        IBDatabase1.connect();
        // Opening QSITE proves the file holds the expected tables, not only that a connection can
        // be made.
        TableSites.open();
        TableSites.close();
        IBDatabase1.disconnect();
    } catch (...) {
        try { IBDatabase1.disconnect(); } catch (...) {}
    }
}

void TDMGlob::CloseTables() {
    std::optional<DbError> postError;
    for (SqlDataSet *q : queries()) {
        if (!q->active()) continue;
        auto failure = closeSavingEdits(*q);
        // Only the first failed save is kept to be raised; later failures are dropped, but their
        // datasets are still closed.
        if (failure && !postError) postError = failure;
    }
    try { IBDatabase1.disconnect(); } catch (...) {}
    // A change that could not be saved is never reported as done.
    if (postError) throw *postError;
}

// The new ID is cut to its first 18 characters.
QString TDMGlob::GetNewUniqueID() { return kv::newUniqueId().left(18); }

void TDMGlob::QueryPrep(Query &query, const QString &sql, bool prepare) { query.reset(sql, prepare); }

void TDMGlob::QueryExec(Query &query, const QString &sql, bool prepare) {
    QueryPrep(query, sql, prepare);
    query.execSQL();
}

QString TDMGlob::Translate(const QString &text, const QString &language) {
    const QString column = language.trimmed().toUpper();
    if (!IBDatabase1.connected()) IBDatabase1.connect();
    // The column name is only ever one the LANGUAGE table really has.
    const QStringList columns = IBDatabase1.columnNames(QStringLiteral("LANGUAGE"));
    // The column name is checked against the table's real columns because it is put into the SQL
    // text itself, where a parameter cannot stand.
    if (column.isEmpty() || !columns.contains(column))
        throw DbError(QStringLiteral("Unknown language: %1").arg(language));
    QString key = text;
    // The phrase is looked up and stored with "&nbsp;" turned into spaces, so "a&nbsp;b" and "a b"
    // share one row.
    key.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));

    TableLanguage.close();
    // The query is closed and unprepared before its SQL changes, since each call may select a
    // different column.
    TableLanguage.unprepare();
    TableLanguage.setSQL(QStringLiteral("select \"%1\", ENGLISH from LANGUAGE where ENGLISH = :ENGLISH").arg(column));
    TableLanguage.setParam(QStringLiteral("ENGLISH"), key);
    TableLanguage.open();
    QString result = TableLanguage.field(0).asString();
    // found tells a missing row from a row whose column is empty; only a missing row makes this
    // call insert the phrase.
    const bool found = !TableLanguage.isEmpty();
    TableLanguage.close();

    if (result.isEmpty() && !found) {
        QueryPrep(IBQuery1, QStringLiteral("INSERT INTO LANGUAGE (ENGLISH) VALUES (:ENGLISH)"), false);
        IBQuery1.setParam(QStringLiteral("ENGLISH"), key);
        try {
            IBQuery1.execSQL();
        } catch (const DbError &e) {
            // Another call inserted the same phrase first: the row exists now.
            if (e.gdsCode() != isc_unique_key_violation && e.gdsCode() != isc_no_dup) throw;
        }
    }
    // An untranslated phrase, new or already stored, answers "*****".
    if (result.isEmpty()) result = QStringLiteral("*****");
    // The TEST column masks the result: "*****" becomes "xxxxx", one x for each character.
    if (column == u"TEST") result = QString(result.size(), u'x');
    return result;
}

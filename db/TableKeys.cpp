#include "TableKeys.h"
#include <QHash>

namespace kv::db {

namespace {

struct TableKey {
    const char *table;
    QStringList keys;
};

// Data file tables in the order of the main data module's table datasets,
// then the tables written only by statements.
const QList<TableKey> &dataFileKeys() {
    static const QList<TableKey> list = {
        {"PERSONAL", {QStringLiteral("TRANS_ID")}},
        {"ACCOUNTS", {QStringLiteral("ACCOUNTID")}},
        {"ACCTYPE", {QStringLiteral("FITID")}},
        {"NUM", {QStringLiteral("FITID")}},
        {"CATEGORY", {QStringLiteral("CATID")}},
        {"PAYEE", {QStringLiteral("PAYEEID")}},
        {"QIF", {QStringLiteral("TRANS_ID")}},
        {"PERSMEM", {QStringLiteral("TRANS_ID")}},
        {"GLOBALS", {QStringLiteral("FITID")}},
        {"REPORTS", {QStringLiteral("FITID")}},
        // CATID + TRANSDATE is the lookup, but only FITID tells two rows of
        // the same category and month apart.
        {"BUDGET", {QStringLiteral("FITID")}},
        {"NUMLOG", {}},
        {"LOANS", {QStringLiteral("TRANS_ID")}},
        {"INVESTMENTS", {QStringLiteral("TRANS_ID")}},
        {"EVENTS", {QStringLiteral("EVENTID")}},
        {"RESOURCE", {QStringLiteral("CALID")}},
        {"PERSONALSPLIT", {QStringLiteral("SPLITID")}},
        {"IMPORTRULES", {QStringLiteral("IMPORTID")}},
        {"IMPORT", {QStringLiteral("IMPORTID")}},
        {"USERS", {QStringLiteral("USERID")}},
        {"TASKPAD", {QStringLiteral("TASK_ID")}},
        // One scanned image per SCANID; matching on all values would have to
        // compare the image blob.
        {"SCANS", {QStringLiteral("SCANID")}},
        {"NOTES", {}},
        {"ADDRBOOK", {QStringLiteral("UNIQUE_ID")}},
        // OUNIQUE_ID is shared by a document and its payments and credits;
        // OTRANS_ID is the key of the row itself.
        {"ORDERS", {QStringLiteral("OTRANS_ID")}},
        {"CREDITCARDS", {}},
        {"ITEMS", {QStringLiteral("UNIQITEMID")}},
        {"REMINDERS", {QStringLiteral("LOCALID"), QStringLiteral("TRANSTYPE"), QStringLiteral("REMTYPE")}},
        {"TEAMS", {QStringLiteral("TEAMID")}},
        {"ADDRBOOK2", {QStringLiteral("UNIQUE_ID")}},
        {"UPGRADELOG", {QStringLiteral("LOGID")}},
        {"SYNCDELETED", {QStringLiteral("TABLENAME"), QStringLiteral("ROWKEY")}},
    };
    return list;
}

const QList<TableKey> &globalKeys() {
    static const QList<TableKey> list = {
        // Two links may share a name (linking does not refuse one); the folder
        // tells them apart.
        {"QSITE", {QStringLiteral("NAME"), QStringLiteral("PATHNAME")}},
        {"HOLIDAY", {}},
        {"LOCALE", {QStringLiteral("LOCALEID")}},
        {"LANGUAGE", {QStringLiteral("ENGLISH")}},
        {"BANKS", {QStringLiteral("BANKID")}},
        {"ADS", {QStringLiteral("ADID")}},
        {"CATAGORYADS", {QStringLiteral("CATID")}},
        {"MENU", {QStringLiteral("ID")}},
        {"SERVERADMIN", {QStringLiteral("ADMINID")}},
        {"CAMPAIGNS", {QStringLiteral("ADID")}},
        {"ADVERTISER", {QStringLiteral("ADVERID")}},
    };
    return list;
}

const QHash<QString, QStringList> &keyMap() {
    static const QHash<QString, QStringList> map = [] {
        QHash<QString, QStringList> m;
        for (const auto *list : {&dataFileKeys(), &globalKeys()})
            for (const TableKey &k : *list) m.insert(QString::fromLatin1(k.table), k.keys);
        return m;
    }();
    return map;
}

QStringList namesOf(const QList<TableKey> &list) {
    QStringList out;
    out.reserve(list.size());
    for (const TableKey &k : list) out << QString::fromLatin1(k.table);
    return out;
}

} // namespace

QStringList keyColumnsFor(const QString &table) {
    return keyMap().value(table.trimmed().toUpper());
}

QStringList dataFileTables() {
    static const QStringList names = namesOf(dataFileKeys());
    return names;
}

QStringList globalTables() {
    static const QStringList names = namesOf(globalKeys());
    return names;
}

} // namespace kv::db

/*
 * Builds Firebird-style database files from built-in SQL scripts and puts them into place by
 * rename, so a half-built file never sits under the final name. createDatabase is the core step:
 * it builds under a ".building" name, runs the scripts, then moves the file. The ensure functions
 * call it only when a file is missing or stale. The template folder is kept current through a
 * version and revision stamp in its Kestrova.ini. New data-file folders are copied from that
 * template into a ".new" staging folder, trimmed and scripted there, then renamed.
 */
#include "DataFolder.h"
#include "Connection.h"
#include "DBFuncs.h"
#include "DbError.h"
#include "FileReplace.h"
#include "IniFile.h"
#include "Script.h"
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <cstdio>
#include <QFile>
#include <QFileInfo>

#ifndef KV_PRODUCT_VERSION
#define KV_PRODUCT_VERSION "0.0.0.0"
#endif

namespace kv::db {

// Defined in the generated file that embeds db/sql/*.sql.
QString embeddedSqlScript(const QString &name, bool *found);

// The found flag tells an unknown name apart from a script whose text happens to be empty.
QString schemaScript(const QString &name) {
    bool found = false;
    QString s = embeddedSqlScript(name, &found);
    if (!found) throw DbError(QStringLiteral("Unknown schema script %1").arg(name));
    return s;
}

QString productVersion() { return QStringLiteral(KV_PRODUCT_VERSION); }

// A failure while running any script deletes the partial ".building" file and rethrows, so a later
// call starts clean.
void createDatabase(const QString &path, const QStringList &scripts) {
    if (QFileInfo::exists(path)) throw DbError(QStringLiteral("The database file %1 exists already").arg(path));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString building = path + QStringLiteral(".building");
    // Removes a leftover from an interrupted earlier build before the engine creates the file
    // afresh.
    QFile::remove(building);
    Connection::createDatabase(building, QStringLiteral("SYSDBA"), adminPassword());
    try {
        Connection conn;
        conn.setParams(connectionParams(building));
        conn.connect();
        for (const QString &s : scripts) runSqlScript(conn, schemaScript(s));
        conn.disconnect();
    } catch (...) {
        QFile::remove(building);
        throw;
    }
    // With Existing::Keep, a file that reached the final path in the meantime is left as it is,
    // and a false return becomes a DbError.
    if (!kv::platform::moveIntoPlace(building, path, kv::platform::Existing::Keep)) {
        throw DbError(QStringLiteral("Cannot move the new database into place as %1").arg(path));
    }
}

void writeVersionStamp(const QString &folder, const QString &version) {
    kv::platform::IniFile ini(folder + QStringLiteral("/Kestrova.ini"));
    ini.WriteString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), version);
}

namespace {
// The rows of the template change without a new layout now and then (a new
// starter set); its own revision makes an older template be built again.
const QString kTemplateRevision = QStringLiteral("2");
// The template carries both seed sets, so that each new data file can delete the starter
// categories of the set it does not want.
const QStringList kTemplateScripts = {QStringLiteral("data"), QStringLiteral("data-seed"),
                                      QStringLiteral("data-seed-business")};
} // namespace

// The stamp is written in two steps: the product version first, then the row revision, each with
// its own IniFile.
void writeTemplateStamp(const QString &templateFolder) {
    writeVersionStamp(templateFolder, productVersion());
    kv::platform::IniFile(templateFolder + QStringLiteral("/Kestrova.ini"))
        .WriteString(QStringLiteral("Address Book Version"), QStringLiteral("Template"), kTemplateRevision);
}

// The folder is kept only when the stamp's Version equals productVersion() and its Template equals
// kTemplateRevision ("2"). If either one differs, or DATA.FDB is missing, the database is built
// again and the function returns true.
bool ensureTemplateFolder(const QString &templateFolder) {
    const QString db = templateFolder + QStringLiteral("/DATA.FDB");
    if (QFileInfo::exists(db)) {
        kv::platform::IniFile stamp(templateFolder + QStringLiteral("/Kestrova.ini"));
        if (stamp.ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Version"), {}) == productVersion() &&
            stamp.ReadString(QStringLiteral("Address Book Version"), QStringLiteral("Template"), {}) == kTemplateRevision)
            return false;
    }
    // Built beside under a name of its own (another process may be building
    // one at the same moment), then renamed over the older layout at once.
    const QString fresh = QStringLiteral("%1.%2.%3.new")
                              .arg(db)
                              .arg(QCoreApplication::applicationPid())
                              .arg(quintptr(QThread::currentThreadId()));
    createDatabase(fresh, kTemplateScripts);
    // Unlike createDatabase, this move may replace an existing DATA.FDB of an older layout.
    if (!kv::platform::moveIntoPlace(fresh, db)) {
        throw DbError(QStringLiteral("Cannot move the new template database into place as %1").arg(db));
    }
    // The stamp is written only after the move succeeds. If the build or the move fails, the old
    // stamp stays, and the next call tries again.
    writeTemplateStamp(templateFolder);
    return true;
}

bool ensureGlobalDatabase(const QString &datamainPath) {
    if (QFileInfo::exists(datamainPath)) return false;
    createDatabase(datamainPath, {QStringLiteral("datamain"), QStringLiteral("datamain-seed")});
    return true;
}

bool ensureAdsDatabase(const QString &adsPath) {
    if (!QFileInfo::exists(adsPath)) {
        createDatabase(adsPath, {QStringLiteral("ads"), QStringLiteral("ads-seed")});
        return true;
    }
    Connection conn;
    conn.setParams(connectionParams(adsPath));
    conn.connect();
    // An existing file is checked and upgraded on every call. Each upgrade step tests the current
    // layout first, so repeating the call does nothing further.
    upgradeAdsDatabase(conn);
    conn.disconnect();
    return false;
}

void upgradeAdsDatabase(Connection &conn) {
    const QVariant width = conn.scalar(QStringLiteral(
        "SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
        "R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = 'ADVERTISER' AND R.RDB$FIELD_NAME = 'MPASSWORD'"));
    // A null result means the column was not found, so nothing is altered. For example, a width of
    // 20 is widened to VARCHAR(255), while a width of 255 is left alone.
    if (!width.isNull() && width.toInt() < 255)
        conn.execute(QStringLiteral("ALTER TABLE ADVERTISER ALTER COLUMN MPASSWORD TYPE VARCHAR(255)"));
    const QStringList have = conn.columnNames(QStringLiteral("ADVERTISER"));
    const std::pair<const char *, const char *> added[] = {
        {"VERIFYTOKEN", "VARCHAR(64)"}, {"TEMPPASSWORD", "VARCHAR(255)"}, {"TEMPEXPIRES", "TIMESTAMP"}};
    // Names are compared case-insensitively against the columns already present, so a column added
    // by an earlier run is skipped.
    for (const auto &[name, type] : added)
        if (!have.contains(QLatin1String(name), Qt::CaseInsensitive))
            conn.execute(QStringLiteral("ALTER TABLE ADVERTISER ADD %1 %2").arg(QLatin1String(name), QLatin1String(type)));
}

// Any leftover staging folder is removed first. Every step runs inside the staging folder, and any
// failure removes it again, so the target folder appears only through the final rename.
void createDataFileFromTemplate(const QString &templateFolder, const QString &folder, const QStringList &extraScripts,
                                const QString &starterSet) {
    if (QFileInfo::exists(folder)) throw DbError(QStringLiteral("The folder %1 exists already").arg(folder));
    const QString staging = folder + QStringLiteral(".new");
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) throw DbError(QStringLiteral("Cannot create the folder %1").arg(staging));
    try {
        for (const QString &f : QDir(templateFolder).entryList(QDir::Files)) {
            // Skips a database that createDatabase is still building in the template folder.
            if (f.endsWith(QStringLiteral(".building"))) continue;
            if (!QFile::copy(templateFolder + u'/' + f, staging + u'/' + f))
                throw DbError(QStringLiteral("Cannot copy %1 into %2").arg(f, staging));
        }
        Connection conn;
        conn.setParams(connectionParams(staging + QStringLiteral("/DATA.FDB")));
        conn.connect();
        // The starter categories of the other set go; the standard ones
        // ("--split--", "--uncategorized--") stay.
        conn.execute(QStringLiteral("DELETE FROM CATEGORY WHERE BUDGETTYPE = ? AND CATID NOT STARTING WITH '--'"),
                     {starterSet == QLatin1String("business") ? QStringLiteral("personal") : QStringLiteral("business")});
        for (const QString &s : extraScripts) runSqlScript(conn, schemaScript(s));
        // A new file has deleted nothing of its own for the sync to carry.
        if (conn.hasTable(QStringLiteral("SYNCDELETED"))) conn.execute(QStringLiteral("DELETE FROM SYNCDELETED"));
        conn.disconnect();
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    // If the rename fails, for example because something created the folder in the meantime, the
    // staging copy is removed before the error is thrown.
    if (!QDir().rename(staging, folder)) {
        QDir(staging).removeRecursively();
        throw DbError(QStringLiteral("Cannot move the new data file into place as %1").arg(folder));
    }
}

} // namespace kv::db

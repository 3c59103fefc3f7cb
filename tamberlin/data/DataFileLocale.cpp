/*
 * Reads and sets the locale ID in a data file's live GLOBALS row, either on a connection the
 * caller already has or, in the "At" variants, on a connection of their own. That connection is
 * opened, runs the work in a transaction and commits, and the pooled attachment to that path is
 * released whether the work succeeds or throws. A failed read yields null, while a failed align
 * raises to the caller.
 */
#include "data/DataFileLocale.h"
#include "DBFuncs.h"
#include "data/LiveRows.h"
#include "data/SettingsRow.h"

QVariant DataFileOwnLocale(kv::db::Connection &dataFile) {
    const QVariant v = dataFile.scalar(QStringLiteral("SELECT FIRST 1 LOCALEID FROM GLOBALS WHERE " KV_LIVE_ROWS));
    // A null LOCALEID and a zero one both come back as the same null QVariant, so callers test one
    // case.
    if (v.isNull() || v.toInt() == 0) return {};
    return v.toInt();
}

bool AlignDataFileLocale(kv::db::Connection &dataFile, int lcid) {
    // Zero stands for no locale and is never written.
    if (lcid == 0) return false;
    // Unstamped: the locale goes with this computer's list of data files.
    return StoreSettingsFields(dataFile, {{QStringLiteral("LOCALEID"), lcid}}, TSettingsStamp::Unstamped);
}

namespace {

template <class F>
auto onOwnConnection(const QString &databasePath, F work) -> decltype(work(std::declval<kv::db::Connection &>())) {
    kv::db::Connection db;
    db.setParams(kv::db::connectionParams(databasePath));
    db.connect();
    try {
        db.startTransaction();
        auto result = work(db);
        db.commit();
        db.disconnect();
        kv::db::Connection::releasePooled(databasePath);
        return result;
    } catch (...) {
        try {
            db.rollback();
            db.disconnect();
        } catch (...) {
        }
        kv::db::Connection::releasePooled(databasePath);
        throw;
    }
}

} // namespace

QVariant DataFileOwnLocaleAt(const QString &databasePath) {
    try {
        return onOwnConnection(databasePath, [](kv::db::Connection &db) { return DataFileOwnLocale(db); });
    } catch (const std::exception &) {
        return {};
    }
}

bool AlignDataFileLocaleAt(const QString &databasePath, int lcid) {
    return onOwnConnection(databasePath, [lcid](kv::db::Connection &db) { return AlignDataFileLocale(db, lcid); });
}

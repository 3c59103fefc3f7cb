#include "data/Categories.h"
#include <algorithm>
#include "UniqueId.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "Connection.h"
#include "FieldValue.h"
#include "Transaction.h"

namespace kv::categories {

namespace {

using kv::db::text;

const QString kTransfers = QStringLiteral("Transfers");

// A category row that nothing uses, as an SQL condition on CATEGORY C.
const QString kUnused = QStringLiteral(
    "NOT EXISTS (SELECT 1 FROM PERSONAL P WHERE P.CATID = C.CATID AND " KV_LIVE("P") ") "
    "AND NOT EXISTS (SELECT 1 FROM PERSONALSPLIT S WHERE S.CATID = C.CATID AND " KV_LIVE("S") ") "
    "AND NOT EXISTS (SELECT 1 FROM BUDGET B WHERE B.CATID = C.CATID AND " KV_LIVE("B") ") "
    "AND NOT EXISTS (SELECT 1 FROM IMPORTRULES R WHERE R.CATID = C.CATID)");
// A live row the clean-up may take: not coded, and not the transfer category
// of a live account (one that no live account names any more, left behind by
// a rename or delete of an earlier version, may go).
const QString kManaged = QStringLiteral(
    KV_LIVE("C") " AND C.CATEGORY NOT STARTING WITH '--' AND ((C.CATEGORY NOT STARTING WITH '[' "
    "AND COALESCE(C.TYPEMAIN, '') <> 'Transfers') OR (C.TYPEMAIN = 'Transfers' AND C.TYPE STARTING WITH '[' "
    "AND C.CATEGORY = C.TYPE AND NOT EXISTS (SELECT 1 FROM ACCOUNTS A WHERE " KV_LIVE("A")
    " AND '[' || TRIM(A.NAME) || ']' = C.TYPE)))");

// The uses of one category, or of all when catId is null.
QHash<QString, qint64> uses(kv::db::Connection &db, const QString *catId) {
    QHash<QString, qint64> found;
    const QString one = catId ? QStringLiteral(" AND CATID = ?") : QString();
    const QVariantList params = catId ? QVariantList{*catId} : QVariantList();
    for (const char *table : {"PERSONAL", "PERSONALSPLIT", "BUDGET"})
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT CATID, COUNT(*) FROM %1 WHERE ").arg(QLatin1String(table)) +
                                                 kv::live::rows() + one + QStringLiteral(" GROUP BY CATID"),
                                             params))
            found[text(r[0])] += r[1].toLongLong();
    for (const QVariantList &r :
         db.rows(QStringLiteral("SELECT CATID, COUNT(*) FROM IMPORTRULES WHERE 1 = 1") + one + QStringLiteral(" GROUP BY CATID"), params))
        found[text(r[0])] += r[1].toLongLong();
    return found;
}

} // namespace

bool IsCodedName(const QString &category) { return category.startsWith(QStringLiteral("--")); }

bool IsTransfer(const QString &typeMain, const QString &category) {
    return typeMain.trimmed() == kTransfers || category.startsWith(u'[');
}

QHash<QString, qint64> Uses(kv::db::Connection &db) { return uses(db, nullptr); }

qint64 UseCount(kv::db::Connection &db, const QString &catId) { return uses(db, &catId).value(catId); }

QList<TUnusedCategory> UnusedCategories(kv::db::Connection &db) {
    QList<TUnusedCategory> out;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT C.CATID, C.CATEGORY FROM CATEGORY C WHERE ") + kManaged +
                                         QStringLiteral(" AND ") + kUnused + QStringLiteral(" ORDER BY C.CATEGORY, C.CATID")))
        out << TUnusedCategory{text(r[0]), text(r[1])};
    return out;
}

int DeleteUnusedCategories(kv::db::Connection &db, const QStringList &catIds) {
    kv::db::TransactionScope tx(db);
    // Locked before their uses are counted: a writer naming one waits, or
    // came first and is counted.
    LockLiveCategories(db, catIds);
    int deleted = 0;
    for (const QString &catId : catIds) {
        // Counted before and after: the engine's count of affected rows is
        // not what this layer reports.
        const QString where = QStringLiteral(" FROM CATEGORY C WHERE C.CATID = ? AND ") + kManaged + QStringLiteral(" AND ") + kUnused;
        const qint64 n = db.scalar(QStringLiteral("SELECT COUNT(*)") + where, {catId}).toLongLong();
        if (n == 0) continue;
        db.execute(QStringLiteral("DELETE FROM CATEGORY WHERE CATID = ? AND CATID IN (SELECT C.CATID") + where + u')', {catId, catId});
        deleted += int(n);
    }
    tx.commit();
    return deleted;
}

namespace {

// Every row that keeps a category's name beside its CATID takes the name,
// with its change markers where the sync carries the table.
void renameUses(kv::db::Connection &db, const QString &catId, const QString &name) {
    for (const char *table : {"PERSONAL", "PERSONALSPLIT", "IMPORTRULES"})
        db.execute(QStringLiteral("UPDATE %1 SET CATEGORY = ?, MODIFIED = ?, DIRTY = 1 WHERE CATID = ? AND CATEGORY IS DISTINCT FROM ?")
                       .arg(QLatin1String(table)),
                   {name, kv::Clock::now(), catId, name});
    db.execute(QStringLiteral("UPDATE IMPORT SET CATEGORY = ? WHERE CATID = ? AND CATEGORY IS DISTINCT FROM ?"), {name, catId, name});
}

QString transferName(const QString &accountName) { return u'[' + accountName.trimmed() + u']'; }

} // namespace

TRenameResult RenameCategory(kv::db::Connection &db, const QString &catId, const QString &name,
                             const std::optional<QString> &type, const std::optional<QString> &typeMain) {
    const QString newName = name.trimmed();
    if (newName.isEmpty() || (type && type->trimmed().isEmpty()) || (typeMain && typeMain->trimmed().isEmpty()))
        return TRenameResult::EmptyName;
    kv::db::TransactionScope tx(db);
    const auto row = db.rows(QStringLiteral("SELECT FIRST 1 TYPEMAIN, CATEGORY FROM CATEGORY C WHERE CATID = ? AND " KV_LIVE("C")),
                             {catId});
    // A refusal has written nothing: the scope ends as a success.
    if (row.isEmpty()) {
        tx.commit();
        return TRenameResult::NotFound;
    }
    const QString oldName = text(row[0][1]);
    // The new name, main category and group go through the rule of a
    // category made by hand: only the groups of the list, nothing in brackets.
    QString group;
    if (IsCodedName(oldName) || IsTransfer(text(row[0][0]), oldName) || IsCodedName(newName) ||
        !HandMadeCategoryRefusal(typeMain.value_or(ExpensesGroup()), type.value_or(QString()), newName, &group).isEmpty()) {
        tx.commit();
        return TRenameResult::NotEditable;
    }
    QString sql = QStringLiteral("UPDATE CATEGORY SET CATEGORY = ?, MODIFIED = ?, DIRTY = 1");
    QVariantList params{newName, kv::Clock::now()};
    if (type) {
        sql += QStringLiteral(", TYPE = ?");
        params << type->trimmed();
    }
    if (typeMain) {
        sql += QStringLiteral(", TYPEMAIN = ?");
        params << group;
    }
    db.execute(sql + QStringLiteral(" WHERE CATID = ?"), params << catId);
    renameUses(db, catId, newName);
    tx.commit();
    return TRenameResult::Renamed;
}

QString TransferCategoryName(const QString &accountName) { return transferName(accountName); }

void RenameTransferCategory(kv::db::Connection &db, const QString &oldAccountName, const QString &newAccountName,
                            const QString &accountId) {
    const QString from = transferName(oldAccountName), to = transferName(newAccountName);
    if (from == to || to == QLatin1String("[]")) return;
    kv::db::TransactionScope tx(db);
    const QString live = QStringLiteral("SELECT CATID FROM CATEGORY C WHERE C.TYPE = ? AND " KV_LIVE("C") " ORDER BY C.CATID");
    QStringList old;
    for (const QVariantList &r : db.rows(live, {from})) old << text(r[0]);
    // Another live account still of the old name keeps the old category: the
    // renamed one takes a category of its own, and its own rows that named
    // the shared one go with it.
    bool shared = false;
    for (const QVariantList &r :
         db.rows(QStringLiteral("SELECT NAME FROM ACCOUNTS A WHERE ACCOUNTID IS DISTINCT FROM ? AND " KV_LIVE("A")), {accountId}))
        if (transferName(text(r[0])) == from) shared = true;
    if (shared) {
        const auto there = db.rows(live, {to});
        QString target = there.isEmpty() ? QString() : text(there[0][0]);
        if (target.isEmpty()) {
            target = kv::newUniqueId();
            db.execute(QStringLiteral("INSERT INTO CATEGORY (CATID, FITID, TYPE, CATEGORY, TYPEMAIN, DELETED, DIRTY, MODIFIED) "
                                      "VALUES (?, ?, ?, ?, ?, 0, 1, ?)"),
                       {target, kv::newUniqueId(), to, to, kTransfers, kv::Clock::now()});
        }
        for (const QString &catId : old) {
            for (const char *table : {"PERSONAL", "PERSONALSPLIT"})
                db.execute(QStringLiteral("UPDATE %1 SET CATID = ?, CATEGORY = ?, MODIFIED = ?, DIRTY = 1 WHERE CATID = ? AND "
                                          "ACCOUNTID = ?")
                               .arg(QLatin1String(table)),
                           {target, to, kv::Clock::now(), catId, accountId});
            db.execute(QStringLiteral("UPDATE IMPORT SET CATID = ?, CATEGORY = ? WHERE CATID = ? AND ACCOUNTID = ?"),
                       {target, to, catId, accountId});
        }
        tx.commit();
        return;
    }
    // A live row of the new name (left by a rename of an earlier version)
    // takes the old rows' uses, and the old rows go; else the first old row
    // takes the new name.
    if (old.isEmpty()) {
        tx.commit(); // none to rename: the save adds the new one
        return;
    }
    const auto there = db.rows(live, {to});
    const QString target = there.isEmpty() ? old.takeFirst() : text(there[0][0]);
    db.execute(QStringLiteral("UPDATE CATEGORY SET TYPE = ?, CATEGORY = ?, TYPEMAIN = ?, MODIFIED = ?, DIRTY = 1 WHERE CATID = ?"),
               {to, to, kTransfers, kv::Clock::now(), target});
    for (const QString &catId : old) {
        for (const char *table : {"PERSONAL", "PERSONALSPLIT", "IMPORTRULES", "BUDGET"})
            db.execute(QStringLiteral("UPDATE %1 SET CATID = ?, MODIFIED = ?, DIRTY = 1 WHERE CATID = ?").arg(QLatin1String(table)),
                       {target, kv::Clock::now(), catId});
        db.execute(QStringLiteral("UPDATE IMPORT SET CATID = ? WHERE CATID = ?"), {target, catId});
        db.execute(QStringLiteral("DELETE FROM CATEGORY WHERE CATID = ?"), {catId});
    }
    renameUses(db, target, to);
    tx.commit();
}

void RemoveTransferCategory(kv::db::Connection &db, const QString &accountName, const QString &accountId) {
    const QString name = transferName(accountName);
    if (name == QLatin1String("[]")) return;
    kv::db::TransactionScope tx(db);
    // The category belongs to every live account of that name: it goes only
    // with the last of them.
    for (const QVariantList &r :
         db.rows(QStringLiteral("SELECT NAME FROM ACCOUNTS A WHERE ACCOUNTID IS DISTINCT FROM ? AND " KV_LIVE("A")), {accountId}))
        if (transferName(text(r[0])) == name) {
            tx.commit(); // nothing written
            return;
        }
    const QString ofTransfer = QStringLiteral(" IN (SELECT CATID FROM CATEGORY WHERE TYPE = ?)");
    // Other accounts' rows that named the transfer keep their amounts, uncategorised.
    // Stamped, so that the sync carries the change.
    for (const char *table : {"PERSONAL", "PERSONALSPLIT"})
        db.execute(QStringLiteral("UPDATE %1 SET CATID = '--uncategorized--', CATEGORY = '--uncategorized--', MODIFIED = ?, "
                                  "DIRTY = 1 WHERE CATID")
                           .arg(QLatin1String(table)) +
                       ofTransfer,
                   {kv::Clock::now(), name});
    db.execute(QStringLiteral("UPDATE IMPORT SET CATID = '', CATEGORY = '', RULEID = '' WHERE CATID") + ofTransfer, {name});
    db.execute(QStringLiteral("DELETE FROM BUDGET WHERE CATID") + ofTransfer, {name});
    db.execute(QStringLiteral("DELETE FROM IMPORTRULES WHERE CATID") + ofTransfer, {name});
    db.execute(QStringLiteral("DELETE FROM CATEGORY WHERE TYPE = ?"), {name});
    tx.commit();
}

QStringList LockLiveCategories(kv::db::Connection &db, const QStringList &catIds) {
    QStringList ids;
    for (const QString &id : catIds)
        if (!id.isEmpty() && !ids.contains(id)) ids << id;
    std::sort(ids.begin(), ids.end());
    QStringList missing;
    for (const QString &id : ids)
        if (db.rows(QStringLiteral("SELECT CATID FROM CATEGORY C WHERE CATID = ? AND " KV_LIVE("C") " WITH LOCK"), {id})
                .isEmpty())
            missing << id;
    return missing;
}

std::optional<QString> LiveCategoryName(kv::db::Connection &db, const QString &catId, QString *why) {
    const auto r = db.rows(QStringLiteral("SELECT FIRST 1 CATEGORY FROM CATEGORY C WHERE CATID = ? AND " KV_LIVE("C")), {catId});
    QString refusal;
    if (IsCodedName(catId.trimmed()) || (!r.isEmpty() && IsCodedName(text(r[0][0]).trimmed())))
        refusal = CodedNameRefusal(r.isEmpty() ? catId.trimmed() : text(r[0][0]).trimmed());
    else if (r.isEmpty())
        refusal = QStringLiteral("The chosen category does not exist");
    if (why) *why = refusal;
    if (!refusal.isEmpty()) return std::nullopt;
    return text(r[0][0]);
}

QString CodedNameRefusal(const QString &name) {
    return QStringLiteral("\"%1\" is kept by the system: choose another category").arg(name.left(40));
}

QString IncomeGroup() { return QStringLiteral("Income"); }
QString ExpensesGroup() { return QStringLiteral("Expenses"); }
QString TransfersGroup() { return kTransfers; }

QString HandMadeCategoryRefusal(const QString &group, const QString &type, const QString &category, QString *canonical) {
    QString stored;
    const QString g = group.trimmed();
    if (g.isEmpty()) stored = ExpensesGroup();
    for (const QString &known : {IncomeGroup(), ExpensesGroup(), TransfersGroup()})
        if (g.compare(known, Qt::CaseInsensitive) == 0) stored = known;
    if (canonical) *canonical = stored;
    for (const QString &name : {type, category})
        if (IsCodedName(name.trimmed())) return CodedNameRefusal(name.trimmed());
    if (stored.isEmpty())
        return QStringLiteral("\"%1\" is not a group of categories: choose Income or Expenses").arg(g.left(40));
    if (stored == kTransfers || type.trimmed().startsWith(u'[') || category.trimmed().startsWith(u'['))
        return QStringLiteral("Transfer categories are made with their accounts: create the account instead");
    return {};
}

} // namespace kv::categories

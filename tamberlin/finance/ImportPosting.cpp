#include "finance/ImportPosting.h"
#include "data/SplitLines.h"
#include "Clock.h"
#include "Connection.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/AccountLock.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "data/RegisterRows.h"
#include "finance/StatementMatch.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <stdexcept>

using kv::db::money;
using kv::db::text;

QString TImportPostCounts::message() const {
    return QStringLiteral("%1 Imported\r\n%2 Duplicates not Imported\r\n%3 Not categorised not Imported")
        .arg(saved)
        .arg(duplicates)
        .arg(uncategorised);
}

int columnLength(kv::db::Connection &db, const QString &table, const QString &column) {
    const QVariant n = db.scalar(QStringLiteral("SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS R "
                                                "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                                                "WHERE R.RDB$RELATION_NAME = ? AND R.RDB$FIELD_NAME = ?"),
                                 {table, column});
    if (n.isNull()) throw std::runtime_error(QStringLiteral("%1.%2 is missing").arg(table, column).toStdString());
    return n.toInt();
}

QString FitWidth(const QString &text, int width) {
    const int n = std::max(0, width / 4);
    if (text.size() <= n) return text;
    QString cut = text.left(n);
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut;
}

void DeleteStagedRows(kv::db::Connection &db, const QString &accountId, const QStringList &importIds) {
    // By blocks: one statement per row costs more than the row.
    constexpr qsizetype kBlock = 200;
    for (qsizetype at = 0; at < importIds.size(); at += kBlock) {
        const QStringList block = importIds.mid(at, kBlock);
        QVariantList values{accountId};
        for (const QString &id : block) values << id;
        QStringList marks(block.size(), QStringLiteral("?"));
        // The IMPORTID index finds the rows; the account's is left out.
        db.execute(QStringLiteral("DELETE FROM IMPORT WHERE ACCOUNTID || '' = ? AND IMPORTID IN (%1)").arg(marks.join(u',')),
                   values);
    }
}

TImportPostCounts PostStagedRows(TDM &dm, const QString &accountId, int payType) {
    kv::db::Connection &db = dm.IBDatabase1;
    TImportPostCounts c;
    // The locks first (AccountLock.h, Categories.h): the account, and every
    // account whose transfer category a staged row names, in ID order; then
    // the named categories' rows. The categories are read once before, only
    // to know what to lock. A second post of the same staging, a staging of
    // a new file or the delete of a named account waits here, and everything
    // decided on below (the held set, the staged rows, their categories) is
    // read after the locks.
    const QString namedSql = QStringLiteral("SELECT DISTINCT CATID FROM IMPORT WHERE ACCOUNTID = ? AND CATID IS NOT NULL "
                                            "AND CATID <> ''");
    QStringList named;
    for (const QVariantList &r : db.rows(namedSql, {accountId})) named << text(r[0]);
    if (LockWriteAccounts(db, {accountId}, named).contains(accountId))
        throw std::invalid_argument(QStringLiteral("There is no account \"%1\"").arg(accountId.left(40)).toStdString());
    kv::categories::LockLiveCategories(db, named);
    const auto width = [&](const char *column) {
        return columnLength(db, QStringLiteral("PERSONAL"), QLatin1String(column)) * 4;
    };
    const int payeeLen = width("PAYEE"), tagLen = width("TAG"), memoLen = width("MEMO"), numLen = width("NUM") / 4,
              categoryLen = width("CATEGORY"), catIdLen = width("CATID");

    // The staged rows with their live categories (none for a category that
    // is gone: such a row is not categorised). A category given to a staged
    // row between the first read and the locks is locked too, and the rows
    // read again.
    QVector<QVariantList> staged;
    for (;;) {
        staged = db.rows(QStringLiteral("SELECT I.IMPORTID, I.MDATE, I.PAYEE, I.MEMO, I.TAG, I.NUM, I.AMOUNT, C.CATID, "
                                        "C.CATEGORY, I.DUPLICATE, I.CATID FROM IMPORT I LEFT JOIN CATEGORY C ON "
                                        "C.CATID = I.CATID AND " KV_LIVE("C") " WHERE I.ACCOUNTID = ? ORDER BY I.IMPORTID"),
                         {accountId});
        QStringList more;
        for (const QVariantList &r : staged)
            if (const QString id = text(r[10]); !id.isEmpty() && !named.contains(id) && !more.contains(id)) more << id;
        if (more.isEmpty()) break;
        LockWriteAccounts(db, {}, more);
        kv::categories::LockLiveCategories(db, more);
        named += more;
    }

    // The staged rows the account's register holds already (by FITID, else by
    // content with repeats counted), taken before anything is posted.
    QList<TStagedRowKey> keys;
    keys.reserve(staged.size());
    for (const QVariantList &r : staged)
        keys << TStagedRowKey{text(r[0]), r[1].toDateTime().date(), text(r[2]), text(r[3]), text(r[5]), money(r[6])};
    const QSet<QString> held = StagedRowsInRegister(db, accountId, keys);
    QSet<QString> postedFitIds, postedFileRows;
    const QDateTime now = kv::Clock::now();
    TRegisterWrite write(dm);
    QStringList savedIds, readIds;
    for (const QVariantList &r : staged) {
        ++c.rows;
        readIds << text(r[0]);
        const QString num = text(r[5]);
        if (!r[9].isNull() && r[9].toInt() != 0) {
            ++c.duplicates;
            continue;
        }
        // A row is split only by its lines, which a statement row has none of.
        if (text(r[7]).trimmed().isEmpty() || text(r[7]).trimmed() == kSplitCategory) {
            ++c.uncategorised;
            continue;
        }
        const QDate date = r[1].toDateTime().date();
        const QString fitId = StagedRowFitId(num, date, text(r[2]), text(r[3]), money(r[6]));
        // A NUM computed from the row's content carries the row's occurrence
        // in its file ("#k"): two staged rows of that NUM and content are one
        // row of the file staged twice.
        const QString fileRow = fitId.isEmpty() && !num.isEmpty()
                                    ? num + u'|' + StatementContentKey(date, money(r[6]), text(r[2])) + u'|' +
                                          text(r[3]).trimmed().toLower()
                                    : QString();
        if (held.contains(text(r[0])) || (!fitId.isEmpty() && postedFitIds.contains(fitId)) ||
            (!fileRow.isEmpty() && postedFileRows.contains(fileRow))) {
            ++c.duplicates;
            continue;
        }
        if (r[1].isNull() || !date.isValid())
            throw std::runtime_error(QStringLiteral("The staged row %1 has no date").arg(text(r[0])).toStdString());
        // The bank's reference is kept whole: it is how the next import of
        // the same statement knows the row.
        if (num.size() > numLen)
            throw std::runtime_error(QStringLiteral("The bank's reference of the staged row %1 is longer than the register "
                                                    "keeps (%2 characters); nothing was saved")
                                         .arg(text(r[0]))
                                         .arg(numLen)
                                         .toStdString());
        TRegisterRow row;
        row.AccountID = accountId;
        row.Date = date;
        // A text the statement does not give is left unset (NULL), as every
        // door of the register leaves it.
        row.Payee = textOrUnset(FitWidth(text(r[2]), payeeLen));
        row.Tag = textOrUnset(FitWidth(text(r[4]), tagLen));
        row.Memo = textOrUnset(FitWidth(text(r[3]), memoLen));
        row.Num = textOrUnset(num);
        row.Category = textOrUnset(FitWidth(text(r[8]), categoryLen));
        row.CatID = FitWidth(text(r[7]), catIdLen);
        row.Amount = money(r[6]);
        row.Automatic = 1;
        row.PayType = payType;
        row.Modified = now;
        write.Add(row);
        if (!fitId.isEmpty()) postedFitIds.insert(fitId);
        if (!fileRow.isEmpty()) postedFileRows.insert(fileRow);
        savedIds << text(r[0]);
        ++c.saved;
    }
    db.execute(QStringLiteral("DELETE FROM IMPORTRULES WHERE ONETIMEONLY = 1"));
    if (c.uncategorised == 0) {
        // Only the rows read above: a row staged since is not this post's.
        DeleteStagedRows(db, accountId, readIds);
    } else {
        // The rows stay staged until every one has a category; those posted
        // now are marked, so that no later posting adds them again (rows
        // without a bank reference could not be told apart).
        for (const QString &id : savedIds)
            db.execute(QStringLiteral("UPDATE IMPORT SET DUPLICATE = 1 WHERE IMPORTID = ? AND ACCOUNTID = ?"), {id, accountId});
    }
    write.Touch(accountId);
    write.Settle();
    return c;
}

TImportPostCounts PostImportedStatement(TDM &dm, const QString &accountId, const QString &importFolder) {
    kv::db::Connection &db = dm.IBDatabase1;
    QString fileName;
    const TImportPostCounts c = kv::db::runInTransaction(db, [&] {
        fileName = text(db.scalar(QStringLiteral("SELECT DL_FILE FROM ACCOUNTS WHERE ACCOUNTID = ?"), {accountId}));
        return PostStagedRows(dm, accountId, 2);
    });
    if (c.uncategorised == 0 && !fileName.trimmed().isEmpty() && !importFolder.isEmpty()) {
        const QFileInfo file(fileName);
        const QString folder = QFileInfo(importFolder).canonicalFilePath();
        // A failure to delete is ignored: the file may be gone already.
        if (file.isFile() && !folder.isEmpty() && file.canonicalPath() == folder) QFile::remove(file.canonicalFilePath());
    }
    return c;
}

#include "finance/StatementMatch.h"
#include "Connection.h"
#include "FieldValue.h"
#include "finance/StatementFile.h"
#include "Text.h"
#include "finance/StatementReaders.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using kv::db::money;
using kv::db::text;

QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee) {
    return date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2) + u'|' + payee.trimmed().toLower();
}

QString StatementDigest(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString RepeatedFitIdNum(const QString &fitId, const QDate &date, kv::Money amount, const QString &payee, int occurrence) {
    const QString num = fitId + u'#' + StatementDigest(StatementContentKey(date, amount, payee));
    return occurrence > 1 ? num + u'#' + QString::number(occurrence) : num;
}

namespace {
// The key of a register row by its NUM, date and amount.
QString numKey(const QString &num, const QDate &date, kv::Money amount) {
    return num + u'|' + date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2);
}

// True when suffix (what follows "<id>#" in a NUM) is a content digest with
// its optional "#k": a number RepeatedFitIdNum gave.
bool isDigestSuffix(const QString &suffix) {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{16}(#[0-9]+)?$"));
    return digest.match(suffix).hasMatch();
}

// The hash part of a computed number: before its "#k" and its "~".
QString hashPart(const QString &num) { return num.section(u'~', 0, 0).section(u'#', 0, 0); }

// The hash of a number an earlier version computed from a row's content
// (ElfStatementNum: the hash, "#k" for a repeat, no payee digest), when the
// register row holding it no longer has the content it was computed from
// (the user renamed the payee or changed the memo since): by it, with the
// row's date and amount, the row is still known. "" for any other NUM, and
// for a row whose content still gives its number: such a row is known by
// its payee, so that a row of another payee whose hash is the same (hashes
// collide) is never taken for it.
QString earlierComputedHash(const QString &num, const QDate &date, const QString &payee, const QString &memo,
                            kv::Money amount) {
    static const QRegularExpression earlier(QStringLiteral("^[0-9]+(#[0-9]+)?$"));
    if (num.isEmpty() || !earlier.match(num).hasMatch()) return {};
    const QString hash = hashPart(num);
    for (const QChar sep : {u'.', u','})
        if (ElfStatementNum(date, payee, memo, amount, 1, sep) == hash) return {};
    return hash;
}

// The key under which a bank id's rows of an earlier version's numbers (the
// id alone, or "#k" after it) are found by date and amount.
const QString kEarlierFitId = QStringLiteral("=");

// Bank ids looked up in one statement.
constexpr int kFamilyBatch = 16;
} // namespace

void TContentPool::add(const QDate &date, kv::Money amount, const QString &payee, const QString &num, bool byContent,
                       const QString &earlier) {
    const int row = int(taken_.size());
    taken_ << false;
    if (byContent) {
        byKey_[StatementContentKey(date, amount, payee)].rows << row;
        byMemo_[StatementContentKey(date, amount, kv::leftChars(payee, kStatementMemoWidth))].rows << row;
    }
    if (!num.isEmpty()) byNum_[numKey(num, date, amount)].rows << row;
    if (!earlier.isEmpty()) byEarlier_[numKey(earlier, date, amount)].rows << row;
}

int TContentPool::takeFrom(QHash<QString, Rows> &index, const QString &key) {
    auto it = index.find(key);
    if (it == index.end()) return -1;
    while (it->next < it->rows.size() && taken_.at(it->rows.at(it->next))) ++it->next;
    if (it->next >= it->rows.size()) return -1;
    const int row = it->rows.at(it->next++);
    taken_[row] = true;
    return row;
}

int TContentPool::take(const QDate &date, kv::Money amount, const QString &payee, const QString &memo,
                       const QStringList &nums, const QStringList &earlier) {
    for (const QString &num : nums)
        if (const int row = takeFrom(byNum_, numKey(num, date, amount)); row >= 0) return row;
    if (const int row = takeFrom(byKey_, StatementContentKey(date, amount, payee)); row >= 0) return row;
    if (!memo.trimmed().isEmpty())
        if (const int row = takeFrom(byMemo_, StatementContentKey(date, amount, kv::leftChars(memo, kStatementMemoWidth)));
            row >= 0)
            return row;
    for (const QString &key : earlier)
        if (const int row = takeFrom(byEarlier_, numKey(key, date, amount)); row >= 0) return row;
    return -1;
}

TRegisterMatcher::TRegisterMatcher(kv::db::Connection &db, const QString &accountId, QChar decimalSep)
    : db_(db), account_(accountId), decimalSep_(decimalSep) {}

void TRegisterMatcher::prepare(const QList<TStatementRowRef> &rows) {
    QStringList fitIds;
    for (const TStatementRowRef &r : rows) {
        if (r.fitId.isEmpty()) {
            if (!first_.isValid() || r.date < first_) first_ = r.date;
            if (!last_.isValid() || r.date > last_) last_ = r.date;
        } else if (fileFitIds_[r.fitId]++ == 0) {
            fitIds << r.fitId;
        }
    }
    readFamilies(fitIds);
}

void TRegisterMatcher::readContent() {
    read_ = true;
    QString sql = QStringLiteral("SELECT P.TRANSDATE, P.AMOUNT, P.PAYEE, P.CATID, C.CATEGORY, P.NUM, P.MEMO FROM PERSONAL P "
                                 "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
                                 "WHERE P.ACCOUNTID = ? AND " KV_STATEMENT_MATCHABLE("P"));
    QVariantList params{account_};
    if (first_.isValid() && last_.isValid()) {
        sql += QStringLiteral(" AND P.TRANSDATE BETWEEN ? AND ?");
        params << first_ << last_;
    }
    for (const QVariantList &v : db_.rows(sql, params)) {
        const QDate date = v.value(0).toDate();
        const kv::Money amount = money(v.value(1));
        const QString payee = text(v.value(2)), num = text(v.value(5));
        pool_.add(date, amount, payee, num, true, earlierComputedHash(num, date, payee, text(v.value(6)), amount));
        held_ << Held{text(v.value(3)), text(v.value(4))};
    }
}

void TRegisterMatcher::readFamilies(const QStringList &fitIds) {
    // Each id's rows: its NUM itself or followed by "#"; for an id that
    // holds "#" itself, also whether the register holds what comes before
    // its last "#" (the id may be a repeat's number of an earlier version).
    QString where;
    for (int i = 0; i < kFamilyBatch; ++i)
        where += QStringLiteral("%1P.NUM = ? OR P.NUM STARTING WITH ? OR P.NUM = ?").arg(i == 0 ? "" : " OR ");
    const QString sql = QStringLiteral("SELECT P.NUM, P.TRANSDATE, P.AMOUNT, P.PAYEE, P.CATID, C.CATEGORY FROM PERSONAL P "
                                       "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
                                       "WHERE P.ACCOUNTID || '' = ? AND " KV_STATEMENT_MATCHABLE("P") " AND (") +
                        where + QStringLiteral(")");
    struct Row {
        QString num;
        QDate date;
        kv::Money amount;
        QString payee;
        Held held;
    };
    for (qsizetype at = 0; at < fitIds.size(); at += kFamilyBatch) {
        const QStringList batch = fitIds.mid(at, kFamilyBatch);
        QSet<QString> ids(batch.begin(), batch.end());
        QVariantList params{account_};
        for (int i = 0; i < kFamilyBatch; ++i) {
            // Short batches repeat their last id.
            const QString id = batch.value(i, batch.last());
            // An id as long as the column has no repeats after it.
            params << id << (id.size() < kStatementFitIdWidth ? id + u'#' : id)
                   << (id.contains(u'#') ? id.left(id.lastIndexOf(u'#')) : id);
        }
        QSet<QString> held;
        QHash<QString, QList<Row>> rowsOf;
        for (const QVariantList &v : db_.rows(sql, params)) {
            const Row r{text(v.value(0)), v.value(1).toDate(), money(v.value(2)), text(v.value(3)),
                        Held{text(v.value(4)), text(v.value(5))}};
            held.insert(r.num);
            if (ids.contains(r.num)) rowsOf[r.num] << r;
            for (qsizetype hash = r.num.indexOf(u'#'); hash > 0; hash = r.num.indexOf(u'#', hash + 1))
                if (const QString id = r.num.left(hash); ids.contains(id)) rowsOf[id] << r;
        }
        for (const QString &id : batch) {
            Family &f = families_[id];
            const QList<Row> rows = rowsOf.value(id);
            for (const Row &r : rows) {
                const bool repeat = r.num != id;
                if (repeat) f.repeat = true;
                else if (f.exact < 0) f.exact = int(f.held.size());
                // A number of an earlier version (the id, or the id and
                // "#k" by place in its file) keeps no content: the row is
                // found by its payee, else by its date and amount alone.
                const bool earlier = !repeat || !isDigestSuffix(r.num.mid(id.size() + 1));
                f.pool.add(r.date, r.amount, r.payee, r.num, earlier, earlier ? kEarlierFitId : QString());
                f.held << r.held;
            }
            // "9001#2" in a file, when the register holds "9001" and
            // "9001#2": the earlier version's number of a repeat.
            if (id.contains(u'#') && f.exact >= 0 && held.contains(id.left(id.lastIndexOf(u'#')))) f.repeat = true;
        }
    }
}

TRegisterMatch TRegisterMatcher::match(const TStatementRowRef &row) {
    TRegisterMatch m;
    if (!row.fitId.isEmpty()) {
        const QString &fitId = row.fitId;
        if (!families_.contains(fitId)) readFamilies({fitId});
        Family &f = families_[fitId];
        if (!f.repeat && fileFitIds_.value(fitId) <= 1) {
            // Held once: the id alone decides.
            m.key = m.number = fitId;
            if (f.exact >= 0) {
                m.how = TRegisterMatchCase::SameFitID;
                m.catId = f.held.at(f.exact).catId;
                m.category = f.held.at(f.exact).category;
            }
            return m;
        }
        const int occurrence = ++seen_[fitId + QChar(1) + StatementContentKey(row.date, row.amount, row.payee)];
        m.key = m.number = RepeatedFitIdNum(fitId, row.date, row.amount, row.payee, occurrence);
        if (m.number.size() > kStatementFitIdWidth)
            throw StatementValueTooLong(QStringLiteral("Transaction %1 of the statement has a FITID that the bank uses for "
                                                       "several transactions, and the FITID is too long to tell them apart "
                                                       "within its field (%2 characters); nothing was staged.")
                                            .arg(row.record)
                                            .arg(kStatementFitIdWidth));
        const int at = f.pool.take(row.date, row.amount, row.payee, row.memo, {m.number}, {kEarlierFitId});
        if (at >= 0) {
            m.how = TRegisterMatchCase::SameFitID;
            m.catId = f.held.at(at).catId;
            m.category = f.held.at(at).category;
        }
        return m;
    }
    const QString content = StatementContentKey(row.date, row.amount, row.payee);
    const int occurrence = ++seen_[content];
    m.key = content + u'#' + QString::number(occurrence);
    m.number = ComputedStatementNum(row.date, row.payee, row.memo, row.amount, occurrence, decimalSep_);
    if (!read_) readContent();
    // The numbers either program gives the row, with either decimal
    // separator; each holds the payee's digest, so a row of another payee
    // whose hash is the same never matches by number.
    QStringList nums;
    for (const QChar sep : {u'.', u','})
        nums << ComputedStatementNum(row.date, row.payee, row.memo, row.amount, occurrence, sep);
    if (nums.at(1) == nums.at(0)) nums.removeLast();
    // The hashes an earlier version gave the row, for a register row renamed
    // since (earlierComputedHash).
    QStringList hashes;
    for (const QChar sep : {u'.', u','})
        if (const QString h = ElfStatementNum(row.date, row.payee, row.memo, row.amount, 1, sep); !hashes.contains(h))
            hashes << h;
    const int at = pool_.take(row.date, row.amount, row.payee, row.memo, nums, hashes);
    if (at >= 0) {
        const Held &h = held_.at(at);
        m.how = TRegisterMatchCase::SameContent;
        m.catId = h.catId;
        m.category = h.category;
    }
    return m;
}

QString StagedRowFitId(const QString &num, const QDate &date, const QString &payee, const QString &memo, kv::Money amount) {
    if (num.isEmpty()) return {};
    // A computed number begins with the hash's digits: any other NUM is a
    // bank id, known without hashing the row.
    if (!num.at(0).isDigit()) return num;
    const QString hash = hashPart(num);
    for (const QChar sep : {u'.', u','})
        if (ElfStatementNum(date, payee, memo, amount, 1, sep) == hash) return {};
    return num;
}

QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId) {
    QList<TStagedRowKey> staged;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT IMPORTID, MDATE, PAYEE, MEMO, AMOUNT, NUM FROM IMPORT "
                                                        "WHERE ACCOUNTID = ? ORDER BY IMPORTID"),
                                         {accountId}))
        staged << TStagedRowKey{text(r.value(0)), r.value(1).toDateTime().date(), text(r.value(2)), text(r.value(3)),
                                text(r.value(5)), money(r.value(4))};
    return StagedRowsInRegister(db, accountId, staged);
}

QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId, const QList<TStagedRowKey> &staged) {
    QSet<QString> out;
    if (staged.isEmpty()) return out;
    const QSet<QString> fitIds = StagedFitIDsInRegister(db, accountId);
    TRegisterMatcher matcher(db, accountId);
    // The staged rows matched by content, by their index in staged.
    QList<TStatementRowRef> byContent;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const TStagedRowKey &r = staged.at(i);
        const QString fitId = StagedRowFitId(r.num, r.date, r.payee, r.memo, r.amount);
        if (!fitId.isEmpty()) {
            if (fitIds.contains(fitId)) out.insert(r.importId);
            continue;
        }
        byContent << TStatementRowRef{r.date, r.amount, r.payee, QString(), r.memo};
        at << i;
    }
    matcher.prepare(byContent);
    for (qsizetype i = 0; i < byContent.size(); ++i)
        if (matcher.match(byContent.at(i)).how != TRegisterMatchCase::New) out.insert(staged.at(at.at(i)).importId);
    return out;
}

QSet<QString> StagedFitIDsInRegister(kv::db::Connection &db, const QString &accountId) {
    QSet<QString> fitIds;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT DISTINCT I.NUM FROM IMPORT I WHERE I.ACCOUNTID = ? AND "
                                                        "I.NUM IS NOT NULL AND I.NUM <> '' AND EXISTS (SELECT 1 FROM PERSONAL P "
                                                        "WHERE " KV_REGISTER_HOLDS_FITID("P", "I") ")"),
                                         {accountId}))
        fitIds.insert(text(r[0]));
    return fitIds;
}

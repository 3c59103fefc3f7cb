#include "finance/StatementMatch.h"
#include "Connection.h"
#include "FieldValue.h"
#include "finance/StatementFile.h"
#include "Text.h"

using kv::db::money;
using kv::db::text;

QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee) {
    return date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2) + u'|' + payee.trimmed().toLower();
}

namespace {
// The key of a register row by its NUM, date and amount.
QString numKey(const QString &num, const QDate &date, kv::Money amount) {
    return num + u'|' + date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2);
}
} // namespace

void TContentPool::add(const QDate &date, kv::Money amount, const QString &payee, const QString &num) {
    const int row = int(taken_.size());
    taken_ << false;
    byKey_[StatementContentKey(date, amount, payee)].rows << row;
    byMemo_[StatementContentKey(date, amount, kv::leftChars(payee, kStatementMemoWidth))].rows << row;
    if (!num.isEmpty()) byNum_[numKey(num, date, amount)].rows << row;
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
                       const QStringList &nums) {
    for (const QString &num : nums)
        if (const int row = takeFrom(byNum_, numKey(num, date, amount)); row >= 0) return row;
    const int row = takeFrom(byKey_, StatementContentKey(date, amount, payee));
    if (row >= 0 || memo.trimmed().isEmpty()) return row;
    return takeFrom(byMemo_, StatementContentKey(date, amount, kv::leftChars(memo, kStatementMemoWidth)));
}

TRegisterMatcher::TRegisterMatcher(kv::db::Connection &db, const QString &accountId) : db_(db), account_(accountId) {}

void TRegisterMatcher::limitToDates(const QDate &first, const QDate &last) {
    first_ = first;
    last_ = last;
}

void TRegisterMatcher::readContent() {
    read_ = true;
    QString sql = QStringLiteral("SELECT P.TRANSDATE, P.AMOUNT, P.PAYEE, P.CATID, C.CATEGORY, P.NUM FROM PERSONAL P "
                                 "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
                                 "WHERE P.ACCOUNTID = ? AND " KV_STATEMENT_MATCHABLE("P"));
    QVariantList params{account_};
    if (first_.isValid() && last_.isValid()) {
        sql += QStringLiteral(" AND P.TRANSDATE BETWEEN ? AND ?");
        params << first_ << last_;
    }
    for (const QVariantList &v : db_.rows(sql, params)) {
        pool_.add(v.value(0).toDate(), money(v.value(1)), text(v.value(2)), text(v.value(5)));
        held_ << Held{text(v.value(2)), text(v.value(3)), text(v.value(4))};
    }
}

TRegisterMatch TRegisterMatcher::match(const TStatementRowRef &row) {
    TRegisterMatch m;
    if (!row.fitId.isEmpty()) {
        m.key = row.fitId;
        const auto held = db_.rows(QStringLiteral("SELECT FIRST 1 P.PAYEE, P.CATID, C.CATEGORY FROM PERSONAL P "
                                                  "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
                                                  "WHERE P.NUM = ? AND P.ACCOUNTID || '' = ? AND " KV_STATEMENT_MATCHABLE("P")),
                                   {row.fitId, account_});
        if (!held.isEmpty()) {
            m.how = TRegisterMatchCase::SameFitID;
            m.payee = text(held[0].value(0));
            m.catId = text(held[0].value(1));
            m.category = text(held[0].value(2));
        }
        return m;
    }
    const QString content = StatementContentKey(row.date, row.amount, row.payee);
    const int occurrence = ++seen_[content];
    m.key = content + u'#' + QString::number(occurrence);
    if (!read_) readContent();
    // The NUMs the desktop gives the row on staging, with either decimal
    // separator.
    QStringList nums;
    for (const QChar sep : {u'.', u','})
        nums << ComputedStatementNum(row.date, row.payee, row.memo, row.amount, occurrence, sep);
    if (nums.at(1) == nums.at(0)) nums.removeLast();
    const int at = pool_.take(row.date, row.amount, row.payee, row.memo, nums);
    if (at >= 0) {
        const Held &h = held_.at(at);
        m.how = TRegisterMatchCase::SameContent;
        m.payee = h.payee;
        m.catId = h.catId;
        m.category = h.category;
    }
    return m;
}

QString StagedRowFitId(const QString &num, const QDate &date, const QString &payee, const QString &memo, kv::Money amount) {
    if (num.isEmpty()) return {};
    const QString hash = num.section(u'#', 0, 0);
    for (const QChar sep : {u'.', u','})
        if (ComputedStatementNum(date, payee, memo, amount, 1, sep) == hash) return {};
    return num;
}

QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId) {
    QSet<QString> out;
    const auto staged = db.rows(QStringLiteral("SELECT IMPORTID, MDATE, PAYEE, MEMO, AMOUNT, NUM FROM IMPORT "
                                               "WHERE ACCOUNTID = ? ORDER BY IMPORTID"),
                                {accountId});
    if (staged.isEmpty()) return out;
    const QSet<QString> fitIds = StagedFitIDsInRegister(db, accountId);
    TRegisterMatcher matcher(db, accountId);
    QDate first, last;
    QList<bool> byContent;
    byContent.reserve(staged.size());
    for (const QVariantList &r : staged) {
        const QDate date = r.value(1).toDateTime().date();
        const QString fitId = StagedRowFitId(text(r.value(5)), date, text(r.value(2)), text(r.value(3)), money(r.value(4)));
        byContent << fitId.isEmpty();
        if (!fitId.isEmpty()) continue;
        if (!first.isValid() || date < first) first = date;
        if (!last.isValid() || date > last) last = date;
    }
    matcher.limitToDates(first, last);
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const QVariantList &r = staged.at(i);
        if (!byContent.at(i)) {
            if (fitIds.contains(text(r.value(5)))) out.insert(text(r.value(0)));
            continue;
        }
        if (matcher.match({r.value(1).toDateTime().date(), money(r.value(4)), text(r.value(2)), QString(), text(r.value(3))})
                .how != TRegisterMatchCase::New)
            out.insert(text(r.value(0)));
    }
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

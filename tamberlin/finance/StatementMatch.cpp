#include "finance/StatementMatch.h"
#include "Connection.h"
#include "FieldValue.h"

using kv::db::money;
using kv::db::text;

QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee) {
    return date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2) + u'|' + payee.trimmed().toLower();
}

TRegisterMatcher::TRegisterMatcher(kv::db::Connection &db, const QString &accountId) : db_(db), account_(accountId) {}

void TRegisterMatcher::limitToDates(const QDate &first, const QDate &last) {
    first_ = first;
    last_ = last;
}

void TRegisterMatcher::readContent() {
    read_ = true;
    QString sql = QStringLiteral("SELECT P.TRANSDATE, P.AMOUNT, P.PAYEE, P.CATID, C.CATEGORY FROM PERSONAL P "
                                 "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
                                 "WHERE P.ACCOUNTID = ? AND " KV_STATEMENT_MATCHABLE("P"));
    QVariantList params{account_};
    if (first_.isValid() && last_.isValid()) {
        sql += QStringLiteral(" AND P.TRANSDATE BETWEEN ? AND ?");
        params << first_ << last_;
    }
    for (const QVariantList &v : db_.rows(sql, params))
        held_[StatementContentKey(v.value(0).toDate(), money(v.value(1)), text(v.value(2)))]
            << Held{text(v.value(2)), text(v.value(3)), text(v.value(4))};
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
    const int k = ++seen_[content];
    m.key = content + u'#' + QString::number(k);
    if (!read_) readContent();
    const QList<Held> &held = held_.value(content);
    if (k <= held.size()) {
        const Held &h = held.at(k - 1);
        m.how = TRegisterMatchCase::SameContent;
        m.payee = h.payee;
        m.catId = h.catId;
        m.category = h.category;
    }
    return m;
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

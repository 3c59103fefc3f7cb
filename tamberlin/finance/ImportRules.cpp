#include "finance/ImportRules.h"
#include "Connection.h"
#include "FieldValue.h"
#include "data/LiveRows.h"
#include "data/Datamod.h"
#include "finance/StatementStaging.h"
#include "Transaction.h"

using kv::db::money;
using kv::db::text;

TImportRuleMatcher::TImportRuleMatcher(kv::db::Connection &db) {
    for (const QVariantList &v :
         db.rows(QStringLiteral("SELECT SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY, RULEID FROM IMPORTRULES "
                                "ORDER BY IMPORTID, RULEID")))
        rules_ << Rule{text(v.value(0)).trimmed().toUpper(), text(v.value(1)).trimmed().toUpper(), text(v.value(3)),
                       text(v.value(4)), text(v.value(5)), money(v.value(2))};
    if (rules_.isEmpty()) return;
    for (const QVariantList &v : db.rows(QStringLiteral("SELECT CATID, CATEGORY FROM CATEGORY WHERE ") + kv::live::rows()))
        if (!categoryOf_.contains(text(v.value(0)))) categoryOf_.insert(text(v.value(0)), text(v.value(1)));
}

std::optional<TImportRuleHit> TImportRuleMatcher::match(const QString &payee, kv::Money amount) const {
    const QString upper = payee.toUpper();
    for (const Rule &rule : rules_) {
        if (rule.search.isEmpty() || !upper.contains(rule.search)) continue;
        if (!rule.search2.isEmpty() && !upper.contains(rule.search2)) continue;
        if (!rule.amount.isZero() && rule.amount != amount) continue;
        return TImportRuleHit{rule.ruleId, rule.catId, categoryOf_.value(rule.catId, rule.category)};
    }
    return std::nullopt;
}

void RemoveImportRule(kv::db::Connection &db, const QString &ruleId) {
    db.execute(QStringLiteral("DELETE FROM IMPORTRULES WHERE RULEID = ?"), {ruleId});
    db.execute(QStringLiteral("UPDATE IMPORT SET CATID = '', CATEGORY = '', RULEID = '' WHERE RULEID = ?"), {ruleId});
}

TImportRuleRunCounts RunImportRules(TDM &dm, const QString &accountId) {
    kv::db::Connection &db = dm.IBDatabase1;
    return kv::db::runInTransaction(db, [&] {
        TImportRuleRunCounts c;
        MarkStagedRowsHeldByRegister(db, accountId);
        const TImportRuleMatcher rules(db);
        for (const QVariantList &v : db.rows(QStringLiteral("SELECT IMPORTID, PAYEE, AMOUNT, CATID, DUPLICATE FROM IMPORT "
                                                            "WHERE ACCOUNTID = ? ORDER BY IMPORTID"),
                                             {accountId})) {
            ++c.total;
            if (v.value(4).toInt() != 0) {
                ++c.duplicates;
                continue;
            }
            if (const auto hit = rules.match(text(v.value(1)), money(v.value(2)))) {
                db.execute(QStringLiteral("UPDATE IMPORT SET CATID = ?, CATEGORY = ?, RULEID = ? WHERE IMPORTID = ?"),
                           {hit->catId, hit->category, hit->ruleId, v.value(0)});
                ++c.categorised;
            } else if (!text(v.value(3)).trimmed().isEmpty()) {
                ++c.categorised;
            } else {
                ++c.notCategorised;
            }
        }
        return c;
    });
}

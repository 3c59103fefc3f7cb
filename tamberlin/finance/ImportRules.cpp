/*
 * Applies the import rules to an account's staged statement rows and edits the rules themselves.
 * TImportRuleMatcher reads every rule and the live category names once, and match then tests one
 * payee and amount against them in memory. RunImportRules first marks the staged rows the register
 * already holds, then builds a matcher and writes the winning rule's CATID, CATEGORY and RULEID
 * onto each remaining row. The insert, update and remove functions edit IMPORTRULES, and
 * RemoveImportRule also clears the staged rows that carry the removed rule's id.
 */
#include "finance/ImportRules.h"
#include "Connection.h"
#include "FieldValue.h"
#include "data/LiveRows.h"
#include "data/Categories.h"
#include "data/Datamod.h"
#include "finance/StatementStaging.h"
#include "Transaction.h"
#include "Clock.h"

using kv::db::money;
using kv::db::text;

// The search texts are trimmed and upper-cased once here, so match only has to upper-case the
// payee; the query's ORDER BY fixes the oldest-first order in which match tries the rules.
TImportRuleMatcher::TImportRuleMatcher(kv::db::Connection &db) {
    for (const QVariantList &v :
         db.rows(QStringLiteral("SELECT SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY, RULEID FROM IMPORTRULES "
                                "ORDER BY IMPORTID, RULEID")))
        rules_ << Rule{text(v.value(0)).trimmed().toUpper(), text(v.value(1)).trimmed().toUpper(), text(v.value(3)),
                       text(v.value(4)), text(v.value(5)), money(v.value(2))};
    // With no rules, match can never hit, so the category table is not read at all.
    if (rules_.isEmpty()) return;
    // When two live category rows share a CATID, the first one read keeps its name.
    for (const QVariantList &v : db.rows(QStringLiteral("SELECT CATID, CATEGORY FROM CATEGORY WHERE ") + kv::live::rows()))
        if (!categoryOf_.contains(text(v.value(0)))) categoryOf_.insert(text(v.value(0)), text(v.value(1)));
}

std::optional<TImportRuleHit> TImportRuleMatcher::match(const QString &payee, kv::Money amount) const {
    const QString upper = payee.toUpper();
    for (const Rule &rule : rules_) {
        // The rule's search text is already trimmed and upper-cased, so "Shop" stored as " shop "
        // matches the payee "TESCO SHOP 12".
        if (rule.search.isEmpty() || !upper.contains(rule.search)) continue;
        if (!rule.search2.isEmpty() && !upper.contains(rule.search2)) continue;
        // A zero amount (NULL is read as 0) lets the rule match a row of any amount; otherwise the
        // amounts must be exactly equal.
        if (!rule.amount.isZero() && rule.amount != amount) continue;
        // A rule stored naming a coded category ("--split--") by an earlier
        // version categorises nothing.
        if (kv::categories::IsCodedName(rule.catId) || kv::categories::IsCodedName(categoryOf_.value(rule.catId, rule.category)))
            continue;
        return TImportRuleHit{rule.ruleId, rule.catId, categoryOf_.value(rule.catId, rule.category)};
    }
    return std::nullopt;
}

// A given importId is reused only if no rule holds it yet; otherwise, or when it is empty, the
// rule gets a fresh IMPORTID.
QString InsertImportRule(TDM &dm, const QString &importId, const TImportRuleValues &rule) {
    kv::db::Connection &db = dm.IBDatabase1;
    QString id = importId;
    if (id.isEmpty() || !db.scalar(QStringLiteral("SELECT FIRST 1 1 FROM IMPORTRULES WHERE IMPORTID = ?"), {id}).isNull())
        id = dm.GetNewUniqueID();
    const QString ruleId = dm.GetNewUniqueID();
    db.execute(QStringLiteral("INSERT INTO IMPORTRULES (IMPORTID, RULEID, FITID, CATID, CATEGORY, SEARCHSTR, SEARCHSTR2, "
                              "REPLACESTR, AMOUNT, ONETIMEONLY, VERIFY, DIRTY, MODIFIED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 1, ?)"),
               {id, ruleId, dm.GetNewUniqueID(), rule.catId, rule.category, rule.search, rule.search2, rule.replace,
                QVariant::fromValue(rule.amount), kv::Clock::now()});
    return ruleId;
}

bool UpdateImportRule(kv::db::Connection &db, const QString &ruleId, const TImportRuleValues &rule) {
    // The existence check is what lets the caller tell "no such rule" apart from an update that
    // changed nothing.
    if (ruleId.isEmpty() || db.scalar(QStringLiteral("SELECT FIRST 1 1 FROM IMPORTRULES WHERE RULEID = ?"), {ruleId}).isNull())
        return false;
    db.execute(QStringLiteral("UPDATE IMPORTRULES SET CATID = ?, CATEGORY = ?, SEARCHSTR = ?, SEARCHSTR2 = ?, REPLACESTR = ?, "
                              "AMOUNT = ?, DIRTY = 1, MODIFIED = ? WHERE RULEID = ?"),
               {rule.catId, rule.category, rule.search, rule.search2, rule.replace, QVariant::fromValue(rule.amount),
                kv::Clock::now(), ruleId});
    return true;
}

void CategoriseStagedRow(kv::db::Connection &db, const QString &importId, const QString &catId, const QString &category,
                         const QString &ruleId) {
    // The row is found by IMPORTID alone, with no account filter.
    db.execute(QStringLiteral("UPDATE IMPORT SET CATID = ?, CATEGORY = ?, RULEID = ? WHERE IMPORTID = ?"),
               {catId, category, ruleId, importId});
}

void RemoveImportRule(kv::db::Connection &db, const QString &ruleId) {
    db.execute(QStringLiteral("DELETE FROM IMPORTRULES WHERE RULEID = ?"), {ruleId});
    // The staged rows that carried the rule's id are cleared after the rule is deleted, so they
    // return to uncategorised.
    db.execute(QStringLiteral("UPDATE IMPORT SET CATID = '', CATEGORY = '', RULEID = '' WHERE RULEID = ?"), {ruleId});
}

TImportRuleRunCounts RunImportRules(TDM &dm, const QString &accountId) {
    kv::db::Connection &db = dm.IBDatabase1;
    return kv::db::runInTransaction(db, [&] {
        TImportRuleRunCounts c;
        // Marking runs before the SELECT below, so rows the register holds already carry DUPLICATE
        // 1 and are counted as duplicates rather than matched.
        MarkStagedRowsHeldByRegister(db, accountId);
        const TImportRuleMatcher rules(db);
        for (const QVariantList &v : db.rows(QStringLiteral("SELECT IMPORTID, PAYEE, AMOUNT, CATID, DUPLICATE, RULEID FROM IMPORT "
                                                            "WHERE ACCOUNTID = ? ORDER BY IMPORTID"),
                                             {accountId})) {
            ++c.total;
            // Any non-zero mark counts as a duplicate: 1 from staging or the register marking, 2
            // from MarkStagedRowsInRegister. A NULL mark reads as 0.
            if (v.value(4).toInt() != 0) {
                ++c.duplicates;
                continue;
            }
            // A CATID without a RULEID means the category was set by hand, and no rule may
            // override it.
            const bool byHand = !text(v.value(3)).trimmed().isEmpty() && text(v.value(5)).isEmpty();
            if (byHand) {
                ++c.categorised;
            } else if (const auto hit = rules.match(text(v.value(1)), money(v.value(2)))) {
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

#pragma once
// The import rules (IMPORTRULES) as every statement import applies them: the
// web's staging and the desktop's rule run call this one matcher.
//
// The rule: rules are tried oldest first (by IMPORTID, then RULEID); a rule
// matches a payee that contains its SEARCHSTR and, when it has one, its
// SEARCHSTR2 (both trimmed, compared without regard to case); an empty
// SEARCHSTR never matches; a non-zero AMOUNT must equal the row's amount
// (0 or NULL: any amount). The first match wins; its category is the live
// CATEGORY row's of the rule's CATID, else the rule's own CATEGORY text.
#include "Money.h"
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kv::db { class Connection; }

// What a matching rule gives a staged row.
struct TImportRuleHit {
    QString ruleId, catId, category;
};

class TImportRuleMatcher {
public:
    // Reads the rules and the live categories once.
    explicit TImportRuleMatcher(kv::db::Connection &db);
    bool empty() const { return rules_.isEmpty(); }
    std::optional<TImportRuleHit> match(const QString &payee, kv::Money amount) const;

private:
    struct Rule {
        QString search, search2, catId, category, ruleId;
        kv::Money amount;
    };
    QList<Rule> rules_;
    QHash<QString, QString> categoryOf_;
};

// A rule as a window or page stores it.
struct TImportRuleValues {
    QString catId, category;
    QString search, search2, replace; // stored as given
    kv::Money amount;                 // 0: any amount
};
// Appends a rule (ONETIMEONLY 0, VERIFY 0, a new RULEID and FITID, DIRTY 1)
// under importId, or under a new unique IMPORTID when importId is empty or
// taken by another rule; returns its RULEID. In the caller's transaction.
class TDM;
QString InsertImportRule(TDM &dm, const QString &importId, const TImportRuleValues &rule);
// Rewrites a rule's category and texts; false when no rule has ruleId.
bool UpdateImportRule(kv::db::Connection &db, const QString &ruleId, const TImportRuleValues &rule);
// Gives one staged row a category by hand (ruleId empty) or by the rule
// made from it.
void CategoriseStagedRow(kv::db::Connection &db, const QString &importId, const QString &catId, const QString &category,
                         const QString &ruleId);

// Deletes the rule and clears CATID, CATEGORY and RULEID of the staged rows
// it categorised, so that none is posted with the removed rule's category.
// In the caller's transaction.
void RemoveImportRule(kv::db::Connection &db, const QString &ruleId);

// What a rule run found among the account's staged rows.
struct TImportRuleRunCounts {
    int total = 0, notCategorised = 0, duplicates = 0, categorised = 0;
};
// The desktop's rule run over the account's staged rows, in one transaction:
// rows whose NUM the account's register holds take that row's category
// (keeping the file's own payee) and are duplicates (never posted); other rows without a
// duplicate mark are categorised by the first matching rule (RULEID
// written), except a row categorised by hand (a CATID without a RULEID),
// which keeps its category; a row no rule matches keeps what it had. Counts: a duplicate
// mark as a duplicate, else a CATID as categorised, else not categorised.
TImportRuleRunCounts RunImportRules(TDM &dm, const QString &accountId);

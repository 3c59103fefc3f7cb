#pragma once
// The steps of the duplicate rule (StatementMatch.h) over rows already read
// into memory. Only StatementMatch.cpp uses it: callers ask StatementMatch.h.
#include "finance/StatementMatch.h"
#include <QHash>
#include <QList>

namespace kv::statement {

// The parts of a number computed from a row's content, this version's or
// the last one's: "<hash>[#k]~<16 hex digits>". ok false for any other NUM.
struct TComputedParts {
    bool ok = false;
    QString hash;       // the digits before "#k" and "~"
    int occurrence = 1; // k
    QString digest;     // after "~"
};
TComputedParts ComputedParts(const QString &num);

// The key under which a number of the last version is found: its hash and
// its digest ("<hash>~<digest>").
QString PreviousNumberKey(const QString &hash, const QString &digest);

// The hash an earlier version gave a register row (its NUM: the hash alone,
// or "#k" after it) when the row no longer has the content it was computed
// from (renamed or given another memo since): by it, with the row's date and
// amount, the row is still known. "" for any other NUM, and for a row whose
// content still gives its NUM (such a row is known by its content, so that
// a row of another payee whose hash is the same is never taken for it).
QString EarlierComputedHash(const QString &num, const QDate &date, const QString &payee, const QString &memo,
                            kv::Money amount);

// A row that may hold a statement row: a register row, or a staged row.
struct THeldRow {
    QString id; // TRANS_ID (IMPORTID): a row read twice is one row
    QString num;
    QDate date;
    kv::Money amount;
    QString payee, memo, catId, category;
};

// The rows that may hold statement rows, each taken at most once, with the
// look-ups of the rule.
class THeldRows {
public:
    // Adds a row unless a row of its id is there; its index either way.
    int add(const THeldRow &row);
    const THeldRow &at(int i) const { return rows_.at(i); }
    // Takes row i; false when it is taken already.
    bool take(int i);
    bool isTaken(int i) const { return taken_.at(i); }

    enum class Look {
        Number,   // the NUM itself
        Previous, // a last version's number, by PreviousNumberKey
        Whole,    // no number of ours: the whole content (StatementWholeContentKey)
        Content,  // no number of ours: date, amount and payee (StatementContentKey)
        Memo,     // no number of ours: date, amount and the payee cut to kStatementMemoWidth
        Earlier,  // an earlier version's hash (EarlierComputedHash) with the date and amount
    };
    // The first row of key not yet taken, taken now; -1 when none is left.
    int take(Look look, const QString &key);
    // The first row of key, taken or not (taken now); -1 when there is none.
    int first(Look look, const QString &key);
    // Whether any row can be found by look at all.
    bool any(Look look) const { return !index_[int(look)].isEmpty(); }

    // The key of an earlier version's hash with a date and amount.
    static QString earlierKey(const QString &hash, const QDate &date, kv::Money amount);

private:
    struct Rows {
        QList<int> rows;
        int next = 0; // rows before it are all taken
    };
    QList<THeldRow> rows_;
    QList<bool> taken_;
    QHash<QString, int> byId_;
    QHash<QString, Rows> index_[6];
};

// A statement row in the rule.
struct TRuleRow {
    enum class Kind {
        BankId,   // numbered by its bank id: found by that number alone
        Computed, // numbered from its whole content
        Plain,    // a staged row without a number of ours: found by content alone
    };
    Kind kind = Kind::Plain;
    QDate date;
    kv::Money amount;
    QString payee, memo;
    QString number;
    int occurrence = 1; // its repeat of the same whole content, for a computed number
    // The hashes an earlier version gave it (ElfStatementNum, occurrence 1),
    // with "." and ","; StatementHashes fills them.
    QString hashes[2];
    bool decided = false; // a bank id the caller has matched already
    int held = -1;        // the held row answering for it
    TRegisterMatchCase how = TRegisterMatchCase::New;
};

// Fills r.hashes once.
void StatementHashes(TRuleRow &r);

// The rule's steps after the caller's own: every row's number (bank ids not
// decided by the caller, computed numbers, then the last version's numbers
// of the rows left), and only then content, for the rows without a bank id
// that no number found. Rows take held rows in one order that depends on
// their content alone.
void MatchNumbersThenContent(QList<TRuleRow> &rows, THeldRows &held);

} // namespace kv::statement

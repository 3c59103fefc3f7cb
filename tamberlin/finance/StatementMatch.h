#pragma once
// The duplicate rule of the statement imports: whether a statement row is
// already in the register. Every import (the web's staging and save, the
// category assignment of a staged row, the whole-QIF import, the desktop's
// import) decides it here.
//
// The rule: only the same account's live register rows count, and never the
// rows an account is opened with (NUM "1", PAYEE "Opening balance" or
// "Balance adjustment": their NUM is no bank's reference, their payee no
// bank's text). A row with the bank's FITID is in the register when a row
// of the account holds that FITID as its NUM. A row without one is matched
// by content (date, amount in cents, payee without regard to case or outer
// blanks) with repeats counted: each register row stands for one statement
// row, so the k-th such row of a file is in the register when the account
// held at least k rows of that content before the import, and two identical
// records of one day are two transactions. A register row whose PAYEE is the
// statement row's memo matches too (rows posted when the bank's memo was
// taken for the payee), when no register row holds the payee itself; the two
// are compared as the memo column keeps them (its first
// kStatementMemoWidth characters), since the staged memo is cut to that.
//
// A NUM computed from a row's content (ComputedStatementNum) is no identity:
// it is a hash, and different rows share it. Such a staged row is matched by
// its content like a row without a FITID (StagedRowFitId). A register row
// whose NUM is the one the desktop computes for the statement row (its
// occurrence in the file counted) and whose date and amount are the row's is
// the same row, whatever its payee became since (a payee renamed in the
// register); this is tried first, then the payee, then the memo.
#include "data/LiveRows.h"
#include "Money.h"
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv::db { class Connection; }

// The register rows (alias, a string literal) a statement row may match, as
// a condition for SQL put together at compile time.
#define KV_STATEMENT_MATCHABLE(alias)                                                                                  \
    "(" KV_LIVE(alias) " AND NOT (COALESCE(" alias ".NUM, '') = '1' AND COALESCE(" alias ".PAYEE, '') IN "              \
    "('Opening balance', 'Balance adjustment')))"
// The FITID case for set-based callers: register row p holds the FITID (NUM)
// of staged row i (IMPORT) of the same account. The account's index is left
// out of the look-up: the NUM index finds the row.
#define KV_REGISTER_HOLDS_FITID(p, i)                                                                                  \
    p ".NUM = " i ".NUM AND " p ".ACCOUNTID || '' = " i ".ACCOUNTID AND " KV_STATEMENT_MATCHABLE(p)

// The width of the register's memo column (PERSONAL.MEMO): a staged memo is
// cut to it.
constexpr int kStatementMemoWidth = 100;

// How a statement row stands to the register.
enum class TRegisterMatchCase {
    New,         // not in the register
    SameFitID,   // the account's register holds the row's FITID
    SameContent, // no FITID; the account held as many rows of its content as the file has up to it, or a row
                 // with its computed NUM, date and amount
};

// A statement row as the rule reads it; fitId empty when the file has none.
struct TStatementRowRef {
    QDate date;
    kv::Money amount;
    QString payee;
    QString fitId;
    QString memo;
};

struct TRegisterMatch {
    TRegisterMatchCase how = TRegisterMatchCase::New;
    // The row's key in its file: its FITID, else its content key followed by
    // "#k" for its k-th occurrence in the file (k from 1), the same on every
    // read of the same file.
    QString key;
    // The register row matched (none for New): its PAYEE, CATID and the
    // live category's CATEGORY.
    QString payee, catId, category;
};

// The content part of a key: "yyyy-mm-dd|amount to cents|payee" ("-3.20";
// the payee trimmed, in lower case).
QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee);

// Rows of one account by content, each taken at most once: the pool behind
// the content case of the rule.
class TContentPool {
public:
    // Adds a row (its index is the count of rows added before it); num: the
    // row's NUM, "" when it has none.
    void add(const QDate &date, kv::Money amount, const QString &payee, const QString &num = QString());
    // The first row not yet taken of the row's date and amount whose NUM is
    // one of nums, else whose payee is the row's payee, else whose payee is
    // the row's memo (when not empty; both cut to kStatementMemoWidth); -1
    // when none is left.
    int take(const QDate &date, kv::Money amount, const QString &payee, const QString &memo,
             const QStringList &nums = QStringList());

private:
    struct Rows {
        QList<int> rows;
        int next = 0; // rows before it are all taken
    };
    int takeFrom(QHash<QString, Rows> &index, const QString &key);
    QHash<QString, Rows> byKey_, byMemo_, byNum_;
    QList<bool> taken_;
};

// The rule for the rows of one file and one account, in file order. The
// register is read when first needed and is taken as it stood then: rows the
// caller adds meanwhile do not count.
class TRegisterMatcher {
public:
    TRegisterMatcher(kv::db::Connection &db, const QString &accountId);
    // Reads only the register rows of these dates for content matches (the
    // dates of the file's rows without a FITID); call before the first match.
    void limitToDates(const QDate &first, const QDate &last);
    // Matches the next row of the file.
    TRegisterMatch match(const TStatementRowRef &row);

private:
    struct Held {
        QString payee, catId, category;
    };
    void readContent();
    kv::db::Connection &db_;
    QString account_;
    QDate first_, last_;
    bool read_ = false;
    QList<Held> held_;                 // the register rows of the content case, in the register's order
    TContentPool pool_;                // held_ by content
    QHash<QString, int> seen_;         // occurrences in the file so far, by content key
};

// The FITID of a staged row (IMPORT): its NUM, unless that is empty or the
// NUM the desktop computed from the row's content (ComputedStatementNum,
// with "." or "," in the amount): then "", and the row is matched by content.
QString StagedRowFitId(const QString &num, const QDate &date, const QString &payee, const QString &memo,
                       kv::Money amount);

// The account's staged rows (IMPORT) that its register holds by the rule, in
// IMPORTID order (a staged row's FITID by StagedRowFitId): their IMPORTIDs.
// The register is taken as it stands.
QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId);

// The NUMs of the account's staged rows (IMPORT) that its register holds as
// the NUM of a matchable row: one look-up in the NUM index per staged row,
// whatever the size of the register.
QSet<QString> StagedFitIDsInRegister(kv::db::Connection &db, const QString &accountId);

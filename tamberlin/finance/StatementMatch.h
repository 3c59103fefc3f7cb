#pragma once
// The duplicate rule of the statement imports: whether a statement row is
// already in the register. Every import (the web's staging and save, the
// category assignment of a staged row, the whole-QIF import, the desktop's
// import) decides it here.
//
// The rule: only the same account's live register rows count, and never the
// rows an account is opened with (NUM "1", PAYEE "Opening balance" or
// "Balance adjustment": their NUM is no bank's reference, their payee no
// bank's text).
//
// A bank id (FITID) names one transaction, unless the bank has shown that it
// reuses it. An id that the file holds once, and that the register holds
// only as itself, decides alone: the row is in the register when a row of the
// account holds that id as its NUM, whatever its date or payee (a bank that
// corrects a date between downloads doubles nothing). An id that repeats
// within the file, or that the register already holds as a repeat (a NUM of
// the id followed by "#"), is told apart by its content (date, amount, the
// payee as the file had it), never by its place in the file: such a row is
// staged and posted with the id followed by "#" and a digest of its content
// (RepeatedFitIdNum), the same in every file, and it is in the register when
// a row holds that number, or, for a row that holds the id alone or posted by
// an earlier version (the id and "#k", k its place in its file), holds its
// content: its date, amount and payee, else (the user may have renamed it)
// its date and amount alone. A repeat of another date or amount is new.
//
// A row without a bank id is matched by content (date, amount in cents,
// payee without regard to case or outer blanks) with repeats counted: each
// register row stands for one statement row, so the k-th such row of a file
// is in the register when the account held at least k rows of that content
// before the import, and two identical records of one day are two
// transactions. A register row whose PAYEE is the statement row's memo
// matches too (rows posted when the bank's memo was taken for the payee),
// when no register row holds the payee itself; the two are compared as the
// memo column keeps them (its first kStatementMemoWidth characters), since
// the staged memo is cut to that. Such a row is posted with the number
// computed from its content (ComputedStatementNum), which keeps a digest of
// the payee as the file had it, where the user's renames never reach: a
// register row holding that number, with the row's date and amount, is the
// same row whatever its payee became since; this is tried first, then the
// payee, then the memo. A computed number alone is no identity (different
// rows share a hash): it never matches a row of another payee. Earlier
// versions posted the hash alone (ElfStatementNum, either decimal
// separator): a register row holding such a number that its own content no
// longer gives (renamed since) is the row whose hash, date and amount are
// its own, tried last; one whose content still gives its number is known by
// that content only, so a row of another payee that shares its hash, date
// and amount stays new.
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
    SameFitID,   // the account's register holds the row's bank id (with its content, for a repeated id)
    SameContent, // no bank id; the account held as many rows of its content as the file has up to it, or a row
                 // with its computed number, date and amount
};

// A statement row as the rule reads it: the payee and memo as staged
// (StagedPayeeAndMemo); fitId empty when the file has none; record the row's
// place in its file (from 1), for messages.
struct TStatementRowRef {
    QDate date;
    kv::Money amount;
    QString payee;
    QString fitId;
    QString memo;
    int record = 0;
};

struct TRegisterMatch {
    TRegisterMatchCase how = TRegisterMatchCase::New;
    // The row's key in its file: its number for a bank id, else its content
    // key followed by "#k" for its k-th occurrence in the file (k from 1),
    // the same on every read of the same file.
    QString key;
    // The NUM the row is staged and posted with: the bank id, the repeated
    // id's number (RepeatedFitIdNum), or the computed number
    // (ComputedStatementNum).
    QString number;
    // The register row matched (none for New): its CATID and the live
    // category's CATEGORY.
    QString catId, category;
};

// The content part of a key: "yyyy-mm-dd|amount to cents|payee" ("-3.20";
// the payee trimmed, in lower case).
QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee);

// Sixteen lower-case hexadecimal digits of the text's SHA-256: what a number
// keeps of the content it stands for.
QString StatementDigest(const QString &text);

// The number of the k-th row (occurrence, from 1) of one content under a
// bank id told apart by content: fitId, "#", the digest of the content key
// (date, amount, payee), and "#k" for k > 1.
QString RepeatedFitIdNum(const QString &fitId, const QDate &date, kv::Money amount, const QString &payee,
                         int occurrence = 1);

// Rows of one account by content, each taken at most once: the pool behind
// the content case of the rule.
class TContentPool {
public:
    // Adds a row (its index is the count of rows added before it); num: the
    // row's NUM, "" when it has none. byContent false: the row is found by
    // its number only. earlier: a key by which the row is found, with its
    // date and amount, when nothing else finds it ("" for none).
    void add(const QDate &date, kv::Money amount, const QString &payee, const QString &num = QString(),
             bool byContent = true, const QString &earlier = QString());
    // The first row not yet taken of the row's date and amount whose NUM is
    // one of nums, else whose payee is the row's payee, else whose payee is
    // the row's memo (when not empty; both cut to kStatementMemoWidth), else
    // that was added with one of the earlier keys; -1 when none is left.
    int take(const QDate &date, kv::Money amount, const QString &payee, const QString &memo,
             const QStringList &nums = QStringList(), const QStringList &earlier = QStringList());

private:
    struct Rows {
        QList<int> rows;
        int next = 0; // rows before it are all taken
    };
    int takeFrom(QHash<QString, Rows> &index, const QString &key);
    QHash<QString, Rows> byKey_, byMemo_, byNum_, byEarlier_;
    QList<bool> taken_;
};

// The rule for the rows of one file and one account, in file order. The
// register is read when first needed and is taken as it stood then: rows the
// caller adds meanwhile do not count.
class TRegisterMatcher {
public:
    // decimalSep: the decimal separator of the amount inside the computed
    // numbers it gives (ComputedStatementNum); both are matched.
    TRegisterMatcher(kv::db::Connection &db, const QString &accountId, QChar decimalSep = u'.');
    // The file's rows, before the first match: which bank ids the file
    // repeats, the dates of the rows without one (only the register rows of
    // those dates are read for content matches), and the register rows of
    // the bank ids, read for many ids at once. Without it, each bank id is
    // looked up when matched and counts as held once in the file.
    void prepare(const QList<TStatementRowRef> &rows);
    // Matches the next row of the file. Raises StatementValueTooLong when a
    // repeated bank id is too long to keep its number within the NUM column.
    TRegisterMatch match(const TStatementRowRef &row);

private:
    struct Held {
        QString catId, category;
    };
    // The register rows of one bank id: its NUM alone or followed by "#".
    struct Family {
        bool repeat = false;    // the register holds the id as a repeat
        int exact = -1;         // the first row holding the id itself, in held
        QList<Held> held;
        TContentPool pool;
    };
    void readContent();
    void readFamilies(const QStringList &fitIds);
    kv::db::Connection &db_;
    QString account_;
    QChar decimalSep_;
    QDate first_, last_;
    bool read_ = false;
    QList<Held> held_;                 // the register rows of the content case, in the register's order
    TContentPool pool_;                // held_ by content
    QHash<QString, int> seen_;         // occurrences in the file so far, by content key
    QHash<QString, int> fileFitIds_;   // records of the file per bank id
    QHash<QString, Family> families_;  // by bank id
};

// The FITID of a staged row (IMPORT): its NUM (a bank id, or a repeated
// id's number), unless that is empty or a number computed from the row's
// content (ComputedStatementNum, with "." or "," in the amount, with or
// without the payee's digest of the current form): then "", and the row is
// matched by content.
QString StagedRowFitId(const QString &num, const QDate &date, const QString &payee, const QString &memo,
                       kv::Money amount);

// The account's staged rows (IMPORT) that its register holds by the rule, in
// IMPORTID order (a staged row's FITID by StagedRowFitId): their IMPORTIDs.
// The register is taken as it stands.
QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId);

// A staged row as StagedRowsInRegister reads it.
struct TStagedRowKey {
    QString importId;
    QDate date;
    QString payee, memo, num;
    kv::Money amount;
};
// The same for the account's staged rows as the caller has read them (all of
// them, in IMPORTID order).
QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId, const QList<TStagedRowKey> &staged);

// The NUMs of the account's staged rows (IMPORT) that its register holds as
// the NUM of a matchable row: one look-up in the NUM index per staged row,
// whatever the size of the register.
QSet<QString> StagedFitIDsInRegister(kv::db::Connection &db, const QString &accountId);

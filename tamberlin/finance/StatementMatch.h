#pragma once
// A statement row's identity, and the duplicate rule of the statement
// imports: the one owner of both. Every import (the web's staging and save,
// the page's re-mark, the category assignment of a staged row, the
// whole-QIF import, the desktop's reading, rule run and posting) numbers
// its rows and asks whether the register holds them here.
//
// Identity. A statement row is what the bank sent: its bank id (FITID)
// where it has one, otherwise its whole content as the file has it (date,
// amount, payee and memo, as staged), with repeats of the same whole content
// counted in the file's order. The staging gives each row its number once
// (StatementRowNumbers); the post, the page's re-mark and a second Save keep
// that number, and the register row posted from it keeps it too.
// - A bank id names one transaction, unless the bank has shown that it
//   reuses it: an id that repeats within the file, or that the register
//   already holds as a repeat (a NUM of the id followed by "#"), is told
//   apart by its content (date, amount, the payee as the file had it),
//   never by its place in the file: such a row is numbered with the id
//   followed by "#" and a digest of its content (RepeatedFitIdNum).
// - A row without a bank id is numbered from its whole content
//   (ComputedStatementNum): the desktop's ELF hash of it with "#k" for the
//   k-th row of the same whole content in the file, "~" and a digest of that
//   content. Both programs give a row the same number.
//
// The rule: only the same account's live register rows count, never the
// rows an account is opened with (NUM "1", PAYEE "Opening balance" or
// "Balance adjustment"), and each register row answers for at most one
// statement row. First every row of the file is looked for by its number:
// - a bank id seen once in the file and held only as itself decides alone:
//   the row is in the register when a row of the account holds it as its
//   NUM, whatever that row's date, amount or payee became;
// - a repeated bank id's number, or a computed number, is in the register
//   when a row holds that number, whatever the user has changed on the row
//   since; a row the last version numbered (its hash, "#k" counted over date,
//   amount and payee, "~" and a digest of the payee alone) is found by its
//   hash and payee digest, each such row standing for one row of that
//   content;
// - a repeated bank id's row that an earlier version numbered with the id
//   alone or with "#k" by its place in its file is found by its content
//   (date, amount and payee, else the payee as memo, else date and amount).
// Then, and only then, a row without a bank id that no number found is
// matched by content, against register rows that carry no number computed
// by this program (typed by hand, posted by the web without a number,
// numbered by an earlier version with the hash alone, or holding another
// statement's bank id): the same date, amount in cents and payee (without
// regard to case or outer blanks), the same memo first; else a register row
// whose PAYEE is the row's memo (rows posted when the bank's memo was taken
// for the payee; both cut to kStatementMemoWidth); else a register row whose
// NUM is the hash an earlier version gave the row (ElfStatementNum, either
// decimal separator), with the row's date and amount, when that register
// row's own content no longer gives its hash (renamed since). A bank id
// that no number found is new: it is never matched by content.
// The content step takes the rows in one order that depends on the rows
// alone (date, amount, payee, memo, repeat), never on the order of their
// IMPORTIDs, so a staging and the post of its rows decide alike.
#include "data/LiveRows.h"
#include "Money.h"
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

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

// ---- numbers ----

// The 64-bit ELF hash over the UTF-16 code units of text: "abc" gives 26499,
// the empty text 0.
int64_t ElfHash(const QString &text);

// The hash earlier versions stored as the NUM of a row read without a bank
// id: ElfHash of the date's day number (days since 30 December 1899), the
// payee and the memo (trimmed, lower case) and the amount in its shortest
// form with decimalSep, joined; "#k" after it for occurrence k > 1.
QString ElfStatementNum(const QDate &date, const QString &payee, const QString &memo, kv::Money amount, int occurrence,
                        QChar decimalSep = u'.');

// The content part of a key: "yyyy-mm-dd|amount to cents|payee" ("-3.20";
// the payee trimmed, in lower case).
QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee);
// The whole content of a row as its number keeps it: the content key, "|"
// and the memo (trimmed, in lower case).
QString StatementWholeContentKey(const QDate &date, kv::Money amount, const QString &payee, const QString &memo);

// Sixteen lower-case hexadecimal digits of the text's SHA-256: what a number
// keeps of the content it stands for.
QString StatementDigest(const QString &text);

// The number of the k-th row (occurrence, from 1) of one whole content in a
// file, for a row without a bank id: ElfStatementNum with "." (both programs
// alike), "~" and the digest of the whole content key. The payee and memo
// as staged (StagedPayeeAndMemo).
QString ComputedStatementNum(const QDate &date, const QString &payee, const QString &memo, kv::Money amount,
                             int occurrence);

// The number of the k-th row (occurrence, from 1) of one content under a
// bank id told apart by content: fitId, "#", the digest of the content key
// (date, amount, payee), and "#k" for k > 1.
QString RepeatedFitIdNum(const QString &fitId, const QDate &date, kv::Money amount, const QString &payee,
                         int occurrence = 1);

// The FITID of a staged row (IMPORT): its NUM (a bank id, or a repeated
// id's number), unless that is empty or a number computed from the row's
// content (this version's, the last one's or an earlier one's, with "." or
// "," in the amount): then "", and the row is known by its content.
QString StagedRowFitId(const QString &num, const QDate &date, const QString &payee, const QString &memo,
                       kv::Money amount);

// ---- the rule ----

// How a statement row stands to the register.
enum class TRegisterMatchCase {
    New,         // not in the register
    SameFitID,   // the account's register holds the row's bank id (with its content, for a repeated id)
    SameNumber,  // a register row holds the number computed from the row's whole content
    SameContent, // no number found it; a register row without a number of ours holds its content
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
    // The row's key in its file: its number for a bank id, else its whole
    // content (the content key, "|" and the memo when it has one) followed
    // by "#k" for its k-th occurrence in the file (k from 1), the same on
    // every read of the same file.
    QString key;
    // The NUM the row is staged and posted with: the bank id, the repeated
    // id's number (RepeatedFitIdNum), or the computed number
    // (ComputedStatementNum).
    QString number;
    // The register row matched (none for New): its CATID and the live
    // category's CATEGORY.
    QString catId, category;
};

// A staged row (IMPORT) as the rule reads it: its number is the NUM the
// staging gave it.
struct TStagedRowKey {
    QString importId;
    QDate date;
    QString payee, memo, num;
    kv::Money amount;
};

// The rule for one account. The register is read when matching and is taken
// as it stood then: rows the caller adds meanwhile do not count.
class TRegisterMatcher {
public:
    TRegisterMatcher(kv::db::Connection &db, const QString &accountId);
    // The rows of one file, in the file's order: each row's number and how
    // the register holds it, one result per row. Raises
    // StatementValueTooLong when a repeated bank id is too long to keep its
    // number within the NUM column.
    QList<TRegisterMatch> matchFile(const QList<TStatementRowRef> &rows);
    // The account's staged rows (any order), each with the number its
    // staging gave it: which of them the register holds, one result per row
    // (number: the staged NUM).
    QList<TRegisterMatch> matchStaged(const QList<TStagedRowKey> &rows);

private:
    kv::db::Connection &db_;
    QString account_;
};

// Which rows of a file, numbered by matchFile, the account has staged
// already: a row whose number a staged row holds, else (for a row without a
// bank id) a staged row without a bank id of the same whole content; each
// staged row answers for one row of the file. One flag per row of the file.
QList<bool> StagedAlready(const QList<TStatementRowRef> &rows, const QList<TRegisterMatch> &numbers,
                          const QList<TStagedRowKey> &staged);

// The account's staged rows (IMPORT), as StagedRowsInRegister reads them.
QList<TStagedRowKey> ReadStagedRowKeys(kv::db::Connection &db, const QString &accountId);

// The account's staged rows (IMPORT) that its register holds by the rule:
// their IMPORTIDs. The register is taken as it stands.
QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId);
// The same for the account's staged rows as the caller has read them (all of
// them).
QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId, const QList<TStagedRowKey> &staged);

// The NUMs of the account's staged rows (IMPORT) that its register holds as
// the NUM of a matchable row: one look-up in the NUM index per staged row,
// whatever the size of the register.
QSet<QString> StagedFitIDsInRegister(kv::db::Connection &db, const QString &accountId);

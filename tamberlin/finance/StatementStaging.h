#pragma once
// The steps of the statement import behind ImportStaging.h, for callers that
// want the figures of a staging or the reply of a whole-QIF import.
#include "finance/StatementMatch.h"
#include "finance/StatementReaders.h"
#include <QString>
#include <functional>

class TDM;
namespace kv::db { class Connection; class Statement; }

// What a staging did. Empty (loaded false) when the account already had
// staged rows.
struct TStagingReport {
    bool loaded = false;
    int staged = 0;         // rows written to IMPORT
    int duplicates = 0;     // of them, already in the register (DUPLICATE 1)
    int categorised = 0;    // of them, categorised by a rule
    kv::Money total;        // the sum of the staged amounts
    int rounded = 0;        // amounts rounded to cents
    int notStaged = 0;      // investment records without cash, left out
    QStringList leftOut;    // other records left out, one sentence each (TStatementContent::leftOut)
    QString fileAccount;    // the account number the statement file carries
    QString account;        // the account's own number (ACCNO)
    // The sentences for the page when amounts were rounded or records left
    // out, each record left out by name; "" otherwise.
    QString note() const;
    // A sentence for the page when the file carries an account number that
    // is not the account's own (AccountNumbersMatch: a masked number whose
    // visible digits are the account's is its own); "" otherwise.
    QString accountNote() const;
};

// StageImportTransactions with its figures: stages the statement file when
// the account has no staged rows (one transaction; a reader error stages
// nothing and raises StatementError), otherwise only marks DUPLICATE 2 the
// staged rows whose FITID the account's register now holds (one statement).
// Raises StatementError for an unknown account or a missing statement file.
TStagingReport StageImportTransactionsReport(TDM &dm, const QString &dataFolder, const QString &accountId);

// Marks DUPLICATE 1 the account's staged rows whose NUM is a FITID
// (StagedRowFitId) that the account's register holds, with that register
// row's CATID and CATEGORY and no RULEID: no rule applies to them. The staged
// row keeps the file's own payee.
void MarkStagedRowsHeldByRegister(kv::db::Connection &db, const QString &accountId);

// Marks DUPLICATE 2 the account's staged rows (DUPLICATE 0) that the
// account's register has gained since they were staged, by the duplicate
// rule (StagedRowsInRegister). retrying: a transaction of its own, run
// again on a write conflict; otherwise in the caller's transaction.
void MarkStagedRowsInRegister(kv::db::Connection &db, const QString &accountId, bool retrying = false);

// How many of the account's staged rows are not in its register: neither
// marked (DUPLICATE 0: not held when staged, not posted since) nor held by
// the duplicate rule as the register stands. What a new staging would lose.
int StagedRowsNotInRegister(kv::db::Connection &db, const QString &accountId);

// The account's import folder (made when missing). Raises
// std::invalid_argument when dataFolder or accountId is empty or holds "/",
// "\", ".." or NUL.
QString ImportFolderOf(const QString &dataFolder, const QString &accountId);

// The one staging transaction of both programs (the web's staging and the
// desktop's file reader): runs stage() in one transaction, run again on a
// write conflict, after locking the account's row (AccountLock.h). A second
// staging of the account, in either program, waits for the first and then
// sees its rows, so one statement is staged once. Raises std::invalid_argument
// (the request's refusal), staging nothing, when the account is gone.
void StageUnderAccountLock(kv::db::Connection &db, const QString &accountId, const std::function<void()> &stage);

// Reads and stages the account's statement file (QIF or OFX by content; a
// CSV or any other file is refused). One transaction, under a lock on the
// account's row so that two calls never stage it twice. A file refused for
// what it holds (StatementError) is removed from the import folder: it
// staged nothing and does not wait there.
TStagingReport LoadStatementFile(TDM &dm, const QString &dataFolder, const QString &accountId);
// Reads the statement text of a QIF file.
TStatementContent LoadQIFStatement(const QString &text);
// Duplicate marks, rules and inserts of the transactions read, in the
// caller's transaction.
TStagingReport StageStatementContent(TDM &dm, const QString &accountId, const TStatementContent &content,
                                     bool swopOnImport);
// Writes one staged row through the prepared insert of IMPORT (IMPORTID,
// ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, DUPLICATE, CATID,
// CATEGORY, RULEID), applying the payee and memo rules.
struct TStagedRow {
    TStatementTransaction t;
    QString payee, memo;
    int duplicate = 0;
    QString catId, category, ruleId;
};
void AppendImportRecord(kv::db::Statement &insert, const QString &accountId, const TStagedRow &row);
// The payee and memo of a staged row, in both programs: capitalised; an
// empty payee takes the memo; swopped when the account says so (SWOPONIMPORT
// 1: the bank writes the payee into the memo), and then an empty PAYEE takes
// the MEMO's text; cut to the register's widths. The file's payee stays the
// payee however long its memo.
void StagedPayeeAndMemo(const TStatementTransaction &t, bool swopOnImport, QString &payee, QString &memo);

// Adds one category (kind, main part, sub part) when CATEGORY lacks it.
// The names as the category-list reader passes them, split at the name's
// first ":" only; see ImportQIFCategoryList.
// MissingData: one of the three is empty; Duplicate: a live row has all three;
// Refused: the category rule (HandMadeCategoryRefusal) refuses it, and *why
// says so; nothing is written.
enum class TCategoryAdd { Added, Duplicate, MissingData, Refused };
TCategoryAdd AddImportCategory(TDM &dm, QString &kind, QString &mainPart, QString &subPart, QString *why = nullptr);

// ---- the whole-QIF import ----

// What an import did; reply() is the text for the page ("" when all went in).
struct TQIFImportReport {
    int accountsAdded = 0, categoriesAdded = 0, transactions = 0, splitLines = 0;
    int alreadyThere = 0; // transactions the register held already
    int rounded = 0;
    int notCash = 0;      // investment records without cash
    QStringList skipped;  // one reason per record skipped
    QString refused;      // the whole file refused: the reason
    // The accounts the import made (the file names its accounts by name
    // alone: an account renamed since gets a new one), each with the
    // transactions that went into it, in the order made.
    struct MadeAccount {
        QString name;
        int transactions = 0;
    };
    QList<MadeAccount> accountsMade;
    QString reply() const;
};
// One transaction, after the other QIF imports into the data file.
TQIFImportReport ImportQIFFile(TDM &dm, const QString &fileName);
TQIFImportReport ParseQIFFile(TDM &dm, const QString &text);
// A transaction's date: "'" forms month first (MMDDYY); others in the
// file's detected order.
QDate GetTransDate(const TQIFTransactionFields &fields, int dayIndex, int monthIndex, int yearIndex);

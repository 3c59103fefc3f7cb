#pragma once
// One lock order for an account, in both programs. Every writer into an
// account (the register's gate, statement staging, a move of a transaction,
// the split-line writer) locks the account's ACCOUNTS row in its transaction
// before it writes, and an account's delete locks that row before it removes
// anything. A writer that meets a delete waits for it and then finds the
// account gone (it writes nothing and says so); a delete that meets a writer
// waits for it and then removes what the writer wrote. Rows of a transaction
// (LockTransaction) are locked after their account.
#include <QString>
#include <QStringList>

class TDM;
namespace kv::db { class Connection; }

// Locks the live account's row until the caller's transaction ends; false,
// locking nothing, when there is no live account of that ID (an empty ID
// too). Must run inside a transaction.
bool LockLiveAccount(kv::db::Connection &db, const QString &accountId);

// Locks several accounts (duplicates and empty IDs skipped) in one order, by
// ID, so that two writers locking the same two accounts never wait on each
// other. Returns the IDs that are no live account.
QStringList LockLiveAccounts(kv::db::Connection &db, const QStringList &accountIds);

// The live accounts whose transfer category is the live category catId (its
// TYPE is "[" + trimmed account name + "]"): none for any other category.
QStringList TransferCategoryAccounts(kv::db::Connection &db, const QString &catId);

// The first statements of a writer that names several accounts: locks, in ID
// order, the accounts it names (accountIds: the account a row goes to, the one
// it leaves, its split lines' accounts) and the accounts whose transfer
// categories it names (catIds), before it reads anything it decides on. A
// category's accounts are looked up again once locked; one found only then is
// locked too. Returns the IDs of accountIds that are no live account. The
// writer reads the categories after this (LiveCategoryName): an account
// deleted meanwhile has taken its transfer category along.
QStringList LockWriteAccounts(kv::db::Connection &db, const QStringList &accountIds, const QStringList &catIds = {});

// The one delete of an account, for both programs: in one transaction
// (joining the caller's), locks the account's row first, then removes its
// transactions with their split lines and notes (DeleteTransactions), every
// other PERSONAL and PERSONALSPLIT row that names it, its staged rows
// (IMPORT), its scheduled items (EVENTS), its transfer category
// (RemoveTransferCategory) and the ACCOUNTS row. False, removing nothing,
// when there is no live account of that ID.
bool DeleteAccountWithRows(TDM &dm, const QString &accountId);

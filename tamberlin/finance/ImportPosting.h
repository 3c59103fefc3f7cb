#pragma once
// Posting an account's staged statement rows (IMPORT) into its register: the
// web's save and the desktop's import window both post through here.
#include <QString>
#include <QStringList>

class TDM;
namespace kv::db { class Connection; }

// What a posting did.
struct TImportPostCounts {
    qint64 rows = 0;          // staged rows of the account
    qint64 saved = 0;         // posted to the register
    qint64 duplicates = 0;    // DUPLICATE not 0, or already in the account's register
    qint64 uncategorised = 0; // no CATID: left staged
    // The desktop's closing message: n "Imported", n "Duplicates not
    // Imported", n "Not categorised not Imported", one a line (CR LF).
    QString message() const;
};

// Posts the account's categorised, new staged rows through the register
// writer, in the caller's transaction, each with the number its staging gave
// it: rows with a DUPLICATE mark, rows the account's register holds
// (StagedRowsInRegister: the rule over all the staged rows, by their numbers
// and then by content, in an order of their own), a second row of one FITID
// and a second row of one computed NUM and content (one row of the file
// staged twice) are never posted; a row whose category is not a live category counts as not
// categorised; texts are cut to their register column, and a row's category
// name is its live category's. Then deletes the one-time rules, and the
// staged rows it read when none is left uncategorised (else the posted ones
// are marked DUPLICATE 1), and recomputes the account's balance. Locks first:
// the account and every account whose transfer category a staged row names
// (LockWriteAccounts), then the named categories (LockLiveCategories); the
// held set, the staged rows and their categories are read after them. So a
// second post of the same staging finds nothing left to post, a row staged
// after the read stays staged, and the delete of a named account or
// category waits for the whole statement or comes before any of it. Raises
// for an unknown account, a row without a date, a NUM longer than the
// register keeps.
TImportPostCounts PostStagedRows(TDM &dm, const QString &accountId, int payType);

// The desktop's posting: PostStagedRows (pay type 2) in one transaction, so
// that an error posts nothing. After the commit, when every row was
// categorised, deletes the account's statement file (ACCOUNTS.DL_FILE) only
// when it is a file directly inside importFolder: a file the user chose
// elsewhere stays.
TImportPostCounts PostImportedStatement(TDM &dm, const QString &accountId, const QString &importFolder);

// Deletes the account's staged rows of these IMPORTIDs (any number), in the
// caller's transaction.
void DeleteStagedRows(kv::db::Connection &db, const QString &accountId, const QStringList &importIds);

// The character length of a text column; raises when it is missing.
int columnLength(kv::db::Connection &db, const QString &table, const QString &column);
// The first width div 4 characters of text (width: a text field's display
// width, four per character); a surrogate pair is never cut in half.
QString FitWidth(const QString &text, int width);

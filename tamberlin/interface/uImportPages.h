#pragma once
// The statement-import pages: the upload folders, the staged rows of an
// account as a table, categorising them one by one or in bulk, saving them as
// transactions or discarding them, the QIF list and file imports, and two
// small page pieces (an account select and the contact field-mapping form).
#include "finance/ImportPosting.h"
#include "HeldFolder.h"
#include <QString>
#include <QStringList>
#include <optional>

class TDM;

// The upload sub-folders a request may name, as they are spelled on disk.
// "ImportFiles" and "QRCodes" hold one folder per account; the others none.
const QStringList &UploadSubFolders();
// The spelling of UploadSubFolders() that name matches without regard to
// letter case; "" for an empty name; none when the name is not in the list.
std::optional<QString> UploadSubFolder(const QString &name);

// Why a request value cannot be part of an upload path (it holds "/", "\",
// ".." or NUL); "" when it can. what names the value in the message.
QString UnsafePathPart(const QString &what, const QString &value);

// <profiles root>/<dataFile>/<subDir>/[<accountId>/]final, empty parts left
// out, without touching the disk. Each part is checked first: a value holding
// "/", "\", ".." or NUL, a sub-folder not in UploadSubFolders() or a data file
// that is not a folder of the profiles root raises std::invalid_argument
// naming it.
QString UploadFolder(const QString &dataFile, const QString &subDir, const QString &accountId);
// That folder held open (kv::platform::HeldFolder), each folder below the
// data file's made when missing and opened without following a link: one
// that is a link raises std::runtime_error saying so.
std::unique_ptr<kv::platform::HeldFolder> HeldUploadFolder(const QString &dataFile, const QString &subDir,
                                                           const QString &accountId);

// The upload route's checks (the web host writes the file): the folders a
// file may be uploaded into (UploadSubFolders() but QRCodes, which the server
// fills itself); the base name of an uploaded file with only the characters
// A-Z a-z 0-9 . _ - and blank kept and no leading dots ("" when nothing is
// left); and the full name the upload takes: the upload folder of the data
// file, sub-folder and account (ImportFiles needs a live account of that data
// file's ACCOUNTS; the other folders take none; the route makes it and moves
// the file in through HeldUploadFolder), and the
// safe name, which must be an import file's (IsImportFileName); a statement
// is refused while the account's folder holds one not yet saved or
// discarded. Raises
// std::invalid_argument with the reason when the upload is refused.
const QStringList &UploadTargetFolders();
QString SafeUploadName(const QString &fileName);
QString UploadTarget(const QString &dataFile, const QString &subDir, const QString &accountId, const QString &fileName);
// Whether the data file's ACCOUNTS holds the live account (its own attachment).
bool AccountExists(const QString &dataFile, const QString &accountId);

// The upload folder (made when missing) for pathType "0"; for any other type
// its newest import file (older ones deleted first) or "". Only the folder's
// own files count: a link, or a file with another name elsewhere (a hard
// link), is neither returned nor deleted. Refuses unsafe parts before it
// touches a folder (std::invalid_argument), and a folder that is a link
// (HeldUploadFolder).
QString GetFilesPath(const QString &DataFromPath, const QString &accountid, const QString &PathType,
                     const QString &SubDir);

// The name without folder of an account's statement file, "" when none.
QString StatementFileName(const QString &dataFile, const QString &accountId);

// The staged rows of the account, read only: the bulk assignment that
// MyFrmVars posts ("del" and the chosen category) is applied first, then the
// table of the rows that ShowTrans ("active", "uncat", else all) selects in
// the order View names. Reply "<table>|<rows>|<uncategorised>|<categorised>|<account name>".
// The staging is not run here (BuildImportTable runs it).
QString ImportTablePage(TDM &dm, const QString &View, const QString &accountid, const QString &MyFrmVars,
                        const QString &ShowTrans);
// Stages the account's statement (StageImportTransactions), then ImportTablePage.
QString BuildImportTable(TDM &dm, const QString &DataFromPath, const QString &View, const QString &accountid,
                         const QString &MyFrmVars, const QString &ShowTrans);

// The CATID and CATEGORY of the category a page chose: a CATID (18
// characters, no ":"), or the search text "<CATEGORY> : <TYPE> (<TYPEMAIN>)".
// None when it names no live category.
struct TChosenCategory {
    QString CatID, Category;
};
std::optional<TChosenCategory> FindChosenCategory(TDM &dm, const QString &text);

// Gives the staged rows listed in "del" of MyFrmVars the chosen category
// ("searchField", else "chosen-select"), after staging the account (the first
// account when accountid is empty); only rows of that account change. Reply
// "success", or an "Error:" text when the chosen category names none (nothing
// changes then). ApplyChosenCategory is the same without the staging.
QString ApplyBulkCategory(TDM &dm, const QString &DataFromPath, const QString &accountid, const QString &MyFrmVars);
QString ApplyChosenCategory(TDM &dm, const QString &accountid, const QString &MyFrmVars);

// Deletes the files directly in the folder (a trailing "/" or "\" ignored;
// a blank or missing folder does nothing); sub-folders stay.
void DeleteFolderFiles(const QString &folder);
// Appends one row of the contact field-mapping table to form.
void AddImportFieldRow(int position, const QString &caption, QString &form);

// The statement-import methods: GetFilesPath, PadGetImportTransactions,
// PadGetUnassignedTable, PadSaveImportTransactions,
// PadDiscardImportTransactions, PadGetImportCategories, PadGetImportAccounts,
// GetImportFields and GetImportAccounts, with the routines they share.
//
// The staged rows are read here and never re-staged or re-marked: the staging
// (ImportStaging.h) writes them once per statement, with their duplicate marks.
// A row whose DUPLICATE is neither null nor 0 is a duplicate: it is shown
// struck through, left out of the "active" and "uncat" views and never saved.
#include "interface/uImportPages.h"
#include "data/Categories.h"
#include "FieldValue.h"
#include "data/LiveRows.h"
#include "Clock.h"
#include "DBFuncs.h"
#include "data/Datamod.h"
#include "Escape.h"
#include "data/Funcs.h"
#include "data/FuncsWeb.h"
#include "finance/ImportFiles.h"
#include "finance/ImportPosting.h"
#include "finance/ImportStaging.h"
#include "finance/StatementMatch.h"
#include "finance/StatementStaging.h"
#include "data/RegisterRows.h"
#include "Money.h"
#include "HeldFolder.h"
#include "Paths.h"
#include "interface/uInterface.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <stdexcept>

using kv::db::text;
using kv::db::money;

using kv::Money;
using kv::pipeFieldEscape;

namespace {

// The live-row condition, built once and appended to the queries of this file.
const QString kLive = kv::live::rows();

// A null DUPLICATE and a DUPLICATE of 0 both mean the row is not a duplicate.
bool isDuplicate(const QVariant &v) { return !v.isNull() && v.toInt() != 0; }

// "d mmm yyyy" with the session's short month names; "" for no date.
QString dayMonthYear(TDM &dm, const QVariant &v) {
    // The date is taken before the null check; a null value is caught by the check on the next
    // line.
    const QDate d = v.toDateTime().date();
    // A null value or an invalid date both give the empty text, so the cell is left blank.
    if (v.isNull() || !d.isValid()) return {};
    // The year is padded with '0' to four digits, so the year 987 is shown as 0987.
    return QStringLiteral("%1 %2 %3")
        .arg(d.day())
        .arg(dm.RegionalSettings->ShortMonthNames.value(d.month() - 1))
        .arg(d.year(), 4, 10, QChar(u'0'));
}

// The account's staged rows and those of them without a category.
void countStaged(kv::db::Connection &db, const QString &accountid, qint64 &rows, qint64 &uncategorised) {
    // One row holding two values: every staged row of the account, and those whose CATID is null
    // or blank.
    const auto r = db.rows(QStringLiteral("SELECT COUNT(*), "
                                          "SUM(CASE WHEN CATID IS NULL OR TRIM(CATID) = '' THEN 1 ELSE 0 END) "
                                          "FROM IMPORT WHERE ACCOUNTID = ?"),
                           {accountid});
    // SUM is null when the account has no staged rows; both counts then fall back to 0.
    rows = r.isEmpty() || r[0][0].isNull() ? 0 : r[0][0].toLongLong();
    uncategorised = r.isEmpty() || r[0][1].isNull() ? 0 : r[0][1].toLongLong();
}

// The category a page chose: "searchField", else "chosen-select".
QString chosenCategoryText(const QString &vars) {
    // A non-empty searchField wins; chosen-select is read only when searchField is empty.
    const QString search = FormValue("searchField", vars);
    return search.isEmpty() ? FormValue("chosen-select", vars) : search;
}

// Gives the listed staged rows of the account the category; returns how many changed.
int assignCategory(kv::db::Connection &db, const QString &accountid, const QStringList &importIds,
                   const TChosenCategory &cat) {
    // The sum of what execute reports for each UPDATE, so an ID that matches no row adds nothing.
    int changed = 0;
    for (const QString &raw : importIds) {
        // IDs are trimmed and empty ones are skipped, so the list "a, ,b" updates a and b.
        const QString id = raw.trimmed();
        if (id.isEmpty()) continue;
        // The ACCOUNTID condition means an IMPORTID belonging to another account is left
        // unchanged.
        changed += db.execute(QStringLiteral("UPDATE IMPORT SET CATID = ?, CATEGORY = ? WHERE IMPORTID = ? AND ACCOUNTID = ?"),
                              {cat.CatID, cat.Category, id, accountid});
    }
    return changed;
}

// Below zero gives red; zero and above give green.
QString colourOf(Money amount) { return amount < Money() ? QStringLiteral("#FF0000") : QStringLiteral("#008000"); }

// Text order of the database's UTF8 columns: by code point (UTF-16 units
// compare so except surrogates against U+E000..U+FFFF).
int compareCodePoints(const QString &a, const QString &b) {
    // Compares UTF-16 units up to the length of the shorter string; a shorter string that is a
    // prefix of the longer one sorts first.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        // Surrogates move up by 0x2000 and U+E000..U+FFFF move down by 0x800: 0xD800 becomes
        // 0xF800 and 0xE000 becomes 0xD800, so a character above U+FFFF sorts after U+FFFF.
        auto fix = [](char16_t u) -> int { return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000 : u >= 0xE000 ? u - 0x800 : u; };
        return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The staged rows (IMPORTID, MDATE, PAYEE, AMOUNT, CATID, CATEGORY, ...) in
// the order of a view: CATEGORY for "category", PAYEE for "description",
// AMOUNT for "amount", else MDATE; empty values (null) first, IMPORTID after.
// Sorted here rather than by the database, which would sort whole rows.
void sortStaged(QVector<QVariantList> &rows, const QString &view) {
    // The column index in the row: 5 CATEGORY, 2 PAYEE, 3 AMOUNT, and 1 MDATE for any other view,
    // including an empty one.
    const int key = view == QStringLiteral("category")      ? 5
                    : view == QStringLiteral("description") ? 2
                    : view == QStringLiteral("amount")      ? 3
                                                            : 1;
    auto cmpKey = [key](const QVariant &a, const QVariant &b) -> int {
        // Nulls sort before every value, and two nulls are equal.
        if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
        if (key == 3) {
            // Amounts compare as Money, not as text, so -10 comes before 2.
            const Money x = a.value<Money>(), y = b.value<Money>();
            return x < y ? -1 : y < x ? 1 : 0;
        }
        if (key == 1) {
            const QDateTime x = a.toDateTime(), y = b.toDateTime();
            return x < y ? -1 : y < x ? 1 : 0;
        }
        // PAYEE and CATEGORY compare by code point, with no locale and no case folding.
        return compareCodePoints(a.toString(), b.toString());
    };
    // Ties on the key are broken by IMPORTID, so the order is fully determined.
    std::stable_sort(rows.begin(), rows.end(), [&](const QVariantList &a, const QVariantList &b) {
        const int c = cmpKey(a[key], b[key]);
        return c != 0 ? c < 0 : compareCodePoints(a[0].toString(), b[0].toString()) < 0;
    });
}

// The path is copied out before the returned HeldFolder is destroyed at the end of the statement.
QString statementFolder(const QString &dataFile, const QString &accountId) {
    // Made when missing, and refused in words when a folder on its way is a link.
    return HeldUploadFolder(dataFile, QStringLiteral("ImportFiles"), accountId)->path();
}

} // namespace

// ---- upload folders -------------------------------------------------------------

const QStringList &UploadSubFolders() {
    // The only sub-folder names an upload may use, with their exact spelling.
    static const QStringList names{QStringLiteral("ImportFiles"),      QStringLiteral("ImportCat"),
                                   QStringLiteral("ImportAcc"),        QStringLiteral("ImportCategories"),
                                   QStringLiteral("ImportContacts"),   QStringLiteral("Logo"),
                                   QStringLiteral("QRCodes")};
    return names;
}

std::optional<QString> UploadSubFolder(const QString &name) {
    // An empty name is accepted and means no sub-folder, which is different from nullopt, the
    // answer for an unknown name.
    if (name.isEmpty()) return QString();
    // Matched case-insensitively and returned in the list's spelling: "importcat" gives
    // "ImportCat".
    for (const QString &n : UploadSubFolders())
        if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
    return std::nullopt;
}

// Returns the reason a value may not be used as a path part, or empty when it may.
QString UnsafePathPart(const QString &what, const QString &value) {
    // Refuses any '/', '\', "..", or NUL anywhere in the value, so one part can never climb out of
    // or go below its folder.
    if (value.contains(u'/') || value.contains(u'\\') || value.contains(QStringLiteral("..")) || value.contains(QChar(0)))
        return QStringLiteral("%1 must not hold \"/\", \"\\\", \"..\" or NUL").arg(what);
    return {};
}

QString UploadFolder(const QString &dataFile, const QString &subDir, const QString &accountId) {
    // Each of the three parts is checked before anything is joined.
    for (const auto &[what, value] : {std::pair{QStringLiteral("The data file name"), dataFile},
                                      std::pair{QStringLiteral("The sub-folder"), subDir},
                                      std::pair{QStringLiteral("The account ID"), accountId}}) {
        const QString why = UnsafePathPart(what, value);
        if (!why.isEmpty()) throw std::invalid_argument(why.toStdString());
    }
    const std::optional<QString> sub = UploadSubFolder(subDir);
    if (!sub)
        throw std::invalid_argument(QStringLiteral("\"%1\" is not an upload folder (%2)")
                                        .arg(subDir.left(40), UploadSubFolders().join(QStringLiteral(", ")))
                                        .toStdString());
    // The folder is built as root, then dataFile/, then sub/, then accountId/, then "final":
    // "Shop", "ImportFiles", "A1" gives root + "Shop/ImportFiles/A1/final".
    const QString root = GetAddrBooksPath();
    QString folder = root;
    if (!dataFile.isEmpty()) {
        // A data file name made only of blanks, or one whose folder does not exist, is refused.
        if (dataFile.trimmed().isEmpty() || !QFileInfo(root + dataFile).isDir())
            throw std::invalid_argument(QStringLiteral("The data file \"%1\" does not exist").arg(dataFile).toStdString());
        folder += dataFile + u'/';
    }
    // Empty parts are skipped, so an empty sub-folder or account adds no level.
    if (!sub->isEmpty()) folder += *sub + u'/';
    if (!accountId.isEmpty()) folder += accountId + u'/';
    return folder + QStringLiteral("final");
}

// Checks the parts through UploadFolder, then holds the folder relative to the data file's own
// folder.
std::unique_ptr<kv::platform::HeldFolder> HeldUploadFolder(const QString &dataFile, const QString &subDir,
                                                           const QString &accountId) {
    const QString folder = UploadFolder(dataFile, subDir, accountId); // refuses unsafe parts
    // Trailing slashes are cut so that owner.size() + 1 skips exactly the slash before the
    // relative part.
    QString owner = GetAddrBooksPath() + dataFile;
    while (owner.size() > 1 && owner.endsWith(u'/')) owner.chop(1);
    // For owner ".../Shop" and folder ".../Shop/ImportFiles/A1/final", the relative part passed is
    // "ImportFiles/A1/final".
    return std::make_unique<kv::platform::HeldFolder>(
        owner, folder.mid(owner.size() + 1),
        QStringLiteral("The upload folder %1 cannot be made, or is not a folder of its own (a link)").arg(folder));
}

// PathType "0" returns the folder itself; any other value keeps only the newest import file and
// returns its full path, or empty when there is none.
QString GetFilesPath(const QString &DataFromPath, const QString &accountid, const QString &PathType,
                     const QString &SubDir) {
    // The folder is held for the whole call, so the listing and the removals act on the same
    // folder.
    const std::unique_ptr<kv::platform::HeldFolder> held = HeldUploadFolder(DataFromPath, SubDir, accountid);
    const QString folder = held->path();
    // Compared as text: only exactly "0" returns the folder.
    if (PathType == QStringLiteral("0")) return folder;
    // The folder's own import files only: a link, or a file with another name
    // elsewhere, is neither returned nor removed. The older ones go.
    QStringList own;
    // times[i] is the modification time of own[i]; the two lists stay parallel.
    QList<QDateTime> times;
    QDateTime newest;
    for (const QString &name : held->names()) {
        QDateTime at;
        // Skips names whose suffix is not an import suffix and anything held does not report as
        // its own file.
        if (!ImportFileSuffixes().contains(QFileInfo(name).suffix().toLower()) || !held->isOwnFile(name, &at)) continue;
        own << name;
        times << at;
        if (!newest.isValid() || at > newest) newest = at;
    }
    QString kept;
    for (qsizetype i = 0; i < own.size(); ++i) {
        // Only files older than the newest are removed; several files with the newest time all
        // stay.
        if (times[i] < newest && held->removeOwn(own[i])) continue;
        // The first file that stays is returned; that can be an older one whose removal failed.
        if (kept.isEmpty()) kept = own[i];
    }
    return kept.isEmpty() ? QString() : folder + u'/' + kept;
}

const QStringList &UploadTargetFolders() {
    // Built once: the upload sub-folders without QRCodes.
    static const QStringList names = [] {
        QStringList n = UploadSubFolders();
        n.removeAll(QStringLiteral("QRCodes"));
        return n;
    }();
    return names;
}

// Keeps only the last path part, then only ASCII letters, digits, '.', '_', '-' and blanks:
// "C:\x\..my file(1).qif" becomes "my file1.qif".
QString SafeUploadName(const QString &fileName) {
    QString base = fileName;
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0) base = base.mid(cut + 1);
    QString safe;
    for (QChar ch : base) {
        const char16_t u = ch.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
            u == u'-' || u == u' ')
            safe += ch;
    }
    while (safe.startsWith(u'.')) safe.remove(0, 1);
    // Trimmed after the leading dots are removed, then cut to 120 characters.
    return safe.trimmed().left(120);
}

// Opens its own connection to the data file's database, outside any call frame, and closes it
// again.
bool AccountExists(const QString &dataFile, const QString &accountId) {
    // A name that fails isSafeName or holds ':' is answered false without opening anything.
    if (!kv::platform::isSafeName(dataFile) || dataFile.contains(u':')) return false;
    kv::db::Connection db;
    SetParams(db, DataFileDatabase(GetAddrBooksPath() + dataFile));
    if (!db.connected()) db.connect();
    // The account must be live; a deleted account counts as missing.
    const bool found = !db.rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") + kLive,
                                {accountId})
                            .isEmpty();
    db.disconnect();
    return found;
}

// Returns where an upload goes, after every check has passed; each refusal throws
// std::invalid_argument with its reason.
QString UploadTarget(const QString &dataFile, const QString &subDir, const QString &accountId, const QString &fileName) {
    auto refuse = [](const QString &why) { throw std::invalid_argument(why.toStdString()); };
    const std::optional<QString> sub = UploadSubFolder(subDir);
    // An empty subDir is refused here, even though UploadSubFolder accepts it elsewhere; QRCodes
    // is not a target.
    if (subDir.isEmpty() || !sub || !UploadTargetFolders().contains(*sub))
        refuse(QStringLiteral("\"%1\" is not an upload folder (%2)")
                   .arg(subDir.left(40), UploadTargetFolders().join(QStringLiteral(", "))));
    // Uploads always go inside a data file, never into the root folder.
    if (dataFile.isEmpty()) refuse(QStringLiteral("Uploads go to a data file"));
    // Path parts are checked here, before any account lookup opens the database.
    const QString folder = UploadFolder(dataFile, *sub, accountId); // refuses unsafe parts
    // Statements are the only uploads that belong to an account.
    if (*sub == QStringLiteral("ImportFiles")) {
        if (accountId.isEmpty()) refuse(QStringLiteral("A statement is uploaded for an account: the account ID is missing"));
        // ACCOUNTID holds 18 characters: a longer one names no account.
        if (accountId.size() > 18)
            refuse(QStringLiteral("The account ID \"%1...\" is longer than 18 characters").arg(accountId.left(18)));
        // The account is looked up last, only after the cheaper checks have passed.
        if (!AccountExists(dataFile, accountId))
            refuse(QStringLiteral("The data file \"%1\" has no account \"%2\"").arg(dataFile, accountId.left(40)));
    } else if (!accountId.isEmpty()) {
        // Every other folder refuses an account ID, so its files never go one level deeper.
        refuse(QStringLiteral("The folder %1 takes no account").arg(*sub));
    }
    // The cleaned name may be empty, for example when the name was only punctuation.
    const QString name = SafeUploadName(fileName);
    if (name.isEmpty()) refuse(QStringLiteral("The uploaded file has no usable name"));
    // The suffix check runs on the cleaned name, so characters that were removed cannot hide the
    // real suffix.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (!ImportFileSuffixes().contains(suffix))
        refuse(QStringLiteral("Only .%1 files can be uploaded, not \"%2\"")
                   .arg(ImportFileSuffixes().join(QStringLiteral(", .")), name));
    if (*sub == QStringLiteral("ImportFiles")) {
        // One statement at a time: the next one waits until this one has
        // been saved or discarded, which empty the folder.
        // Empty placeholder files do not count.
        QStringList waiting;
        // The waiting check looks at the folder the upload would go to.
        LoadImportFilesIntoList(folder, waiting);
        // A file of 0 bytes is not counted as waiting.
        waiting.removeIf([](const QString &f) { return QFileInfo(f).size() == 0; });
        if (!waiting.isEmpty())
            refuse(QStringLiteral("The account has a statement waiting to be imported (%1): save or discard it first")
                       .arg(QFileInfo(waiting.first()).fileName()));
    }
    // folder never ends in '/' (it ends in "final"), so one slash is added before the name.
    return folder + u'/' + name;
}

// The name only, not the path, of the file PreferredImportFile picks; empty when nothing is
// waiting.
QString StatementFileName(const QString &dataFile, const QString &accountId) {
    QStringList files;
    // statementFolder may create the folder, so asking for the name of a new account's statement
    // is still answered, with an empty name.
    LoadImportFilesIntoList(statementFolder(dataFile, accountId), files);
    return files.isEmpty() ? QString() : QFileInfo(PreferredImportFile(files)).fileName();
}

// ---- small routines -------------------------------------------------------------

void DeleteFolderFiles(const QString &folder) { DeleteAllFilesFromDir(folder); }

// Position 1 gives the field "name" and any other position gives "surname"; the same option is
// written twice into the select.
void AddImportFieldRow(int position, const QString &caption, QString &form) {
    // Only the caption is escaped; the field word is one of two fixed texts.
    const QString field = position == 1 ? QStringLiteral("name") : QStringLiteral("surname");
    const QString option = QStringLiteral("<option selected value=\"%1\">%1</option>").arg(field);
    form += QStringLiteral("<tr><th>1</th><td class=\"title\">") + kv::htmlEscape(caption) +
            QStringLiteral("</td><td><select class=\"form-control\" name=\"crmname\" size=\"1\" >") + option + option +
            QStringLiteral("</select></td><td>100%</td></tr>");
}

// ---- the chosen category --------------------------------------------------------

std::optional<TChosenCategory> FindChosenCategory(TDM &dm, const QString &chosen) {
    // Either form of the choice ends as at most one row: CATID and CATEGORY.
    kv::db::Connection &db = dataFile(dm);
    QVector<QVariantList> rows;
    // Exactly 18 characters with no ':' is taken as a CATID and compared as it stands.
    if (chosen.size() == 18 && !chosen.contains(u':')) {
        rows = db.rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM CATEGORY WHERE CATID = ? AND ") + kLive, {chosen});
    } else if (!chosen.trimmed().isEmpty()) {
        // Any other non-empty text is read as "category: type (kind)".
        const qsizetype colon = chosen.indexOf(u':');
        const QString category = (colon < 0 ? chosen : chosen.left(colon)).trimmed();
        const QString rest = colon < 0 ? QString() : chosen.mid(colon + 1);
        // "(Expenses)" and "(Income)" choose the kind; without either, the kind is "Transfers".
        const QString typeMain = rest.contains(QStringLiteral("(Expenses)"))  ? QStringLiteral("Expenses")
                                 : rest.contains(QStringLiteral("(Income)")) ? QStringLiteral("Income")
                                                                              : QStringLiteral("Transfers");
        // For "Food: Groceries (Expenses)", rest is " Groceries (Expenses)", so type is
        // "Groceries" and category is "Food".
        const qsizetype paren = rest.indexOf(u'(');
        const QString type = (paren < 0 ? rest : rest.left(paren)).trimmed();
        // Compared after TRIM on both sides; ORDER BY CATID picks the lowest CATID when several
        // live rows match.
        rows = db.rows(QStringLiteral("SELECT FIRST 1 CATID, CATEGORY FROM CATEGORY WHERE TRIM(CATEGORY) = ? "
                                      "AND TRIM(TYPE) = ? AND TRIM(TYPEMAIN) = ? AND ") + kLive +
                           QStringLiteral(" ORDER BY CATID"),
                       {category, type, typeMain});
    }
    // A blank or whitespace-only choice leaves rows empty and also ends here.
    if (rows.isEmpty() || text(rows[0][0]).isEmpty()) return std::nullopt;
    // Coded categories are the system's, never a choice.
    if (kv::categories::IsCodedName(text(rows[0][0])) || kv::categories::IsCodedName(text(rows[0][1]))) return std::nullopt;
    return TChosenCategory{text(rows[0][0]), text(rows[0][1])};
}

// The staged rows are named by the form's "del" values; the reply is "success" even when none of
// them changed.
QString ApplyChosenCategory(TDM &dm, const QString &accountid, const QString &MyFrmVars) {
    QString unused;
    QStringList ids;
    GetFormVarList(QStringLiteral("del"), MyFrmVars, unused, ids);
    const QString chosen = chosenCategoryText(MyFrmVars);
    const std::optional<TChosenCategory> cat = FindChosenCategory(dm, chosen);
    // Nothing is written when the category is not found; the chosen text is HTML-escaped inside
    // the error.
    if (!cat) return QStringLiteral("Error: no category \"%1\"").arg(kv::htmlEscape(chosen));
    // The count of changed rows is not used.
    assignCategory(dataFile(dm), accountid, ids, *cat);
    return QStringLiteral("success");
}

// Stages the statement before applying the choice, so the IDs being categorised exist first.
QString ApplyBulkCategory(TDM &dm, const QString &DataFromPath, const QString &accountid, const QString &MyFrmVars) {
    QString account = accountid;
    if (account.isEmpty()) {
        // An empty account means the first live account by name, with ACCOUNTID breaking ties; the
        // same rule ImportTablePage uses for its name.
        const auto first = dataFile(dm).rows(QStringLiteral("SELECT FIRST 1 ACCOUNTID FROM ACCOUNTS WHERE ") + kLive +
                                             QStringLiteral(" ORDER BY NAME, ACCOUNTID"));
        // The call fails when the data file has no live account at all.
        if (first.isEmpty()) throw std::runtime_error("The data file has no account");
        account = text(first[0][0]);
    }
    // Staging comes before ApplyChosenCategory so that the rows the form names exist when they are
    // assigned.
    StageImportTransactions(dm, DataFromPath, account);
    return ApplyChosenCategory(dm, account, MyFrmVars);
}

// ---- the import table -----------------------------------------------------------

QString ImportTablePage(TDM &dm, const QString &View, const QString &accountid, const QString &MyFrmVars,
                        const QString &ShowTrans) {
    // The reply is the table, or empty text, followed by "|rows|uncategorised|categorised|account
    // name".
    kv::db::Connection &db = dataFile(dm);
    QString name;
    // Without an account only the first account's name is read; no table is built and no category
    // is applied.
    if (accountid.isEmpty()) {
        const auto first = db.rows(QStringLiteral("SELECT FIRST 1 NAME FROM ACCOUNTS WHERE ") + kLive +
                                   QStringLiteral(" ORDER BY NAME, ACCOUNTID"));
        if (!first.isEmpty()) name = text(first[0][0]);
    } else {
        const auto acc = db.rows(QStringLiteral("SELECT FIRST 1 NAME FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") + kLive,
                                 {accountid});
        // A named account that is missing or not live fails the call instead of showing an empty
        // table.
        if (acc.isEmpty())
            throw std::runtime_error(QStringLiteral("There is no account \"%1\"").arg(accountid.left(40)).toStdString());
        name = text(acc[0][0]);
    }

    // The bulk assignment the page posted.
    QString table;
    if (!accountid.isEmpty()) {
        // Here "del" is one comma-separated value, unlike the list ApplyChosenCategory reads.
        const QString del = GetValFromVars(QStringLiteral("del"), MyFrmVars);
        if (!del.isEmpty()) {
            // A category that is not found is skipped without any message; the table is still
            // built.
            if (const std::optional<TChosenCategory> cat = FindChosenCategory(dm, chosenCategoryText(MyFrmVars)))
                assignCategory(db, accountid, del.split(u','), *cat);
        }

        // The categories' kinds, to show beside the staged rows.
        QHash<QString, QString> typeOf;
        // The first TYPE seen for each CATID is kept; a CATID missing from this map is shown as
        // not categorised.
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT CATID, TYPE FROM CATEGORY WHERE ") + kLive)) {
            const QString id = text(r[0]);
            if (!id.isEmpty() && !typeOf.contains(id)) typeOf.insert(id, text(r[1]).trimmed());
        }

        QString where = QStringLiteral("ACCOUNTID = ?");
        // "active" and "uncat" leave duplicates out; any other ShowTrans lists every staged row of
        // the account.
        if (ShowTrans == QStringLiteral("active") || ShowTrans == QStringLiteral("uncat"))
            where += QStringLiteral(" AND COALESCE(DUPLICATE, 0) = 0");
        if (ShowTrans == QStringLiteral("uncat")) where += QStringLiteral(" AND (CATID IS NULL OR TRIM(CATID) = '')");
        QVector<QVariantList> rows = db.rows(QStringLiteral("SELECT IMPORTID, MDATE, PAYEE, AMOUNT, CATID, CATEGORY, RULEID, "
                                                            "DUPLICATE FROM IMPORT WHERE ") + where,
                                             {accountid});
        // Sorted in memory with the order described at sortStaged.
        sortStaged(rows, View);

        // Reserves about 900 characters per row, the rough size of one row's HTML.
        table.reserve(1024 + rows.size() * 900);
        table += QStringLiteral(
            "<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
            "border=0><thead><tr class=\"headings\"><th data-priority=\"2\" class=headgreyleft>#</th><th data-priority=\"2\" "
            "class=headgreyleft>Status</th><th align=left class=headgreyleft>Date</th><th align=left "
            "class=headgreyleft>Description in the bank statement</th><th width=16  align=left "
            "class=headgreyleft>&nbsp;</th><th  align=left class=headgreyleft>Category</th><th  align=left "
            "class=headgreyleft>Rule</th><th  class=headgreyright width=150>Amount</th></tr></thead>");
        const QString even = QStringLiteral(" class=tdeven "), odd = QStringLiteral(" ");
        // Only the "category" view writes group headings, and it relies on sortStaged having put
        // equal categories next to each other.
        const bool byCategory = View == QStringLiteral("category");
        bool evenRow = true;
        QString previousCategory;
        Money total;
        int n = 0;
        for (const QVariantList &r : rows) {
            const QString id = pipeFieldEscape(text(r[0]));
            const QString href = pipeFieldEscape(kv::urlEncode(text(r[0])));
            const QString category = text(r[5]);
            // A heading is written for the first row and whenever the category changes; the empty
            // category's heading comes first, because nulls sort first.
            if (byCategory && (n == 0 || category != previousCategory)) {
                if (!category.isEmpty())
                    table += QStringLiteral("<tr class=\"headings\"><td colspan=8 style=\"border-bottom-width: 0\" >&nbsp;</td></tr>");
                table += QStringLiteral("<tr class=\"headings\"><td colspan=8 style=\"text-align:left;font-size: large;\"><b>") +
                         (category.isEmpty() ? QStringLiteral("-- Not categorized --") : pipeFieldEscape(category)) +
                         QStringLiteral("</h2></td></tr>");
                // Striping restarts at each heading, so every group begins with an even row.
                evenRow = true;
            }
            previousCategory = category;
            const QString &c = evenRow ? even : odd;
            evenRow = !evenRow;
            ++n;
            const Money amount = money(r[3]);
            // The total adds every shown row, duplicates included.
            total += amount;
            const QString catId = text(r[4]);
            // A row counts as categorised only when its CATID names a live category.
            const bool known = !catId.isEmpty() && typeOf.contains(catId);
            const bool duplicate = isDuplicate(r[7]);
            // The kind from typeOf, then ": ", then the row's CATEGORY text, each escaped.
            const QString typeAndCategory = pipeFieldEscape(typeOf.value(catId)) + QStringLiteral(": ") + pipeFieldEscape(category);

            // The checkbox value is the IMPORTID, so the "del" values of the next post name the
            // checked rows.
            table += QStringLiteral("<tr><th ") + c +
                     QStringLiteral("width=\"30\"><input class=\"input-sm form-control\" name=\"del\" class=\"results1\" "
                                    "type=\"checkbox\" value=\"") + id + QStringLiteral("\"></th><th ") + c + u'>' +
                     QString::number(n) + QStringLiteral("</th><td") + c + QStringLiteral(" height=30>") +
                     dayMonthYear(dm, r[1]) + QStringLiteral("</td>");
            // Duplicates are shown struck through but keep their place and their number.
            if (duplicate)
                table += QStringLiteral("<td ") + c + QStringLiteral(" style=\"text-decoration: line-through\">");
            else
                table += QStringLiteral("<td") + c + u'>';
            table += pipeFieldEscape(text(r[2])) + QStringLiteral("</td>");
            table += QStringLiteral("<td") + c +
                     (known ? QStringLiteral("><img src=\"./images/check.gif\"></td>") : QStringLiteral(">&nbsp;</td>"));
            // The opening of a linked cell, shared by the categorise and rule links.
            const QString link = QStringLiteral("<td") + c + QStringLiteral("><a onclick=\"ShowLoadMsg(); return true;\"   href=\"./");
            // A duplicate gets no categorise or rule link, only the popup and an empty rule cell.
            if (duplicate) {
                table += QStringLiteral("<td") + c +
                         QStringLiteral("><a href=\"#popupAllIn\" data-rel=\"popup\" data-position-to=\"window\"  "
                                        "data-transition=\"pop\">") + typeAndCategory + QStringLiteral("</a></td><td") + c +
                         QStringLiteral(">&nbsp;</td>");
            } else if (!known) {
                table += QStringLiteral("<td") + c +
                         QStringLiteral("><a onclick=\"ShowLoadMsg(); return true;\" data-transition=\"pop\" data-dialog=\"true\"  "
                                        "href=\"./ImportTrans.asp?importid=") + href +
                         QStringLiteral("\">Tap here to categorize</a>") + link + QStringLiteral("ImportRule.asp?importid=") +
                         href + QStringLiteral("\">Create a rule</a></td>");
            } else {
                table += link + QStringLiteral("ImportTrans.asp?importid=") + href + QStringLiteral("\">") + typeAndCategory +
                         QStringLiteral("</a></td>");
                // A RULEID that is not blank means a rule set this row, so the link edits that
                // rule.
                if (!text(r[6]).trimmed().isEmpty())
                    table += link + QStringLiteral("ImportRule.asp?comefrom=editrule&importid=") + href +
                             QStringLiteral("\">Edit Rule</a></td>");
                else
                    table += link + QStringLiteral("ImportRule.asp?importid=") + href + QStringLiteral("\">Create a Rule</a></td>");
            }
            // The cell colour follows the sign of the amount, the same rule used for the total.
            table += QStringLiteral("<th") + c + QStringLiteral(" style=\"color:") + colourOf(amount) +
                     QStringLiteral(";text-align:right;font-size: 13px;\" >") + dm.FormatMoney(true, amount) +
                     QStringLiteral("</th></tr>");
        }
        // The total row spans the first seven columns and puts the sum in the Amount column.
        table += QStringLiteral("<tr><th style=\"height:30px\" class=MyRight colspan=7 align=right>Total</th><th style=\"color:") +
                 colourOf(total) + QStringLiteral(";text-align:right\">") + dm.FormatMoney(true, total) +
                 QStringLiteral("</th></tr></table></div>");
    }

    qint64 count = 0, uncategorised = 0;
    // Counted over all of the account's staged rows, whatever the view, so duplicates are
    // included.
    countStaged(db, accountid, count, uncategorised);
    // The third count is derived: staged rows minus uncategorised ones.
    table += u'|' + QString::number(count) + u'|' + QString::number(uncategorised) + u'|' +
             QString::number(count - uncategorised) + u'|' + pipeFieldEscape(name);
    return table;
}

// Stages the account's statement first, then builds the table and puts any staging notes above it.
QString BuildImportTable(TDM &dm, const QString &DataFromPath, const QString &View, const QString &accountid,
                         const QString &MyFrmVars, const QString &ShowTrans) {
    // The view that stages a statement says what the staging had to round or
    // leave out, above the table.
    // It also says which account number the file carries when that is not
    // the account's.
    QStringList notes;
    if (!accountid.isEmpty()) {
        // The report is asked for only when there is an account; without one nothing is staged.
        const TStagingReport report = StageImportTransactionsReport(dm, DataFromPath, accountid);
        notes << report.accountNote() << report.note();
    }
    QString page = ImportTablePage(dm, View, accountid, MyFrmVars, ShowTrans);
    // Prepending in reverse keeps the order: notes [account, staging] end up as account note,
    // staging note, table.
    for (auto it = notes.crbegin(); it != notes.crend(); ++it)
        if (!it->isEmpty()) page.prepend(QStringLiteral("<p class=\"importnote\">") + kv::htmlEscape(*it) + QStringLiteral("</p>"));
    return page;
}

// ---- the methods ----------------------------------------------------------------

namespace {

// Runs without a call frame and opens no data file.
QString doGetFilesPath(TMethodCall &, const TGetFilesPathArgs &a) {
    return GetFilesPath(a.DataFromPath, a.accountid, a.PathType, a.SubDir);
}

QString doPadGetImportTransactions(TMethodCall &call, const TPadGetImportTransactionsArgs &a) {
    // Every view of the import table stages first, through BuildImportTable.
    return call.Framed([&](TDM &dm) { return BuildImportTable(dm, a.DataFromPath, a.View, a.accountid, a.MyFrmVars, a.ShowTrans); });
}

// Shows one staged row: the one ImportID names, or else the first uncategorised row by IMPORTID.
QString doPadGetUnassignedTable(TMethodCall &call, const TPadGetUnassignedTableArgs &a) {
    return call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        qint64 rows = 0, uncategorised = 0;
        countStaged(db, a.accountid, rows, uncategorised);
        const QString columns = QStringLiteral("SELECT FIRST 1 IMPORTID, MDATE, PAYEE, AMOUNT, CATID FROM IMPORT WHERE ACCOUNTID = ? ");
        // An empty ImportID and the text "undefined" both mean the next uncategorised row.
        const auto row = !a.ImportID.isEmpty() && a.ImportID != QStringLiteral("undefined")
                             ? db.rows(columns + QStringLiteral("AND IMPORTID = ?"), {a.accountid, a.ImportID})
                             : db.rows(columns + QStringLiteral("AND (CATID IS NULL OR TRIM(CATID) = '') ORDER BY IMPORTID"),
                                       {a.accountid});
        QString importId, payee, catId, date;
        Money amount;
        // When no row is found, the fields stay empty and the amount stays zero.
        if (!row.isEmpty()) {
            importId = text(row[0][0]);
            payee = text(row[0][2]);
            amount = money(row[0][3]);
            catId = text(row[0][4]);
            // Dates before the year 1900 are left blank.
            if (row[0][1].toDateTime().date().year() >= 1900) date = dayMonthYear(dm, row[0][1]);
        }
        // The alert appears only when the account has no uncategorised rows left.
        const QString alert = uncategorised == 0
                                  ? GetAlertHTML(QStringLiteral("red"),
                                                 QStringLiteral("All transactions are categorized - Press <b>Back to preview transactions"))
                                  : QString();
        const QString shown = pipeFieldEscape(payee);
        const QString table =
            QStringLiteral("<div class=\"table-responsive\"><table width=\"100%\" class=\"table qtable-striped responsive-utilities "
                           "jambo_table bulk_action\" border=0><thead><tr class=\"headings\"><td data-priority=\"1\" "
                           "width=100><b>Date</b></td><td data-priority=\"1\"><b>Description in the bank statement</b></td><td "
                           "data-priority=\"1\" style=\"text-align:right\"><b>Amount</b></td></tr></thead><tbody><tr><td "
                           "data-priority=\"1\">") +
            date + QStringLiteral("</td><td data-priority=\"1\">") + shown +
            QStringLiteral("</td><th style=\"color:") + colourOf(amount) + QStringLiteral(";text-align:right\" width=120>") +
            dm.FormatMoney(true, amount) + QStringLiteral("</th></tr></tbody></table></div>");
        // Eleven '|'-separated parts: table, payee, empty, amount, IMPORTID, three counts, alert,
        // payee again, and the category select for the row's CATID.
        return QStringList{table,
                           shown,
                           QString(),
                           amount.toString(),
                           pipeFieldEscape(importId),
                           QString::number(rows),
                           QString::number(uncategorised),
                           QString::number(rows - uncategorised),
                           alert,
                           shown,
                           dm.GetCategorySelect(catId)}
            .join(u'|');
    });
}

QString doPadSaveImportTransactions(TMethodCall &call, const TPadSaveImportTransactionsArgs &a) {
    // Resolved before the frame, so an unusable folder fails the call before anything is posted.
    const QString folder = statementFolder(a.DataFromPath, a.accountid);
    qint64 rows = 0, saved = 0, duplicates = 0, uncategorised = 0;
    // One unit of work: the frame commits the rows, the balance and the
    // deletions together, or nothing; the folder is emptied only after that.
    call.Framed([&](TDM &dm) {
        // Each try overwrites all four counts, so the reply reflects only the try that committed.
        const TImportPostCounts c = PostStagedRows(dm, a.accountid, 1); // a try that clashed counts for nothing
        rows = c.rows;
        saved = c.saved;
        duplicates = c.duplicates;
        uncategorised = c.uncategorised;
        return QString();
    });
    // The statement files are removed only when no uncategorised rows remain after the commit.
    if (uncategorised == 0) DeleteFolderFiles(folder);
    // rows|file|saved|duplicates|uncategorised; the file name is read after any removal, so it is
    // empty once the folder has been emptied.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(rows)
        .arg(pipeFieldEscape(StatementFileName(a.DataFromPath, a.accountid)))
        .arg(saved)
        .arg(duplicates)
        .arg(uncategorised);
}

// Removes every rule with ONETIMEONLY = 1, whatever its account, and the account's staged rows, in
// one frame; the files are removed after it commits.
QString doPadDiscardImportTransactions(TMethodCall &call, const TPadDiscardImportTransactionsArgs &a) {
    const QString folder = statementFolder(a.DataFromPath, a.accountid);
    call.Framed([&](TDM &dm) {
        kv::db::Connection &db = dataFile(dm);
        // This DELETE has no account condition.
        db.execute(QStringLiteral("DELETE FROM IMPORTRULES WHERE ONETIMEONLY = 1"));
        db.execute(QStringLiteral("DELETE FROM IMPORT WHERE ACCOUNTID = ?"), {a.accountid});
        return QString();
    });
    DeleteFolderFiles(folder);
    // The counts are fixed at 0; only the file name is read, after the removal.
    return QStringLiteral("0|%1|0|0|0").arg(pipeFieldEscape(StatementFileName(a.DataFromPath, a.accountid)));
}

// The newest upload of a QIF folder; a folder without one fails the call.
QString uploadedQif(const QString &dataFile, const QString &subDir, const char *what) {
    // PathType "1" removes older uploads and returns the newest; the folder has no account level.
    const QString file = GetFilesPath(dataFile, QString(), QStringLiteral("1"), subDir);
    if (file.isEmpty())
        throw std::invalid_argument(QStringLiteral("No %1 has been uploaded").arg(QLatin1String(what)).toStdString());
    return file;
}

QString doPadGetImportCategories(TMethodCall &call, const TPadGetImportCategoriesArgs &a) {
    // The file is found before the frame, so a missing upload fails the call without opening the
    // data file.
    const QString file = uploadedQif(a.DataFromPath, QStringLiteral("ImportCat"), "QIF category list");
    // Like a whole-QIF import: one at a time, run again after a clash; the
    // file goes once the call's work is committed, so a run again still reads it.
    const QString answer = call.Framed([&](TDM &dm) {
        // Each try reads the same file, which stays until after the commit.
        ImportQIFCategoryList(dm, a.DataFromPath, a.CatView, file, false);
        return QString();
    });
    // Reached only when Framed succeeded; a failed call leaves the uploaded file in place.
    QFile::remove(file);
    return answer;
}

// Unlike the category import, this method does not remove the uploaded file itself.
QString doPadGetImportAccounts(TMethodCall &call, const TPadGetImportAccountsArgs &a) {
    const QString file = uploadedQif(a.DataFromPath, QStringLiteral("ImportAcc"), "QIF file");
    // A second import of the same data file waits for the first (ParseQIFFile)
    // and, should the wait end in a clash, runs again in a fresh frame.
    return call.Framed([&](TDM &dm) { return ImportQIFAccounts(dm, a.DataFromPath, a.CatView, file); });
}

// A fixed form with two rows; it reads no data file.
QString doGetImportFields(TMethodCall &, const TGetImportFieldsArgs &) {
    QString form = QStringLiteral(
        "<form ><div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities jambo_table bulk_action\" "
        "width=100% border=0><thead> <tr class=\"headings\"><th style=\"width:50px;text-align:left\">Rank</th><th "
        "style=\"width:200px;text-align:left\">Source Fields</th><th style=\"width:200px;text-align:left\">CRM Fields</th><th "
        "style=\"text-align:left\">Sample Values</th></tr></thead><tbody>");
    AddImportFieldRow(1, QStringLiteral("Name"), form);
    AddImportFieldRow(2, QStringLiteral("Surname"), form);
    form += QStringLiteral("</tbody></table></div><br><input class=\"input-sm form-control\" data-enhanced=\"true\"  "
                           "value=\"Continue\" type=\"submit\"></form>");
    return form;
}

QString doGetImportAccounts(TMethodCall &call, const TGetImportAccountsArgs &a) {
    // An empty account answers with empty text without opening the data file.
    if (a.accountid.isEmpty()) return QString();
    return call.Framed([&](TDM &dm) {
        QString html = QStringLiteral("<div class=\"table-responsive\"><table class=\"table qtable-striped responsive-utilities "
                                      "jambo_table bulk_action\" border=0><tr><td><select class=\"form-control\" "
                                      "name=\"accounttype\" id=\"accounttype\" >");
        for (const QVariantList &r : dataFile(dm).rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE ") + kLive +
                                                       QStringLiteral(" ORDER BY NAME, ACCOUNTID"))) {
            const QString id = text(r[0]);
            // The option whose ID equals accountid is marked selected; IDs and names are
            // HTML-escaped.
            html += QStringLiteral("<option ") + (id == a.accountid ? QStringLiteral(" selected ") : QString()) +
                    QStringLiteral(" value=\"") + kv::htmlEscape(id) + QStringLiteral("\">") + kv::htmlEscape(text(r[1])) +
                    QStringLiteral("</option>");
        }
        return html + QStringLiteral("</select></td></tr></table></div>");
    });
}

} // namespace

// Binds each import method by its argument type.
void RegisterImportMethods(TMethodBinder &b) {
    b.Bind<TGetFilesPathArgs>(doGetFilesPath);
    b.Bind<TPadGetImportTransactionsArgs>(doPadGetImportTransactions);
    b.Bind<TPadGetUnassignedTableArgs>(doPadGetUnassignedTable);
    b.Bind<TPadSaveImportTransactionsArgs>(doPadSaveImportTransactions);
    b.Bind<TPadDiscardImportTransactionsArgs>(doPadDiscardImportTransactions);
    b.Bind<TPadGetImportCategoriesArgs>(doPadGetImportCategories);
    b.Bind<TPadGetImportAccountsArgs>(doPadGetImportAccounts);
    b.Bind<TGetImportFieldsArgs>(doGetImportFields);
    b.Bind<TGetImportAccountsArgs>(doGetImportAccounts);
}

/*
 * Stages an account's statement file as IMPORT rows and keeps the duplicate marks on those rows
 * current. LoadStatementFile finds the account's file under ImportFiles/<account>/final and reads
 * it. Inside a transaction that locks the account, it stages the file only when no rows are staged
 * yet, through StageStatementContent. That function numbers each row with the register matcher,
 * marks rows the register holds as duplicates carrying the register's category, lets the first
 * matching import rule categorise the rest, and inserts them in blocks. When rows are already
 * staged, StageImportTransactionsReport re-marks the ones the register now holds instead.
 */
#include "finance/ImportStaging.h"
#include "data/LiveRows.h"
#include "data/AccountLock.h"

#include "data/Datamod.h"
#include "data/Funcs.h"
#include "finance/ImportFiles.h"
#include "finance/ImportRules.h"
#include "FieldValue.h"
#include "Statement.h"
#include "finance/StatementFile.h"
#include "finance/StatementStaging.h"
#include "Text.h"
#include "Transaction.h"
#include "UniqueId.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <stdexcept>

using kv::Money;
using kv::db::Connection;
using kv::db::Statement;

namespace {

// The SQL condition for live rows, built once and appended to queries that must skip rows that are
// not live.
const QString kLive = kv::live::rows();

// The widths of the register's columns the staged texts go to on saving.
constexpr int kPayeeWidth = 150;
// The memo width is shared with the statement reader, so a staged memo is never longer than the
// statement code allows.
constexpr int kMemoWidth = kStatementMemoWidth;
constexpr int kTagWidth = 50;

// A name that is blank, or that holds a slash, backslash, "..", or a NUL, is refused before it
// becomes one level of a folder path.
bool unsafeName(const QString &s) {
    return s.trimmed().isEmpty() || s.contains(u'/') || s.contains(u'\\') || s.contains(QLatin1String("..")) ||
           s.contains(QChar(0));
}

struct AccountRow {
    QString accNo;
    bool swop = false;
};

// Only a live account is found; the error text cuts the id to 40 characters. SWOPONIMPORT counts
// as set only when it equals 1.
AccountRow readAccount(Connection &db, const QString &accountId) {
    const auto rows = db.rows(QStringLiteral("SELECT ACCNO, SWOPONIMPORT FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") + kLive,
                              {accountId});
    if (rows.isEmpty())
        throw std::invalid_argument(
            QStringLiteral("The account %1 does not exist; nothing was staged.").arg(accountId.left(40)).toStdString());
    return AccountRow{rows.first().value(0).toString(), rows.first().value(1).toInt() == 1};
}

bool hasStagedRows(Connection &db, const QString &accountId) {
    return !db.scalar(QStringLiteral("SELECT FIRST 1 1 FROM IMPORT WHERE ACCOUNTID = ?"), {accountId}).isNull();
}

// An empty text is written as NULL, so an empty tag, NUM or category is stored the same way as a
// missing one.
QVariant textOrNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

} // namespace

// For example, rounded 1 gives "1 amount had more than two decimals and was rounded…", and
// notStaged 2 gives "2 investment records that move no cash were left out."; the leftOut lines
// follow, joined by spaces. The result is empty when there is nothing to report.
QString TStagingReport::note() const {
    QStringList parts;
    if (rounded > 0)
        parts << QStringLiteral("%1 amount%2 had more than two decimals and %3 rounded to cents (half away from zero).")
                     .arg(rounded)
                     .arg(rounded == 1 ? "" : "s", rounded == 1 ? "was" : "were");
    if (notStaged > 0)
        parts << QStringLiteral("%1 investment record%2 that move%3 no cash %4 left out.")
                     .arg(notStaged)
                     .arg(notStaged == 1 ? "" : "s", notStaged == 1 ? "s" : "", notStaged == 1 ? "was" : "were");
    parts += leftOut;
    return parts.join(u' ');
}

QString TStagingReport::accountNote() const {
    // There is nothing to say when either number is blank or the two match by
    // AccountNumbersMatch's rule.
    if (fileAccount.trimmed().isEmpty() || account.trimmed().isEmpty() || AccountNumbersMatch(fileAccount, account))
        return {};
    return QStringLiteral("The statement file carries the account number %1, not this account's number.")
        .arg(fileAccount.trimmed());
}

QString ImportFolderOf(const QString &dataFolder, const QString &accountId) {
    // Both names are checked before they are joined onto the address-book path.
    if (unsafeName(dataFolder) || unsafeName(accountId))
        throw std::invalid_argument("the data file's folder or the account ID is not a plain name");
    return AccountImportFolder(GetAddrBooksPath() + dataFolder, accountId);
}

QString AccountImportFolder(const QString &dataFileFolder, const QString &accountId) {
    if (unsafeName(accountId)) throw std::invalid_argument("the account ID is not a plain name");
    QString root = dataFileFolder;
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    const QString path =
        kv::platform::resolveCaseInsensitive(root + QStringLiteral("/ImportFiles/") + accountId + QStringLiteral("/final"));
    // Each call creates the folder, so a caller that only lists it still gets a folder that
    // exists.
    QDir().mkpath(path);
    return path;
}

QString GetImportFileName(TDM &, const QString &dataFolder, const QString &accountId) {
    QStringList files;
    // PreferredImportFile picks one file from the list by its own rule.
    LoadImportFilesIntoList(ImportFolderOf(dataFolder, accountId), files);
    // Several files: the same one every time.
    return PreferredImportFile(files);
}

void StagedPayeeAndMemo(const TStatementTransaction &t, bool swopOnImport, QString &payee, QString &memo) {
    QString p = CapitalizeWords(t.payee), m = CapitalizeWords(t.memo);
    // A row with only a memo has it moved into the payee before any swap.
    if (p.isEmpty() && !m.isEmpty()) std::swap(p, m);
    payee = swopOnImport ? m : p;
    memo = swopOnImport ? p : m;
    // When the payee is still empty after the swap, it takes the memo text, so both fields end up
    // with the same text.
    if (payee.isEmpty()) payee = memo;
    payee = kv::leftChars(payee, kPayeeWidth);
    memo = kv::leftChars(memo, kMemoWidth);
}

namespace {
// The values of one IMPORT row, in the order of the insert's columns.
QVariantList importValues(const QString &accountId, const TStagedRow &row) {
    // The order must match the columns list and the types array in StageStatementContent. The date
    // is set to midnight, the tag is cut to 50 characters, and every row gets a fresh IMPORTID.
    return {kv::newUniqueId(), accountId, QDateTime(row.t.date, QTime(0, 0)), row.payee, row.memo,
            textOrNull(kv::leftChars(row.t.classText, kTagWidth)), QVariant::fromValue(row.t.amount),
            textOrNull(row.t.number), row.duplicate, textOrNull(row.catId), textOrNull(row.category),
            textOrNull(row.ruleId)};
}
} // namespace

void AppendImportRecord(Statement &insert, const QString &accountId, const TStagedRow &row) {
    insert.execute(importValues(accountId, row));
}

TStatementContent LoadQIFStatement(const QString &text) { return ReadQIFStatement(text); }

// Every row is inserted, duplicates included; the caller's transaction holds the inserts.
TStagingReport StageStatementContent(TDM &dm, const QString &accountId, const TStatementContent &content,
                                     bool swopOnImport) {
    Connection &db = dm.IBDatabase1;
    QVector<TStagedRow> rows;
    rows.reserve(content.transactions.size());
    for (const TStatementTransaction &t : content.transactions) {
        TStagedRow r;
        r.t = t;
        StagedPayeeAndMemo(t, swopOnImport, r.payee, r.memo);
        rows << r;
    }

    // Every row by the one duplicate rule, numbered in the file's order: a
    // row the register holds is a duplicate with that row's category and its
    // own payee, and no rule applies to it.
    QList<TStatementRowRef> refs;
    refs.reserve(rows.size());
    for (const TStagedRow &r : rows) refs << TStatementRowRef{r.t.date, r.t.amount, r.payee, r.t.number, r.memo, r.t.record};
    // The matcher sees the whole file at once, so a row repeated in the file can be told apart
    // from a new one; matches.at(i) is the result for rows[i].
    const QList<TRegisterMatch> matches = TRegisterMatcher(db, accountId).matchFile(refs);

    const TImportRuleMatcher rules(db);

    TStagingReport report;
    report.loaded = true;
    report.rounded = content.roundedAmounts;
    report.notStaged = content.notStaged;
    report.leftOut = content.leftOut;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        TStagedRow &r = rows[i];
        const TRegisterMatch &m = matches.at(i);
        // The number either program posts the row with: how the next import
        // knows it, whatever the user changes on the row.
        r.t.number = m.number;
        // A duplicate takes the register row's category and never a rule's, so its RULEID stays
        // empty.
        if (m.how != TRegisterMatchCase::New) {
            r.duplicate = 1;
            r.catId = m.catId;
            r.category = m.category;
        } else if (const auto hit = rules.match(r.payee, r.t.amount)) {
            r.catId = hit->catId;
            r.ruleId = hit->ruleId;
            r.category = hit->category;
        }
    }

    // The rows go in by blocks of kBlockRows a statement (each call into the
    // engine costs more than the row it writes), the rest one by one.
    const QString columns = QStringLiteral("IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, DUPLICATE, CATID, "
                                           "CATEGORY, RULEID");
    // One SQL type for each column, in the order of the columns list; each block parameter is
    // declared with the matching type.
    static const char *const types[] = {"VARCHAR(18)", "VARCHAR(18)", "TIMESTAMP", "VARCHAR(150)", "VARCHAR(100)",
                                        "VARCHAR(50)", "NUMERIC(18,2)", "VARCHAR(255)", "INTEGER", "VARCHAR(18)",
                                        "VARCHAR(200)", "VARCHAR(18)"};
    // Each block binds 16 × 12 = 192 parameters.
    constexpr int kBlockRows = 16, kColumns = 12;
    qsizetype at = 0;
    // With fewer than 16 rows, no block statement is prepared and every row goes through the
    // single insert.
    if (rows.size() >= kBlockRows) {
        QStringList params, inserts;
        for (int r = 0; r < kBlockRows; ++r) {
            QStringList names;
            for (int c = 0; c < kColumns; ++c) {
                // Quoted, so that the statement layer does not take ":name" for
                // one of its own parameters.
                const QString name = QStringLiteral("\"P%1_%2\"").arg(r).arg(c);
                const QString type = QLatin1String(types[c]);
                // A text parameter is declared with the UTF8 character set, for example "P0_3"
                // VARCHAR(150) CHARACTER SET UTF8 = ?.
                params << name + u' ' + type + (type.startsWith(u'V') ? QStringLiteral(" CHARACTER SET UTF8") : QString()) +
                              QStringLiteral(" = ?");
                names << u':' + name;
            }
            inserts << QStringLiteral("INSERT INTO IMPORT (%1) VALUES (%2);").arg(columns, names.join(u','));
        }
        Statement block(db);
        block.prepare(QStringLiteral("EXECUTE BLOCK (%1) AS BEGIN %2 END").arg(params.join(u','), inserts.join(u' ')));
        QVariantList values;
        values.reserve(kBlockRows * kColumns);
        // With 40 rows this runs twice and inserts 32 rows, leaving at = 32, so the 8 remaining
        // rows go through the single insert below.
        for (; at + kBlockRows <= rows.size(); at += kBlockRows) {
            values.clear();
            for (int r = 0; r < kBlockRows; ++r) values += importValues(accountId, rows.at(at + r));
            block.execute(values);
        }
    }
    Statement insert(db);
    insert.prepare(QStringLiteral("INSERT INTO IMPORT (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(columns));
    for (; at < rows.size(); ++at) AppendImportRecord(insert, accountId, rows.at(at));
    // Staged and total count every row of the file, duplicates included.
    for (const TStagedRow &r : rows) {
        ++report.staged;
        report.total += r.t.amount;
    }

    // The counts cover all of the account's staged rows, not just this file's. Only DUPLICATE = 1
    // counts as a duplicate, and only a non-NULL RULEID counts as categorised, so categories set
    // by hand or taken from the register are not counted.
    const auto counts = db.rows(QStringLiteral("SELECT COUNT(IIF(DUPLICATE = 1, 1, NULL)), COUNT(RULEID) FROM IMPORT "
                                               "WHERE ACCOUNTID = ?"),
                                {accountId});
    report.duplicates = counts.value(0).value(0).toInt();
    report.categorised = counts.value(0).value(1).toInt();
    return report;
}

TStagingReport LoadStatementFile(TDM &dm, const QString &dataFolder, const QString &accountId) {
    Connection &db = dm.IBDatabase1;
    const QString fileName = GetImportFileName(dm, dataFolder, accountId);
    // This error comes before the account is read, so the message does not depend on whether the
    // account exists.
    if (fileName.isEmpty())
        throw StatementError(QStringLiteral("There is no statement file for this account; upload an OFX or QIF statement first."));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw StatementError(QStringLiteral("The statement file %1 cannot be read: %2")
                                 .arg(QFileInfo(fileName).fileName(), file.errorString()));
    const QString text = DecodeStatementBytes(file.readAll());
    file.close();
    // An unknown account raises invalid_argument, which the StatementError handler below does not
    // catch, so the file stays in place.
    const AccountRow account = readAccount(db, accountId);
    TStagingReport report;
    try {
        const TStatementContent content = ReadStatementText(text, fileName, account.accNo);
        StageUnderAccountLock(db, accountId, [&] {
            // A second call staging the same account finds the rows staged.
            report = TStagingReport();
            if (hasStagedRows(db, accountId)) return;
            report = StageStatementContent(dm, accountId, content, account.swop);
            report.fileAccount = content.accountNumber;
            report.account = account.accNo;
        });
    } catch (const StatementError &) {
        // A file refused for what it holds staged nothing: it is not left
        // waiting, and the account takes the next upload.
        QFile::remove(fileName);
        throw;
    }
    return report;
}

void StageUnderAccountLock(Connection &db, const QString &accountId, const std::function<void()> &stage) {
    kv::db::runInTransaction(db, [&] {
        // The lock and the live check come inside the transaction, so an account deleted after
        // readAccount makes the whole staging fail, and two callers staging the same account run
        // one after the other.
        if (!LockLiveAccount(db, accountId))
            throw std::invalid_argument(
                QStringLiteral("The account %1 no longer exists; nothing was staged.").arg(accountId.left(40)).toStdString());
        stage();
    });
}

TStagingReport StageImportTransactionsReport(TDM &dm, const QString &dataFolder, const QString &accountId) {
    Connection &db = dataFile(dm);
    // This raises for an unknown account before any file is looked at.
    readAccount(db, accountId);
    TStagingReport report;
    if (!hasStagedRows(db, accountId)) {
        report = LoadStatementFile(dm, dataFolder, accountId);
    } else {
        // With rows already staged, the file is not read again; the rows are only re-marked, in
        // their own transaction.
        MarkStagedRowsInRegister(db, accountId, true);
    }
    dm.SetImportFilter(accountId);
    return report;
}

void MarkStagedRowsHeldByRegister(Connection &db, const QString &accountId) {
    const QSet<QString> held = StagedFitIDsInRegister(db, accountId);
    // With no staged FITID held by the register, there is nothing to mark.
    if (held.isEmpty()) return;
    // A NUM computed from a row's content is no FITID: such rows are left to
    // the content case of the rule.
    QStringList fitIdRows;
    bool computed = false;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT IMPORTID, MDATE, PAYEE, MEMO, AMOUNT, NUM FROM IMPORT "
                                                        "WHERE ACCOUNTID = ? AND NUM IS NOT NULL AND NUM <> ''"),
                                         {accountId})) {
        const QString num = kv::db::text(r.value(5));
        if (!held.contains(num)) continue;
        // An empty StagedRowFitId means the NUM was computed from the row's content, so the row is
        // left to the content case of the rule.
        if (StagedRowFitId(num, r.value(1).toDateTime().date(), kv::db::text(r.value(2)), kv::db::text(r.value(3)),
                           kv::db::money(r.value(4)))
                .isEmpty())
            computed = true;
        else
            fitIdRows << kv::db::text(r.value(0));
    }
    const QString registerRow = QStringLiteral("FROM PERSONAL P WHERE " KV_REGISTER_HOLDS_FITID("P", "I"));
    // The category is taken from the register row's live category and is NULL when that category
    // is not live; RULEID is cleared so RunImportRules treats the row as neither rule-categorised
    // nor set by hand.
    const QString update = QStringLiteral("UPDATE IMPORT I SET I.DUPLICATE = 1, I.RULEID = NULL, "
                                          "I.CATID = (SELECT FIRST 1 P.CATID %1), "
                                          "I.CATEGORY = (SELECT FIRST 1 C.CATEGORY FROM PERSONAL P JOIN CATEGORY C ON "
                                          "C.CATID = P.CATID AND " KV_LIVE("C") " WHERE " KV_REGISTER_HOLDS_FITID("P", "I") ") "
                                          "WHERE I.ACCOUNTID = ? AND I.NUM IS NOT NULL AND EXISTS (SELECT 1 %1)")
                               .arg(registerRow);
    // With no computed NUMs, one statement marks every staged row that has a NUM and is held by
    // the register.
    if (!computed) {
        db.execute(update, {accountId});
        return;
    }
    // Otherwise only the rows with a real FITID are marked, one at a time, so rows with computed
    // NUMs keep their marks.
    for (const QString &id : fitIdRows) db.execute(update + QStringLiteral(" AND I.IMPORTID = ?"), {accountId, id});
}

void MarkStagedRowsInRegister(Connection &db, const QString &accountId, bool retrying) {
    auto mark = [&] {
        QSet<QString> unmarked;
        for (const QVariantList &r : db.rows(QStringLiteral("SELECT IMPORTID FROM IMPORT WHERE ACCOUNTID = ? AND "
                                                            "COALESCE(DUPLICATE, 0) = 0"),
                                             {accountId}))
            unmarked.insert(kv::db::text(r.value(0)));
        if (unmarked.isEmpty()) return;
        // The update is guarded by the mark still being 0, so a row marked 1 keeps its value;
        // these rows get 2 instead.
        for (const QString &id : StagedRowsInRegister(db, accountId))
            if (unmarked.contains(id))
                db.execute(QStringLiteral("UPDATE IMPORT SET DUPLICATE = 2 WHERE IMPORTID = ? AND ACCOUNTID = ? AND "
                                          "COALESCE(DUPLICATE, 0) = 0"),
                           {id, accountId});
    };
    // When retrying, the marking runs in a transaction of its own; otherwise it runs inside the
    // caller's.
    if (retrying) kv::db::runInTransaction(db, mark);
    else mark();
}

// Reads only: counts the unmarked staged rows that StagedRowsInRegister does not return; with no
// unmarked rows it does not call StagedRowsInRegister at all.
int StagedRowsNotInRegister(Connection &db, const QString &accountId) {
    QSet<QString> unmarked;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT IMPORTID FROM IMPORT WHERE ACCOUNTID = ? AND "
                                                        "COALESCE(DUPLICATE, 0) = 0"),
                                         {accountId}))
        unmarked.insert(kv::db::text(r.value(0)));
    if (unmarked.isEmpty()) return 0;
    for (const QString &id : StagedRowsInRegister(db, accountId)) unmarked.remove(id);
    return int(unmarked.size());
}

void StageImportTransactions(TDM &dm, const QString &dataFolder, const QString &accountId) {
    // The same staging as StageImportTransactionsReport, with the report thrown away.
    StageImportTransactionsReport(dm, dataFolder, accountId);
}

#include "ImportStaging.h"

#include "Datamod.h"
#include "Funcs.h"
#include "ImportFiles.h"
#include "Statement.h"
#include "StatementStaging.h"
#include "Text.h"
#include "Transaction.h"
#include "UniqueId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <stdexcept>

using kv::Money;
using kv::db::Connection;
using kv::db::Statement;

namespace {

const QString kLive = QStringLiteral("COALESCE(DELETED, 0) <> 1");

// The widths of the register's columns the staged texts go to on saving.
constexpr int kPayeeWidth = 150;
constexpr int kMemoWidth = 100;
constexpr int kTagWidth = 50;

bool unsafeName(const QString &s) {
    return s.trimmed().isEmpty() || s.contains(u'/') || s.contains(u'\\') || s.contains(QLatin1String("..")) ||
           s.contains(QChar(0));
}

struct AccountRow {
    QString accNo;
    bool swop = false;
};

AccountRow readAccount(Connection &db, const QString &accountId) {
    const auto rows = db.rows(QStringLiteral("SELECT ACCNO, SWOPONIMPORT FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") + kLive,
                              {accountId});
    if (rows.isEmpty())
        throw StatementError(QStringLiteral("The account %1 does not exist; nothing was staged.").arg(accountId.left(40)));
    return AccountRow{rows.first().value(0).toString(), rows.first().value(1).toInt() == 1};
}

bool hasStagedRows(Connection &db, const QString &accountId) {
    return !db.scalar(QStringLiteral("SELECT FIRST 1 1 FROM IMPORT WHERE ACCOUNTID = ?"), {accountId}).isNull();
}

QVariant textOrNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// The key of a transaction without a FITID: date, amount and payee.
QString matchKey(const QDate &date, Money amount, const QString &payee) {
    return date.toString(Qt::ISODate) + u'|' + QString::number(amount.rounded(2).units()) + u'|' +
           payee.trimmed().toLower();
}

struct RegisterMatch {
    QString payee, catId, category;
};

} // namespace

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
    return parts.join(u' ');
}

QString ImportFolderOf(const QString &dataFolder, const QString &accountId) {
    if (unsafeName(dataFolder) || unsafeName(accountId))
        throw std::invalid_argument("the data file's folder or the account ID is not a plain name");
    const QString path = GetAddrBooksPath() + dataFolder + QStringLiteral("/ImportFiles/") + accountId + QStringLiteral("/final");
    QDir().mkpath(path);
    return path;
}

QString GetImportFileName(TDM &, const QString &dataFolder, const QString &accountId) {
    QStringList files;
    LoadImportFilesIntoList(ImportFolderOf(dataFolder, accountId), files);
    // Several files: the first by name, so that every call reads the same one.
    files.sort();
    return files.value(0);
}

void StagedPayeeAndMemo(const TStatementTransaction &t, bool swopOnImport, QString &payee, QString &memo) {
    payee = CapitalizeWords(t.payee);
    memo = CapitalizeWords(t.memo);
    if (payee.isEmpty() && !memo.isEmpty()) {
        payee = memo;
        memo.clear();
    }
    if (swopOnImport) std::swap(payee, memo);
    if (payee.size() < memo.size()) std::swap(payee, memo);
    payee = kv::leftChars(payee, kPayeeWidth);
    memo = kv::leftChars(memo, kMemoWidth);
}

void AppendImportRecord(Statement &insert, const QString &accountId, const TStagedRow &row) {
    insert.execute({kv::newUniqueId(), accountId, QDateTime(row.t.date, QTime(0, 0)), row.payee, row.memo,
                    textOrNull(kv::leftChars(row.t.classText, kTagWidth)), QVariant::fromValue(row.t.amount),
                    textOrNull(row.t.number), row.duplicate, textOrNull(row.catId), textOrNull(row.category),
                    textOrNull(row.ruleId)});
}

TStatementContent LoadQIFStatement(const QString &text) { return ReadQIFStatement(text); }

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

    // Rows with a FITID: a register row of this account with that NUM.
    QStringList numbers;
    for (const TStagedRow &r : rows)
        if (!r.t.number.isEmpty()) numbers << r.t.number;
    numbers.removeDuplicates();
    QHash<QString, RegisterMatch> byNumber;
    if (!numbers.isEmpty()) {
        constexpr int batch = 200;
        QStringList marks;
        for (int i = 0; i < batch; ++i) marks << QStringLiteral("?");
        Statement find(db);
        find.prepare(QStringLiteral("SELECT P.NUM, P.ACCOUNTID, P.PAYEE, P.CATID, C.CATEGORY FROM PERSONAL P "
                                    "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND COALESCE(C.DELETED, 0) <> 1 "
                                    "WHERE P.NUM IN (%1) AND COALESCE(P.DELETED, 0) <> 1")
                         .arg(marks.join(u',')));
        for (qsizetype at = 0; at < numbers.size(); at += batch) {
            QVariantList params;
            for (int i = 0; i < batch; ++i) params << numbers.value(at + i, numbers.at(at));
            find.execute(params);
            QVector<QVariant> v;
            while (find.fetch(v))
                if (v.value(1).toString() == accountId && !byNumber.contains(v.value(0).toString()))
                    byNumber.insert(v.value(0).toString(),
                                    RegisterMatch{v.value(2).toString(), v.value(3).toString(), v.value(4).toString()});
        }
    }

    // Rows without one: the register's rows of the same date, amount and
    // payee, each accounting for one staged row.
    QDate first, last;
    for (const TStagedRow &r : rows)
        if (r.t.number.isEmpty()) {
            if (!first.isValid() || r.t.date < first) first = r.t.date;
            if (!last.isValid() || r.t.date > last) last = r.t.date;
        }
    QHash<QString, QList<RegisterMatch>> byKey;
    if (first.isValid()) {
        for (const auto &v : db.rows(QStringLiteral("SELECT P.TRANSDATE, P.AMOUNT, P.PAYEE, P.CATID, C.CATEGORY FROM PERSONAL P "
                                                    "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND COALESCE(C.DELETED, 0) <> 1 "
                                                    "WHERE P.ACCOUNTID = ? AND COALESCE(P.DELETED, 0) <> 1 "
                                                    "AND P.TRANSDATE BETWEEN ? AND ?"),
                                     {accountId, first, last}))
            byKey[matchKey(v.value(0).toDate(), v.value(1).value<Money>(), v.value(2).toString())]
                << RegisterMatch{v.value(2).toString(), v.value(3).toString(), v.value(4).toString()};
    }

    struct Rule {
        QString search, search2, catId, category, ruleId;
        Money amount;
    };
    QList<Rule> rules;
    for (const auto &v : db.rows(QStringLiteral("SELECT SEARCHSTR, SEARCHSTR2, AMOUNT, CATID, CATEGORY, RULEID FROM IMPORTRULES")))
        rules << Rule{v.value(0).toString().trimmed(), v.value(1).toString().trimmed(), v.value(3).toString(),
                      v.value(4).toString(), v.value(5).toString(),
                      v.value(2).isNull() ? Money() : v.value(2).value<Money>()};
    QHash<QString, QString> categoryOf;
    if (!rules.isEmpty())
        for (const auto &v : db.rows(QStringLiteral("SELECT CATID, CATEGORY FROM CATEGORY WHERE ") + kLive))
            if (!categoryOf.contains(v.value(0).toString())) categoryOf.insert(v.value(0).toString(), v.value(1).toString());

    TStagingReport report;
    report.loaded = true;
    report.rounded = content.roundedAmounts;
    report.notStaged = content.notStaged;
    for (TStagedRow &r : rows) {
        if (!r.t.number.isEmpty()) {
            const auto it = byNumber.constFind(r.t.number);
            if (it != byNumber.constEnd()) {
                r.duplicate = 1;
                r.payee = it->payee;
                r.catId = it->catId;
                r.category = it->category;
            }
        } else {
            auto it = byKey.find(matchKey(r.t.date, r.t.amount, r.payee));
            if (it != byKey.end() && !it->isEmpty()) {
                const RegisterMatch m = it->takeFirst();
                r.duplicate = 1;
                r.catId = m.catId;
                r.category = m.category;
            }
        }
        if (r.duplicate == 0) {
            for (const Rule &rule : rules) {
                if (rule.search.isEmpty() || !r.payee.contains(rule.search)) continue;
                if (!rule.search2.isEmpty() && !r.payee.contains(rule.search2)) continue;
                if (!rule.amount.isZero() && rule.amount != r.t.amount) continue;
                r.catId = rule.catId;
                r.ruleId = rule.ruleId;
                r.category = categoryOf.value(rule.catId, rule.category);
                ++report.categorised;
                break;
            }
        }
    }

    Statement insert(db);
    insert.prepare(QStringLiteral("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, DUPLICATE, "
                                  "CATID, CATEGORY, RULEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const TStagedRow &r : rows) {
        AppendImportRecord(insert, accountId, r);
        ++report.staged;
        if (r.duplicate != 0) ++report.duplicates;
        report.total += r.t.amount;
    }
    return report;
}

TStagingReport LoadStatementFile(TDM &dm, const QString &dataFolder, const QString &accountId) {
    Connection &db = dm.IBDatabase1;
    const QString fileName = GetImportFileName(dm, dataFolder, accountId);
    if (fileName.isEmpty())
        throw StatementError(QStringLiteral("There is no statement file for this account; upload an OFX or QIF statement first."));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw StatementError(QStringLiteral("The statement file %1 cannot be read: %2")
                                 .arg(QFileInfo(fileName).fileName(), file.errorString()));
    const QString text = DecodeStatementBytes(file.readAll());
    file.close();
    const TStatementKind kind = DetectStatementKind(text);
    if (kind == TStatementKind::None)
        throw StatementError(QStringLiteral("The file %1 is neither an OFX nor a QIF statement; nothing was staged.")
                                 .arg(QFileInfo(fileName).fileName()));
    const AccountRow account = readAccount(db, accountId);
    const TStatementContent content =
        kind == TStatementKind::OFX ? ReadOFXStatement(text, account.accNo) : LoadQIFStatement(text);

    return kv::db::runInTransaction(db, [&] {
        // The account's row, locked: a second call staging the same account
        // waits here and then finds the rows staged.
        db.rows(QStringLiteral("SELECT ACCOUNTID FROM ACCOUNTS WHERE ACCOUNTID = ? WITH LOCK"), {accountId});
        if (hasStagedRows(db, accountId)) return TStagingReport();
        return StageStatementContent(dm, accountId, content, account.swop);
    });
}

TStagingReport StageImportTransactionsReport(TDM &dm, const QString &dataFolder, const QString &accountId) {
    Connection &db = dm.IBDatabase1;
    if (!db.connected()) db.connect();
    readAccount(db, accountId);
    TStagingReport report;
    if (!hasStagedRows(db, accountId)) {
        report = LoadStatementFile(dm, dataFolder, accountId);
    } else {
        // Rows whose FITID the register has gained since they were staged.
        db.executeRetrying(QStringLiteral("UPDATE IMPORT I SET I.DUPLICATE = 2 WHERE I.ACCOUNTID = ? AND "
                                          "COALESCE(I.DUPLICATE, 0) = 0 AND I.NUM IS NOT NULL AND I.NUM <> '' AND "
                                          "EXISTS (SELECT 1 FROM PERSONAL P WHERE P.NUM = I.NUM AND "
                                          "P.ACCOUNTID = I.ACCOUNTID AND COALESCE(P.DELETED, 0) <> 1)"),
                           {accountId});
    }
    dm.SetImportFilter(accountId);
    return report;
}

void StageImportTransactions(TDM &dm, const QString &dataFolder, const QString &accountId) {
    StageImportTransactionsReport(dm, dataFolder, accountId);
}

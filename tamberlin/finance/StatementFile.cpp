#include "finance/StatementFile.h"

#include "Connection.h"
#include "Escape.h"
#include "FieldValue.h"
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"
#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "finance/StatementMatch.h"
#include "finance/StatementReaders.h"
#include "finance/StatementStaging.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

using kv::Money;
using kv::db::Connection;

namespace {

struct CsvContent {
    TStatementContent content;
    QStringList errors;
};

// Field 1 the date (yyyy/mm/dd or yyyymmdd), 2 the payee, 3 the amount.
// Only the first line that is not blank may be a header (its date does not
// begin with a digit and its third field is no amount): it is passed over,
// blank lines too; every other line that cannot be read is reported by its
// number from 1.
CsvContent readCsv(const QString &text) {
    CsvContent out;
    const QStringList lines = SplitStatementLines(text);
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty()) continue;
        const bool header = first;
        first = false;
        const QStringList f = kv::csvFields(line);
        QString date = f.value(0).trimmed();
        date.remove(u'/');
        const QString amountText = f.value(2).trimmed();
        const QString payee = f.value(1);
        TStatementTransaction t;
        t.record = int(i + 1);
        t.date = ParseOFXDate(date);
        const bool amount = f.size() >= 3 && ParseStatementAmount(amountText, t.amount, &t.rounded);
        if (!amount || !t.date.isValid()) {
            if (header && (date.isEmpty() || !date.at(0).isDigit()) && !amount) continue;
            // The fields as far as a message box can show them.
            auto shown = [](const QString &field) { return field.size() > 40 ? kv::leftChars(field, 40) + u'…' : field; };
            out.errors << QStringLiteral("Error in line %1 Date:%2 Amount:%3 Payee:%4")
                              .arg(i + 1)
                              .arg(shown(date), shown(amountText), shown(payee));
            continue;
        }
        t.payee = payee;
        out.content.transactions << t;
    }
    // A line that cannot be read refuses the file, as a record of the other
    // readers does: nothing of it is staged.
    if (!out.errors.isEmpty()) out.content.transactions.clear();
    return out;
}

} // namespace

int64_t ElfHash(const QString &text) {
    uint64_t h = 0;
    for (const QChar c : text) {
        h = (h << 4) + c.unicode();
        const uint64_t g = h & 0xF0000000ULL;
        if (g != 0) h ^= g >> 24;
        h &= ~g;
    }
    return static_cast<int64_t>(h);
}

QString ElfStatementNum(const QDate &date, const QString &payee, const QString &memo, Money amount, int occurrence,
                        QChar decimalSep) {
    QString amountText = amount.toString();
    amountText.replace(u'.', decimalSep);
    const QString key = QString::number(QDate(1899, 12, 30).daysTo(date)) + payee.trimmed().toLower() +
                        memo.trimmed().toLower() + amountText;
    const QString num = QString::number(ElfHash(key));
    return occurrence > 1 ? num + u'#' + QString::number(occurrence) : num;
}

QString ComputedStatementNum(const QDate &date, const QString &payee, const QString &memo, Money amount, int occurrence,
                             QChar decimalSep) {
    return ElfStatementNum(date, payee, memo, amount, occurrence, decimalSep) + u'~' +
           StatementDigest(payee.trimmed().toLower());
}

QString TStatementFileResult::lineErrorText(int shown) const {
    QStringList lines = lineErrors.mid(0, shown);
    if (lineErrors.size() > shown) lines << QStringLiteral("... and %1 more").arg(lineErrors.size() - shown);
    return lines.join(QStringLiteral("\r\n"));
}

TStatementFileReader::TStatementFileReader(TDM &dm, const QString &accountId) : dm_(dm), account_(accountId) {
    const auto rows = dataFile(dm).rows(QStringLiteral("SELECT ACCNO, SWOPONIMPORT, DL_DATE FROM ACCOUNTS WHERE ACCOUNTID = ? AND ") +
                                            kv::live::rows(),
                                        {accountId});
    if (rows.isEmpty())
        throw StatementError(QStringLiteral("The account %1 does not exist; nothing was staged.").arg(accountId.left(40)));
    accNo_ = kv::db::text(rows.first().value(0));
    swop_ = rows.first().value(1).toInt() == 1;
    dateFormat_ = kv::db::text(rows.first().value(2)).trimmed();
}

TStatementFileResult TStatementFileReader::reload(const QString &fileName) {
    Connection &db = dataFile(dm_);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw StatementError(QStringLiteral("The statement file %1 cannot be read: %2; nothing was staged.")
                                 .arg(QFileInfo(fileName).fileName(), file.errorString()));
    const QString text = DecodeStatementBytes(file.readAll());
    file.close();

    TStatementFileResult result;
    TStatementContent content;
    const QString upper = fileName.toUpper();
    const bool csv = !upper.contains(QLatin1String(".OFX")) && upper.contains(QLatin1String(".CSV"));
    if (csv) {
        CsvContent csv = readCsv(text);
        content = csv.content;
        result.lineErrors = csv.errors;
    } else {
        content = ReadStatementText(text, fileName, accNo_, dateFormat_);
        result.fileEndBalance = content.ledgerBalance;
        result.leftOut = content.leftOut;
    }

    const TStatementFileResult read = result;
    // Under the account's lock, as the web's staging: a second reading of
    // the file, in either program, waits for this one and then finds its rows.
    StageUnderAccountLock(db, account_, [&] {
        TStatementFileResult r = read;
        MarkStagedRowsInRegister(db, account_);

        // The rows as staged, and how the rule reads them.
        QList<TStagedRow> rows;
        QList<TStatementRowRef> refs;
        for (const TStatementTransaction &t : content.transactions) {
            TStagedRow row;
            row.t = t;
            StagedPayeeAndMemo(t, swop_, row.payee, row.memo);
            refs << TStatementRowRef{t.date, t.amount, row.payee, t.number, row.memo, t.record};
            rows << row;
        }
        TRegisterMatcher matcher(db, account_, decimalSep_);
        matcher.prepare(refs);

        // What the account has staged already, by the same identity as the
        // register's rule: the number a bank id gives, else the content with
        // its repeats.
        QSet<QString> stagedNums;
        TContentPool stagedContent;
        for (const QVariantList &v : db.rows(QStringLiteral("SELECT MDATE, PAYEE, AMOUNT, NUM, MEMO FROM IMPORT WHERE "
                                                            "ACCOUNTID = ? ORDER BY IMPORTID"),
                                             {account_})) {
            const QDate date = v.value(0).toDateTime().date();
            const QString num = kv::db::text(v.value(3));
            if (!StagedRowFitId(num, date, kv::db::text(v.value(1)), kv::db::text(v.value(4)), kv::db::money(v.value(2)))
                     .isEmpty())
                stagedNums.insert(num);
            else
                stagedContent.add(date, kv::db::money(v.value(2)), kv::db::text(v.value(1)));
        }

        kv::db::Statement insert(db);
        insert.prepare(QStringLiteral("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, "
                                      "DUPLICATE, CATID, CATEGORY, RULEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            TStagedRow &row = rows[i];
            const TStatementTransaction &t = row.t;
            const TRegisterMatch m = matcher.match(refs.at(i));
            const bool already = t.number.isEmpty() ? stagedContent.take(t.date, t.amount, row.payee, row.memo) >= 0
                                                    : stagedNums.contains(m.number);
            if (already) {
                ++r.alreadyStaged;
                continue;
            }
            if (!t.number.isEmpty()) stagedNums.insert(m.number);
            row.t.number = m.number;
            if (m.how != TRegisterMatchCase::New) {
                // Held by the register: shown with the file's own payee and
                // the register row's category, never posted.
                row.duplicate = 1;
                row.catId = m.catId;
                row.category = m.category;
            }
            AppendImportRecord(insert, account_, row);
            ++r.staged;
            r.total += t.amount;
            if (row.duplicate == 1) ++r.duplicates;
        }
        result = r;
    });
    dm_.SetImportFilter(account_);
    return result;
}

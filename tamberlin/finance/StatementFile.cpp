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

        // The rows as staged, numbered and matched by the rule in the file's
        // order; those the account has staged already are left out.
        QList<TStagedRow> rows;
        QList<TStatementRowRef> refs;
        for (const TStatementTransaction &t : content.transactions) {
            TStagedRow row;
            row.t = t;
            StagedPayeeAndMemo(t, swop_, row.payee, row.memo);
            refs << TStatementRowRef{t.date, t.amount, row.payee, t.number, row.memo, t.record};
            rows << row;
        }
        const QList<TRegisterMatch> matches = TRegisterMatcher(db, account_).matchFile(refs);
        const QList<bool> already = StagedAlready(refs, matches, ReadStagedRowKeys(db, account_));

        kv::db::Statement insert(db);
        insert.prepare(QStringLiteral("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, "
                                      "DUPLICATE, CATID, CATEGORY, RULEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (already.at(i)) {
                ++r.alreadyStaged;
                continue;
            }
            TStagedRow &row = rows[i];
            const TRegisterMatch &m = matches.at(i);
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
            r.total += row.t.amount;
            if (row.duplicate == 1) ++r.duplicates;
        }
        result = r;
    });
    dm_.SetImportFilter(account_);
    return result;
}

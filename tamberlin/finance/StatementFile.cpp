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

// The widths of the register's columns the staged texts go to on posting.
constexpr int kPayeeWidth = 150;
constexpr int kMemoWidth = 100;

struct CsvContent {
    TStatementContent content;
    QStringList errors;
};

// Field 1 the date (yyyy/mm/dd or yyyymmdd), 2 the payee, 3 the amount. A
// line whose date does not begin with a digit (a header) is passed over, a
// blank one too; any other line that cannot be read is reported by its
// number from 1.
CsvContent readCsv(const QString &text) {
    CsvContent out;
    const QStringList lines = SplitStatementLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty()) continue;
        const QStringList f = kv::csvFields(line);
        QString date = f.value(0).trimmed();
        date.remove(u'/');
        const QString amountText = f.value(2).trimmed();
        const QString payee = f.value(1);
        if (f.size() >= 3 && (date.isEmpty() || !date.at(0).isDigit())) continue;
        TStatementTransaction t;
        t.record = int(i + 1);
        t.date = ParseOFXDate(date);
        if (f.size() < 3 || !t.date.isValid() || !ParseStatementAmount(amountText, t.amount, &t.rounded)) {
            out.errors << QStringLiteral("Error in line %1 Date:%2 Amount:%3 Payee:%4").arg(i + 1).arg(date, amountText, payee);
            continue;
        }
        t.payee = payee;
        out.content.transactions << t;
    }
    return out;
}

// PAYEE and MEMO as the desktop stages them: title case; an empty payee takes
// the memo; swopped when the account says so, and then an empty PAYEE takes
// MEMO.
void desktopPayeeAndMemo(const TStatementTransaction &t, bool swop, QString &payee, QString &memo) {
    QString p = CapitalizeWords(t.payee), m = CapitalizeWords(t.memo);
    if (p.isEmpty() && !m.isEmpty()) std::swap(p, m);
    payee = swop ? m : p;
    memo = swop ? p : m;
    if (payee.isEmpty()) payee = memo;
    payee = kv::leftChars(payee, kPayeeWidth);
    memo = kv::leftChars(memo, kMemoWidth);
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

QString ComputedStatementNum(const QDate &date, const QString &payee, const QString &memo, Money amount, int occurrence,
                             QChar decimalSep) {
    QString amountText = amount.toString();
    amountText.replace(u'.', decimalSep);
    const QString key = QString::number(QDate(1899, 12, 30).daysTo(date)) + payee.trimmed().toLower() +
                        memo.trimmed().toLower() + amountText;
    const QString num = QString::number(ElfHash(key));
    return occurrence > 1 ? num + u'#' + QString::number(occurrence) : num;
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
    if (!csv && DetectStatementKind(text) == TStatementKind::OFX) {
        content = ReadOFXStatement(text, accNo_);
        result.fileEndBalance = content.ledgerBalance;
    } else if (csv) {
        CsvContent csv = readCsv(text);
        content = csv.content;
        result.lineErrors = csv.errors;
    } else {
        content = ReadQIFStatement(text, dateFormat_);
    }

    const TStatementFileResult read = result;
    kv::db::runInTransaction(db, [&] {
        TStatementFileResult r = read;
        MarkStagedRowsInRegister(db, account_);
        QSet<QString> staged;
        for (const auto &v : db.rows(QStringLiteral("SELECT NUM FROM IMPORT WHERE ACCOUNTID = ? AND NUM IS NOT NULL"), {account_}))
            staged.insert(kv::db::text(v.value(0)));

        TRegisterMatcher matcher(db, account_);
        QDate first, last;
        for (const TStatementTransaction &t : content.transactions)
            if (t.number.isEmpty()) {
                if (!first.isValid() || t.date < first) first = t.date;
                if (!last.isValid() || t.date > last) last = t.date;
            }
        matcher.limitToDates(first, last);

        kv::db::Statement insert(db);
        insert.prepare(QStringLiteral("INSERT INTO IMPORT (IMPORTID, ACCOUNTID, MDATE, PAYEE, MEMO, TAG, AMOUNT, NUM, "
                                      "DUPLICATE, CATID, CATEGORY, RULEID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const TStatementTransaction &t : content.transactions) {
            TStagedRow row;
            row.t = t;
            desktopPayeeAndMemo(t, swop_, row.payee, row.memo);
            const TRegisterMatch m = matcher.match({t.date, t.amount, row.payee, t.number});
            if (t.number.isEmpty()) {
                const int k = m.key.mid(m.key.lastIndexOf(u'#') + 1).toInt();
                row.t.number = ComputedStatementNum(t.date, row.payee, row.memo, t.amount, k, decimalSep_);
            }
            if (staged.contains(row.t.number)) {
                ++r.alreadyStaged;
                continue;
            }
            staged.insert(row.t.number);
            row.duplicate = m.how == TRegisterMatchCase::New ? 0 : 1;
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

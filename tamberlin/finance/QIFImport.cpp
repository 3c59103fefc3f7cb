// Whole QIF files (accounts, categories, transactions with split lines) and
// QIF category lists, read straight into the register's tables.
#include "Clock.h"
#include "Escape.h"
#include "data/AccountLock.h"
#include "data/AccountNames.h"
#include "data/Categories.h"
#include "data/LiveRows.h"
#include "data/Datamod.h"
#include "data/RegisterRows.h"
#include "finance/ImportStaging.h"
#include "finance/StatementMatch.h"
#include "finance/StatementStaging.h"
#include "Text.h"
#include "Transaction.h"
#include "UniqueId.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using kv::Money;
using kv::db::Connection;

namespace {

const QString kUncategorized = QStringLiteral("--uncategorized--");
const QString kSplit = QStringLiteral("--split--");
// The widths of CATEGORY.TYPE (a main category, or an account's "[name]" of
// up to 60 characters) and CATEGORY.CATEGORY.
constexpr int kTypeWidth = 62, kCategoryWidth = 120;

QString readQIFText(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("The file %1 cannot be read: %2")
                                     .arg(QFileInfo(fileName).fileName(), file.errorString())
                                     .toStdString());
    return DecodeStatementBytes(file.readAll());
}

QVariant textOrNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Main part and sub part of a category name: before and after its first
// ":", or the whole name twice.
void splitCategoryName(const QString &name, QString &mainPart, QString &subPart) {
    const qsizetype colon = name.indexOf(u':');
    mainPart = colon < 0 ? name.trimmed() : name.left(colon).trimmed();
    subPart = colon < 0 ? name.trimmed() : name.mid(colon + 1).trimmed();
}

QString key3(const QString &a, const QString &b, const QString &c) { return a + QChar(1) + b + QChar(1) + c; }
QString key2(const QString &a, const QString &b) { return a + QChar(1) + b; }

// Appends a category with zero budgets; returns its CATID.
QString insertCategory(Connection &db, const QString &kind, const QString &mainPart, const QString &subPart,
                       const QString &description, bool taxRelated) {
    const QString catId = kv::newUniqueId();
    QStringList zeros;
    QStringList cols;
    for (const char *prefix : {"BUDGET", "OUTFLOW", "BALANCE"})
        for (int n = 0; n <= 6; ++n) {
            cols << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n);
            zeros << QStringLiteral("0");
        }
    db.execute(QStringLiteral("INSERT INTO CATEGORY (CATID, FITID, TYPEMAIN, TYPE, CATEGORY, DESCRIPT, TAXRELATED, BUDGETTYPE, "
                              "HIDE, DELETED, DIRTY, MODIFIED, %1) VALUES (?, ?, ?, ?, ?, ?, ?, 'personal', 0, 0, 1, ?, %2)")
                   .arg(cols.join(u','), zeros.join(u',')),
               {catId, kv::newUniqueId(), kind, kv::leftChars(mainPart, kTypeWidth), kv::leftChars(subPart, kCategoryWidth),
                textOrNull(kv::leftChars(description, 100)), taxRelated ? 1 : 0, kv::Clock::now()});
    return catId;
}

bool categoryExists(Connection &db, const QString &kind, const QString &mainPart, const QString &subPart) {
    return !db.scalar(QStringLiteral("SELECT FIRST 1 1 FROM CATEGORY WHERE TYPEMAIN = ? AND TYPE = ? AND CATEGORY = ? AND "
                                     KV_LIVE_ROWS),
                      {kind, kv::leftChars(mainPart, kTypeWidth), kv::leftChars(subPart, kCategoryWidth)})
                .isNull();
}

// QIF imports into one data file run one at a time: the GLOBALS row, locked
// first in the import's transaction, holds a second import until the first
// has committed, so that the second's "already there" look-ups see what the
// first added.
void lockForQIFImport(Connection &db) { db.rows(QStringLiteral("SELECT FITID FROM GLOBALS WITH LOCK")); }

QString plural(int n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// One import of one file, in the caller's transaction.
class QIFImporter {
public:
    QIFImporter(TDM &dm, const QString &text) : dm_(dm), db_(dm.IBDatabase1), text_(text), write_(dm) {}

    TQIFImportReport run() {
        const QList<TQIFRecord> records = SplitQIFRecords(text_);
        // Transactions need an account record before them: the file names
        // no account for them otherwise.
        for (const TQIFRecord &r : records) {
            if (r.section == TQIFSection::Account) break;
            if (r.section == TQIFSection::None || r.section == TQIFSection::Transactions ||
                r.section == TQIFSection::Investments) {
                rep_.refused = QStringLiteral("The file has transactions before any account record (line %1), so it "
                                              "does not say which account they belong to; nothing was imported.")
                                   .arg(r.line);
                return rep_;
            }
        }
        // An account record names an account by the name rule of every
        // account writer (AccountNameKey), whatever type it gives: a name
        // that several live accounts share (an earlier version let that be)
        // does not say which one, and refuses the file before anything is
        // written.
        QHash<QString, int> holders;
        for (const auto &v : db_.rows(QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS))) {
            const QString key = AccountNameKey(v.value(1).toString());
            if (++holders[key] == 1) {
                accounts_.insert(key, v.value(0).toString());
                accountNames_.insert(key, v.value(1).toString().trimmed());
            }
        }
        for (const TQIFRecord &r : records) {
            if (r.section != TQIFSection::Account) continue;
            const QString name = accountName(r);
            if (!name.isEmpty() && !accountNames_.contains(AccountNameKey(name))) accountNames_.insert(AccountNameKey(name), name);
            const int n = name.isEmpty() ? 0 : holders.value(AccountNameKey(name));
            if (n > 1) {
                rep_.refused = QStringLiteral("The account record \"%1\" (line %2) names %3 accounts of this data file, so it "
                                              "does not say which one its transactions belong to; nothing was imported.")
                                   .arg(kv::htmlEscape(name))
                                   .arg(r.line)
                                   .arg(n);
                return rep_;
            }
        }
        DetectQIFDateOrder(SplitStatementLines(text_), monthIndex_, dayIndex_, yearIndex_);
        now_ = kv::Clock::now();
        loadCategories();

        int transactionNo = 0, categoryNo = 0;
        for (const TQIFRecord &r : records) {
            switch (r.section) {
            case TQIFSection::Account: ParseAccount(r); break;
            case TQIFSection::Category: ParseCat(r, ++categoryNo); break;
            case TQIFSection::Transactions:
            case TQIFSection::Investments: ParseTrans(r, ++transactionNo); break;
            default: break; // classes, memorised transactions, securities, prices
            }
        }
        // Each account's rows by the duplicate rule, in the file's order, as
        // a statement of the account would be: what the register holds is
        // left out; the rest is written with the number it is known by. The
        // accounts are locked first (by ID), so that their registers are read
        // after any other writer into them has committed.
        LockLiveAccounts(db_, pendingOrder_);
        for (const QString &account : pendingOrder_) {
            const QList<Pending> &rows = pending_[account];
            QList<TStatementRowRef> refs;
            refs.reserve(rows.size());
            for (const Pending &p : rows) refs << p.ref;
            const QList<TRegisterMatch> matches = TRegisterMatcher(db_, account).matchFile(refs);
            for (qsizetype i = 0; i < rows.size(); ++i) {
                if (matches.at(i).how != TRegisterMatchCase::New) ++rep_.alreadyThere;
                else WriteTrans(account, rows.at(i), matches.at(i).number);
            }
        }
        for (const auto &[id, name] : made_) rep_.accountsMade << TQIFImportReport::MadeAccount{name, written_.value(id)};
        write_.Settle();
        return rep_;
    }

private:
    void loadCategories() {
        for (const auto &v : db_.rows(QStringLiteral("SELECT CATID, TYPEMAIN, TYPE, CATEGORY FROM CATEGORY "
                                                     "WHERE " KV_LIVE_ROWS))) {
            const QString id = v.value(0).toString();
            byAll_.insert(key3(v.value(1).toString(), v.value(2).toString(), v.value(3).toString()), id);
            const QString k = key2(v.value(2).toString(), v.value(3).toString());
            if (!byTypeCat_.contains(k)) byTypeCat_.insert(k, id);
            ids_.insert(id);
        }
    }

    // The standard category with this CATID, added when missing.
    QString standardCategory(const QString &catId) {
        if (!ids_.contains(catId)) {
            db_.execute(QStringLiteral("INSERT INTO CATEGORY (CATID, FITID, CATEGORY, TYPEMAIN, BUDGETTYPE, HIDE, DELETED, DIRTY, "
                                       "MODIFIED) VALUES (?, ?, ?, 'Expenses', 'personal', 0, 0, 1, ?)"),
                        {catId, kv::newUniqueId(), catId, now_});
            ids_.insert(catId);
        }
        return catId;
    }

    static QString field(const TQIFRecord &r, QChar code) {
        QString v;
        for (const QString &line : r.lines)
            if (line.at(0) == code) v = line.mid(1).trimmed();
        return v;
    }

    // The account name of an account record, as stored (ACCOUNTS.NAME).
    static QString accountName(const TQIFRecord &r) { return kv::leftChars(field(r, u'N'), 60).trimmed(); }

    void ParseAccount(const TQIFRecord &r) {
        const QString name = accountName(r);
        const QString type = kv::leftChars(field(r, u'T'), 30);
        if (name.isEmpty()) return; // the current account does not change
        const QString k = AccountNameKey(name);
        auto it = accounts_.constFind(k);
        if (it != accounts_.constEnd()) {
            current_ = *it;
            return;
        }
        const QString id = kv::newUniqueId();
        db_.execute(QStringLiteral("INSERT INTO ACCOUNTS (ACCOUNTID, FITID, NAME, TYPE, BANK, BUDGETACC, ENDBALANCE, DIRTY, "
                                   "MODIFIED, DELETED) VALUES (?, ?, ?, ?, ?, 1, 0, 1, ?, 0)"),
                    {id, kv::newUniqueId(), name, type, textOrNull(kv::leftChars(field(r, u'D'), 50)), now_});
        accounts_.insert(k, id);
        current_ = id;
        ++rep_.accountsAdded;
        made_ << std::pair{id, name};
        // A new account comes with its transfer category "[name]", as from
        // every other account writer (one already there is its own).
        const QString transfer = kv::categories::TransferCategoryName(name);
        if (db_.rows(QStringLiteral("SELECT FIRST 1 CATID FROM CATEGORY WHERE TYPE = ? AND " KV_LIVE_ROWS), {transfer}).isEmpty()) {
            const QString catId = insertCategory(db_, kv::categories::TransfersGroup(), transfer, transfer, QString(), false);
            byAll_.insert(key3(kv::categories::TransfersGroup(), transfer, transfer), catId);
            if (!byTypeCat_.contains(key2(transfer, transfer))) byTypeCat_.insert(key2(transfer, transfer), catId);
            ids_.insert(catId);
        }
    }

    void ParseCat(const TQIFRecord &r, int no) {
        QString name, description, kind;
        bool tax = false;
        for (const QString &line : r.lines) {
            const QChar code = line.at(0);
            const QString v = line.mid(1).trimmed();
            if (code == u'N') name = v;
            else if (code == u'D') description = v;
            else if (code == u'T') tax = v.isEmpty() || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            else if (code == u'I') kind = QStringLiteral("Income");
            else if (code == u'E') kind = QStringLiteral("Expenses");
        }
        QString mainPart, subPart;
        splitCategoryName(name, mainPart, subPart);
        if (kind.isEmpty() || mainPart.isEmpty() || subPart.isEmpty()) return;
        // A category record makes categories of its group only: an account's
        // transfer category comes with its account record.
        const QString refusal = kv::categories::HandMadeCategoryRefusal(kind, mainPart, subPart);
        if (!refusal.isEmpty()) {
            rep_.skipped << QStringLiteral("category %1 (line %2): %3").arg(no).arg(r.line).arg(kv::htmlEscape(refusal));
            return;
        }
        const QString k = key3(kind, kv::leftChars(mainPart, kTypeWidth), kv::leftChars(subPart, kCategoryWidth));
        if (byAll_.contains(k)) return;
        const QString id = insertCategory(db_, kind, mainPart, subPart, description, tax);
        byAll_.insert(k, id);
        const QString k2 = key2(kv::leftChars(mainPart, kTypeWidth), kv::leftChars(subPart, kCategoryWidth));
        if (!byTypeCat_.contains(k2)) byTypeCat_.insert(k2, id);
        ids_.insert(id);
        ++rep_.categoriesAdded;
    }

    // The transaction's category: looked up on main and sub part, added
    // when missing. A transfer "[Account]" is the transfer category of that
    // account of the data file or of this file's account records, made with
    // it; a name in brackets that names neither (or any other name the
    // category rule refuses) is filed under --uncategorized--, and *unknown
    // is set so that the row keeps the text in its memo.
    QString transactionCategory(const QString &name, QString &subOut, bool *unknown) {
        *unknown = false;
        if (name.isEmpty()) {
            subOut = kUncategorized;
            return standardCategory(kUncategorized);
        }
        QString mainPart, subPart;
        splitCategoryName(name, mainPart, subPart);
        mainPart = kv::leftChars(mainPart, kTypeWidth);
        subPart = kv::leftChars(subPart, kCategoryWidth);
        subOut = subPart;
        auto it = byTypeCat_.constFind(key2(mainPart, subPart));
        if (it != byTypeCat_.constEnd()) return *it;
        QString kind = kv::categories::ExpensesGroup();
        if (!kv::categories::HandMadeCategoryRefusal(kind, mainPart, subPart).isEmpty()) {
            const QString account = mainPart == subPart && mainPart.size() > 2 && mainPart.endsWith(u']')
                                        ? accountNames_.value(AccountNameKey(mainPart.mid(1, mainPart.size() - 2)))
                                        : QString();
            if (account.isEmpty()) {
                *unknown = true;
                subOut = kUncategorized;
                return standardCategory(kUncategorized);
            }
            kind = kv::categories::TransfersGroup();
            mainPart = subPart = kv::categories::TransferCategoryName(account);
            subOut = subPart;
            it = byTypeCat_.constFind(key2(mainPart, subPart));
            if (it != byTypeCat_.constEnd()) return *it;
        }
        const QString k = key2(mainPart, subPart);
        const QString id = insertCategory(db_, kind, mainPart, subPart, QString(), false);
        byTypeCat_.insert(k, id);
        byAll_.insert(key3(kind, mainPart, subPart), id);
        ids_.insert(id);
        ++rep_.categoriesAdded;
        return id;
    }

    static QString withoutClass(const QString &category, QString *classText = nullptr) {
        const qsizetype slash = category.indexOf(u'/');
        if (classText) *classText = slash < 0 ? QString() : category.mid(slash + 1).trimmed();
        return slash < 0 ? category.trimmed() : category.left(slash).trimmed();
    }

    void skip(int no, const TQIFRecord &r, const QString &why) {
        rep_.skipped << QStringLiteral("transaction %1 (line %2): %3").arg(no).arg(r.line).arg(why);
    }

    void ParseTrans(const TQIFRecord &r, int no) {
        const TQIFTransactionFields f = ReadQIFTransactionFields(r.lines);
        QString amountText = f.amount;
        if (r.section == TQIFSection::Investments && !QIFInvestmentCash(f, amountText)) {
            ++rep_.notCash;
            return;
        }
        const QDate date = GetTransDate(f, dayIndex_, monthIndex_, yearIndex_);
        if (!date.isValid()) {
            skip(no, r, f.date.isEmpty() ? QStringLiteral("it has no date")
                                         : QStringLiteral("the date \"%1\" is not a date").arg(kv::htmlEscape(f.date.left(40))));
            return;
        }
        Money amount;
        bool rounded = false;
        if (!f.hasAmount || !ParseQIFAmount(amountText, amount, &rounded)) {
            skip(no, r, amountText.isEmpty() ? QStringLiteral("it has no amount")
                                             : QStringLiteral("the amount \"%1\" %2")
                                                   .arg(kv::htmlEscape(amountText.left(40)), kv::htmlEscape(StatementAmountRefusal(amountText))));
            return;
        }
        QList<PendingSplit> splits;
        for (const TQIFSplit &s : f.splits) {
            Money a;
            bool r2 = false;
            if (s.amountText.isEmpty()) continue; // no amount: nothing to file
            if (!ParseQIFAmount(s.amountText, a, &r2)) {
                skip(no, r, QStringLiteral("the split amount \"%1\" %2")
                                .arg(kv::htmlEscape(s.amountText.left(40)), kv::htmlEscape(StatementAmountRefusal(s.amountText))));
                return;
            }
            rounded = rounded || r2;
            if (!a.isZero()) splits << PendingSplit{s.category, s.memo, a};
        }
        // The row as a statement import stages it: the duplicate rule reads
        // it so, and it is posted with the number the statement imports give
        // it, by which they know it again whatever the user changes on it,
        // whatever its check number.
        TStatementTransaction asRead;
        asRead.payee = f.payee;
        asRead.memo = f.memo;
        QString stagedPayee, stagedMemo;
        StagedPayeeAndMemo(asRead, false, stagedPayee, stagedMemo);
        Pending p;
        p.ref = TStatementRowRef{date, amount, stagedPayee, QString(), stagedMemo, no};
        p.fields = f;
        p.rounded = rounded;
        p.splits = splits;
        if (!pending_.contains(current_)) pendingOrder_ << current_;
        pending_[current_] << p;
    }

    struct PendingSplit {
        QString category, memo;
        Money amount;
    };
    // A transaction read, written once its account's rows have been matched.
    struct Pending {
        TStatementRowRef ref;
        TQIFTransactionFields fields;
        bool rounded = false;
        QList<PendingSplit> splits;
    };

    void WriteTrans(const QString &account, const Pending &p, const QString &number) {
        const TQIFTransactionFields &f = p.fields;
        if (p.rounded) ++rep_.rounded;
        const QString payee = kv::leftChars(f.payee, 150);
        QString classText;
        const QString categoryName = withoutClass(f.category, &classText);
        QString subPart;
        bool unknownCategory = false;
        QString catId = transactionCategory(categoryName, subPart, &unknownCategory);
        QString memo = f.memo;
        if (unknownCategory) memo = memo.isEmpty() ? categoryName : categoryName + QStringLiteral(" - ") + memo;
        TRegisterRow row;
        if (!f.splits.isEmpty()) {
            catId = standardCategory(kSplit);
            subPart = kSplit;
            row.SplitID = kv::newUniqueId();
        }
        row.AccountID = account;
        row.Date = p.ref.date;
        row.Payee = textOrUnset(payee);
        row.Memo = textOrUnset(kv::leftChars(memo, 100));
        row.Num = textOrUnset(number);
        row.Tag = textOrUnset(kv::leftChars(classText, 100));
        row.CatID = catId;
        row.Category = kv::leftChars(subPart, kCategoryWidth);
        row.Amount = p.ref.amount;
        row.Modified = now_;
        QList<TSplitLine> lines;
        for (const PendingSplit &s : p.splits) lines << splitLine(payee, s.category, s.memo, s.amount);
        write_.Add(row, lines);
        ++rep_.transactions;
        ++written_[account];
        rep_.splitLines += int(lines.size());
    }

    // A split line of the transaction: its category looked up on main and
    // sub part; an unknown one is filed under --uncategorized--, its own text
    // kept in the memo.
    TSplitLine splitLine(const QString &payee, const QString &categoryText, const QString &memo, Money amount) {
        const QString name = withoutClass(categoryText);
        QString mainPart, subPart;
        splitCategoryName(name, mainPart, subPart);
        QString catId = byTypeCat_.value(key2(kv::leftChars(mainPart, kTypeWidth), kv::leftChars(subPart, kCategoryWidth)));
        QString splitMemo = memo;
        if (catId.isEmpty()) {
            // Unknown: filed under --uncategorized--, its own text kept.
            catId = standardCategory(kUncategorized);
            subPart = kUncategorized;
            if (!name.isEmpty()) splitMemo = memo.isEmpty() ? name : name + QStringLiteral(" - ") + memo;
        }
        TSplitLine line;
        line.SplitID = kv::newUniqueId();
        line.CatID = catId;
        line.Category = kv::leftChars(subPart, kCategoryWidth);
        line.Payee = textOrUnset(payee);
        line.Memo = textOrUnset(kv::leftChars(splitMemo, 100));
        line.Amount = amount;
        line.Modified = now_;
        return line;
    }

    TDM &dm_;
    Connection &db_;
    const QString &text_;
    TQIFImportReport rep_;
    int monthIndex_ = 0, dayIndex_ = 1, yearIndex_ = 2;
    QDateTime now_;
    QString current_;
    QHash<QString, QString> byAll_, byTypeCat_, accounts_;
    // AccountNameKey -> the name of a live account or of an account record
    // of the file: the accounts whose transfer categories a transaction may name.
    QHash<QString, QString> accountNames_;
    QSet<QString> ids_;
    TRegisterWrite write_; // the transactions, and the balances of the accounts they went to
    // The transactions read, by account, accounts in the order first named.
    QHash<QString, QList<Pending>> pending_;
    QStringList pendingOrder_;
    QList<std::pair<QString, QString>> made_; // accounts made: ID, name
    QHash<QString, int> written_;             // transactions written, by account
};

} // namespace

QDate GetTransDate(const TQIFTransactionFields &fields, int dayIndex, int monthIndex, int yearIndex) {
    if (fields.date.contains(u'\'')) return ParseQIFDateFormat(fields.date, QStringLiteral("MMDDYY"));
    return ParseQIFDate(fields.date, dayIndex, monthIndex, yearIndex);
}

QString TQIFImportReport::reply() const {
    if (!refused.isEmpty()) return QStringLiteral("Error: ") + refused;
    QStringList parts;
    for (const MadeAccount &a : accountsMade)
        parts << QStringLiteral("The account \"%1\" was made, as no account of this data file has that name; %2 into it.")
                     .arg(kv::htmlEscape(a.name), plural(a.transactions, "transaction went", "transactions went"));
    if (alreadyThere > 0)
        parts << QStringLiteral("%1 already in the register and not imported again.")
                     .arg(plural(alreadyThere, "transaction was", "transactions were"));
    if (!skipped.isEmpty())
        parts << QStringLiteral("%1 skipped: %2.")
                     .arg(plural(int(skipped.size()), "record was", "records were"), skipped.join(QStringLiteral("; ")));
    if (rounded > 0)
        parts << QStringLiteral("%1 more than two decimals, rounded to cents (half away from zero).")
                     .arg(plural(rounded, "amount had", "amounts had"));
    if (notCash > 0)
        parts << QStringLiteral("%1 no cash, left out.").arg(plural(notCash, "investment record moves", "investment records move"));
    return parts.join(u' ');
}

TQIFImportReport ParseQIFFile(TDM &dm, const QString &text) {
    Connection &db = dataFile(dm);
    return kv::db::runInTransaction(db, [&] {
        // A refused file is refused before anything is written.
        lockForQIFImport(db);
        QIFImporter importer(dm, text);
        return importer.run();
    });
}

TQIFImportReport ImportQIFFile(TDM &dm, const QString &fileName) {
    const QString text = readQIFText(fileName);
    TQIFImportReport rep;
    if (DetectStatementKind(text) != TStatementKind::QIF) {
        rep.refused = QStringLiteral("The file %1 is not a QIF file; nothing was imported.").arg(QFileInfo(fileName).fileName());
        return rep;
    }
    return ParseQIFFile(dm, text);
}

QString ImportQIFAccounts(TDM &dm, const QString &, const QString &, const QString &fileName) {
    return ImportQIFFile(dm, fileName).reply();
}

// ---- category lists --------------------------------------------------------------

TCategoryAdd AddImportCategory(TDM &dm, QString &kind, QString &mainPart, QString &subPart, QString *why) {
    // The reader split the name at its first ":" already: a sub part keeps
    // every further ":" (Auto:Fuel:Diesel is Auto, Fuel:Diesel).
    subPart = subPart.trimmed();
    if (subPart.startsWith(u'[')) mainPart = subPart;
    Connection &db = dm.IBDatabase1;
    TCategoryAdd result = TCategoryAdd::MissingData;
    if (!kind.isEmpty() && !mainPart.isEmpty() && !subPart.isEmpty()) {
        const QString refusal = kv::categories::HandMadeCategoryRefusal(kind, mainPart, subPart);
        if (!refusal.isEmpty()) {
            if (why) *why = refusal;
            kind.clear();
            subPart.clear();
            return TCategoryAdd::Refused;
        }
        result = categoryExists(db, kind, mainPart, subPart) ? TCategoryAdd::Duplicate : TCategoryAdd::Added;
        if (result == TCategoryAdd::Added) insertCategory(db, kind, mainPart, subPart, QString(), false);
    }
    kind.clear();
    subPart.clear();
    return result;
}

QString TQIFCategoryCounts::message() const {
    QString text = QStringLiteral("Imported: %1\r\nDuplicates: %2\r\nMissing Data: %3").arg(imported).arg(duplicates).arg(missing);
    if (refused > 0) text += QStringLiteral("\r\nRefused: %1 - %2").arg(refused).arg(refusedWhy);
    return text;
}

TQIFCategoryCounts ImportQIFCategoryFile(TDM &dm, const QString &fileName) {
    const QString text = readQIFText(fileName);
    Connection &db = dataFile(dm);
    return kv::db::runInTransaction(db, [&] {
        lockForQIFImport(db);
        TQIFCategoryCounts counts;
        QString kind, mainPart, subPart;
        bool any = false;
        auto add = [&] {
            if (any) {
                QString why;
                switch (AddImportCategory(dm, kind, mainPart, subPart, &why)) {
                case TCategoryAdd::Added: ++counts.imported; break;
                case TCategoryAdd::Duplicate: ++counts.duplicates; break;
                case TCategoryAdd::MissingData: ++counts.missing; break;
                case TCategoryAdd::Refused:
                    if (counts.refused++ == 0) counts.refusedWhy = why;
                    break;
                }
            }
            // Nothing of one record reaches the next.
            kind.clear();
            mainPart.clear();
            subPart.clear();
            any = false;
        };
        for (const QString &raw : SplitStatementLines(text)) {
            const QString line = raw.trimmed();
            if (line.isEmpty()) continue;
            if (line.startsWith(u'^')) {
                add();
                continue;
            }
            const QChar code = line.at(0);
            if (code == u'I') kind = QStringLiteral("Income"), any = true;
            else if (code == u'E') kind = QStringLiteral("Expenses"), any = true;
            else if (code == u'N') {
                splitCategoryName(line.mid(1), mainPart, subPart);
                any = true;
            }
        }
        add();
        return counts;
    });
}

QString ImportQIFCategoryList(TDM &dm, const QString &, const QString &, const QString &fileName, bool removeFile) {
    ImportQIFCategoryFile(dm, fileName);
    if (removeFile) QFile::remove(fileName);
    return {};
}

#include "finance/StatementMatch.h"
#include "Connection.h"
#include "FieldValue.h"
#include "Text.h"
#include "finance/StatementReaders.h"
#include "finance/StatementRule.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

using kv::db::money;
using kv::db::text;
using namespace kv::statement;

// ---- numbers -----------------------------------------------------------------------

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

QString ElfStatementNum(const QDate &date, const QString &payee, const QString &memo, kv::Money amount, int occurrence,
                        QChar decimalSep) {
    QString amountText = amount.toString();
    amountText.replace(u'.', decimalSep);
    const QString key = QString::number(QDate(1899, 12, 30).daysTo(date)) + payee.trimmed().toLower() +
                        memo.trimmed().toLower() + amountText;
    const QString num = QString::number(ElfHash(key));
    return occurrence > 1 ? num + u'#' + QString::number(occurrence) : num;
}

QString StatementContentKey(const QDate &date, kv::Money amount, const QString &payee) {
    return date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2) + u'|' + payee.trimmed().toLower();
}

QString StatementWholeContentKey(const QDate &date, kv::Money amount, const QString &payee, const QString &memo) {
    return StatementContentKey(date, amount, payee) + u'|' + memo.trimmed().toLower();
}

QString StatementDigest(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString ComputedStatementNum(const QDate &date, const QString &payee, const QString &memo, kv::Money amount,
                             int occurrence) {
    return ElfStatementNum(date, payee, memo, amount, occurrence, u'.') + u'~' +
           StatementDigest(StatementWholeContentKey(date, amount, payee, memo));
}

QString RepeatedFitIdNum(const QString &fitId, const QDate &date, kv::Money amount, const QString &payee, int occurrence) {
    const QString num = fitId + u'#' + StatementDigest(StatementContentKey(date, amount, payee));
    return occurrence > 1 ? num + u'#' + QString::number(occurrence) : num;
}

QString StagedRowFitId(const QString &num, const QDate &date, const QString &payee, const QString &memo, kv::Money amount) {
    if (num.isEmpty()) return {};
    // A computed number begins with the hash's digits: any other NUM is a
    // bank id, known without hashing the row.
    if (!num.at(0).isDigit() && !num.startsWith(u'-')) return num;
    const QString hash = num.section(u'~', 0, 0).section(u'#', 0, 0);
    for (const QChar sep : {u'.', u','})
        if (ElfStatementNum(date, payee, memo, amount, 1, sep) == hash) return {};
    return num;
}

// ---- reading the register ----------------------------------------------------------

namespace {

// A bank id's register rows: its NUM alone or followed by "#".
struct Family {
    bool repeat = false; // the register holds the id as a repeat
    int exact = -1;      // the held row holding the id itself
    QList<int> earlier;  // held rows an earlier version numbered: the id alone, or "#k" by place
};

// True when suffix (what follows "<id>#" in a NUM) is a content digest with
// its optional "#k": a number RepeatedFitIdNum gave.
bool isDigestSuffix(const QString &suffix) {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{16}(#[0-9]+)?$"));
    return digest.match(suffix).hasMatch();
}

// A register row (alias) whose NUM is no number this program computed
// (ComputedParts: a sign or digit first, "~" and sixteen characters last):
// the rows the content step may take. Cheap enough for every row of a range.
#define KV_NO_COMPUTED_NUM(alias)                                                                                      \
    "(" alias ".NUM IS NULL OR CHAR_LENGTH(" alias ".NUM) < 18 OR "                                                    \
    "SUBSTRING(" alias ".NUM FROM CHAR_LENGTH(" alias ".NUM) - 16 FOR 1) <> '~' OR "                                   \
    "SUBSTRING(" alias ".NUM FROM 1 FOR 1) NOT IN ('-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'))"


// Bank ids, or hashes, looked up in one statement.
constexpr int kLookupBatch = 16;

const char *const kHeldColumns = "SELECT P.TRANS_ID, P.NUM, P.TRANSDATE, P.AMOUNT, P.PAYEE, P.MEMO, P.CATID, C.CATEGORY "
                                 "FROM PERSONAL P LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " ";

THeldRow heldRow(const QVariantList &v) {
    return THeldRow{text(v.value(0)), text(v.value(1)), v.value(2).toDate(), money(v.value(3)), text(v.value(4)),
                    text(v.value(5)),  text(v.value(6)), text(v.value(7))};
}

// The account's register rows a statement's rows may be held by, read into
// held by the look-ups the rows need.
class RegisterReader {
public:
    RegisterReader(kv::db::Connection &db, const QString &account, THeldRows &held) : db_(db), account_(account), held_(held) {}

    // The register rows of these bank ids; for an id that holds "#" itself,
    // also whether the register holds what comes before its last "#" (the
    // id may be a repeat's number of an earlier version).
    void families(const QStringList &fitIds, QHash<QString, Family> &out) {
        QString where;
        for (int i = 0; i < kLookupBatch; ++i)
            where += QStringLiteral("%1P.NUM = ? OR P.NUM STARTING WITH ? OR P.NUM = ?").arg(i == 0 ? "" : " OR ");
        const QString sql = QLatin1String(kHeldColumns) +
                            QStringLiteral("WHERE P.ACCOUNTID || '' = ? AND " KV_STATEMENT_MATCHABLE("P") " AND (") + where +
                            u')';
        for (qsizetype at = 0; at < fitIds.size(); at += kLookupBatch) {
            const QStringList batch = fitIds.mid(at, kLookupBatch);
            const QSet<QString> ids(batch.begin(), batch.end());
            QVariantList params{account_};
            for (int i = 0; i < kLookupBatch; ++i) {
                // Short batches repeat their last id.
                const QString id = batch.value(i, batch.last());
                // An id as long as the column has no repeats after it.
                params << id << (id.size() < kStatementFitIdWidth ? id + u'#' : id)
                       << (id.contains(u'#') ? id.left(id.lastIndexOf(u'#')) : id);
            }
            QSet<QString> nums;
            QHash<QString, QList<int>> rowsOf;
            for (const QVariantList &v : db_.rows(sql, params)) {
                const int h = held_.add(heldRow(v));
                const QString &num = held_.at(h).num;
                nums.insert(num);
                if (ids.contains(num)) rowsOf[num] << h;
                for (qsizetype hash = num.indexOf(u'#'); hash > 0; hash = num.indexOf(u'#', hash + 1))
                    if (const QString id = num.left(hash); ids.contains(id)) rowsOf[id] << h;
            }
            for (const QString &id : batch) {
                Family &f = out[id];
                for (const int h : rowsOf.value(id)) {
                    const QString &num = held_.at(h).num;
                    const bool repeat = num != id;
                    if (repeat) f.repeat = true;
                    else if (f.exact < 0) f.exact = h;
                    // A number of an earlier version (the id, or the id and
                    // "#k" by place in its file) keeps no content: the row is
                    // found by its content.
                    if (!repeat || !isDigestSuffix(num.mid(id.size() + 1))) f.earlier << h;
                }
                // "9001#2" in a file, when the register holds "9001" and
                // "9001#2": the earlier version's number of a repeat.
                if (id.contains(u'#') && f.exact >= 0 && nums.contains(id.left(id.lastIndexOf(u'#')))) f.repeat = true;
            }
        }
    }

    // The register rows whose NUM a number computed with one of these
    // hashes may be: this version's and the last one's, whatever the row's
    // date has become since. By the NUM index, a batch of hashes a look-up,
    // whatever the size of the register.
    void numbered(const QStringList &hashes) {
        if (hashes.isEmpty()) return;
        const QString base = QLatin1String(kHeldColumns) +
                             QStringLiteral("WHERE P.ACCOUNTID || '' = ? AND " KV_STATEMENT_MATCHABLE("P") " AND (");
        // The hash followed by "~", or by "#k" and then "~".
        QString where;
        for (int i = 0; i < 2 * kLookupBatch; ++i) where += QStringLiteral("%1P.NUM STARTING WITH ?").arg(i == 0 ? "" : " OR ");
        const QString sql = base + where + u')';
        for (qsizetype at = 0; at < hashes.size(); at += kLookupBatch) {
            const QStringList batch = hashes.mid(at, kLookupBatch);
            QVariantList params{account_};
            for (int i = 0; i < kLookupBatch; ++i) {
                // Short batches repeat their last hash.
                const QString hash = batch.value(i, batch.last());
                params << hash + u'~' << hash + u'#';
            }
            for (const QVariantList &v : db_.rows(sql, params))
                if (ComputedParts(text(v.value(1))).ok) held_.add(heldRow(v));
        }
    }

    // The register rows of these days, for the content step.
    void days(const QDate &first, const QDate &last) {
        if (!first.isValid()) return;
        for (const QVariantList &v : db_.rows(QLatin1String(kHeldColumns) +
                                                  QStringLiteral("WHERE P.ACCOUNTID = ? AND " KV_STATEMENT_MATCHABLE("P")
                                                                 " AND P.TRANSDATE BETWEEN ? AND ? AND " KV_NO_COMPUTED_NUM("P")
                                                                 " ORDER BY P.TRANS_ID"),
                                              {account_, first, last}))
            held_.add(heldRow(v));
    }

    // The register rows holding the NUM of one of the account's staged rows.
    void stagedNumbers() {
        for (const QVariantList &v :
             db_.rows(QStringLiteral("SELECT P.TRANS_ID, P.NUM, P.TRANSDATE, P.AMOUNT, P.PAYEE, P.MEMO, P.CATID, C.CATEGORY "
                                     "FROM IMPORT I JOIN PERSONAL P ON " KV_REGISTER_HOLDS_FITID("P", "I") " "
                                     "LEFT JOIN CATEGORY C ON C.CATID = P.CATID AND " KV_LIVE("C") " "
                                     "WHERE I.ACCOUNTID = ? AND I.NUM IS NOT NULL AND I.NUM <> ''"),
                      {account_}))
            held_.add(heldRow(v));
    }

private:
    kv::db::Connection &db_;
    QString account_;
    THeldRows &held_;
};

// A row as the rule reads it, its number and kind still to be given.
TRuleRow ruleRow(const QDate &date, kv::Money amount, const QString &payee, const QString &memo) {
    TRuleRow r;
    r.date = date;
    r.amount = amount;
    r.payee = payee;
    r.memo = memo;
    return r;
}

// The hashes a computed number of the row may begin with, this version's or
// the last one's (either decimal separator), added to hashes once each.
void addHashes(TRuleRow &r, QStringList &hashes, QSet<QString> &seen) {
    StatementHashes(r);
    for (const QString &hash : r.hashes) {
        if (!seen.contains(hash)) {
            seen.insert(hash);
            hashes << hash;
        }
    }
}

// The days of the rows that may be matched by content.
void contentDays(const QList<TRuleRow> &rows, QDate &first, QDate &last) {
    for (const TRuleRow &r : rows) {
        if (r.kind == TRuleRow::Kind::BankId) continue;
        if (!first.isValid() || r.date < first) first = r.date;
        if (!last.isValid() || r.date > last) last = r.date;
    }
}

TRegisterMatch resultOf(const TRuleRow &r, const THeldRows &held) {
    TRegisterMatch m;
    m.number = r.number;
    if (r.held >= 0) {
        m.how = r.how;
        m.catId = held.at(r.held).catId;
        m.category = held.at(r.held).category;
    }
    return m;
}

// The rows without a bank id: the register rows their numbers may be and
// those of their days read, then the rule's steps; one result per row.
QList<TRegisterMatch> numbersThenContent(RegisterReader &read, QList<TRuleRow> &rows, THeldRows &held) {
    QStringList hashes;
    QSet<QString> hashSeen;
    for (TRuleRow &r : rows)
        if (r.kind == TRuleRow::Kind::Computed) addHashes(r, hashes, hashSeen);
    read.numbered(hashes);
    QDate first, last;
    contentDays(rows, first, last);
    read.days(first, last);
    MatchNumbersThenContent(rows, held);
    QList<TRegisterMatch> out;
    out.reserve(rows.size());
    for (const TRuleRow &r : rows) out << resultOf(r, held);
    return out;
}

} // namespace

// ---- the rule ----------------------------------------------------------------------

TRegisterMatcher::TRegisterMatcher(kv::db::Connection &db, const QString &accountId) : db_(db), account_(accountId) {}

QList<TRegisterMatch> TRegisterMatcher::matchFile(const QList<TStatementRowRef> &refs) {
    THeldRows held;
    RegisterReader read(db_, account_, held);

    // Which bank ids the file repeats, and their register rows.
    QHash<QString, int> fileFitIds;
    QStringList fitIds;
    for (const TStatementRowRef &r : refs)
        if (!r.fitId.isEmpty() && fileFitIds[r.fitId]++ == 0) fitIds << r.fitId;
    QHash<QString, Family> families;
    read.families(fitIds, families);

    // Every row's number, in the file's order.
    QList<TRuleRow> rows;
    QStringList keys;
    QHash<QString, int> seen; // occurrences so far
    for (const TStatementRowRef &ref : refs) {
        TRuleRow r = ruleRow(ref.date, ref.amount, ref.payee, ref.memo);
        if (!ref.fitId.isEmpty()) {
            r.kind = TRuleRow::Kind::BankId;
            const Family &f = families[ref.fitId];
            if (!f.repeat && fileFitIds.value(ref.fitId) <= 1) {
                // Held once: the id alone decides.
                r.number = ref.fitId;
                r.decided = true;
                if (f.exact >= 0 && held.take(f.exact)) {
                    r.held = f.exact;
                    r.how = TRegisterMatchCase::SameFitID;
                }
            } else {
                r.occurrence = ++seen[ref.fitId + QChar(1) + StatementContentKey(r.date, r.amount, r.payee)];
                r.number = RepeatedFitIdNum(ref.fitId, r.date, r.amount, r.payee, r.occurrence);
                if (r.number.size() > kStatementFitIdWidth)
                    throw StatementValueTooLong(
                        QStringLiteral("Transaction %1 of the statement has a FITID that the bank uses for several "
                                       "transactions, and the FITID is too long to tell them apart within its field (%2 "
                                       "characters); nothing was staged.")
                            .arg(ref.record)
                            .arg(kStatementFitIdWidth));
            }
            keys << r.number;
        } else {
            r.kind = TRuleRow::Kind::Computed;
            const QString whole = StatementWholeContentKey(r.date, r.amount, r.payee, r.memo);
            r.occurrence = ++seen[whole];
            r.number = ComputedStatementNum(r.date, r.payee, r.memo, r.amount, r.occurrence);
            QString key = StatementContentKey(r.date, r.amount, r.payee);
            if (!r.memo.trimmed().isEmpty()) key += u'|' + r.memo.trimmed().toLower();
            keys << key + u'#' + QString::number(r.occurrence);
        }
        rows << r;
    }

    // A repeated bank id's rows: by their numbers first, then those an
    // earlier version numbered, by their content.
    for (TRuleRow &r : rows) {
        if (r.kind != TRuleRow::Kind::BankId || r.decided) continue;
        if (const int h = held.take(THeldRows::Look::Number, r.number); h >= 0) {
            r.held = h;
            r.how = TRegisterMatchCase::SameFitID;
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        TRuleRow &r = rows[i];
        if (r.kind != TRuleRow::Kind::BankId || r.decided) continue;
        r.decided = true;
        if (r.held >= 0) continue;
        const Family &f = families[refs.at(i).fitId];
        const QString content = StatementContentKey(r.date, r.amount, r.payee);
        const QString memo = r.memo.trimmed().isEmpty()
                                 ? QString()
                                 : StatementContentKey(r.date, r.amount, kv::leftChars(r.memo, kStatementMemoWidth));
        // Its payee, else its memo as the payee, else its date and amount.
        auto fits = [&](const THeldRow &h, int step) {
            switch (step) {
            case 0: return StatementContentKey(h.date, h.amount, h.payee) == content;
            case 1:
                return !memo.isEmpty() &&
                       StatementContentKey(h.date, h.amount, kv::leftChars(h.payee, kStatementMemoWidth)) == memo;
            default: return h.date == r.date && h.amount == r.amount;
            }
        };
        for (int step = 0; step < 3 && r.held < 0; ++step)
            for (const int h : f.earlier)
                if (!held.isTaken(h) && fits(held.at(h), step)) {
                    held.take(h);
                    r.held = h;
                    r.how = TRegisterMatchCase::SameFitID;
                    break;
                }
    }

    QList<TRegisterMatch> out = numbersThenContent(read, rows, held);
    for (qsizetype i = 0; i < rows.size(); ++i) out[i].key = keys.at(i);
    return out;
}

QList<TRegisterMatch> TRegisterMatcher::matchStaged(const QList<TStagedRowKey> &staged) {
    THeldRows held;
    RegisterReader read(db_, account_, held);
    QList<TRuleRow> rows;
    rows.reserve(staged.size());
    for (const TStagedRowKey &s : staged) {
        TRuleRow r = ruleRow(s.date, s.amount, s.payee, s.memo);
        r.number = s.num;
        if (s.num.isEmpty()) {
            r.kind = TRuleRow::Kind::Plain;
        } else if (!StagedRowFitId(s.num, s.date, s.payee, s.memo, s.amount).isEmpty()) {
            r.kind = TRuleRow::Kind::BankId;
        } else if (const TComputedParts p = ComputedParts(s.num); p.ok) {
            r.kind = TRuleRow::Kind::Computed;
            r.occurrence = p.occurrence;
        } else {
            // The hash alone, as an earlier version staged it: no identity
            // (hashes collide); the row is known by its content.
            r.kind = TRuleRow::Kind::Plain;
            r.occurrence = std::max(1, s.num.section(u'#', 1, 1).toInt());
        }
        rows << r;
    }
    if (rows.isEmpty()) return {};
    read.stagedNumbers();
    return numbersThenContent(read, rows, held);
}

QList<bool> StagedAlready(const QList<TStatementRowRef> &rows, const QList<TRegisterMatch> &numbers,
                          const QList<TStagedRowKey> &staged) {
    // The staged rows by their numbers, and those without a bank id by their
    // whole content, whatever form their number has.
    QHash<QString, QList<int>> byNum, byWhole;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const TStagedRowKey &s = staged.at(i);
        if (!s.num.isEmpty()) byNum[s.num] << int(i);
        if (StagedRowFitId(s.num, s.date, s.payee, s.memo, s.amount).isEmpty())
            byWhole[StatementWholeContentKey(s.date, s.amount, s.payee, s.memo)] << int(i);
    }
    QList<bool> taken(staged.size(), false), out(rows.size(), false);
    auto take = [&](const QList<int> &candidates) {
        for (const int i : candidates)
            if (!taken.at(i)) return taken[i] = true;
        return false;
    };
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!numbers.at(i).number.isEmpty()) out[i] = take(byNum.value(numbers.at(i).number));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TStatementRowRef &r = rows.at(i);
        if (!out.at(i) && r.fitId.isEmpty())
            out[i] = take(byWhole.value(StatementWholeContentKey(r.date, r.amount, r.payee, r.memo)));
    }
    return out;
}

QList<TStagedRowKey> ReadStagedRowKeys(kv::db::Connection &db, const QString &accountId) {
    QList<TStagedRowKey> staged;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT IMPORTID, MDATE, PAYEE, MEMO, AMOUNT, NUM FROM IMPORT "
                                                        "WHERE ACCOUNTID = ? ORDER BY IMPORTID"),
                                         {accountId}))
        staged << TStagedRowKey{text(r.value(0)), r.value(1).toDateTime().date(), text(r.value(2)), text(r.value(3)),
                                text(r.value(5)), money(r.value(4))};
    return staged;
}

QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId) {
    return StagedRowsInRegister(db, accountId, ReadStagedRowKeys(db, accountId));
}

QSet<QString> StagedRowsInRegister(kv::db::Connection &db, const QString &accountId, const QList<TStagedRowKey> &staged) {
    QSet<QString> out;
    const QList<TRegisterMatch> matches = TRegisterMatcher(db, accountId).matchStaged(staged);
    for (qsizetype i = 0; i < staged.size(); ++i)
        if (matches.at(i).how != TRegisterMatchCase::New) out.insert(staged.at(i).importId);
    return out;
}

QSet<QString> StagedFitIDsInRegister(kv::db::Connection &db, const QString &accountId) {
    QSet<QString> fitIds;
    for (const QVariantList &r : db.rows(QStringLiteral("SELECT DISTINCT I.NUM FROM IMPORT I WHERE I.ACCOUNTID = ? AND "
                                                        "I.NUM IS NOT NULL AND I.NUM <> '' AND EXISTS (SELECT 1 FROM PERSONAL P "
                                                        "WHERE " KV_REGISTER_HOLDS_FITID("P", "I") ")"),
                                         {accountId}))
        fitIds.insert(text(r[0]));
    return fitIds;
}

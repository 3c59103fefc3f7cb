/*
 * Matches statement rows to the register and staged rows that may already hold them. THeldRows
 * files each added row under up to six looks (its NUM, a last-version number key, three content
 * keys and an earlier hash) and marks each row taken when a look hands it out.
 * MatchNumbersThenContent walks the rows in the order ruleOrder gives. Numbers come first: bank
 * ids through first(), others through take(), then the last version's numbers of computed rows.
 * Four content steps follow, each finishing over all rows before the next begins.
 */
#include "finance/StatementRule.h"
#include "Text.h"

#include <QRegularExpression>
#include <algorithm>

namespace kv::statement {

TComputedParts ComputedParts(const QString &num) {
    static const QRegularExpression computed(QStringLiteral("^(-?[0-9]+)(?:#([0-9]+))?~([0-9a-f]{16})$"));
    TComputedParts p;
    const QRegularExpressionMatch m = computed.match(num);
    if (!m.hasMatch()) return p;
    p.ok = true;
    p.hash = m.captured(1);
    // A missing "#k" gives occurrence 1, and "#0" is lifted to 1: "12#3~<16 hex>" gives hash "12",
    // occurrence 3, while "12~<16 hex>" gives occurrence 1.
    p.occurrence = m.capturedLength(2) > 0 ? std::max(1, m.captured(2).toInt()) : 1;
    p.digest = m.captured(3);
    return p;
}

QString PreviousNumberKey(const QString &hash, const QString &digest) { return hash + u'~' + digest; }

QString EarlierComputedHash(const QString &num, const QDate &date, const QString &payee, const QString &memo,
                            kv::Money amount) {
    static const QRegularExpression earlier(QStringLiteral("^[0-9]+(#[0-9]+)?$"));
    // Only digits with an optional "#k" qualify, so a computed number with "~" or a bank FITID
    // gives "".
    if (num.isEmpty() || !earlier.match(num).hasMatch()) return {};
    const QString hash = num.section(u'#', 0, 0);
    // If recomputing from today's content with either decimal mark still yields the hash, the row
    // is known by content and gets no Earlier key.
    for (const QChar sep : {u'.', u','})
        if (ElfStatementNum(date, payee, memo, amount, 1, sep) == hash) return {};
    return hash;
}

QString THeldRows::earlierKey(const QString &hash, const QDate &date, kv::Money amount) {
    // The amount is rounded to two decimals before joining, so amounts that differ only past cents
    // share a key.
    return hash + u'|' + date.toString(Qt::ISODate) + u'|' + amount.rounded(2).toFixed(2);
}

int THeldRows::add(const THeldRow &row) {
    // A repeated id returns the first row's index and indexes nothing again, so a row read twice
    // is held once.
    if (!row.id.isEmpty())
        if (const auto it = byId_.constFind(row.id); it != byId_.constEnd()) return *it;
    const int i = int(rows_.size());
    rows_ << row;
    taken_ << false;
    if (!row.id.isEmpty()) byId_.insert(row.id, i);
    // Each key's list keeps rows in the order they were added, which is the order take() hands
    // them out.
    auto put = [&](Look look, const QString &key) { index_[int(look)][key].rows << i; };
    if (!row.num.isEmpty()) put(Look::Number, row.num);
    const TComputedParts parts = ComputedParts(row.num);
    if (parts.ok) {
        // A number this program computed finds its row; the row is never
        // taken by content.
        put(Look::Previous, PreviousNumberKey(parts.hash, parts.digest));
        // Computed numbers are filed only under Number and Previous, never under the content
        // looks.
        return i;
    }
    put(Look::Whole, StatementWholeContentKey(row.date, row.amount, row.payee, row.memo));
    put(Look::Content, StatementContentKey(row.date, row.amount, row.payee));
    put(Look::Memo, StatementContentKey(row.date, row.amount, kv::leftChars(row.payee, kStatementMemoWidth)));
    if (const QString hash = EarlierComputedHash(row.num, row.date, row.payee, row.memo, row.amount); !hash.isEmpty())
        put(Look::Earlier, earlierKey(hash, row.date, row.amount));
    return i;
}

bool THeldRows::take(int i) {
    if (taken_.at(i)) return false;
    taken_[i] = true;
    return true;
}

int THeldRows::take(Look look, const QString &key) {
    QHash<QString, Rows> &index = index_[int(look)];
    auto it = index.find(key);
    if (it == index.end()) return -1;
    while (it->next < it->rows.size() && taken_.at(it->rows.at(it->next))) ++it->next;
    if (it->next >= it->rows.size()) return -1;
    const int row = it->rows.at(it->next++);
    taken_[row] = true;
    return row;
}

int THeldRows::first(Look look, const QString &key) {
    const auto it = index_[int(look)].constFind(key);
    // The taken flag is ignored: the key's first row comes back even if another row already took
    // it.
    if (it == index_[int(look)].constEnd() || it->rows.isEmpty()) return -1;
    const int row = it->rows.first();
    taken_[row] = true;
    return row;
}

namespace {

// The rows in the order the rule takes them: the bank ids as they come (each
// is found by its own number), then the others by their whole content and
// repeat, so that the outcome never depends on the order they were read in.
QList<int> ruleOrder(const QList<TRuleRow> &rows) {
    QList<int> order, others;
    QHash<int, QString> keys;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TRuleRow &r = rows.at(i);
        if (r.kind == TRuleRow::Kind::BankId) {
            order << int(i);
        } else {
            others << int(i);
            keys.insert(int(i), StatementWholeContentKey(r.date, r.amount, r.payee, r.memo));
        }
    }
    // With equal whole content the lower occurrence goes first, and the stable sort keeps read
    // order for full ties.
    std::stable_sort(others.begin(), others.end(), [&](int a, int b) {
        if (const int c = keys.value(a).compare(keys.value(b)); c != 0) return c < 0;
        return rows.at(a).occurrence < rows.at(b).occurrence;
    });
    return order + others;
}

void found(TRuleRow &r, int held, TRegisterMatchCase how) {
    r.held = held;
    r.how = how;
}

} // namespace

void StatementHashes(TRuleRow &r) {
    // A filled hashes[0] means both hashes are already set, since they are always set together.
    if (!r.hashes[0].isEmpty()) return;
    r.hashes[0] = ElfStatementNum(r.date, r.payee, r.memo, r.amount, 1, u'.');
    r.hashes[1] = ElfStatementNum(r.date, r.payee, r.memo, r.amount, 1, u',');
}

void MatchNumbersThenContent(QList<TRuleRow> &rows, THeldRows &held) {
    using Kind = TRuleRow::Kind;
    using Look = THeldRows::Look;
    const QList<int> order = ruleOrder(rows);
    auto open = [&](const TRuleRow &r) { return !r.decided && r.held < 0; };

    // Numbers: each row's own, then the last version's for the rows left. A
    // bank id decides alone, whatever other row of the same id is held.
    for (const int i : order) {
        TRuleRow &r = rows[i];
        // Plain rows and rows without a number wait for the content steps.
        if (!open(r) || r.kind == Kind::Plain || r.number.isEmpty()) continue;
        if (r.kind == Kind::BankId) {
            if (const int h = held.first(Look::Number, r.number); h >= 0) found(r, h, TRegisterMatchCase::SameFitID);
        } else if (const int h = held.take(Look::Number, r.number); h >= 0) {
            found(r, h, TRegisterMatchCase::SameNumber);
        }
    }
    for (const int i : order) {
        TRuleRow &r = rows[i];
        // When no held row carries a last-version number, the pass ends at once.
        if (!held.any(Look::Previous)) break;
        if (!open(r) || r.kind != Kind::Computed) continue;
        const QString digest = StatementDigest(r.payee.trimmed().toLower());
        StatementHashes(r);
        // Both decimal-mark hashes are tried with one digest, and the first row found ends the
        // search.
        for (const QString &hash : r.hashes)
            if (const int h = held.take(Look::Previous, PreviousNumberKey(hash, digest)); h >= 0) {
                found(r, h, TRegisterMatchCase::SameNumber);
                break;
            }
    }

    // Content, for the rows without a bank id that no number found: each
    // step for every row before the next step.
    auto contentStep = [&](Look step, auto keysOf) {
        // A look that no held row carries is skipped entirely.
        if (!held.any(step)) return;
        for (const int i : order) {
            TRuleRow &r = rows[i];
            if (!open(r) || r.kind == Kind::BankId) continue;
            for (const QString &key : keysOf(r))
                if (const int h = held.take(step, key); h >= 0) {
                    found(r, h, TRegisterMatchCase::SameContent);
                    break;
                }
        }
    };
    contentStep(Look::Whole,
                [](TRuleRow &r) { return QStringList{StatementWholeContentKey(r.date, r.amount, r.payee, r.memo)}; });
    contentStep(Look::Content, [](TRuleRow &r) { return QStringList{StatementContentKey(r.date, r.amount, r.payee)}; });
    contentStep(Look::Memo, [](TRuleRow &r) {
        // An empty memo gives no key, so the row is not matched in the Memo step.
        if (r.memo.trimmed().isEmpty()) return QStringList{};
        return QStringList{StatementContentKey(r.date, r.amount, kv::leftChars(r.memo, kStatementMemoWidth))};
    });
    contentStep(Look::Earlier, [](TRuleRow &r) {
        StatementHashes(r);
        QStringList keys{THeldRows::earlierKey(r.hashes[0], r.date, r.amount)};
        // When both marks give the same hash, one key is enough.
        if (r.hashes[1] != r.hashes[0]) keys << THeldRows::earlierKey(r.hashes[1], r.date, r.amount);
        return keys;
    });
}

} // namespace kv::statement

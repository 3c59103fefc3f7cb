// The envelope budget computation.
#include "data/BudgetEngine.h"
#include <stdexcept>
#include <string>

namespace kv::budget {

QDate monthStart(const QDate &date) {
    return date.isValid() ? QDate(date.year(), date.month(), 1) : QDate();
}

QDate firstOfMonth(int year, int month) {
    const QDate d(year, month, 1);
    // Any month outside 1..12 gives an invalid QDate here; the message puts the month before the
    // year.
    if (!d.isValid())
        throw std::invalid_argument(QStringLiteral("%1/%2 is not a valid month").arg(month).arg(year).toStdString());
    return d;
}

int columnOf(const QDate &firstMonth, const QDate &date) {
    // Null dates, which count as before every month, land here too.
    if (!date.isValid() || date < firstMonth) return 0;
    // Example: firstMonth in November, date in February of the next year: diff = 12 + (2 − 11) =
    // 3, which is column 4. A diff of 5 gives column 6; a diff of 6 gives -1.
    const int diff = (date.year() - firstMonth.year()) * 12 + (date.month() - firstMonth.month());
    return diff < Columns - 1 ? diff + 1 : -1;
}

// The comparison is case-sensitive; only the blanks around the text are ignored.
bool isIncome(const QString &typeMain) { return QStringView(typeMain).trimmed() == Income; }
bool isExpenses(const QString &typeMain) { return QStringView(typeMain).trimmed() == Expenses; }
bool isTransfers(const QString &typeMain) { return QStringView(typeMain).trimmed() == Transfers; }

// An empty or unknown TYPEMAIN also gets an envelope.
bool hasEnvelope(const QString &typeMain) { return !isIncome(typeMain) && !isTransfers(typeMain); }

bool isListed(const QString &typeMain) { return !isTransfers(typeMain); }

kv::Money calcBalanceOverflow(kv::Money budget, kv::Money outflow, kv::Money previousBalance) {
    kv::Money b = budget + outflow;
    // Example: budget 100, outflow -30, previous 50 gives 120. A previous balance of -20 gives 70,
    // because overspending is not carried and recalcTotals counts it instead.
    if (previousBalance > kv::Money()) b += previousBalance;
    return b;
}

void carryBalances(Row &row) {
    // Column 0 is the whole history before the window: no carry rule inside it.
    row.balance[0] = row.budget[0] + row.outflow[0];
    // Each column reads the finished column before it, so the loop must run left to right.
    for (int k = 1; k < Columns; ++k)
        row.balance[k] = calcBalanceOverflow(row.budget[k], row.outflow[k], row.balance[k - 1]);
}

void recalcBalances(Row &row) {
    // Zero balances keep transfer rows out of overspent, since recalcTotals itself skips income
    // rows only.
    if (!hasEnvelope(row.category.typeMain)) {
        row.balance.fill(kv::Money());
        return;
    }
    carryBalances(row);
}

void adjust(Totals &t, int k) {
    if (k < 0 || k >= Columns) throw std::invalid_argument(std::to_string(k) + " is no budget column");
    // notBudget[k] is written by adjust(k - 1), so the columns must be adjusted in order. Example:
    // 0 carried in, overspent -20, income 500, budget -300 gives 180 available, which is then
    // carried into column k + 1.
    t.available[k] = t.notBudget[k] + t.overspent[k] + t.income[k] + t.budget[k];
    if (k + 1 < Columns) t.notBudget[k + 1] = t.available[k];
}

Totals recalcTotals(const QVector<Row> &rows) {
    Totals t;
    for (const Row &r : rows) {
        const bool income = isIncome(r.category.typeMain), transfers = isTransfers(r.category.typeMain);
        for (int k = 0; k < Columns; ++k) {
            if (income) {
                // Income rows put both their outflow and their budget into income. Transfer rows
                // add only outflow, and envelope rows subtract their budget.
                t.income[k] += r.outflow[k] + r.budget[k];
            } else if (transfers) {
                t.income[k] += r.outflow[k];
            } else {
                t.budget[k] -= r.budget[k];
            }
            // Any kv::MoneyOverflow in these sums propagates out of recalcTotals; compute catches
            // it.
            if (!income && r.balance[k] < kv::Money()) t.overspent[k] += r.balance[k];
        }
    }
    // The amount available runs from column to column.
    for (int k = 0; k < Columns; ++k) adjust(t, k);
    return t;
}

const QString BudgetOutOfRangeNote =
    QStringLiteral("Some sums of this budget are outside the range of amounts and cannot be shown.");

Result compute(const Input &input, const QDate &firstMonth) {
    Result res;
    res.firstMonth = monthStart(firstMonth);
    res.rows.reserve(input.categories.size());
    for (const Category &c : input.categories) {
        // When a CATID repeats, the index keeps its first row. Later rows with that ID stay in
        // res.rows but never receive amounts.
        if (!res.index.contains(c.catId)) res.index.insert(c.catId, res.rows.size());
        res.rows.push_back(Row{c, {}, {}, {}});
    }
    // An overflow only sets the flag, so the loops still go through every entry.
    auto add = [&](kv::Money &sum, kv::Money amount) {
        try {
            sum += amount;
        } catch (const kv::MoneyOverflow &) {
            res.outOfRange = true;
        }
    };
    for (const Entry &e : input.budgets) {
        const int i = res.indexOf(e.catId);
        const int k = columnOf(res.firstMonth, e.date);
        // Entries of unknown categories (i = -1) and entries dated after column 6 (k = -1) are
        // dropped.
        if (i >= 0 && k >= 0) add(res.rows[i].budget[k], e.amount);
    }
    for (const Entry &e : input.outflows) {
        const int i = res.indexOf(e.catId);
        const int k = columnOf(res.firstMonth, e.date);
        if (i >= 0 && k >= 0) add(res.rows[i].outflow[k], e.amount);
    }
    // Balances and totals are computed only when every column sum fit.
    if (!res.outOfRange) {
        try {
            for (Row &r : res.rows) recalcBalances(r);
            res.totals = recalcTotals(res.rows);
        } catch (const kv::MoneyOverflow &) {
            res.outOfRange = true;
        }
    }
    if (res.outOfRange) {
        // No figure is shown that was not computed.
        for (Row &r : res.rows) r.balance.fill(kv::Money());
        res.totals = Totals{};
    }
    return res;
}

bool windowsFit(const Input &input, const QDate &month) {
    const QDate m = monthStart(month);
    for (int column = 1; column < Columns; ++column)
        if (compute(input, m.addMonths(1 - column)).outOfRange) return false;
    return true;
}

bool laterWindowsFit(const Input &input, const QDate &month, const QDate &lastMonth) {
    // Every sum a window forms counts each amount at most twice (in its
    // column's budget or income, and once more in one overspent total):
    // when three times the sizes of all amounts fit, so does every window.
    __int128 sizes = 0;
    for (const QVector<Entry> *entries : {&input.budgets, &input.outflows})
        for (const Entry &e : *entries) {
            const __int128 u = e.amount.units();
            sizes += u < 0 ? -u : u;
        }
    // When three times the summed sizes fit in the range, every window fits and none needs
    // computing.
    if (3 * sizes <= __int128(kv::Money::max().units())) return true;
    if (!windowsFit(input, month)) return false;
    const QDate m = monthStart(month), end = monthStart(lastMonth).addMonths(1);
    // Example: month in January, lastMonth in April. The loop computes the windows starting in
    // February, March, April and May.
    for (QDate first = m.addMonths(1); first <= end; first = first.addMonths(1))
        if (compute(input, first).outOfRange) return false;
    return true;
}

} // namespace kv::budget

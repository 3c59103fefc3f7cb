// The envelope budget computation.
#include "BudgetEngine.h"

namespace kv::budget {

QDate monthStart(const QDate &date) {
    return date.isValid() ? QDate(date.year(), date.month(), 1) : QDate();
}

QDate firstOfMonth(int year, int month) {
    const QDate d(year, month, 1);
    if (!d.isValid())
        throw std::invalid_argument(QStringLiteral("%1/%2 is not a valid month").arg(month).arg(year).toStdString());
    return d;
}

int columnOf(const QDate &firstMonth, const QDate &date) {
    if (!date.isValid() || date < firstMonth) return 0;
    const int diff = (date.year() - firstMonth.year()) * 12 + (date.month() - firstMonth.month());
    return diff < Columns - 1 ? diff + 1 : -1;
}

bool hasEnvelope(const QString &typeMain) {
    return typeMain != Income && typeMain != Transfers;
}

kv::Money calcBalanceOverflow(kv::Money budget, kv::Money outflow, kv::Money previousBalance) {
    kv::Money b = budget + outflow;
    if (previousBalance > kv::Money()) b += previousBalance;
    return b;
}

void recalcBalances(Row &row) {
    if (!hasEnvelope(row.category.typeMain)) {
        row.balance.fill(kv::Money());
        return;
    }
    // Column 0 is the whole history before the window: no carry rule inside it.
    row.balance[0] = row.budget[0] + row.outflow[0];
    for (int k = 1; k < Columns; ++k)
        row.balance[k] = calcBalanceOverflow(row.budget[k], row.outflow[k], row.balance[k - 1]);
}

Totals recalcTotals(const QVector<Row> &rows) {
    Totals t;
    for (const Row &r : rows) {
        const QString &tm = r.category.typeMain;
        for (int k = 0; k < Columns; ++k) {
            if (tm == Income) {
                t.income[k] += r.outflow[k] + r.budget[k];
            } else if (tm == Transfers) {
                t.income[k] += r.outflow[k];
            } else {
                t.budget[k] -= r.budget[k];
            }
            if (tm != Income && r.balance[k] < kv::Money()) t.overspent[k] += r.balance[k];
        }
    }
    // The amount available runs from column to column.
    for (int k = 0; k < Columns; ++k) {
        t.available[k] = t.notBudget[k] + t.overspent[k] + t.income[k] + t.budget[k];
        if (k + 1 < Columns) t.notBudget[k + 1] = t.available[k];
    }
    return t;
}

Result compute(const Input &input, const QDate &firstMonth) {
    Result res;
    res.firstMonth = monthStart(firstMonth);
    res.rows.reserve(input.categories.size());
    for (const Category &c : input.categories) {
        if (!res.index.contains(c.catId)) res.index.insert(c.catId, res.rows.size());
        res.rows.push_back(Row{c, {}, {}, {}});
    }
    for (const Entry &e : input.budgets) {
        const int i = res.indexOf(e.catId);
        const int k = columnOf(res.firstMonth, e.date);
        if (i >= 0 && k >= 0) res.rows[i].budget[k] += e.amount;
    }
    for (const Entry &e : input.outflows) {
        const int i = res.indexOf(e.catId);
        const int k = columnOf(res.firstMonth, e.date);
        if (i >= 0 && k >= 0) res.rows[i].outflow[k] += e.amount;
    }
    for (Row &r : res.rows) recalcBalances(r);
    res.totals = recalcTotals(res.rows);
    return res;
}

} // namespace kv::budget

// The desktop's envelope budget fill over the data module's memory tables.
#include "desktop/data/DeskBudget.h"
#include "data/BudgetLoader.h"

namespace kv::desktop {

namespace budget = kv::budget;
using kv::Money;

namespace {

QString fieldName(const char *prefix, int column) { return QString::fromLatin1(prefix) + QString::number(column); }

// Writes to TableMem must not reach BUDGET through the change handlers of
// BUDGET1..6: they are detached while the guard lives.
class ChangesIgnored {
public:
    explicit ChangesIgnored(TDM &dm) : dm_(dm), was_(dm.BudgetHandlers()) { dm.SetBudgetHandlers(false); }
    ~ChangesIgnored() { dm_.SetBudgetHandlers(was_); }
    ChangesIgnored(const ChangesIgnored &) = delete;
    ChangesIgnored &operator=(const ChangesIgnored &) = delete;

private:
    TDM &dm_;
    bool was_;
};

budget::Category categoryOf(kv::db::MemTable &t) {
    return budget::Category{t.fieldByName(QStringLiteral("CATID")).asString(),
                            t.fieldByName(QStringLiteral("CATEGORY")).asString(),
                            t.fieldByName(QStringLiteral("TYPEMAIN")).asString(),
                            t.fieldByName(QStringLiteral("TYPE")).asString()};
}

void setMoney(kv::db::MemTable &t, const budget::Row &r) {
    for (int k = 0; k < budget::Columns; ++k) {
        t.fieldByName(fieldName("BUDGET", k)).setCurrency(r.budget[k]);
        t.fieldByName(fieldName("OUTFLOW", k)).setCurrency(r.outflow[k]);
        t.fieldByName(fieldName("BALANCE", k)).setCurrency(r.balance[k]);
    }
}

// Same rows, same order: the money fields are replaced.
void replaceMoney(kv::db::MemTable &t, const budget::Result &r) {
    qsizetype i = 0;
    for (t.first(); !t.eof() && i < r.rows.size(); t.next(), ++i) {
        t.edit();
        setMoney(t, r.rows[i]);
        t.post();
    }
}

} // namespace

QVector<budget::Category> BudgetCategories(const QVector<budget::Category> &all, const QString &view) {
    const bool incomeOnly = view == QStringLiteral("income");
    const bool expensesOnly = view == QStringLiteral("expenses");
    QVector<budget::Category> out;
    out.reserve(all.size());
    for (const budget::Category &c : all) {
        // Transfer rows carry the opening balances, which count as income.
        if (incomeOnly && !budget::isIncome(c.typeMain) && !budget::isTransfers(c.typeMain)) continue;
        if (expensesOnly && !budget::isExpenses(c.typeMain)) continue;
        out.push_back(c);
    }
    return out;
}

void FillBudget2(TDM &dm, int nYear, int nMonth, const QString &view) {
    const QDate month1 = budget::firstOfMonth(nYear, nMonth);
    // A fresh connection to the data file: the fill sees what is committed
    // now (the web interface may have written since the last fill). Pending
    // edits are posted first (a failed post ends the fill); the tables keep
    // their filter settings and open again on their first rows.
    dm.CloseDataSets();
    dm.IBDatabase1.disconnect();
    dm.OpenTables();

    ChangesIgnored ignored(dm);
    kv::db::MemTable &t = dm.TableMem;
    // The bound grids hear of the fill once, when it is done.
    t.disableControls();
    struct Resume {
        kv::db::MemTable &t;
        ~Resume() { t.enableControls(); }
    } resume{t};
    if (!t.active()) t.open();
    const bool loadCategories = t.recordCount() == 0;

    budget::Input in = budget::load(dm.IBDatabase1, month1);
    if (loadCategories) {
        in.categories = BudgetCategories(in.categories, view);
    } else {
        // The rows already listed, in their order, whatever the view.
        in.categories.clear();
        for (t.first(); !t.eof(); t.next()) in.categories.push_back(categoryOf(t));
    }
    const budget::Result r = budget::compute(in, month1);

    if (loadCategories) {
        t.close();
        t.open();
        t.emptyTable();
        for (const budget::Row &row : r.rows) {
            t.append();
            t.fieldByName(QStringLiteral("TYPEMAIN")).setString(row.category.typeMain);
            t.fieldByName(QStringLiteral("CATID")).setString(row.category.catId);
            t.fieldByName(QStringLiteral("CATEGORY")).setString(row.category.name);
            t.fieldByName(QStringLiteral("TYPE")).setString(row.category.type);
            setMoney(t, row);
            t.post();
        }
    } else {
        replaceMoney(t, r);
    }
    t.first();
    dm.BudgetStartMonth = month1;
    dm.SetBudgetTotals(r);
}

void RefreshBudgetWindow(TDM &dm) {
    kv::db::MemTable &t = dm.TableMem;
    if (!t.active() || t.editing() || !dm.BudgetStartMonth.isValid()) return;
    // Row by row, the cursor left where it is: this may run inside a cell's
    // commit, while the grid's editor is still open on its row.
    const int n = t.recordCount();
    budget::Input in = budget::load(dm.IBDatabase1, dm.BudgetStartMonth);
    in.categories.clear();
    const int catId = t.fieldIndex(QStringLiteral("CATID")), name = t.fieldIndex(QStringLiteral("CATEGORY")),
              typeMain = t.fieldIndex(QStringLiteral("TYPEMAIN")), type = t.fieldIndex(QStringLiteral("TYPE"));
    for (int i = 0; i < n; ++i) {
        const kv::db::DataSet::Row row = t.rowAt(i);
        in.categories.push_back(budget::Category{row.value(catId).toString(), row.value(name).toString(),
                                                 row.value(typeMain).toString(), row.value(type).toString()});
    }
    const budget::Result r = budget::compute(in, dm.BudgetStartMonth);
    for (int i = 0; i < n && i < r.rows.size(); ++i) {
        QHash<int, QVariant> values;
        for (int k = 0; k < budget::Columns; ++k) {
            values.insert(t.fieldIndex(fieldName("BUDGET", k)), QVariant::fromValue(r.rows[i].budget[k]));
            values.insert(t.fieldIndex(fieldName("OUTFLOW", k)), QVariant::fromValue(r.rows[i].outflow[k]));
            values.insert(t.fieldIndex(fieldName("BALANCE", k)), QVariant::fromValue(r.rows[i].balance[k]));
        }
        t.setRowValues(i, values);
    }
    dm.SetBudgetTotals(r);
}

void InsertOutflow(TDM &dm, const QVector<budget::Entry> &rows, const QDate &CurDate) {
    const QDate first = budget::monthStart(CurDate);
    ChangesIgnored ignored(dm);
    kv::db::MemTable &t = dm.TableMem;
    if (!t.active()) return;
    for (const budget::Entry &e : rows) {
        const int k = budget::columnOf(first, e.date);
        if (k < 0) continue;
        if (!t.locate(QStringLiteral("CATID"), e.catId)) continue;
        t.edit();
        const auto f = t.fieldByName(fieldName("OUTFLOW", k));
        f.setCurrency(f.asCurrency() + e.amount);
        t.post();
    }
}

void RecalcTot(TDM &dm) {
    // The data module's totals are the engine's (BudgetEngine.h): income
    // rows and the opening balances of the transfer rows count as income.
    dm.RecalcTot();
}

void TableMemReopen(TDM &dm) {
    kv::db::MemTable &t = dm.TableMem;
    if (!t.active()) return;
    t.close();
    t.open();
    t.emptyTable();
}

QVector<budget::Row> BudgetRows(::TDM &dm) {
    QVector<budget::Row> rows;
    kv::db::MemTable &t = dm.TableMem;
    if (!t.active()) return rows;
    for (t.first(); !t.eof(); t.next()) {
        budget::Row r;
        r.category = categoryOf(t);
        for (int k = 0; k < budget::Columns; ++k) {
            r.budget[k] = t.fieldByName(fieldName("BUDGET", k)).asCurrency();
            r.outflow[k] = t.fieldByName(fieldName("OUTFLOW", k)).asCurrency();
            r.balance[k] = t.fieldByName(fieldName("BALANCE", k)).asCurrency();
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

budget::Totals BudgetTotals(::TDM &dm) {
    budget::Totals tot;
    kv::db::MemTable &t = dm.TableMemTot;
    if (!t.active()) return tot;
    for (t.first(); !t.eof(); t.next()) {
        const QString id = t.fieldByName(QStringLiteral("CATID")).asString();
        budget::Amounts *a = id == u"notbudget"   ? &tot.notBudget
                             : id == u"overspent" ? &tot.overspent
                             : id == u"income"    ? &tot.income
                             : id == u"budget"    ? &tot.budget
                             : id == u"available" ? &tot.available
                                                  : nullptr;
        if (!a) continue;
        for (int k = 0; k < budget::Columns; ++k) (*a)[k] = t.fieldByName(fieldName("MONTH", k)).asCurrency();
    }
    return tot;
}

} // namespace kv::desktop

#pragma once
// The account list of the navigation bar's Accounts group: the live rows of
// ACCOUNTS (rows marked DELETED are not listed) with name and end balance,
// grouped on demand by budget membership and type, with exact group and
// footer sums. A click on a row opens that account (OpenAccount); a click on
// the "#" column then asks for a statement import into it (ImportInto).
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"

#include "DataSet.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace kv::desktop {

class TWindowServices;

enum class TAccountGrouping { None, Budget, All, Type };

class TAccountList : public QWidget {
    Q_OBJECT
public:
    // Model columns, in order.
    enum Column { ColName, ColBalance, ColBudget, ColType, ColImport, ColAll, ColumnCount };

    TAccountList(kv::db::DataSet &accounts, const TWindowServices &services, QWidget *parent = nullptr);
    ~TAccountList() override;

    // Regroups the list (the four grouping buttons); all groups expanded.
    void SetGrouping(TAccountGrouping grouping);
    TAccountGrouping Grouping() const { return grouping_; }
    // "Totals": the footer and the group footers together; "Headers".
    void SetTotalsVisible(bool on);
    void SetHeadersVisible(bool on);
    // Reads the list again (after a balance update, a new or deleted account).
    void Refresh();

    TGroupedGrid *Grid() const { return grid_; }
    // The ACCOUNTID of a listed row of the dataset; "" for none.
    QString AccountIdOf(int sourceRow) const;
    // Acts as a click on the row's cell in a model column.
    void ClickRow(int sourceRow, int column);

    // "Budget" text of a BUDGETACC value.
    static QString BudgetText(const QVariant &budgetAcc);

    std::function<void(const QString &accountID)> OpenAccount;
    std::function<void(const QString &accountID)> ImportInto;

private:
    void cellClicked(const QModelIndex &index);
    bool live(int sourceRow) const;
    kv::db::DataSet &ds_;
    const TWindowServices &services_;
    std::unique_ptr<TDataSetModel> model_;
    TGroupedGrid *grid_;
    TAccountGrouping grouping_ = TAccountGrouping::None;
    bool busyMoving_ = false;
};

} // namespace kv::desktop

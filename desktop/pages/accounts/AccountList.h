#pragma once
// The account list of the navigation bar's Accounts group: the live rows of
// ACCOUNTS (rows marked DELETED are not listed) with name and end balance,
// grouped on demand by budget membership and type, with exact group and
// footer sums. A click on a row opens that account (OpenAccount); a click on
// the "#" column then asks for a statement import into it (ImportInto). Up
// and Down released in the list open the account of the row they reached.
//
// Over the data file the list reads its own narrow rows (the live accounts'
// id, name, end balance, budget membership and type), not the window's
// account table of every column; it reads them again whenever that table is
// read again or one of its rows is posted or removed, so that every writer of
// accounts and balances that refreshes the table refreshes the list too (as
// soon as the program is back in its event loop; Refresh reads at once).
#include "desktop/widgets/DataSetModel.h"
#include "desktop/widgets/GroupedGrid.h"

#include "DataSet.h"
#include "SqlDataSet.h"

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

    // Over rows the caller keeps (DELETED rows are skipped).
    TAccountList(kv::db::DataSet &accounts, const TWindowServices &services, QWidget *parent = nullptr);
    // Over the data file of `dataFile`, following `follow` (the window's
    // account table): rows are read while `follow` is open, none while it is
    // closed.
    TAccountList(kv::db::Connection &dataFile, kv::db::DataSet &follow, const TWindowServices &services,
                 QWidget *parent = nullptr);
    ~TAccountList() override;

    // Regroups the list (the four grouping buttons); all groups expanded.
    void SetGrouping(TAccountGrouping grouping);
    TAccountGrouping Grouping() const { return grouping_; }
    // "Totals": the footer and the group footers together; "Headers".
    void SetTotalsVisible(bool on);
    void SetHeadersVisible(bool on);
    // Reads the list again (after a balance update, a new or deleted account);
    // a failed read is shown in a box and leaves the list empty.
    void Refresh();

    TGroupedGrid *Grid() const { return grid_; }
    // The ACCOUNTID of a listed row of the dataset; "" for none.
    QString AccountIdOf(int sourceRow) const;
    // The ACCOUNTID of the first listed row; "" when none is listed.
    QString FirstAccountId() const;
    // Acts as a click on the row's cell in a model column.
    void ClickRow(int sourceRow, int column);

    // "Budget" text of a BUDGETACC value.
    static QString BudgetText(const QVariant &budgetAcc);

    std::function<void(const QString &accountID)> OpenAccount;
    std::function<void(const QString &accountID)> ImportInto;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void cellClicked(const QModelIndex &index);
    bool live(int sourceRow) const;
    // Reads the own rows again (when the list has them).
    void readRows();
    void followChanged(kv::db::DataSet::Change change);
    std::unique_ptr<kv::db::Query> own_;
    kv::db::DataSet *follow_ = nullptr;
    int followKey_ = -1;
    bool refreshQueued_ = false;
    kv::db::DataSet &ds_;
    const TWindowServices &services_;
    std::unique_ptr<TDataSetModel> model_;
    TGroupedGrid *grid_;
    QObject *view_ = nullptr; // the grid's view, whose key releases the list follows
    TAccountGrouping grouping_ = TAccountGrouping::None;
    bool busyMoving_ = false;
};

} // namespace kv::desktop

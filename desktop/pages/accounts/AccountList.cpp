#include "desktop/pages/accounts/AccountList.h"

#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/WindowServices.h"

#include "data/LiveRows.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

QVariant field(const kv::db::DataSet::Row &row, int index) {
    return index >= 0 && index < row.size() ? row.at(index) : QVariant();
}

} // namespace

QString TAccountList::BudgetText(const QVariant &budgetAcc) {
    return !budgetAcc.isNull() && budgetAcc.toInt() == 1 ? QStringLiteral("On budget") : QStringLiteral("Off budget");
}

TAccountList::TAccountList(kv::db::DataSet &accounts, const TWindowServices &services, QWidget *parent)
    : QWidget(parent), ds_(accounts), services_(services) {
    build();
}

TAccountList::TAccountList(kv::db::Connection &dataFile, kv::db::DataSet &follow, const TWindowServices &services,
                           QWidget *parent)
    : QWidget(parent), own_(std::make_unique<kv::db::Query>(&dataFile, QStringLiteral("QueryAccountList"))),
      follow_(&follow), ds_(*own_), services_(services) {
    // In the table's own order, as the window's account table reads it.
    own_->setSQL(QStringLiteral("SELECT ACCOUNTID, NAME, ENDBALANCE, BUDGETACC, TYPE FROM ACCOUNTS WHERE " KV_LIVE_ROWS));
    build();
    followKey_ = follow.addObserver([this](kv::db::DataSet::Change change, int) { followChanged(change); });
    Refresh();
}

void TAccountList::build() {
    setObjectName(QStringLiteral("cxGrid9"));
    // Fields are looked up when read: the dataset may still be closed here.
    kv::db::DataSet *ds = &ds_;
    auto at = [ds](const char *name) { return [ds, name] { return ds->fieldIndex(QLatin1String(name)); }; };
    const auto name = at("NAME"), balance = at("ENDBALANCE"), budget = at("BUDGETACC"), type = at("TYPE");
    auto text = [](std::function<int()> index) {
        return [index](const kv::db::DataSet::Row &row, int role) -> QVariant {
            if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
            return field(row, index()).toString();
        };
    };
    QList<TModelColumn> cols(ColumnCount);
    cols[ColName] = {QString(), QStringLiteral("Name"), text(name), {}, true};
    cols[ColBalance] = {QString(), QStringLiteral("Balance"),
                        [this, balance](const kv::db::DataSet::Row &row, int role) -> QVariant {
                            const QVariant v = field(row, balance());
                            const kv::Money m = v.isNull() ? kv::Money() : v.value<kv::Money>();
                            if (role == TDataSetModel::MoneyRole) return QVariant::fromValue(m);
                            if (role == Qt::DisplayRole) return services_.FormatCurrency(m);
                            if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
                            return {};
                        },
                        {}, true};
    cols[ColBudget] = {QString(), QStringLiteral("Budget"),
                       [budget](const kv::db::DataSet::Row &row, int role) -> QVariant {
                           if (role != Qt::DisplayRole) return {};
                           return BudgetText(field(row, budget()));
                       },
                       {}, true};
    cols[ColType] = {QString(), QStringLiteral("Type"), text(type), {}, true};
    cols[ColImport] = {QString(), QStringLiteral("#"),
                       [](const kv::db::DataSet::Row &, int role) -> QVariant {
                           if (role == Qt::DisplayRole) return QStringLiteral("\u21e9");
                           if (role == Qt::ToolTipRole) return QStringLiteral("Import");
                           return {};
                       },
                       {}, true};
    // "Group by all": budget membership, then the type within it.
    cols[ColAll] = {QString(), QString(),
                    [budget, type](const kv::db::DataSet::Row &row, int role) -> QVariant {
                        if (role != Qt::DisplayRole) return {};
                        return BudgetText(field(row, budget())) + QStringLiteral(" / ") + field(row, type()).toString();
                    },
                    {}, true};
    model_ = std::make_unique<TDataSetModel>(ds_, cols);

    grid_ = new TGroupedGrid(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    grid_->SetSourceModel(model_.get());
    TGroupingModel &g = *grid_->Grouping();
    g.SetRowFilter([this](int row) { return live(row); });
    g.SetSumColumns({ColBalance});
    g.SetMoneyText([this](kv::Money m) { return services_.FormatSum(m, false); });
    QTreeView *view = grid_->View();
    view->setObjectName(QStringLiteral("cxGroupAccountsView"));
    // A Tab stop shows that it has the focus: a frame in the highlight colour.
    view->setStyleSheet(QStringLiteral("QTreeView#cxGroupAccountsView:focus { border: 2px solid palette(highlight); }"));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setColumnHidden(ColBudget, true);
    view->setColumnHidden(ColType, true);
    view->setColumnHidden(ColAll, true);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(ColBalance, QHeaderView::Fixed);
    view->header()->resizeSection(ColBalance, 120);
    view->header()->setSectionResizeMode(ColImport, QHeaderView::Fixed);
    view->header()->resizeSection(ColImport, 22);
    SetHeadersVisible(false);
    connect(view, &QTreeView::clicked, this, &TAccountList::cellClicked);
    view_ = view;
    view->installEventFilter(this);
    SetGrouping(TAccountGrouping::None);
}

TAccountList::~TAccountList() {
    if (follow_) follow_->removeObserver(followKey_);
    // The grid's grouping model reads the source model; drop it first.
    delete grid_;
}

void TAccountList::followChanged(kv::db::DataSet::Change change) {
    // Moves and further reads of the table change nothing listed.
    if (change == kv::db::DataSet::Change::CurrentMoved || change == kv::db::DataSet::Change::RowsRead) return;
    // A row being edited is listed as stored until it is posted.
    if (change == kv::db::DataSet::Change::RowChanged && follow_->editing()) return;
    // Read once the writer is done (a command refreshes the table and then
    // the list: that reads once), never inside the table's own notice.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { if (refreshQueued_) Refresh(); }, Qt::QueuedConnection);
}

void TAccountList::readRows() {
    if (!own_) return;
    try {
        own_->close();
        // Read while the window's table is open: its data file is then open
        // too (a table still waiting for its first use opens it with ours).
        if (follow_->active()) own_->open();
    } catch (const std::exception &e) {
        try {
            own_->close();
        } catch (const std::exception &) {
        }
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

bool TAccountList::live(int sourceRow) const {
    const int deleted = ds_.fieldIndex(QStringLiteral("DELETED"));
    if (deleted < 0) return true;
    const QVariant v = field(ds_.rowAt(sourceRow), deleted);
    return v.isNull() || v.toInt() != 1;
}

void TAccountList::SetGrouping(TAccountGrouping grouping) {
    grouping_ = grouping;
    int column = -1;
    switch (grouping) {
    case TAccountGrouping::None: column = -1; break;
    case TAccountGrouping::Budget: column = ColBudget; break;
    case TAccountGrouping::All: column = ColAll; break;
    case TAccountGrouping::Type: column = ColType; break;
    }
    grid_->Grouping()->SetGroupColumn(column);
    grid_->Grouping()->Rebuild();
    grid_->View()->expandAll();
}

void TAccountList::SetTotalsVisible(bool on) {
    grid_->Grouping()->SetGroupFooters(on);
    grid_->Grouping()->Rebuild();
    grid_->View()->expandAll();
    if (auto *footer = grid_->findChild<QWidget *>(QStringLiteral("FooterStrip"))) footer->setVisible(on);
}

void TAccountList::SetHeadersVisible(bool on) { grid_->View()->header()->setVisible(on); }

void TAccountList::Refresh() {
    refreshQueued_ = false;
    // The focused account stays focused (arrow keys go on from it).
    const QString focused = AccountIdOf(grid_->CurrentSourceRow());
    if (own_) {
        // Read again in one go: the model hears one reset.
        own_->disableControls();
        readRows();
        own_->enableControls();
    } else {
        // A model made anew reads the dataset as it stands (after the data
        // file was opened again, whatever its observers heard meanwhile).
        auto fresh = std::make_unique<TDataSetModel>(ds_, model_->Columns());
        grid_->SetSourceModel(fresh.get());
        model_ = std::move(fresh);
        grid_->Grouping()->Rebuild();
    }
    grid_->View()->expandAll();
    if (focused.isEmpty()) return;
    for (int row = 0; !ds_.rowAt(row).isEmpty(); ++row) {
        if (AccountIdOf(row) != focused) continue;
        grid_->SetCurrentSourceRow(row, ColName);
        break;
    }
}

QString TAccountList::AccountIdOf(int sourceRow) const {
    if (sourceRow < 0 || !live(sourceRow)) return {};
    return field(ds_.rowAt(sourceRow), ds_.fieldIndex(QStringLiteral("ACCOUNTID"))).toString();
}

QString TAccountList::FirstAccountId() const {
    for (int row = 0; !ds_.rowAt(row).isEmpty(); ++row) {
        const QString id = AccountIdOf(row);
        if (!id.isEmpty()) return id;
    }
    return {};
}

void TAccountList::ClickRow(int sourceRow, int column) {
    const QString id = AccountIdOf(sourceRow);
    if (id.isEmpty() || busyMoving_) return;
    busyMoving_ = true;
    if (OpenAccount) OpenAccount(id);
    busyMoving_ = false;
    if (column != ColImport || !ImportInto) return;
    try {
        ImportInto(id);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

bool TAccountList::eventFilter(QObject *watched, QEvent *event) {
    // Every release counts, those of a held key too: the register follows the
    // list account by account (ClickRow starts no switch while one runs).
    if (watched == view_ && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) ClickRow(grid_->CurrentSourceRow(), ColName);
    }
    return QWidget::eventFilter(watched, event);
}

void TAccountList::cellClicked(const QModelIndex &index) {
    ClickRow(grid_->Grouping()->SourceRow(index), index.column());
}

} // namespace kv::desktop

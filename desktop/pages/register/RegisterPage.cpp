/*
 * Shows one account's transactions for a chosen period in an editable, optionally grouped grid,
 * with a tool bar for the account, period, view and row actions, plus a Loan tab for mortgage and
 * loan accounts. trans_ reads PERSONAL through PeriodSelect, and model_ wraps it and fetches rows
 * as the grid scrolls. grid_ shows model_. Every change to stored rows goes through Write, which
 * retries the work, brings the account's balance in line, refreshes balances and queues a check
 * for changes made elsewhere. After a change, callers refresh trans_, call ApplyFilter, and find
 * the current row again by TRANS_ID, because row numbers may shift.
 */
#include "desktop/pages/register/RegisterPage.h"

#include "desktop/dialogs/calculators/HomePayoff.h"
#include "desktop/dialogs/splits/NewTrans.h"
#include "desktop/dialogs/splits/SplitEditor.h"
#include "desktop/pages/register/RegisterAttachments.h"
#include "desktop/pages/register/RegisterCategoryPick.h"
#include "desktop/data/DeskRegisterRows.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"
#include "desktop/pages/PageHost.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/widgets/WindowServices.h"
#include "desktop/widgets/CellEditors.h"
#include "desktop/widgets/GroupedGrid.h"
#include "desktop/widgets/PropertiesStore.h"
#include "desktop/widgets/LookupDelegate.h"
#include "desktop/widgets/MoneyEdit.h"
#include "desktop/widgets/RegisterColumns.h"
#include "desktop/widgets/RegisterMime.h"

#include "Clock.h"
#include "ColumnWidths.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/DeleteTransactions.h"
#include "data/RegisterRows.h"
#include "data/LiveRows.h"
#include "data/SplitLines.h"
#include "data/WriteTries.h"
#include "desktop/widgets/ToolBarOverflow.h"

#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace kv::desktop {

using kv::Money;
using kv::db::DataSet;

namespace {

// Rows read when a period opens; a period of fewer is read whole at once.
constexpr int kFirstRows = 100;

// The fields every period query reads. The model's columns, the drag data and the row look-ups
// find fields by these names through fieldIndex, so a name they use must appear here.
const QString kColumns = QStringLiteral(
    "SELECT TRANS_ID, ACCOUNTID, FLAG, ATTACHMENTS, TRANSDATE, NUM, PAYEE, CATID, CATEGORY, TAG, MEMO, PAYTYPE,"
    " AMOUNT, DIRTY, MODIFIED, DELETED, FITID, AUTOMATIC, SPLITID FROM PERSONAL");

// The live rows of an account in a period, in the register's order.
QString PeriodSelect(const TPeriodCondition &c) {
    // The account ID is the first parameter, followed by the condition's own parameters in order,
    // as OpenRows passes them. An empty condition, as the constructor uses, selects every live row
    // of the account.
    return kColumns + QStringLiteral(" WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS) +
           (c.Sql.isEmpty() ? QString() : QStringLiteral(" AND ") + c.Sql) + QStringLiteral(" ORDER BY TRANSDATE, TRANS_ID");
}

// The wait cursor while the register reads (an account of many rows takes a while).
struct TBusyCursor {
    // Qt keeps override cursors on a stack, so nested busy cursors, such as Write called inside
    // GotoAccount, each restore only their own.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The five flag pictures (0 = no flag): any distinct images.
QIcon FlagIcon(int flag) {
    // Index 0 is a placeholder: flags 1 to 4 pick the colours at their own index.
    static const QColor colours[] = {Qt::transparent, QColor(0xD03030), QColor(0xE0A000), QColor(0x30A030),
                                     QColor(0x3060D0)};
    // Flag 0 and any out-of-range value give a null icon, so the cell shows no picture.
    if (flag <= 0 || flag > 4) return {};
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours[flag]);
    painter.setPen(Qt::NoPen);
    // A small pennant pointing right. The grey 2-pixel pole is painted after it, so it lies over
    // the pennant's left edge.
    painter.drawPolygon(QPolygon({QPoint(1, 1), QPoint(11, 4), QPoint(1, 8)}));
    painter.fillRect(0, 0, 2, 12, Qt::darkGray);
    return QIcon(p);
}

// Any value other than 1 or 2, including 0, reads as "Uncleared".
QString ClearedText(int payType) {
    switch (payType) {
    case 2: return QStringLiteral("Reconciling");
    case 1: return QStringLiteral("Cleared");
    default: return QStringLiteral("Uncleared");
    }
}

} // namespace

// Order matters here. trans_ gets its SQL and hooks before model_ wraps it. ChooseCategory and
// EditSplits are set before any button can call them. The grid exists before its delegates and
// filters are attached.
TRegisterPage::TRegisterPage(TPageHost &host, const TPageEntry &entry, QWidget *parent)
    : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent),
      trans_(&host.Data().IBDatabase1, QStringLiteral("QryRegister")) {
    // A query with no period condition, only until OpenRows sets the period's SQL and parameters.
    trans_.setSQL(PeriodSelect({}));
    trans_.setUpdateTable(QStringLiteral("PERSONAL"));
    trans_.setRereadAfterPost(true); // an edited row shows what is stored, others' changes included
    trans_.afterEdit = [this](DataSet &ds) { Host().Data().AfterEdit(ds); };
    // posts_ counts successful posts. Write compares it before and after a try to decide whether
    // the work may run again.
    trans_.afterPost = [this](DataSet &) { ++posts_; };
    // A split keeps its category and its lines' amount; a category chosen is
    // live; lines follow the date (RegisterRows.h).
    trans_.beforePost = [this](DataSet &ds) { CheckRegisterRowPost(Host().Data().IBDatabase1, ds); };
    // Kept as an address, so eventFilter can tell the window's Escape key apart from other events.
    hostWindow_ = &host.HostWindow();
    hostWindow_->installEventFilter(this);
    // Posts of the data module's rows bring the account's balance in line;
    // changed accounts are read again.
    connect(&host.Data().Notices, &TDataNotices::RegisterRowPosted, this, [this] { UpdateSummary(); });
    connect(&host.Data().Notices, &TDataNotices::AccountsChanged, this, &TPageBase::ReadAgain);
    // A balance the register changed is the data module's notice.
    connect(this, &TRegisterPage::BalanceChanged, &host.Data().Notices, &TDataNotices::AccountBalanceChanged);
    // Each column's getter and setter reads trans_ through fieldIndex. The model therefore shows
    // whatever query trans_ currently holds.
    model_ = std::make_unique<TDataSetModel>(trans_, Columns());
    // An account of any size opens at once: rows are read as the grid scrolls.
    model_->SetFetchOnDemand(true);
    // Cell edits committed by the view post inside Write. They get the same retries, balance
    // update and notices as the tool bar's actions.
    model_->PostFrame = [this](const std::function<void()> &post) { Write(post); };
    // Comes after the view's commit of the editor has returned.
    connect(model_.get(), &TDataSetModel::WriteFailed, this, &TRegisterPage::ReportFailedWrite);

    // The main window's category list at the mouse; a pick for the split
    // editor goes to its lines.
    ChooseCategory = [this](QWidget *parent, const QString &current) {
        // The pick is placed at the pointer's position at call time. inSplit is true only when the
        // caller is the split editor.
        return PickCategory(Host().CatList(), parent, QCursor::pos(), current, qobject_cast<TfrmSplit *>(parent) != nullptr);
    };
    // Returns true only when the editor is accepted; dxBarSplitClick reads rows again only then.
    // The editor uses this page's ChooseCategory, so its picks open the same list.
    EditSplits = [this](QWidget *parent, const QString &accountID, const QString &transID) {
        TfrmSplit editor(Host().Data(), Host().Services(), accountID, transID, parent);
        editor.ChooseCategory = ChooseCategory;
        return editor.exec() == QDialog::Accepted;
    };

    // The bar over the grid.
    // A tool bar, so that a narrow window folds what does not fit.
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("RegisterBar"));
    auto label = [this, bar](const QString &text) { bar->addWidget(new QLabel(text, this)); };
    label(QStringLiteral("Account"));
    accountCombo_ = new QComboBox(this);
    accountCombo_->setObjectName(QStringLiteral("ComboAccount"));
    accountCombo_->setMinimumWidth(180);
    bar->addWidget(accountCombo_);
    label(QStringLiteral("Period"));
    periodCombo_ = new QComboBox(this);
    periodCombo_->setObjectName(QStringLiteral("ComboPeriod"));
    // The combo's index is used as the TRegisterPeriod value, so the texts must follow the enum's
    // order. The index is set before the signal is connected, so no SetPeriod runs here.
    periodCombo_->addItems(RegisterPeriodTexts());
    TranslateItems(periodCombo_);
    periodCombo_->setCurrentIndex(int(TRegisterPeriod::ThisMonth));
    bar->addWidget(periodCombo_);
    label(QStringLiteral("View"));
    viewCombo_ = new QComboBox(this);
    viewCombo_->setObjectName(QStringLiteral("ComboView"));
    // Index 0 is Default and index 1 is Sub Category. The handler maps the index, not the shown
    // text, so translating the items changes nothing.
    viewCombo_->addItems({QStringLiteral("Default"), QStringLiteral("Sub Category")});
    TranslateItems(viewCombo_);
    bar->addWidget(viewCombo_);
    // A slot that takes a bool is connected to toggled, as the checkable buttons need; any other
    // slot is connected to clicked. The button is returned so that a caller can keep it.
    auto button = [this, bar](const QString &name, const QString &caption, auto slot, bool checkable = false) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setCheckable(checkable);
        bar->addWidget(b);
        if constexpr (std::is_invocable_v<decltype(slot), bool>) connect(b, &QToolButton::toggled, this, slot);
        else connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    button(QStringLiteral("btnNewTransact"), QStringLiteral("New"), [this] { ActionNewTransactionExecute(); });
    button(QStringLiteral("btnDelete"), QStringLiteral("Delete"), [this] { Deleteselectedentries1Click(); });
    button(QStringLiteral("dxBarSplit"), QStringLiteral("Split Transaction"), [this] { dxBarSplitClick(); });
    button(QStringLiteral("btnSelectMultiCategory"), QStringLiteral("Category"), [this] { btnSelectMultiCategoryClick(); });
    button(QStringLiteral("btnRecalc"), QStringLiteral("Recalculate balance"), [this] { RecalculateBalance(); });
    // Checked collapses every group and unchecked expands them again. Groups exist only in the Sub
    // Category view.
    button(QStringLiteral("btnExpand"), QStringLiteral("Expand"), [this](bool down) {
        if (down) grid_->View()->collapseAll();
        else grid_->View()->expandAll();
    }, true);
    // The attachment folder is set again each time the panel is opened, so it follows the data
    // file currently open.
    button(QStringLiteral("btnAttachments"), QStringLiteral("Attachments"), [this](bool down) {
        if (down) SetAttachPath();
        attachments_->setVisible(down);
    }, true);
    button(QStringLiteral("btnSelectAll"), QStringLiteral("Select all"), [this] { SelectAll(); });
    // The column quick-customisation: a menu of the columns on the header.
    button(QStringLiteral("btnToggleColumns"), QStringLiteral("Toggle column display"), [this](bool down) {
        grid_->View()->header()->setContextMenuPolicy(down ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    }, true);
    // Kept so the view combo's handler can set its checked state to match the view.
    auto *group = button(QStringLiteral("btnGroup"), QStringLiteral("Group"), [this](bool down) { groupBox_->setVisible(down); }, true);
    UseOverflowMenu(bar);
    balance_ = new QLabel(this);
    balance_->setObjectName(QStringLiteral("RegisterBalance"));
    balance_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // A plain label that names the grouping column. It is shown only while the Sub Category view
    // is on.
    groupBox_ = new QLabel(QStringLiteral("Sub Category"), this);
    groupBox_->setObjectName(QStringLiteral("GroupByBox"));
    groupBox_->setFrameShape(QFrame::StyledPanel);
    groupBox_->hide();

    grid_ = new TGroupedGrid(this);
    grid_->setObjectName(QStringLiteral("cxGrid4"));
    grid_->SetSourceModel(model_.get());
    // The Balance column's MoneyRole is each row's own amount, so a group's sum is the sum of its
    // rows' amounts.
    grid_->Grouping()->SetSumColumns({Column(QStringLiteral("Balance"))});
    grid_->Grouping()->SetMoneyText([this](Money m) { return Host().Services().FormatSum(m); });
    // The period's rows are the ones read (RegisterPeriodCondition); while
    // some are still to be read, the footer shows the period's sum as stored.
    grid_->Grouping()->SetTotalOverride([this](int) -> std::optional<Money> {
        if (model_->AllRead()) return std::nullopt;
        return periodTotal_;
    });
    // The same money delegate edits both Payment and Deposit and takes the data file's number
    // formats.
    money_ = new TMoneyDelegate(this);
    money_->SetFormats(host.Services().Formats());
    for (const char *c : {"Payment", "Deposit"}) grid_->View()->setItemDelegateForColumn(Column(QString::fromLatin1(c)), money_);
    connect(money_, &TMoneyDelegate::Refused, this, [this](const QString &why) { Host().ReportError(why); });
    QTreeView *view = grid_->View();
    view->setObjectName(QStringLiteral("ViewTrans2"));
    // Text editors take no more than their column of PERSONAL holds.
    auto width = [this](const char *column) {
        return [this, column]() -> int {
            try {
                return kv::db::textColumnWidths(Host().Data().IBDatabase1, QStringLiteral("PERSONAL")).value(QString::fromLatin1(column));
            } catch (const std::exception &) {
                return 0; // no data file: the write refuses what does not fit
            }
        };
    };
    // "#" from the number list, "Payee" from the payees so far; free text too.
    view->setItemDelegateForColumn(Column(QStringLiteral("#")),
                                   new TLookupDelegate([this] { return RegisterNumChoices(Host().Data()); }, 30, this, width("NUM")));
    view->setItemDelegateForColumn(Column(QStringLiteral("Payee")),
                                   new TLookupDelegate([this] { return RegisterPayeeChoices(Host().Data()); }, 20, this, width("PAYEE")));
    view->setItemDelegateForColumn(Column(QStringLiteral("Memo")), new TTextDelegate(width("MEMO"), this));
    view->setItemDelegateForColumn(Column(QStringLiteral("Tag")), new TTextDelegate(width("TAG"), this));
    // Dates as the data file's regional format shows them.
    auto *dates = new TDateDelegate([this] { return Host().Services().Formats(); }, this);
    view->setItemDelegateForColumn(Column(QStringLiteral("Date")), dates);
    connect(dates, &TDateDelegate::Refused, this, [this](const QString &why) { Host().ReportError(why); });
    view->setColumnHidden(Column(QStringLiteral("Tag")), true);
    SizeRegisterColumns(*view->header(), [this](int c) { return model_->Columns().value(c).Caption; });
    // The view is filtered for its keys, and its viewport for resizes, which refit the columns.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this); // its width: FitColumns
    // The Tab chain: the cells that take typed text and the two category
    // cells; "Flag" and "Clr" (picked, not typed) are left to the mouse, F2
    // and the arrow keys. On a category cell Return, F2, Alt+Down or a typed
    // text opens the category list (the text finds its first match).
    auto isCategory = [this](const QModelIndex &cell) {
        return (cell.column() == Column(QStringLiteral("Sub Category")) || cell.column() == Column(QStringLiteral("Main Category"))) &&
               grid_->Grouping()->SourceRow(cell) >= 0;
    };
    // Hidden columns are skipped by the callers. This only decides whether a visible cell stops
    // the Tab key.
    grid_->TabStop = [this, isCategory](const QModelIndex &cell) {
        if (cell.column() == Column(QStringLiteral("Flag")) || cell.column() == Column(QStringLiteral("Clr"))) return false;
        return isCategory(cell) || bool(cell.flags() & Qt::ItemIsEditable);
    };
    // Returns true when it handled the cell by opening the category list. The typed text becomes
    // the list's first search.
    grid_->OpenOn = [this, isCategory](const QModelIndex &cell, const QString &typed) {
        if (!isCategory(cell)) return false;
        PopupCatList(typed);
        return true;
    };
    // A row dragged onto a calendar: the current row when it is among the dragged ones.
    grid_->Grouping()->SetDragData({RegisterRowMimeType}, [this](const QList<int> &rows) {
        const int current = grid_->CurrentSourceRow();
        const int row = rows.contains(current) ? current : rows.first();
        const DataSet::Row r = trans_.rowAt(row);
        return NewRegisterRowMime({kv::db::text(r.value(trans_.fieldIndex(QStringLiteral("TRANS_ID")))),
                                   kv::db::text(r.value(trans_.fieldIndex(QStringLiteral("ACCOUNTID"))))});
    });
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    // The keys, prefixed by kRegisterView, under which ApplyColumns and CaptureColumns keep each
    // column's width and visibility in Layout.
    for (const char *name : {"FLAG", "ATTACHMENTS", "TRANSDATE", "NUM", "PAYEE", "ColumnMainCat", "CATEGORY", "TAG", "MEMO",
                             "PAYTYPE", "AMOUNT", "Column1", "Balance"})
        storedNames_ << kRegisterView + QString::fromLatin1(name);
    // A single click on a data row's Sub Category cell opens the category list. A click on its
    // Attachments cell opens the attachment panel on the data file's folder.
    connect(view, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == Column(QStringLiteral("Sub Category")) && grid_->Grouping()->SourceRow(index) >= 0)
            PopupCatList();
        if (index.column() == Column(QStringLiteral("Attachments")) && grid_->Grouping()->SourceRow(index) >= 0) {
            SetAttachPath();
            attachments_->show();
        }
    });
    // Each menu item shows one model column, checked while that column is visible. Toggling it
    // hides or shows the column and stores the layout, unless the window is closing.
    connect(view->header(), &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
        QMenu menu(this);
        for (int c = 0; c < model_->columnCount(); ++c) {
            QAction *a = menu.addAction(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            a->setCheckable(true);
            a->setChecked(!view->isColumnHidden(c));
            connect(a, &QAction::toggled, this, [this, view, c](bool on) {
                view->setColumnHidden(c, !on);
                if (!closing_) CaptureColumns(*view->header(), storedNames_, Layout);
            });
        }
        menu.exec(view->header()->mapToGlobal(at));
    });
    // The row menu replaces the view's default context menu. Its actions are the same ones the
    // tool bar and keys call.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("PopupMenuViewTrans2"));
        menu.addAction(QStringLiteral("Select &all"), this, [this] { SelectAll(); });
        menu.addAction(QStringLiteral("Create a &new transaction"), this, [this] { ActionNewTransactionExecute(); });
        menu.addAction(QStringLiteral("&Delete Selected Transactions"), this, [this] { Deleteselectedentries1Click(); });
        menu.addAction(QStringLiteral("&Split Transaction"), this, [this] { dxBarSplitClick(); });
        for (const char *inert : {"Duplicate Transaction", "Mark as uncleared", "Mark as reconciling", "Mark as cleared"})
            menu.addAction(QString::fromLatin1(inert))->setEnabled(false);
        // The menu's texts are translated after they are added, so the items are created with
        // their untranslated names.
        TranslateComponent(&menu);
        menu.exec(view->viewport()->mapToGlobal(at));
    });

    // Tab 0 is Loan and tab 1 is Payments. SelectType depends on these two indices.
    cxPageControl3 = new QTabWidget(this);
    cxPageControl3->setObjectName(QStringLiteral("cxPageControl3"));
    // Scrolled, so that the calculator's size never holds the window large.
    auto *loan = new QScrollArea(cxPageControl3);
    loan->setWidgetResizable(true);
    loan->setFrameShape(QFrame::NoFrame);
    homePayoff_ = new THomePayoff(host.Data(), host.Services(), loan);
    homePayoff_->setObjectName(QStringLiteral("HomePayoff"));
    loan->setWidget(homePayoff_);
    cxPageControl3->addTab(loan, QStringLiteral("Loan"));
    auto *payments = new QWidget(cxPageControl3);
    auto *pl = new QVBoxLayout(payments);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(groupBox_);
    pl->addWidget(grid_, 1);
    pl->addWidget(balance_);
    // Sits under the grid and its balance line. It stays hidden until the Attachments button or an
    // Attachments cell opens it.
    attachments_ = new TRegisterAttachments(payments);
    attachments_->hide();
    pl->addWidget(attachments_);
    cxPageControl3->addTab(payments, QStringLiteral("Payments"));
    // An empty type hides the Loan tab and opens Payments until an account is read.
    SelectType(QString());
    // The Loan page shows the register's account as it is when the page is opened.
    connect(cxPageControl3, &QTabWidget::currentChanged, this, [this](int index) {
        // The payoff calculator gets the current account only when its tab is opened, not when the
        // account changes.
        if (QWidget *w = cxPageControl3->widget(index); w && w->isAncestorOf(homePayoff_)) homePayoff_->SetAccount(account_);
    });

    auto *l = new QVBoxLayout(this);
    l->addWidget(bar);
    l->addWidget(cxPageControl3, 1);

    // activated fires only on a user's choice. FillAccounts refilling the box, which also blocks
    // signals, therefore never moves to another account.
    connect(accountCombo_, &QComboBox::activated, this, [this](int i) { GotoAccount(accountCombo_->itemData(i).toString()); });
    // SetPeriod sets the combo itself under a signal blocker, so this handler does not run twice.
    connect(periodCombo_, &QComboBox::currentIndexChanged, this, [this](int i) { SetPeriod(TRegisterPeriod(i)); });
    // The Group button is updated under a blocker so that its toggled slot does not run. SetView
    // has already shown or hidden the group box.
    connect(viewCombo_, &QComboBox::currentIndexChanged, this, [this, group](int i) {
        // The view by its name as written, whatever the language shows.
        const QString v = i == 1 ? QStringLiteral("Sub Category") : QStringLiteral("Default");
        SetView(v);
        const QSignalBlocker block(group);
        group->setChecked(v == u"Sub Category");
    });
    // On a locale change, the money editors, the group sums' text and the balance label all take
    // the new formats at once.
    connect(&host.Data().Notices, &TDataNotices::LocaleChanged, this, [this] {
        const TFormatSettings &fs = Host().Services().Formats();
        money_->SetFormats(fs);
        grid_->Grouping()->SetMoneyText([this](Money m) { return Host().Services().FormatSum(m); });
        ShowBalance();
    });
    // With no account open yet, this only sets the grid's empty text.
    ApplyFilter();
}

// grid_ is cleared before the grid is deleted. eventFilter and CountedGrid then see a null grid
// and do nothing with it.
TRegisterPage::~TRegisterPage() {
    // The grid goes before the model it shows, and no event of its going down
    // reaches the filter.
    TGroupedGrid *grid = grid_;
    grid_ = nullptr;
    if (grid) {
        grid->View()->removeEventFilter(this);
        grid->View()->viewport()->removeEventFilter(this);
    }
    delete grid;
}

// Columns with an empty field name (Main Category and Balance) have no field of their own and
// compute their value from the row. A column given only a field and caption shows that field as
// stored.
QList<TModelColumn> TRegisterPage::Columns() {
    // Looks the field up by name on each call, so it follows whichever query trans_ currently
    // holds.
    auto field = [this](const DataSet::Row &row, const char *name) {
        return row.value(trans_.fieldIndex(QString::fromLatin1(name)));
    };
    auto amountOf = [field](const DataSet::Row &row) { return kv::db::money(field(row, "AMOUNT")); };
    auto text = [this](Money m) { return Host().Services().FormatNoCurrency(m); };
    auto right = [](int role) { return role == Qt::TextAlignmentRole ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(); };

    QList<TModelColumn> c;
    c << TModelColumn{QStringLiteral("FLAG"), QStringLiteral("Flag"),
                      [field](const DataSet::Row &row, int role) -> QVariant {
                          const int flag = field(row, "FLAG").toInt();
                          if (role == Qt::DecorationRole) return FlagIcon(flag);
                          // The edit role gives the bare number to the editor, while the
                          // decoration role draws the flag picture.
                          if (role == Qt::EditRole) return flag;
                          return {};
                      },
                      [](DataSet &ds, const QVariant &v) {
                          const int flag = v.toInt();
                          // An out-of-range value throws before the field is changed, so nothing
                          // is stored.
                          if (flag < 0 || flag > 4) throw std::invalid_argument("A flag is 0 to 4");
                          ds.fieldByName(QStringLiteral("FLAG")).setInteger(flag);
                      }};
    c << TModelColumn{QStringLiteral("ATTACHMENTS"), QStringLiteral("Attachments"),
                      [this, field](const DataSet::Row &row, int role) -> QVariant {
                          // Only the value 1 shows the link icon; any other value shows nothing.
                          if (role == Qt::DecorationRole && field(row, "ATTACHMENTS").toInt() == 1)
                              return style()->standardIcon(QStyle::SP_FileLinkIcon);
                          return {};
                      },
                      {}, true};
    c << TransDateColumn(trans_, [this] { return Host().Services().Formats().ShortDateFormat; });
    c << TModelColumn{QStringLiteral("NUM"), QStringLiteral("#")};
    c << TModelColumn{QStringLiteral("PAYEE"), QStringLiteral("Payee")};
    c << TModelColumn{QString(), QStringLiteral("Main Category"),
                      [this, field](const DataSet::Row &row, int role) -> QVariant {
                          if (role != Qt::DisplayRole) return {};
                          // The category's type comes from catTypes_, which ReadCategoryTypes
                          // fills. A CATID missing from the map shows an empty cell.
                          return catTypes_.value(field(row, "CATID").toString());
                      },
                      {}, true};
    // No setter is given here. The category is changed through the category list (PopupCatList and
    // ReplaceCatList), which sets both CATEGORY and CATID.
    c << TModelColumn{QStringLiteral("CATEGORY"), QStringLiteral("Sub Category"), {}, {}, true};
    c << TModelColumn{QStringLiteral("TAG"), QStringLiteral("Tag")};
    c << TModelColumn{QStringLiteral("MEMO"), QStringLiteral("Memo")};
    c << TModelColumn{QStringLiteral("PAYTYPE"), QStringLiteral("Clr"),
                      [field](const DataSet::Row &row, int role) -> QVariant {
                          const int t = field(row, "PAYTYPE").toInt();
                          // The cell shows the first letter, "C" for 1 and "R" for 2, and nothing
                          // for 0. The tool tip shows the full word.
                          if (role == Qt::DisplayRole) return t == 0 ? QString() : ClearedText(t).left(1);
                          if (role == Qt::ToolTipRole) return ClearedText(t);
                          if (role == Qt::EditRole) return t;
                          return {};
                      },
                      [](DataSet &ds, const QVariant &v) {
                          const int t = v.toInt();
                          // Values outside 0 to 2 throw a translated message and leave PAYTYPE as
                          // it was.
                          if (t < 0 || t > 2)
                              throw std::invalid_argument(
                                  Translate(QStringLiteral("Clr is 0 (uncleared), 1 (cleared) or 2 (reconciling); nothing was saved"))
                                      .toStdString());
                          ds.fieldByName(QStringLiteral("PAYTYPE")).setInteger(t);
                      }};
    c << PaymentDepositColumns(trans_, text);
    // Shows the row's own AMOUNT without a currency sign. MoneyRole hands the same amount to the
    // grouping, which sums it per group.
    c << TModelColumn{QString(), QStringLiteral("Balance"),
                      [amountOf, text, right](const DataSet::Row &row, int role) -> QVariant {
                          const Money a = amountOf(row);
                          if (role == Qt::DisplayRole) return text(a);
                          if (role == TDataSetModel::MoneyRole) return QVariant::fromValue(a);
                          return right(role);
                      },
                      {}, true};
    return c;
}

// The stored layout is applied once per page, and only then are header resizes captured back into
// Layout. Later calls only widen and fit the columns.
void TRegisterPage::ApplyLayout() {
    QHeaderView *header = grid_->View()->header();
    if (!layoutApplied_) {
        layoutApplied_ = true;
        ApplyColumns(*header, storedNames_, Layout);
        connect(header, &QHeaderView::sectionResized, this,
                [this, header] {
                    if (!closing_) CaptureColumns(*header, storedNames_, Layout);
                });
    }
    // Widths stored under another language may cut this one's captions.
    WidenToCaptions(*header, [this](int c) { return model_->Columns().value(c).Caption; });
    FitColumns();
}

// Fits the columns to the viewport's current width. eventFilter calls it on each resize of the
// viewport.
void TRegisterPage::FitColumns() {
    FitRegisterColumns(*grid_->View()->header(), [this](int c) { return model_->Columns().value(c).Caption; },
                       grid_->View()->viewport()->width());
}

// Refills the account box from the data file, then reopens the current account, the first account,
// or an empty register when there is none.
void TRegisterPage::Refresh() {
    ApplyLayout();
    FillAccounts();
    // Another data file: its first account (none: an empty register).
    if (accountCombo_->findData(account_) < 0) account_.clear();
    if (!account_.isEmpty()) GotoAccount(account_);
    else if (accountCombo_->count() > 0) GotoAccount(accountCombo_->itemData(0).toString());
    else {
        trans_.close();
        ApplyFilter();
        ShowBalance();
    }
}

// Empty once the data file has changed since the account was opened: accountFile_ keeps the path
// read at GotoAccount.
QString TRegisterPage::CurrentAccountID() const {
    return accountFile_ == Host().Data().DataFilePath ? account_ : QString();
}

QAbstractItemView *TRegisterPage::CountedGrid() const { return grid_ ? grid_->View() : nullptr; }

QWidget *TRegisterPage::DefaultFocus() { return grid_->View(); }

// The signal blocker keeps this clear-and-refill from reaching the activated handler. Each item's
// data is the ACCOUNTID, shown under its NAME.
void TRegisterPage::FillAccounts() {
    const QSignalBlocker block(accountCombo_);
    accountCombo_->clear();
    try {
        for (const QVariantList &r : Host().Data().IBDatabase1.rows(
                 QStringLiteral("SELECT ACCOUNTID, NAME FROM ACCOUNTS WHERE " KV_LIVE_ROWS " ORDER BY NAME, ACCOUNTID")))
            accountCombo_->addItem(kv::db::text(r[1]), kv::db::text(r[0]));
    } catch (const std::exception &) {
        // no data file open: no accounts
    }
}

// Maps each live CATID to its TYPE, for the Main Category column. It is read again on every
// account change and after categories are replaced.
void TRegisterPage::ReadCategoryTypes() {
    catTypes_.clear();
    for (const QVariantList &r : Host().Data().IBDatabase1.rows(QStringLiteral("SELECT CATID, TYPE FROM CATEGORY WHERE " KV_LIVE_ROWS)))
        catTypes_.insert(kv::db::text(r[0]), kv::db::text(r[1]));
}

void TRegisterPage::GotoAccount(const QString &requested) {
    // A copy: the caller may pass account_ itself, which is cleared below.
    const QString accountID = requested;
    TPageHost &f = Host();
    // A guard against re-entry: a second call while an account is being opened returns at once.
    if (busyGoto_) return;
    const TBusyCursor busy;
    busyGoto_ = true;
    // Keeps the grid from repainting on each step while the data set is closed and reopened.
    trans_.disableControls();
    // Cleared during the switch so that a failure leaves no account open. It is set again only
    // after the account is found.
    account_.clear();
    try {
        // A pending edit is posted before the query closes. If the post fails, the catch below
        // leaves an empty register.
        if (trans_.editing()) trans_.post();
        trans_.close();
        if (accountID.isEmpty()) throw std::runtime_error("No account was chosen");
        const auto acc = f.Data().IBDatabase1.rows(
            QStringLiteral("SELECT NAME, TYPE FROM ACCOUNTS WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS), {accountID});
        if (acc.isEmpty()) throw std::runtime_error("The account no longer exists");
        ReadCategoryTypes();
        // Set before OpenRows, which passes account_ as the query's first parameter.
        account_ = accountID;
        accountFile_ = f.Data().DataFilePath;
        OpenRows();
        SetPanelCaption(kv::db::text(acc[0][0]));
        // TYPE decides whether the Loan tab is shown.
        SelectType(kv::db::text(acc[0][1]));
    } catch (const std::exception &e) {
        // An empty register on no account: nothing is shown, nothing can be added.
        trans_.close();
        account_.clear();
        // The guard is released before ShowBalance, which clears the label because account_ is
        // empty.
        busyGoto_ = false;
        trans_.enableControls();
        ShowBalance();
        f.ReportError(QString::fromUtf8(e.what()));
        return;
    }
    trans_.enableControls();
    // The box is read again: an account made or renamed since it was filled
    // shows as stored.
    FillAccounts();
    if (const int at = accountCombo_->findData(account_); at >= 0) accountCombo_->setCurrentIndex(at);
    // Runs an empty Write so the account's stored balance is brought in line with its rows.
    UpdateSummary();
    // Released before ApplyFilter, which reads the first rows and the period total of the new
    // account.
    busyGoto_ = false;
    ApplyFilter();
}

// With no data file open, the panel keeps its previous folder.
void TRegisterPage::SetAttachPath() {
    const QString db = Host().Data().DataFilePath;
    if (!db.isEmpty()) attachments_->SetAttachPath(QFileInfo(db).absolutePath());
}

void TRegisterPage::SetPanelCaption(const QString &text) { Host().SetPanelCaption(text); }

// Only "Mortgage" and "Loan or Liability" show the Loan tab. Payments is made current every time.
void TRegisterPage::SelectType(const QString &accountType) {
    const bool loan = accountType == u"Mortgage" || accountType == u"Loan or Liability";
    cxPageControl3->tabBar()->setVisible(loan);
    cxPageControl3->setTabVisible(0, loan);
    cxPageControl3->setCurrentIndex(1);
}

// The empty work still runs Write's balance recalculation, notices and queued check. The returned
// total is what RegisterRowsChanged gave, or nothing.
std::optional<Money> TRegisterPage::UpdateSummary() {
    if (busyUpdate_ || account_.isEmpty()) return std::nullopt;
    busyUpdate_ = true;
    std::optional<Money> total;
    try {
        total = Write([] {});
    } catch (const std::exception &) {
        // The user saved nothing: a balance that cannot be written now (a row
        // another program holds) is said nowhere; the label shows the sum of
        // the account's rows all the same, and the next write stores it.
        busyUpdate_ = false;
        ShowBalance(true);
        return std::nullopt;
    }
    busyUpdate_ = false;
    return total;
}

// fromRows sums the account's live rows; otherwise the stored ENDBALANCE is shown. Any read error
// clears the label.
void TRegisterPage::ShowBalance(bool fromRows) {
    if (account_.isEmpty()) {
        balance_->clear();
        return;
    }
    try {
        const QVariant v = Host().Data().IBDatabase1.scalar(
            fromRows ? QStringLiteral("SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS)
                     : QStringLiteral("SELECT ENDBALANCE FROM ACCOUNTS WHERE ACCOUNTID = ?"),
            {account_});
        balance_->setText(Translate(QStringLiteral("Balance: ")) + Host().Services().FormatSum(kv::db::money(v)));
    } catch (const std::exception &) {
        balance_->clear();
    }
}

// Runs work with retries through RunShortWrite. It then recomputes the account's total, refreshes
// the accounts table and balance label, and updates the period footer. The total is nothing when
// no account is open.
std::optional<Money> TRegisterPage::Write(const std::function<void()> &work) {
    TPageHost &f = Host();
    std::optional<Money> total;
    const TBusyCursor busy;
    // A row posted by a try is ahead of the data file in the grid: the work
    // cannot run again on it (the caller reads anew).
    int posted = posts_;
    // The second callable is asked whether another try may run. It compares posts_ with its value
    // at the try's start: 5 at the start and 6 after a post answers false.
    RunShortWrite(
        f.Data().IBDatabase1,
        [&] {
            posted = posts_;
            work();
            if (!account_.isEmpty()) total = RegisterRowsChanged(f.Data(), account_);
        },
        [&] { return posts_ == posted; });
    // The accounts table is refreshed only while it is open and not being edited, so a pending
    // edit there is not lost.
    if (f.Data().TableAccounts.active() && !f.Data().TableAccounts.editing()) f.Data().TableAccounts.refresh();
    ShowBalance();
    // The period total is read again only while the footer uses it, that is, while rows remain
    // unread.
    if (periodTotal_ && !model_->AllRead()) {
        try {
            ReadPeriodTotal();
        } catch (const std::exception &) {
            periodTotal_.reset();
        }
        grid_->Grouping()->RefreshTotals();
    }
    emit BalanceChanged(account_);
    // Several writes in one pass of the event loop queue only one check. Being queued, the check
    // runs after the current call chain, such as the view's commit, has returned.
    if (!checkQueued_) {
        checkQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { ReadAgainIfChangedElsewhere(); }, Qt::QueuedConnection);
    }
    return total;
}

// Compares the number and sum of the rows held against the data file's for the period, and reads
// again only when they differ. It is skipped while an edit or editor is open or rows remain
// unread, since a partial count would always differ.
void TRegisterPage::ReadAgainIfChangedElsewhere() {
    checkQueued_ = false;
    if (account_.isEmpty() || !trans_.active() || trans_.editing() || !model_->AllRead()) return;
    if (grid_->View()->indexWidget(grid_->View()->currentIndex())) return; // an editor is open
    const TPeriodCondition c = RegisterPeriodCondition(period_, kv::Clock::today());
    int held = 0;
    Money heldSum;
    const int amount = trans_.fieldIndex(QStringLiteral("AMOUNT"));
    // rowAt past the last row returns an empty row, which ends the count. Example: 12 rows held
    // summing 340.00, against 13 stored rows, triggers a refresh.
    for (int r = 0;; ++r) {
        const DataSet::Row row = trans_.rowAt(r);
        if (row.isEmpty()) break;
        ++held;
        const QVariant v = row.value(amount);
        // Null amounts are skipped, as SUM skips them in the query, so the two sums compare alike.
        if (!v.isNull()) heldSum += v.value<Money>();
    }
    try {
        const auto stored = Host().Data().IBDatabase1.rows(
            QStringLiteral("SELECT COUNT(*), COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS) +
                (c.Sql.isEmpty() ? QString() : QStringLiteral(" AND ") + c.Sql),
            QVariantList{account_} + c.Params);
        if (stored.isEmpty() || (stored[0][0].toInt() == held && kv::db::money(stored[0][1]) == heldSum)) return;
    } catch (const std::exception &) {
        return; // the grid shows what it holds
    }
    // The current row is kept by TRANS_ID, because a refresh may renumber rows. An invalid index
    // gives column -1, which std::max turns into column 0.
    const int row = grid_->CurrentSourceRow();
    const QString id = row >= 0 ? TransIdOfRow(row) : QString();
    const int column = grid_->View()->currentIndex().column();
    try {
        trans_.refresh();
    } catch (const std::exception &e) {
        Host().ReportError(QString::fromUtf8(e.what()));
        return;
    }
    ApplyFilter();
    if (!id.isEmpty())
        if (const int r = RowOfTransId(id); r >= 0) grid_->SetCurrentSourceRow(r, std::max(column, 0));
    ShowBalance();
}

void TRegisterPage::ReportFailedWrite(const QString &why) {
    // The grid may be ahead of the data file: read it again, on the same cell.
    const int row = grid_->CurrentSourceRow();
    const QString id = row >= 0 ? TransIdOfRow(row) : QString();
    const int column = grid_->View()->currentIndex().column();
    try {
        // The edit is cancelled before the refresh, so the grid shows what is stored and not the
        // value that failed.
        if (trans_.editing()) trans_.cancel();
        if (trans_.active()) trans_.refresh();
    } catch (const std::exception &) {
        // the box below tells of the failure; the grid shows what it holds
    }
    ApplyFilter();
    if (!id.isEmpty())
        if (const int r = RowOfTransId(id); r >= 0) grid_->SetCurrentSourceRow(r, std::max(column, 0));
    ShowBalance();
    // Another writer may have moved rows between accounts: every balance shown
    // is read again.
    try {
        if (Host().Data().TableAccounts.active() && !Host().Data().TableAccounts.editing()) Host().Data().TableAccounts.refresh();
    } catch (const std::exception &) {
    }
    emit BalanceChanged(account_);
    // Reported last, after the grid has been read again, so the message box appears over the
    // refreshed rows.
    Host().ReportError(why);
}

// Cancels both the register's pending edit and the data module's PERSONAL table edit. Nothing is
// written.
void TRegisterPage::AbortPending() {
    try {
        if (trans_.editing()) trans_.cancel();
        if (Host().Data().TablePersonal.editing()) Host().Data().TablePersonal.cancel();
    } catch (const std::exception &) {
        // a cancel changes nothing stored
    }
}

// The period's condition is worked out from today's date each time, so "this month" follows the
// calendar. periodTotal_ is reset so ApplyFilter reads it again.
void TRegisterPage::OpenRows() {
    trans_.close();
    const TPeriodCondition c = RegisterPeriodCondition(period_, kv::Clock::today());
    trans_.setSQL(PeriodSelect(c));
    trans_.setParams(QVariantList{account_} + c.Params);
    trans_.open();
    periodTotal_.reset();
}

// Reads only while rows remain unread. A failed read throws to the caller, which resets the total
// so the footer sums the rows read.
void TRegisterPage::ReadPeriodTotal() {
    periodTotal_.reset();
    if (account_.isEmpty() || model_->AllRead()) return;
    const TPeriodCondition c = RegisterPeriodCondition(period_, kv::Clock::today());
    periodTotal_ = kv::db::money(Host().Data().IBDatabase1.scalar(
        QStringLiteral("SELECT COALESCE(SUM(AMOUNT), 0) FROM PERSONAL WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS) +
            (c.Sql.isEmpty() ? QString() : QStringLiteral(" AND ") + c.Sql),
        QVariantList{account_} + c.Params));
}

// A grouped view needs every row, so it reads all; otherwise kFirstRows rows are read ahead.
void TRegisterPage::ApplyFilter() {
    // The first rows at once: a period that has no more is then read whole.
    if (grid_->Grouping()->GroupColumn() >= 0) model_->FetchAll();
    else model_->ReadAhead(kFirstRows);
    try {
        ReadPeriodTotal();
    } catch (const std::exception &) {
        periodTotal_.reset(); // the footer sums the rows read
    }
    grid_->Grouping()->Rebuild();
    // With no rows in the period, a one-row query tells whether the account has any live rows at
    // all, so the empty text can tell the two cases apart. A failed query counts as no rows.
    bool hasRows = model_->rowCount() > 0;
    if (!hasRows && !account_.isEmpty()) {
        try {
            hasRows = Host().Data().IBDatabase1
                          .rows(QStringLiteral("SELECT FIRST 1 1 FROM PERSONAL WHERE ACCOUNTID = ? AND " KV_LIVE_ROWS), {account_})
                          .size() > 0;
        } catch (const std::exception &) {
        }
    }
    grid_->SetEmptyText(RegisterEmptyText(period_, hasRows));
}

// A linear scan by TRANS_ID that returns -1 when the ID is not among the rows. The model is synced
// before a caller selects the row.
int TRegisterPage::RowOfTransId(const QString &id) {
    int found = -1;
    for (int r = 0; found < 0; ++r) {
        const DataSet::Row row = trans_.rowAt(r);
        if (row.isEmpty()) break;
        if (kv::db::text(row.value(trans_.fieldIndex(QStringLiteral("TRANS_ID")))) == id) found = r;
    }
    model_->SyncRows();
    return found;
}

// Every row of the period is read first, so the selection covers rows not yet scrolled to.
void TRegisterPage::SelectAll() {
    const TBusyCursor busy;
    model_->FetchAll();
    grid_->View()->selectAll();
}

// The combo is set under a blocker, so calling this from code does not run it twice. A pending
// edit is posted before the rows are reopened for the new period.
void TRegisterPage::SetPeriod(TRegisterPeriod period) {
    period_ = period;
    if (periodCombo_->currentIndex() != int(period)) {
        const QSignalBlocker block(periodCombo_);
        periodCombo_->setCurrentIndex(int(period));
    }
    if (!account_.isEmpty()) {
        const TBusyCursor busy;
        try {
            if (trans_.editing()) trans_.post();
            OpenRows();
        } catch (const std::exception &e) {
            trans_.close();
            Host().ReportError(QString::fromUtf8(e.what()));
        }
    }
    ApplyFilter();
}

// Grouping needs every row read before the group column is set.
void TRegisterPage::SetView(const QString &view) {
    const bool grouped = view == u"Sub Category";
    if (viewCombo_->currentIndex() != (grouped ? 1 : 0)) {
        const QSignalBlocker block(viewCombo_);
        viewCombo_->setCurrentIndex(grouped ? 1 : 0);
    }
    if (grouped) {
        // Groups need every row of the period.
        const TBusyCursor busy;
        model_->FetchAll();
    }
    grid_->Grouping()->SetGroupColumn(grouped ? Column(QStringLiteral("Sub Category")) : -1);
    groupBox_->setVisible(grouped);
    if (grouped) grid_->View()->expandAll();
}

QString TRegisterPage::TransIdOfRow(int row) {
    return kv::db::text(trans_.rowAt(row).value(trans_.fieldIndex(QStringLiteral("TRANS_ID"))));
}

// A row counts as a split either when its category is the split category or when it has live lines
// in PERSONALSPLIT. The query may throw.
bool TRegisterPage::IsSplit(int row) {
    if (kv::db::text(trans_.rowAt(row).value(trans_.fieldIndex(QStringLiteral("CATEGORY")))) == kSplitCategory) return true;
    return Host().Data().IBDatabase1
               .scalar(QStringLiteral("SELECT COUNT(*) FROM PERSONALSPLIT WHERE ACCOUNTID = ? AND TRANS_ID = ? AND " KV_LIVE_ROWS),
                       {account_, TransIdOfRow(row)})
               .toInt() > 0;
}

// Adds a transaction dated today inside Write. It then selects the new row's Date cell and marks
// it fresh, so the first Tab moves on. A period that excludes today leaves the row out, and then
// nothing is selected or marked.
void TRegisterPage::ActionNewTransactionExecute() {
    if (account_.isEmpty()) {
        Host().ReportError(QStringLiteral("Choose an account first"));
        return;
    }
    QString id;
    try {
        Write([&] { id = AddRegisterTransaction(Host().Data(), account_, kv::Clock::today()); });
    } catch (const std::exception &e) {
        Host().ReportError(QString::fromUtf8(e.what()));
        return;
    }
    trans_.refresh();
    ApplyFilter();
    if (const int r = RowOfTransId(id); r >= 0) {
        grid_->SetCurrentSourceRow(r, Column(QStringLiteral("Date")));
        freshRow_ = id;
    }
    grid_->View()->setFocus();
}

// Adds a row, then edits it in the new-transaction form, with AUTOMATIC set to 0. OK posts the row
// inside Write; Cancel deletes the added transaction in a short write of its own. The rows are
// read again either way.
void TRegisterPage::btnNewTransClick() {
    if (account_.isEmpty()) {
        Host().ReportError(QStringLiteral("Choose an account first"));
        return;
    }
    QString id;
    try {
        Write([&] { id = AddRegisterTransaction(Host().Data(), account_, kv::Clock::today()); });
        trans_.refresh();
        ApplyFilter();
        // Searches only the rows the model holds; a row that is not found stops the form with an
        // error.
        const int row = [&] {
            for (int r = 0; r < model_->rowCount(); ++r)
                if (TransIdOfRow(r) == id) return r;
            return -1;
        }();
        if (row < 0 || !trans_.moveTo(row)) throw std::runtime_error("The new transaction cannot be read");
        trans_.edit();
        trans_.fieldByName(QStringLiteral("AUTOMATIC")).setInteger(0);
    } catch (const std::exception &e) {
        if (trans_.editing()) trans_.cancel();
        Host().ReportError(QString::fromUtf8(e.what()));
        return;
    }
    TfrmNewTrans form(trans_, this);
    // A pick sets both CATEGORY and CATID on the row being edited; no pick leaves both unchanged.
    form.ChooseCategory = [this, &form] {
        const QString current = trans_.fieldByName(QStringLiteral("CATID")).asString();
        if (const auto choice = ChooseCategory(&form, current)) {
            trans_.fieldByName(QStringLiteral("CATEGORY")).setString(choice->Category);
            trans_.fieldByName(QStringLiteral("CATID")).setString(choice->CatID);
        }
    };
    // When ShowNewTrans is set, it runs the form in place of exec.
    const bool ok = (ShowNewTrans ? ShowNewTrans(form) : form.exec()) == QDialog::Accepted;
    try {
        if (ok) {
            Write([this] { trans_.post(); });
        } else {
            trans_.cancel();
            RunShortWrite(Host().Data().IBDatabase1, [&] { DeleteTransactions(Host().Data(), {id}, account_); });
        }
    } catch (const std::exception &e) {
        if (trans_.editing()) trans_.cancel();
        Host().ReportError(QString::fromUtf8(e.what()));
    }
    trans_.refresh();
    ApplyFilter();
    ShowBalance();
}

// The TRANS_IDs are collected before the write, since the refresh renumbers rows. A failed delete
// is reported, and the grid is still read again.
void TRegisterPage::Deleteselectedentries1Click() {
    const QList<int> rows = grid_->SelectedSourceRows();
    if (!ConfirmDeleteSelected(rows.size(), this)) return;
    QStringList ids;
    for (int r : rows) ids << TransIdOfRow(r);
    try {
        // Only rows of the register's own account.
        RunShortWrite(Host().Data().IBDatabase1, [&] { DeleteTransactions(Host().Data(), ids, account_); });
    } catch (const std::exception &e) {
        Host().ReportError(QString::fromUtf8(e.what()));
    }
    trans_.refresh();
    ApplyFilter();
    if (Host().Data().TableAccounts.active() && !Host().Data().TableAccounts.editing()) Host().Data().TableAccounts.refresh();
    ShowBalance();
    emit BalanceChanged(account_);
}

// A split row opens the split editor in place of the list. The typed text is set only for this
// pick and cleared afterwards, so a later pick starts with no search.
void TRegisterPage::PopupCatList(const QString &typed) {
    const int row = grid_->CurrentSourceRow();
    if (row < 0 || account_.isEmpty()) return;
    if (IsSplit(row)) {
        dxBarSplitClick();
        return;
    }
    const QString current = kv::db::text(trans_.rowAt(row).value(trans_.fieldIndex(QStringLiteral("CATID"))));
    CatListTypedSearch() = typed;
    const auto choice = ChooseCategory(this, current);
    CatListTypedSearch().clear();
    if (choice) ReplaceCatList(*choice, true);
}

// No current category is passed, so the list opens with nothing preselected.
void TRegisterPage::btnSelectMultiCategoryClick() {
    if (account_.isEmpty()) return;
    if (const auto choice = ChooseCategory(this, QString())) ReplaceCatList(*choice, false);
}

// With justCurrent set, or one row or none selected, only the current row changes; otherwise every
// selected row does. Split rows are dropped: 3 selected rows with one split change 2 rows.
void TRegisterPage::ReplaceCatList(const TCategoryChoice &choice, bool justCurrent) {
    QList<int> rows;
    if (justCurrent || grid_->SelectedSourceRows().size() <= 1) {
        if (grid_->CurrentSourceRow() >= 0) rows << grid_->CurrentSourceRow();
    } else {
        rows = grid_->SelectedSourceRows();
    }
    // A split row keeps its lines' categories.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return IsSplit(r); }), rows.end());
    if (rows.isEmpty()) return;
    const int current = grid_->CurrentSourceRow();
    // Every row in one transaction; the grid repaints once, at the end.
    trans_.disableControls();
    try {
        Write([&] {
            for (int r : rows) {
                // A row the data set cannot reach is skipped.
                if (!trans_.moveTo(r)) continue;
                trans_.edit();
                trans_.fieldByName(QStringLiteral("CATEGORY")).setString(choice.Category);
                trans_.fieldByName(QStringLiteral("CATID")).setString(choice.CatID);
                trans_.post();
            }
        });
    } catch (const std::exception &e) {
        if (trans_.editing()) trans_.cancel();
        trans_.refresh();
        Host().ReportError(QString::fromUtf8(e.what()));
    }
    trans_.enableControls();
    // Main Category is derived from catTypes_, so the map is read again for categories that have
    // just been assigned.
    ReadCategoryTypes();
    ApplyFilter();
    if (current >= 0) grid_->SetCurrentSourceRow(current, Column(QStringLiteral("Sub Category")));
}

// After an accepted edit the rows are read again, the cursor returns to the transaction's Sub
// Category cell, and the balance is shown and announced.
void TRegisterPage::dxBarSplitClick() {
    const int row = grid_->CurrentSourceRow();
    if (row < 0 || account_.isEmpty()) return;
    const QString id = TransIdOfRow(row);
    if (!EditSplits(this, account_, id)) return;
    trans_.refresh();
    ApplyFilter();
    if (const int r = RowOfTransId(id); r >= 0) grid_->SetCurrentSourceRow(r, Column(QStringLiteral("Sub Category")));
    ShowBalance();
    emit BalanceChanged(account_);
}

bool TRegisterPage::eventFilter(QObject *watched, QEvent *event) {
    // The main window's own keys (they reach it while none of its controls
    // has the focus): Escape says "Aborted" and cancels a pending edit.
    // Only key presses are looked at, and the window by the address kept at
    // construction: the filter still sees the window's events while the
    // window is being destroyed, when it is no longer a host to ask.
    if (grid_ && watched == grid_->View()->viewport() && event->type() == QEvent::Resize) FitColumns();
    // The resize check above does not return, so a resize still goes on to the base filter.
    if (event->type() != QEvent::KeyPress) return TPageBase::eventFilter(watched, event);
    if (watched == hostWindow_) {
        auto *k = static_cast<QKeyEvent *>(event);
        const QWidget *focus = QApplication::focusWidget();
        // Acts only when no widget has the focus or the main window itself has it. An Escape
        // inside an editor or dialog is left alone.
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && (!focus || focus == hostWindow_)) {
            ShowMessage(QStringLiteral("Aborted"), hostWindow_);
            AbortPending();
            return true;
        }
    }
    if (grid_ && watched == grid_->View()) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Ctrl+Return, Ctrl+Enter and Ctrl+N all add a transaction.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
            ActionNewTransactionExecute();
            return true;
        }
        if (k->key() == Qt::Key_N && (k->modifiers() & Qt::ControlModifier)) {
            ActionNewTransactionExecute();
            return true;
        }
        QTreeView *view = grid_->View();
        const QModelIndex at = view->currentIndex();
        const bool editing = at.isValid() && view->indexWidget(at);
        // Delete on a row asks, as the row menu's Delete does.
        if (k->key() == Qt::Key_Delete && k->modifiers() == Qt::NoModifier && !editing) {
            freshRow_.clear();
            Deleteselectedentries1Click();
            return true;
        }
        // The first Tab on a row just made (its date current, no editor open)
        // goes on to the row's next stop, so that a number and payee typed at
        // once land in their cells.
        if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier && !editing && !freshRow_.isEmpty()) {
            const QString fresh = std::exchange(freshRow_, QString());
            const int row = grid_->CurrentSourceRow();
            if (at.isValid() && at.column() == Column(QStringLiteral("Date")) && row >= 0 && TransIdOfRow(row) == fresh) {
                QHeaderView *h = view->header();
                for (int v = h->visualIndex(at.column()) + 1; v < h->count(); ++v) {
                    const QModelIndex next = at.siblingAtColumn(h->logicalIndex(v));
                    if (view->isColumnHidden(next.column()) || !grid_->TabStop(next)) continue;
                    view->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    view->scrollTo(next);
                    if (next.flags() & Qt::ItemIsEditable) view->edit(next);
                    return true;
                }
            }
        }
        // Any key except Shift or Control ends the fresh state. A Shift+Tab press can therefore
        // still use it, while a letter or arrow cannot.
        if (k->key() != Qt::Key_Shift && k->key() != Qt::Key_Control) freshRow_.clear();
        // Left and Right go from cell to cell of the row (Tab: the grid's Tab stops).
        if ((k->key() == Qt::Key_Left || k->key() == Qt::Key_Right) && k->modifiers() == Qt::NoModifier && at.isValid()) {
            const int step = k->key() == Qt::Key_Right ? 1 : -1;
            int column = at.column() + step;
            while (column >= 0 && column < model_->columnCount() && view->isColumnHidden(column)) column += step;
            if (column >= 0 && column < model_->columnCount()) {
                const QModelIndex next = at.siblingAtColumn(column);
                view->selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
                view->scrollTo(next);
            }
            return true;
        }
    }
    return TPageBase::eventFilter(watched, event);
}

// layoutRead_ is set only after a successful read, so WindowClosing never overwrites a file it
// could not read with the default layout.
void TRegisterPage::WindowShown() {
    try {
        TPropertiesStore{TPropertiesStore::DefaultStorageName()}.RestoreFrom(kRegisterView, Layout);
        layoutRead_ = true;
    } catch (const std::exception &) {
        // an unreadable file is kept as it is
    }
}

void TRegisterPage::WindowClosing() {
    // Set first, so header changes while the window closes are not captured into Layout.
    closing_ = true;
    try {
        if (layoutRead_) TPropertiesStore{TPropertiesStore::DefaultStorageName()}.StoreTo(kRegisterView, Layout);
    } catch (const std::exception &) {
    }
}

// With no accounts, the whole tool bar is hidden.
void TRegisterPage::AccountsPresent(bool any) {
    if (auto *bar = findChild<QToolBar *>(QStringLiteral("RegisterBar"))) bar->setVisible(any);
}

void TRegisterPage::ShowByGroup() {
    const QString shown = account_;
    Host().ShowPage(objectName());
    // The register reads its account again, unless the account list is
    // opening another one.
    if (Host().HostWindow().isVisible() && !Host().OpeningAccount() && !shown.isEmpty() && account_ == shown)
        GotoAccount(shown);
}

// The category table is reopened unfiltered on each visit to the page. This is skipped with no
// connection or while a category is being edited, so a pending edit is not lost.
void TRegisterPage::Entering() {
    TDM &dm = Host().Data();
    kv::db::Table &cat = dm.TableCategory;
    if (!dm.IBDatabase1.connected() || cat.editing()) return;
    try {
        cat.close();
        cat.setFiltered(false);
        cat.open();
    } catch (const std::exception &e) {
        Host().ReportError(QString::fromUtf8(e.what()));
    }
}

} // namespace kv::desktop

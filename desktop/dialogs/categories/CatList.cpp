/*
 * Builds the category list and keeps two datasets in step. The list's own table_ over CATEGORY is
 * filtered by the chosen tab and copied by fill() into a QStandardItemModel that the grid shows.
 * Picks, edits and locates go through the data module's shared TableCategory instead. RowClick
 * re-reads the clicked row from the database before handing it to the caller's target. Popup
 * reparents the list under a calling dialog and watches that dialog through eventFilter; hideEvent
 * hands the list back to the main window. The window place lives in a run-wide TCatListPlace
 * between shows.
 */
#include "desktop/dialogs/categories/CatList.h"
#include "data/WriteTries.h"
#include <optional>
#include "desktop/platform/ScreenPlace.h"

#include "desktop/data/DeskBudget.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/dialogs/categories/DeleteCategories.h"
#include "desktop/dialogs/categories/MainCat.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/platform/Translation.h"

#include "FieldValue.h"
#include "SqlDataSet.h"
#include "data/Categories.h"
#include "data/LiveRows.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

namespace kv::desktop {

namespace {

// The stored TYPEMAIN of each tab; the last tab shows all.
const QStringList kTabValues = {QStringLiteral("Expenses"), QStringLiteral("Income"), QStringLiteral("Transfers")};
// Equals kTabValues.size(), so TabClick's "index < kTabValues.size()" test sends this tab to the
// unfiltered branch.
const int kAllTab = 3;
const QString kCatId = QStringLiteral("CATID"), kCategory = QStringLiteral("CATEGORY"), kTypeMain = QStringLiteral("TYPEMAIN");
// The rows a list shows.
const QString kListed = QStringLiteral(KV_LIVE_ROWS " AND (CATEGORY IS NULL OR CATEGORY NOT STARTING WITH '--')");

// The text is translated before it is shown, so callers pass the English source.
void say(QWidget *parent, const char *text) { ShowMessage(Translate(QString::fromLatin1(text)), parent); }

} // namespace

// A function-local static: one place shared by every TfrmCatList in the run, created on the first
// call.
TCatListPlace &CatListPlace() {
    static TCatListPlace place;
    return place;
}

// Written by callers and read by Popup; Popup itself never clears it.
QString &CatListTypedSearch() {
    static QString typed;
    return typed;
}

// table_ is a Table object of its own, so its filter and row order are kept apart from
// dm.TableCategory, which the picks and edits work on.
TfrmCatList::TfrmCatList(TDM &dm, QWidget *mainWindow)
    : QDialog(mainWindow, Qt::Tool), dm_(dm), mainWindow_(mainWindow),
      table_(std::make_unique<kv::db::Table>(&dm.IBDatabase1, QStringLiteral("CATEGORY"), QStringLiteral("TableCategory"))) {
    setObjectName(QStringLiteral("frmCatList"));
    setWindowTitle(QStringLiteral("Category List"));
    // The default category dialog; the member is public, so the main window may replace it.
    CategoryWindow = [this](kv::db::DataSet &row, const std::function<void()> &store) {
        return ShowMainCatWindow(this, row, MainCategories(dm_), CategoryWidths(dm_), store);
    };
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addStretch();
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    top->addWidget(btnClose);
    outer->addLayout(top);
    auto *middle = new QHBoxLayout;
    Tabs = new QTabBar(this);
    Tabs->setObjectName(QStringLiteral("cxTabControl1"));
    Tabs->setShape(QTabBar::RoundedWest);
    // The tab order must match kTabValues, followed by the all tab; filters go by index, so
    // translated captions change nothing.
    for (const char *t : {"Expenses", "Income", "Transfers", "All Categories"}) Tabs->addTab(QString::fromLatin1(t));
    middle->addWidget(Tabs, 0, Qt::AlignTop);
    model_ = new QStandardItemModel(0, 3, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Category"), QStringLiteral("Type"), QStringLiteral("Main Category")});
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("cxGrid4"));
    Grid->setModel(model_);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    middle->addWidget(Grid, 1);
    outer->addLayout(middle, 1);
    auto *bottom = new QHBoxLayout;
    auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        bottom->addWidget(b);
        return b;
    };
    btnImportCat = button("btnImportCat", "Import Categories");
    btnEdit = button("btnEdit", "Edit");
    btnSplit = button("btnSplit", "Split");
    btnDeleteUnused = button("btnDeleteUnised", "Delete unused categories");
    btnAddCat = button("btnAddCat", "Add category");
    outer->addLayout(bottom);
    // Both start hidden; showEvent and hideEvent later set them from ImportCategories and
    // SplitAction.
    btnImportCat->setVisible(false);
    btnSplit->setVisible(false);

    connect(btnClose, &QPushButton::clicked, this, &TfrmCatList::btnCloseClick);
    connect(btnImportCat, &QPushButton::clicked, this, &TfrmCatList::btnImportCatClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmCatList::btnEditClick);
    connect(btnSplit, &QPushButton::clicked, this, &TfrmCatList::btnSplitClick);
    connect(btnDeleteUnused, &QPushButton::clicked, this, &TfrmCatList::btnDeleteUnusedClick);
    connect(btnAddCat, &QPushButton::clicked, this, &TfrmCatList::btnAddCatClick);
    // A tab chosen by the mouse or the keyboard filters; a click on the
    // tab already shown applies it again.
    connect(Tabs, &QTabBar::currentChanged, this, &TfrmCatList::TabClick);
    // A click on a different tab already filters once through currentChanged, so this handler only
    // reapplies the tab already shown.
    connect(Tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index == Tabs->currentIndex()) TabClick(index);
    });
    connect(Grid, &QTableView::clicked, this, [this](const QModelIndex &i) { RowClick(i.row()); });
    connect(Grid, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { RowChosen(i.row()); });
    // Catches Return and typed letters on the grid; see eventFilter.
    Grid->installEventFilter(this);
    SetLanguage(this);
    resize(520, 560);
    // FormCreate
    bInSplit = false;
    table_->setIndexFieldNames(kCategory);
    Reload();
    bEditing = false;
}

TfrmCatList::~TfrmCatList() = default;

// ---- rows --------------------------------------------------------------------

void TfrmCatList::fill() {
    // The current CATID is kept so that the same category stays current after the rows are
    // rebuilt, provided the new filter still lists it.
    const QString keep = RowCatID(CurrentRow());
    model_->removeRows(0, model_->rowCount());
    // Closing and opening the table re-reads it with whatever filter is set now.
    table_->close();
    table_->open();
    for (table_->first(); !table_->eof(); table_->next()) {
        QList<QStandardItem *> row;
        auto *name = new QStandardItem(table_->fieldByName(kCategory).asString());
        // The CATID rides on column 0 under Qt::UserRole, where RowCatID reads it. Column 1 gets
        // TYPEMAIN and column 2 gets TYPE.
        name->setData(table_->fieldByName(kCatId).asString(), Qt::UserRole);
        row << name << new QStandardItem(table_->fieldByName(kTypeMain).asString())
            << new QStandardItem(table_->fieldByName(QStringLiteral("TYPE")).asString());
        model_->appendRow(row);
    }
    if (!keep.isEmpty()) LocateRow(keep);
}

int TfrmCatList::RowCount() const { return model_->rowCount(); }
QString TfrmCatList::RowCatID(int row) const {
    // An out-of-range row, including -1 from CurrentRow, gives an empty string, which callers test
    // with isEmpty.
    return row >= 0 && row < RowCount() ? model_->item(row, 0)->data(Qt::UserRole).toString() : QString();
}
QString TfrmCatList::RowCategory(int row) const { return row >= 0 && row < RowCount() ? model_->item(row, 0)->text() : QString(); }
int TfrmCatList::CurrentRow() const { return Grid->currentIndex().isValid() ? Grid->currentIndex().row() : -1; }

// A linear search over the model. The selection is cleared first so that extended selection does
// not keep earlier rows.
bool TfrmCatList::LocateRow(const QString &catId) {
    for (int i = 0; i < RowCount(); ++i)
        if (RowCatID(i) == catId) {
            Grid->selectionModel()->clearSelection();
            Grid->setCurrentIndex(model_->index(i, 0));
            Grid->selectRow(i);
            Grid->scrollTo(model_->index(i, 0));
            return true;
        }
    return false;
}

// Tries three times: as the dataset stands, after a refresh (to catch rows added since it was
// opened), and finally with the filter off. Success on the last try leaves the filter off. When
// the dataset is not filtered it returns false after the second try.
bool TfrmCatList::locateMain(const QString &catId) {
    kv::db::Table &cat = dm_.TableCategory;
    if (!cat.active()) dm_.OpenTable(cat);
    if (cat.locate(kCatId, catId)) return true;
    cat.refresh();
    if (cat.locate(kCatId, catId)) return true;
    if (!cat.filtered()) return false;
    cat.setFiltered(false);
    return cat.locate(kCatId, catId);
}

// ---- operations ----------------------------------------------------------------

void TfrmCatList::Reload() {
    kv::db::Table &cat = dm_.TableCategory;
    QString remembered;
    try {
        if (!cat.active()) dm_.OpenTable(cat);
        // The CATID is remembered only when there is a current row that is not in edit.
        if (!cat.eof() && !cat.editing()) remembered = cat.fieldByName(kCatId).asString();
        restorePlace();
        // Refresh and first are skipped while the row is in edit, so the edited row stays current.
        if (!cat.editing()) {
            cat.refresh();
            cat.first();
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    CalledFromRule = false;
    // A reload always lands on the all tab, even when the open above failed.
    TabClick(kAllTab);
    if (!remembered.isEmpty()) {
        LocateRow(remembered);
        try {
            // Errors from relocating the main dataset are dropped; the grid row was located
            // already.
            cat.locate(kCatId, remembered);
        } catch (const std::exception &) {
        }
    }
}

// TYPEMAIN is read from the database, not from the model column, and trimmed so that padded values
// still match. For example "Income" gives index 1 and the Income tab; an empty or unknown value
// gives tab 3.
void TfrmCatList::SelectTab() {
    // The current row's stored TYPEMAIN names the tab.
    QString typeMain;
    const QString catId = RowCatID(CurrentRow());
    for (const QVariantList &r : dm_.IBDatabase1.rows(QStringLiteral("SELECT FIRST 1 TYPEMAIN FROM CATEGORY WHERE CATID = ?"), {catId}))
        typeMain = kv::db::text(r[0]).trimmed();
    const int index = kTabValues.indexOf(typeMain);
    TabClick(index < 0 ? kAllTab : index);
    // Runs again after the tab change because fill only keeps the row when the new filter lists
    // it.
    if (!catId.isEmpty()) LocateRow(catId);
}

void TfrmCatList::TabClick(int index) {
    // Each tab change starts the typed search over.
    typed_.clear();
    if (index < 0) return;
    {
        // Blocks currentChanged so that setting the index does not call TabClick again.
        const QSignalBlocker quiet(Tabs);
        Tabs->setCurrentIndex(index);
    }
    // For example, index 1 gives kListed + " AND TYPEMAIN = ?" with "Income" bound to the
    // parameter.
    if (index < kTabValues.size()) table_->setFilter(kListed + QStringLiteral(" AND TYPEMAIN = ?"), {kTabValues[index]});
    else table_->setFilter(kListed);
    table_->setFiltered(true);
    try {
        fill();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    // When fill kept no current row, the first row becomes current.
    if (RowCount() > 0 && CurrentRow() < 0) LocateRow(RowCatID(0));
}

void TfrmCatList::showMissing() {
    say(this, "This category no longer exists. The list has been read again.");
    Reload();
}

void TfrmCatList::RowClick(int row) {
    if (bEditing || row < 0 || row >= RowCount()) return;
    const QString catId = RowCatID(row);
    QString category;
    bool found = false;
    try {
        // The category as stored now: another program may have renamed or deleted it.
        const auto now = dm_.IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 1 CATEGORY FROM CATEGORY WHERE CATID = ? AND ") + kListed, {catId});
        // A pick needs both the fresh query hit and the main dataset located on it. The name sent
        // on is taken from that query, not from the grid.
        found = !now.isEmpty() && locateMain(catId);
        if (found) category = kv::db::text(now[0][0]);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    if (!found) {
        showMissing();
        return;
    }
    // CalledFromRule suppresses the target call; Popup and Reload reset it to false.
    if (!CalledFromRule && target_) {
        try {
            target_(catId, category);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
            return;
        }
    }
    // Any other caller closes the list as Accepted. With the import rule window as caller, the
    // list stays open and its button status is refreshed.
    if (CalledFrom != frmImportRule) {
        done(QDialog::Accepted);
        return;
    }
    if (frmImportRule && setButtonStatus_) setButtonStatus_();
}

void TfrmCatList::RowChosen(int row) {
    if (row < 0 || row >= RowCount()) return;
    // btnEditClick works on the current row, which a double-click or Return has already made this
    // row.
    if (bEditing) btnEditClick();
    else RowClick(row);
}

void TfrmCatList::btnAddCatClick() {
    // The new row takes the main category of the list's current row.
    const QString catId = RowCatID(CurrentRow());
    try {
        // Positions the main dataset for AddCategory; a failed locate is ignored and AddCategory
        // still runs.
        if (!catId.isEmpty()) locateMain(catId);
    } catch (const std::exception &) {
    }
    if (AddCategory) AddCategory();
    // AddCategory's result is ignored; the list reloads either way.
    Reload();
}

void TfrmCatList::btnEditClick() {
    const int row = CurrentRow();
    if (row < 0) return;
    const QString catId = RowCatID(row);
    kv::db::Table &cat = dm_.TableCategory;
    try {
        // The row must still be found and its DELETED value must count as live; otherwise the list
        // is re-read.
        if (!locateMain(catId) || !kv::live::isLive(cat.fieldByName(QStringLiteral("DELETED")).value())) {
            showMissing();
            return;
        }
        if (kv::categories::IsTransfer(cat.fieldByName(kTypeMain).asString(), cat.fieldByName(kCategory).asString())) {
            say(this, "Transfer categories belong to their accounts and cannot be edited.");
            return;
        }
        // Puts the main row in edit so that the category dialog can change its fields.
        cat.edit();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    // The row is written by the rename rule, not posted: every row that
    // keeps the name follows it in the same transaction. The dialog stores on
    // OK and stays open when the store fails.
    using kv::categories::TRenameResult;
    std::optional<TRenameResult> result;
    // Reads the values the dialog put into cat's fields. result is set only once RenameCategory
    // returns inside the short write, so it stays empty when the write throws.
    auto store = [&] {
        const QString name = cat.fieldByName(kCategory).asString(), type = cat.fieldByName(QStringLiteral("TYPE")).asString(),
                      typeMain = cat.fieldByName(kTypeMain).asString();
        RunShortWrite(dm_.IBDatabase1, [&] { result = kv::categories::RenameCategory(dm_.IBDatabase1, catId, name, type, typeMain); });
    };
    // Without a CategoryWindow, ok is false and nothing is stored.
    bool ok = CategoryWindow && CategoryWindow(cat, store);
    // Covers a dialog that returned OK without calling store: the store runs here, and a failure
    // shows the error and counts as cancel.
    if (ok && !result) {
        try {
            store();
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
            ok = false;
        }
    }
    // Always cancelled. Any stored change reached the database through RenameCategory, and the
    // dataset's own edits are dropped rather than posted.
    cat.cancel();
    if (ok && result) {
        switch (*result) {
        case TRenameResult::Renamed: break;
        // showMissing has already reloaded, so the refresh and the final Reload are skipped.
        case TRenameResult::NotFound: showMissing(); return;
        case TRenameResult::NotEditable: say(this, "Transfer categories belong to their accounts and cannot be edited."); break;
        case TRenameResult::EmptyName: break; // the dialog's OK needs all three
        }
        try {
            // Brings the stored rename into the main dataset and puts it back on the edited row.
            cat.refresh();
            cat.locate(kCatId, catId);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()), this);
        }
    }
    Reload();
    // Reload switches to the all tab; this keeps the edited category current.
    LocateRow(catId);
}

void TfrmCatList::btnDeleteUnusedClick() {
    kv::db::Table &cat = dm_.TableCategory;
    // The delete dialog sees the main dataset unfiltered and at its first row. Afterwards the main
    // dataset takes the filter state of the list's own table.
    const bool wasFiltered = table_->filtered();
    try {
        if (!cat.active()) dm_.OpenTable(cat);
        cat.setFiltered(false);
        cat.first();
        TfrmDeleteCategories clean(dm_.IBDatabase1, this);
        clean.exec();
        cat.setFiltered(wasFiltered);
        cat.refresh();
        TableMemReopen(dm_);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    // Reloads whether or not the cleanup failed.
    Reload();
}

void TfrmCatList::btnImportCatClick() {
    if (ImportCategories) ImportCategories();
    try {
        // Only refills, so the current tab and row stay.
        fill();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
}

void TfrmCatList::btnSplitClick() {
    // The list closes before SplitAction runs.
    done(QDialog::Rejected);
    if (SplitAction) SplitAction();
}

void TfrmCatList::btnCloseClick() { done(QDialog::Accepted); }

void TfrmCatList::Center() {
    CentreOnScreen(this);
    storePlace();
}

void TfrmCatList::restorePlace() {
    const TCatListPlace &p = CatListPlace();
    // A Left of 0 counts as no place stored. Only the height is restored; the width stays.
    if (p.Left == 0) return;
    resize(width(), p.Height);
    PlaceOnScreen(this, QPoint(p.Left, p.Top));
}

void TfrmCatList::storePlace() {
    TCatListPlace &p = CatListPlace();
    // Called on every hide and by Center, so the next restorePlace reuses this place.
    p.Left = x();
    p.Top = y();
    p.Height = height();
}

// ---- callers -------------------------------------------------------------------

void TfrmCatList::Popup(QWidget *caller, const QPoint &mouse, const QString &catId, TPickTarget target, bool inSplit) {
    // Hiding first lets hideEvent store the place and release the previous holder before the list
    // is reparented.
    if (isVisible()) hide();
    CalledFrom = caller;
    bInSplit = inSplit;
    CalledFromRule = false;
    target_ = std::move(target);
    // Beside a modal dialog only the dialog's own windows take input.
    QWidget *owner = qobject_cast<QDialog *>(caller) ? caller : mainWindow_;
    if (holder_) holder_->removeEventFilter(this);
    // holder_ stays null for the main window, so eventFilter never treats the main window's hide
    // as the holder closing.
    holder_ = owner == mainWindow_ ? nullptr : owner;
    if (holder_) holder_->installEventFilter(this);
    // windowFlags() is passed so the Qt::Tool flag survives. setParent hides the widget, and
    // show() below makes it visible again.
    if (parentWidget() != owner) setParent(owner, windowFlags());
    try {
        // Locate errors are ignored; the list then opens on whatever row it had.
        if (!catId.isEmpty() && locateMain(catId)) {
            LocateRow(catId);
            SelectTab();
        }
    } catch (const std::exception &) {
    }
    // Stops moveEvent from correcting the moves that PlaceOnScreen makes.
    placing_ = true;
    // Below the mouse, else above it; wholly on the screen either way.
    const QRect area = AvailableArea(this, mouse);
    // For example, with mouse y 900, height 560 and area bottom 1040: 900+560+10 = 1470 > 1040, so
    // top = 900-560-15 = 325. An invalid area always places the list below the mouse.
    const int top = area.isValid() && mouse.y() + height() + 10 > area.bottom() ? mouse.y() - height() - 15 : mouse.y() + 15;
    // Centred horizontally on the mouse.
    PlaceOnScreen(this, QPoint(mouse.x() - width() / 2, top));
    placing_ = false;
    show();
    raise();
    activateWindow();
    if (CurrentRow() >= 0) {
        Grid->selectRow(CurrentRow());
        Grid->scrollTo(Grid->currentIndex());
    }
    // A text typed on the caller's cell finds its row among all categories.
    typed_.clear();
    if (const QString typed = CatListTypedSearch(); !typed.trimmed().isEmpty()) {
        // The all tab, so the text can match any listed category.
        TabClick(kAllTab);
        typed_ = typed;
        findTyped();
    }
}

void TfrmCatList::findTyped() {
    // Case-insensitive prefix match; the first row in model order wins. With no match the
    // selection is left as it was.
    for (int row = 0; row < RowCount(); ++row)
        if (RowCategory(row).startsWith(typed_, Qt::CaseInsensitive)) {
            // That row alone, whatever modifier (Shift of a capital) is held.
            Grid->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                              QItemSelectionModel::Rows);
            Grid->scrollTo(Grid->currentIndex());
            return;
        }
}

void TfrmCatList::SetFormImportRule(QWidget *form, std::function<void()> setButtonStatus) {
    frmImportRule = form;
    setButtonStatus_ = std::move(setButtonStatus);
}

// ---- window events ---------------------------------------------------------------

void TfrmCatList::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    // Other callers are placed by Popup; only the import rule window gets the stored place back.
    if (CalledFrom == frmImportRule) restorePlace();
    btnImportCat->setVisible(bool(ImportCategories));
    Grid->setFocus();
}

void TfrmCatList::hideEvent(QHideEvent *e) {
    storePlace();
    // Set on hide so that the next show already has the right buttons; manage mode never shows
    // Split.
    btnSplit->setVisible(bool(SplitAction) && !bEditing);
    QDialog::hideEvent(e);
    // Back to the main window once a dialog that held the list is done with it.
    if (parentWidget() != mainWindow_ && !isModal()) setParent(mainWindow_, windowFlags());
    if (holder_) holder_->removeEventFilter(this);
    holder_ = nullptr;
}

bool TfrmCatList::eventFilter(QObject *watched, QEvent *e) {
    if (watched == Grid && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // The keypad modifier is ignored, so the keypad Enter counts as plain.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            CurrentRow() >= 0) {
            RowChosen(CurrentRow());
            return true;
        }
        // Letters typed go on with the name typed so far, however slowly
        // they come (the list may open late after the first one);
        // Backspace takes one back; any other key starts a new name.
        const bool plain = (k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        // Shift is allowed for capitals. A space cannot start a name but can continue one.
        if (plain && !k->text().isEmpty() && k->text()[0].isPrint() && !(typed_.isEmpty() && k->text()[0].isSpace())) {
            typed_ += k->text();
            findTyped();
            return true;
        }
        if (plain && k->key() == Qt::Key_Backspace && !typed_.isEmpty()) {
            typed_.chop(1);
            // Backspace down to nothing leaves the selection where it is.
            if (!typed_.isEmpty()) findTyped();
            return true;
        }
        // A bare Shift press, such as one made before a capital, keeps the name typed so far.
        if (k->key() != Qt::Key_Shift) typed_.clear();
    }
    if (watched == holder_ && (e->type() == QEvent::Hide || e->type() == QEvent::Close)) {
        // A visible list hides, and hideEvent reparents it. A hidden one is reparented here, so it
        // does not remain a child of the closing dialog.
        if (isVisible()) hide();
        else setParent(mainWindow_, windowFlags());
        if (holder_) holder_->removeEventFilter(this);
        holder_ = nullptr;
    }
    // Always returns the base result, so the holder and the grid still receive their events.
    return QDialog::eventFilter(watched, e);
}

void TfrmCatList::moveEvent(QMoveEvent *e) {
    QDialog::moveEvent(e);
    if (placing_ || !isVisible()) return;
    QScreen *s = screen();
    if (!s) return;
    // A user move that leaves the work area is pushed back inside it.
    const QRect inside = KeepInWorkArea(frameGeometry(), s->availableGeometry());
    if (inside.topLeft() != frameGeometry().topLeft()) {
        placing_ = true;
        // Shifted by the difference so the frame lands at the kept position; placing_ stops the
        // resulting moveEvent from correcting again.
        move(pos() + (inside.topLeft() - frameGeometry().topLeft()));
        placing_ = false;
    }
}

} // namespace kv::desktop

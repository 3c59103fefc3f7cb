/*
 * Lets the user pick a category for the import window's current staged row and save it as a
 * repeating rule or once only, or edit one existing rule after SetRule. ReloadCategories fills
 * categories_ and the search box from the CATEGORY table, with their indexes kept equal. chosen()
 * matches the box text exactly against the entries, and SetButtonStatus enables saving only when
 * it finds one. saveRule writes the rule and the row in one RunShortWrite call; "Save and next"
 * then asks the import window to rerun the one-rule pass and step to the next uncategorised row. A
 * category list lent through SetCategoryList is bound to this window while Browse uses it, and is
 * released on a new list or on destruction.
 */
#include "desktop/dialogs/import/ImportRule.h"
#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/import/ImportQIF.h"
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/data/DeskDatamod.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/widgets/FuncGlob.h"
#include "desktop/widgets/WindowServices.h"
#include "data/LiveRows.h"
#include "finance/ImportRules.h"
#include "FieldValue.h"
#include "Transaction.h"
#include "data/WriteTries.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::desktop {

using kv::db::text;

namespace {

// Builds an entry's visible text: type "Expense" and category "Medical" give "Expense: Medical".
// chosen, FindCategory and ChooseCategory all compare against this same text, so the three must
// stay in step with it.
QString entryText(const QString &type, const QString &category) { return type + QStringLiteral(": ") + category; }

// Runs onEnter at Return or Enter; the key goes no further when it answers true.
class TEnterFilter : public QObject {
public:
    // onEnter decides on each key press; when it answers false, the combo box or its popup handles
    // Return as usual.
    TEnterFilter(QObject *parent, std::function<bool()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Both keys count because the keypad Enter has its own key code.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && onEnter_()) return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> onEnter_;
};

// Makes a flat button with a hand cursor that looks like a link. It is not auto-default, so Return
// still reaches btnOK, the default button.
QPushButton *link(const char *name, const char *caption, QWidget *parent) {
    auto *b = new QPushButton(QObject::tr(caption), parent);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Builds the window, fills the category box and wires the buttons. If the categories cannot be
// read, the error is shown and the box stays empty, so nothing can be saved.
TfrmImportRule::TfrmImportRule(TDM &dm, const TWindowServices &services, QWidget *parent)
    : QDialog(parent), dm_(dm), services_(services) {
    setObjectName(QStringLiteral("frmImportRule"));
    setWindowTitle(tr("Categorize transaction"));
    auto *top = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(tr("Categorize this transaction"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    head->addWidget(title, 1);
    auto *help = new QToolButton(this);
    help->setText(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("Image1"));
    connect(help, &QToolButton::clicked, this, [this] { ShowMyHelp(this, QStringLiteral("Importtransactions.html")); });
    head->addWidget(help);
    top->addLayout(head);

    auto *row = new QGridLayout;
    lblDate = new QLabel(this);
    lblPayee = new QLabel(this);
    lblAmount = new QLabel(this);
    // Row values are shown as plain text, so a payee containing markup characters appears
    // literally.
    lblDate->setTextFormat(Qt::PlainText);
    lblPayee->setTextFormat(Qt::PlainText);
    lblAmount->setTextFormat(Qt::PlainText);
    // Each caption label goes in column 0 and its value label in column 1 of row r.
    const std::pair<const char *, QLabel *> shown[] = {{"Date", lblDate}, {"Payee", lblPayee}, {"Amount", lblAmount}};
    int r = 0;
    for (const auto &[caption, l] : shown) {
        row->addWidget(new QLabel(tr(caption), this), r, 0);
        row->addWidget(l, r++, 1);
    }
    top->addLayout(row);

    top->addWidget(new QLabel(tr("Search and hit Enter to select a category"), this));
    top->addWidget(new QLabel(tr("Example: medical"), this));
    cxSearch = new QComboBox(this);
    cxSearch->setObjectName(QStringLiteral("cxSearch"));
    cxSearch->setEditable(true);
    // NoInsert keeps typed text out of the list, so the box indexes always match categories_.
    cxSearch->setInsertPolicy(QComboBox::NoInsert);
    cxSearch->setMaxVisibleItems(17);
    // The completer pops up every entry that contains the typed text, in any letter case.
    cxSearch->completer()->setCompletionMode(QCompleter::PopupCompletion);
    cxSearch->completer()->setFilterMode(Qt::MatchContains);
    cxSearch->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    auto *box = new QHBoxLayout;
    box->addWidget(cxSearch, 1);
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setAutoDefault(false);
    btnBrowse->setMaximumWidth(32);
    // The button stays hidden until SetCategoryList lends a category list.
    btnBrowse->setVisible(false);
    box->addWidget(btnBrowse);
    top->addLayout(box);
    top->addWidget(new QLabel(tr("This is a .."), this));

    Tabs = new QTabWidget(this);
    auto *repeating = new QWidget(Tabs);
    auto *rl = new QVBoxLayout(repeating);
    rl->addWidget(new QLabel(tr("This rule will apply "), repeating));
    rl->addWidget(new QLabel(tr("If the description of the original transaction contains"), repeating));
    dbedit2 = new QLineEdit(repeating);
    dbedit2->setObjectName(QStringLiteral("dbedit2"));
    rl->addWidget(dbedit2);
    rl->addWidget(new QLabel(tr("and") + QStringLiteral(" ") + tr("if the description of the original transaction contains"),
                             repeating));
    DBEditSEARCH2 = new QLineEdit(repeating);
    DBEditSEARCH2->setObjectName(QStringLiteral("DBEditSEARCH2"));
    rl->addWidget(DBEditSEARCH2);
    auto *links = new QHBoxLayout;
    btnRules = link("btnRules", "Manage Rules", repeating);
    btnInfo = link("btnInfo", "Info", repeating);
    links->addWidget(btnRules);
    links->addWidget(btnInfo);
    links->addStretch(1);
    rl->addLayout(links);
    Tabs->addTab(repeating, tr("Repeating transaction"));
    auto *once = new QWidget(Tabs);
    auto *ol = new QVBoxLayout(once);
    ol->addWidget(new QLabel(tr("This will only be applied to this transaction"), once));
    auto *next = new QLabel(tr("When you next import a transaction like this in future, you will need to categorize it again"), once);
    next->setWordWrap(true);
    ol->addWidget(next);
    ol->addStretch(1);
    Tabs->addTab(once, tr("Once-only transaction"));
    top->addWidget(Tabs);

    auto *bottom = new QHBoxLayout;
    btnCategories = link("btnCategories", "Manage Categories", this);
    bottom->addWidget(btnCategories);
    bottom->addStretch(1);
    btnOK = new QPushButton(tr("Save and next"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnSaveClose = new QPushButton(tr("Save and Close"), this);
    btnSaveClose->setObjectName(QStringLiteral("btnSaveClose"));
    btnSaveClose->setAutoDefault(false);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnSaveClose);
    top->addLayout(bottom);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    // Adds four counter panels in the order ShowCounts fills them: total, not categorised,
    // categorised, duplicates.
    for (const char *caption : {"# of transactions", "Not categorized", "Categorized", "Duplicates"}) {
        status->addWidget(new QLabel(tr(caption), status));
        auto *count = new QLabel(status);
        count->setMinimumWidth(30);
        status->addWidget(count);
        StatusPanels << count;
    }
    top->addWidget(status);

    SetLanguage(this);
    resize(580, sizeHint().height());
    // Any change of the box text re-checks whether a category is chosen.
    connect(cxSearch, &QComboBox::currentTextChanged, this, [this] { SetButtonStatus(); });
    // Enter in the search box, or on its list of matches with none picked,
    // selects the category the typed text names (FindCategory), and goes no
    // further.
    auto *enter = new TEnterFilter(this, [this] {
        // When the text already names an entry, Return passes on to the default button.
        if (chosen()) return false;
        // A match the user moved to in the list is the list's to complete.
        if (QAbstractItemView *popup = cxSearch->completer()->popup(); popup->isVisible() && popup->currentIndex().isValid())
            return false;
        const QString typed = cxSearch->currentText().trimmed();
        if (typed.isEmpty()) return false;
        // FindCategory tries the exact entry text, then the exact category name, then the first
        // entry containing the text; "medical" picks "Expense: Medical" by the second test.
        const int i = FindCategory(typed);
        if (i < 0) return false;
        if (QAbstractItemView *popup = cxSearch->completer()->popup(); popup && popup->isVisible()) popup->hide();
        // Setting the index puts the full entry text in the box, which chosen() then matches.
        cxSearch->setCurrentIndex(i);
        SetButtonStatus();
        return true;
    });
    // The filter watches both the edit line and the popup, because the popup takes the keys while
    // it is open.
    cxSearch->lineEdit()->installEventFilter(enter);
    cxSearch->completer()->popup()->installEventFilter(enter);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnSaveClose, &QPushButton::clicked, this, &TfrmImportRule::btnSaveCloseClick);
    connect(btnRules, &QPushButton::clicked, this, &TfrmImportRule::btnRulesClick);
    connect(btnInfo, &QPushButton::clicked, this, &TfrmImportRule::btnInfoClick);
    connect(btnCategories, &QPushButton::clicked, this, &TfrmImportRule::btnCategoriesClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmImportRule::btnBrowseClick);
    try {
        ReloadCategories();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    SetButtonStatus();
    // The window opens for a category to be searched: the caret is there.
    cxSearch->setFocus(Qt::OtherFocusReason);
}

// Unbinds the lent list if it still points here, so it cannot call back into a destroyed window.
TfrmImportRule::~TfrmImportRule() { releaseList(); }

void TfrmImportRule::SetForm(TfrmImportQIF *form) { form_ = form; }

// Any earlier list is released before the new one is taken; a null list hides the "..." button.
void TfrmImportRule::SetCategoryList(TfrmCatList *list) {
    releaseList();
    catList_ = list;
    btnBrowse->setVisible(list != nullptr);
}

void TfrmImportRule::btnBrowseClick() {
    if (!catList_) return;
    const TCategoryEntry *entry = chosen();
    // The list calls listPicked when the user picks; the binding lasts until releaseList.
    catList_->SetFormImportRule(this, [this] { listPicked(); });
    // Centred under the category box, which it leaves uncovered.
    catList_->Popup(this, cxSearch->mapToGlobal(QPoint(cxSearch->width() / 2, cxSearch->height())),
                    entry ? entry->catId : QString(), {});
    catList_->CalledFromRule = true;
    // Opens the list's tab 1 when the current row's amount is above zero, else tab 0; -12.50 and 0
    // both open tab 0.
    const bool income = form_ && kv::Money() < form_->CurrentRow().amount;
    catList_->TabClick(income ? 1 : 0);
}

// Reads the picked CATID from the category table's current record and selects the matching entry;
// with no match the box stays as it was.
void TfrmImportRule::listPicked() {
    try {
        const QString catId = dm_.TableCategory.fieldByName(QStringLiteral("CATID")).asString();
        for (int i = 0; i < categories_.size(); ++i)
            if (categories_[i].catId == catId) cxSearch->setCurrentIndex(i);
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    SetButtonStatus();
}

void TfrmImportRule::releaseList() {
    // Undoes only a binding this window made; a list bound to another window is left alone.
    if (!catList_ || catList_->frmImportRule != this) return;
    if (catList_->isVisible()) catList_->hide();
    catList_->CalledFromRule = false;
    catList_->SetFormImportRule(nullptr, {});
}

// Hiding this window also hides a list popped up from it, but keeps the binding for the next
// Browse.
void TfrmImportRule::hideEvent(QHideEvent *e) {
    if (catList_ && catList_->frmImportRule == this && catList_->isVisible()) catList_->hide();
    QDialog::hideEvent(e);
}

// Switches the window to editing rule ruleId. Returns false, with nothing changed, when no
// IMPORTRULES row has that RULEID.
bool TfrmImportRule::SetRule(const QString &ruleId) {
    const auto rows = dm_.IBDatabase1.rows(
        QStringLiteral("SELECT SEARCHSTR, SEARCHSTR2, CATID, CATEGORY FROM IMPORTRULES WHERE RULEID = ?"), {ruleId});
    if (rows.isEmpty()) return false;
    ruleId_ = ruleId;
    setWindowTitle(tr("Edit Import Rule"));
    dbedit2->setText(text(rows[0][0]).trimmed());
    DBEditSEARCH2->setText(text(rows[0][1]).trimmed());
    // The box is cleared first, so a CATID without a listed category leaves nothing chosen and
    // saving stays disabled.
    cxSearch->setCurrentIndex(-1);
    cxSearch->setEditText(QString());
    for (int i = 0; i < categories_.size(); ++i)
        if (categories_[i].catId == text(rows[0][2])) cxSearch->setCurrentIndex(i);
    // The rule is edited, not a row: no row, no once-only tab, no walk.
    for (QLabel *l : {lblDate, lblPayee, lblAmount}) l->clear();
    // Only the repeating tab is used, because saveRule then updates the rule. Hiding "Save and
    // next" and "Manage Rules" leaves "Save and Close" as the only way to save.
    Tabs->setCurrentIndex(0);
    Tabs->setTabVisible(1, false);
    btnOK->setVisible(false);
    btnRules->setVisible(false);
    btnSaveClose->setDefault(true);
    SetButtonStatus();
    return true;
}

// Refills categories_ and the box from live categories, skipping names that start with "--",
// sorted by TYPEMAIN, TYPE, CATEGORY.
void TfrmImportRule::ReloadCategories() {
    const QString keep = cxSearch->currentText();
    categories_.clear();
    for (const QVariantList &v : dm_.IBDatabase1.rows(
             QStringLiteral("SELECT CATID, CATEGORY, TYPE, TYPEMAIN FROM CATEGORY WHERE ") + kv::live::rows() +
             QStringLiteral(" AND (CATEGORY IS NULL OR CATEGORY NOT STARTING WITH '--') ORDER BY TYPEMAIN, TYPE, CATEGORY")))
        categories_ << TCategoryEntry{text(v[0]), text(v[1]), text(v[2]), text(v[3])};
    // Signals are blocked so that clearing and refilling the box don't run SetButtonStatus at each
    // step; callers re-check afterwards.
    QSignalBlocker block(cxSearch);
    cxSearch->clear();
    for (const TCategoryEntry &c : categories_) {
        cxSearch->addItem(entryText(c.type, c.category));
        cxSearch->setItemData(cxSearch->count() - 1, c.typeMain, Qt::ToolTipRole);
    }
    // The typed text is put back; if it was the full text of an entry still listed, chosen() finds
    // it again.
    cxSearch->setCurrentIndex(-1);
    cxSearch->setEditText(keep);
}

QStringList TfrmImportRule::CategoryTexts() const {
    QStringList l;
    for (const TCategoryEntry &c : categories_) l << entryText(c.type, c.category);
    return l;
}

// Returns the index found by the first of the three tests that any entry passes, taking the lowest
// index within that test. Returns -1 for blank text or no match.
int TfrmImportRule::FindCategory(const QString &typed) const {
    const QString t = typed.trimmed();
    if (t.isEmpty()) return -1;
    const QStringList texts = CategoryTexts();
    const auto first = [&](const auto &matches) {
        for (int i = 0; i < categories_.size(); ++i)
            if (matches(i)) return i;
        return -1;
    };
    for (const int i : {first([&](int i) { return texts[i].compare(t, Qt::CaseInsensitive) == 0; }),
                        first([&](int i) { return categories_[i].category.trimmed().compare(t, Qt::CaseInsensitive) == 0; }),
                        first([&](int i) { return texts[i].contains(t, Qt::CaseInsensitive); })})
        if (i >= 0) return i;
    return -1;
}

// Matches the whole entry text exactly; on false the box is left unchanged.
bool TfrmImportRule::ChooseCategory(const QString &textOfEntry) {
    const int i = CategoryTexts().indexOf(textOfEntry);
    if (i < 0) return false;
    cxSearch->setCurrentIndex(i);
    SetButtonStatus();
    return true;
}

// Compares the trimmed box text with each entry's text exactly, with case mattering; among
// duplicate texts the first wins. The pointer is into categories_ and is invalid after
// ReloadCategories.
const TfrmImportRule::TCategoryEntry *TfrmImportRule::chosen() const {
    const QString t = cxSearch->currentText().trimmed();
    for (const TCategoryEntry &c : categories_)
        if (entryText(c.type, c.category) == t) return &c;
    return nullptr;
}

void TfrmImportRule::SetButtonStatus() {
    // A save needs a category of the list: a typed text names none.
    const bool ok = chosen() != nullptr;
    btnOK->setEnabled(ok);
    btnSaveClose->setEnabled(ok);
}

// Shows the import window's current row and fills both search texts with its payee. The default
// rule therefore matches descriptions containing the payee. Amounts below zero are red, others
// (zero too) green.
void TfrmImportRule::ShowRow() {
    if (!form_) return;
    const TStagedRowView row = form_->CurrentRow();
    lblDate->setText(QLocale::c().toString(row.date.date(), QStringLiteral("d MMM yyyy")));
    lblPayee->setText(row.payee);
    lblAmount->setText(services_.FormatCurrency(row.amount));
    lblAmount->setStyleSheet(row.amount < kv::Money() ? QStringLiteral("color: red") : QStringLiteral("color: green"));
    dbedit2->setText(row.payee);
    DBEditSEARCH2->setText(row.payee);
    ShowCounts();
}

// Pairs panels and counts by position.
void TfrmImportRule::ShowCounts() {
    if (!form_) return;
    const TImportRuleRunCounts c = form_->Counts();
    const int values[] = {c.total, c.notCategorised, c.categorised, c.duplicates};
    for (int i = 0; i < StatusPanels.size(); ++i) StatusPanels[i]->setText(QString::number(values[i]));
}

// With ruleId_ set, updates that rule. Otherwise categorises the current staged row, on the
// repeating tab first inserting a rule made from the row's IMPORTID. Returns false for no
// category, an empty first text on a repeating rule, no current row, a rule that is gone, or a
// shown error.
bool TfrmImportRule::saveRule() {
    const TCategoryEntry *entry = chosen();
    if (!entry) return false;
    const bool repeating = Tabs->currentIndex() == 0;
    // Search texts are stored trimmed and upper-cased: " Pharmacy " becomes "PHARMACY".
    const QString search = dbedit2->text().trimmed().toUpper(), search2 = DBEditSEARCH2->text().trimmed().toUpper();
    if (repeating && search.isEmpty()) {
        // A rule without a first text would never match.
        ShowMessage(tr("Please enter the text that the description of the transaction contains."), this);
        return false;
    }
    const TImportRuleValues rule{entry->catId, entry->category, search, search2, search, kv::Money()};
    kv::db::Connection &db = dm_.IBDatabase1;
    enum class Outcome { Stored, RuleGone, NoRow };
    try {
        // The outcome returned from the write decides the message and the result: only Stored
        // counts as saved.
        const Outcome outcome = RunShortWrite(db, [&] {
            if (!ruleId_.isEmpty()) return UpdateImportRule(db, ruleId_, rule) ? Outcome::Stored : Outcome::RuleGone;
            const TStagedRowView row = form_ ? form_->CurrentRow() : TStagedRowView{};
            if (row.importId.isEmpty()) return Outcome::NoRow;
            // A once-only save ties the row to no rule (an empty RULEID).
            const QString ruleId = repeating ? InsertImportRule(dm_, row.importId, rule) : QString();
            CategoriseStagedRow(db, row.importId, entry->catId, entry->category, ruleId);
            return Outcome::Stored;
        });
        if (outcome == Outcome::RuleGone) ShowMessage(QStringLiteral("Rule not found"), this);
        if (outcome != Outcome::Stored) return false;
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
    return true;
}

// Works only in a row walk: it does nothing while a rule is being edited, without an import
// window, or while the button is disabled. Returns true only after a save.
bool TfrmImportRule::btnOKClick() {
    if (!ruleId_.isEmpty() || !form_ || !btnOK->isEnabled()) return false;
    if (!saveRule()) return false;
    // The new rule categorises the other rows it matches; then the next row.
    form_->btnApplyOneRuleClick();
    form_->btnAssignCatClick();
    // Clears the choice and the second text so the next row starts from an empty search.
    cxSearch->setCurrentIndex(-1);
    cxSearch->setEditText(QString());
    DBEditSEARCH2->clear();
    if (isVisible()) cxSearch->setFocus();
    SetButtonStatus();
    return true;
}

// When editing a rule, the window closes accepted after a successful save. In a row walk it saves
// and steps as "Save and next" does, then closes.
void TfrmImportRule::btnSaveCloseClick() {
    if (!ruleId_.isEmpty()) {
        if (saveRule()) accept();
        return;
    }
    if (btnOKClick()) close();
}

// After the rules list closes, all rules run again and the walk moves to the first uncategorised
// row, because the edited rules may change which rows are categorised.
void TfrmImportRule::btnRulesClick() {
    TfrmImportRules list(dm_, services_, this);
    list.exec();
    if (form_) {
        form_->btnApplyAllRulesClick();
        form_->SkipToEmptyCatid();
        ShowRow();
    }
    SetButtonStatus();
}

// Categories may have changed in the main window's editor, so the box is refilled, keeping the
// typed text.
void TfrmImportRule::btnCategoriesClick() {
    if (form_ && form_->EditCategories) form_->EditCategories();
    try {
        ReloadCategories();
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    SetButtonStatus();
}

void TfrmImportRule::btnInfoClick() {
    ShowMessage(tr("A rule will be created for this transaction") + QStringLiteral("\r\n\r\n") +
                    tr("When you next import a transaction like this in future,") + QStringLiteral("\r\n") +
                    tr("Kes-trova will automatically recognize and categorize it"),
                this);
}

} // namespace kv::desktop

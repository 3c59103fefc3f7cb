#pragma once
// The rule window "Categorize transaction" (TfrmImportRule). Beside the
// import window it shows the current staged row; the user picks a category
// and, for a repeating transaction, stores a rule (its texts upper-cased, any
// amount) that categorises every matching row from then on. A new rule takes
// the IMPORTID of the row it was made from, so "Remove rule" finds it.
//
// Opened from the rules list on one rule ("Edit Import Rule"), it edits that
// rule: "Save and Close" rewrites it; there is no row, no once-only tab and
// no "Save and next".
#include <QDialog>
#include <QList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kv::desktop {

class TDM;
class TWindowServices;
class TfrmImportQIF;
class TfrmCatList;

class TfrmImportRule : public QDialog {
    Q_OBJECT
public:
    TfrmImportRule(TDM &dm, const TWindowServices &services, QWidget *parent = nullptr);
    ~TfrmImportRule() override; // gives the borrowed category list back

    // The main window's kept category list, which "..." borrows: a pick in
    // it chooses that category here (the list writes nothing itself). The
    // list is held by this window while shown and let go when it closes.
    void SetCategoryList(TfrmCatList *list);
    // "...": shows the borrowed list on the tab of the row's kind (income
    // for an amount above 0, else expenses).
    void btnBrowseClick();

    // The import window served (its current row is the one categorised).
    void SetForm(TfrmImportQIF *form);
    // Rule mode: the rule to edit; false when there is no such rule.
    bool SetRule(const QString &ruleId);

    // Shows the import window's current row: date, payee, amount; both
    // search boxes take the payee.
    void ShowRow();
    // Re-reads the categories of the category box.
    void ReloadCategories();
    // The category box's entries: "TYPE: CATEGORY", and their CATIDs.
    QStringList CategoryTexts() const;
    // The entry the typed text names, any letter case, blanks at either end
    // aside: the entry written whole, else the first whose sub-category is
    // the text (as the register's "Sub Category" shows it), else the first
    // that holds the text anywhere; -1 when none does.
    int FindCategory(const QString &typed) const;
    // Picks the category whose entry is text; false when none is.
    bool ChooseCategory(const QString &text);

    void SetButtonStatus();
    // "Save and next": stores the rule (repeating tab), categorises the row,
    // lets the import window run the rules and move to the next row.
    // False when nothing was saved.
    bool btnOKClick();
    void btnSaveCloseClick();
    void btnRulesClick();
    void btnCategoriesClick();
    void btnInfoClick();
    // The counts of the import window's last rule run.
    void ShowCounts();

    QLabel *lblDate, *lblPayee, *lblAmount;
    QComboBox *cxSearch;
    QTabWidget *Tabs; // 0 "Repeating transaction", 1 "Once-only transaction"
    QLineEdit *dbedit2, *DBEditSEARCH2;
    QPushButton *btnOK, *btnSaveClose, *btnRules, *btnInfo, *btnCategories, *btnBrowse;
    QList<QLabel *> StatusPanels; // the four counts

protected:
    void hideEvent(QHideEvent *e) override; // FormClose

private:
    // The borrowed list's pick: its category row is the main data module's current one.
    void listPicked();
    void releaseList();
    struct TCategoryEntry {
        QString catId, category, type, typeMain;
    };
    // The chosen entry; nullptr when the box names none.
    const TCategoryEntry *chosen() const;
    bool saveRule();

    TDM &dm_;
    const TWindowServices &services_;
    TfrmImportQIF *form_ = nullptr;
    QString ruleId_; // rule mode
    TfrmCatList *catList_ = nullptr;
    QList<TCategoryEntry> categories_;
};

} // namespace kv::desktop

#pragma once
// The statement import window "Import" (TfrmImportQIF): the user names a
// statement file (OFX, QIF or CSV), its date format and the account; the
// window stages the file (TStatementFileReader), runs the import rules
// (RunImportRules), walks the uncategorised rows with the rule window and
// posts the categorised new rows (PostImportedStatement). Every step works on
// the ACCOUNTID of the account box.
//
// A staged row is a duplicate when its DUPLICATE is not 0 (never posted),
// categorised when it has a CATID, else new. "Import" replaces the account's
// staged rows (those staged in the browser too), so it asks first when there
// are any. A .ofx file waiting in the account's import folder is staged
// 100 ms after the window is shown.
#include "Money.h"
#include "finance/ImportPosting.h"
#include "finance/ImportRules.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QAction;

namespace kv::desktop {

class TDM;
class TWindowServices;
class TfrmImportRule;
class TfrmCatList;

// One staged row as the grid shows it.
struct TStagedRowView {
    QString importId, num, payee, memo, tag, mainCategory, category, catId, ruleId;
    QDateTime date;
    kv::Money amount;
    int duplicate = 0;
    bool isDuplicate() const { return duplicate != 0; }
    bool isCategorised() const { return !catId.trimmed().isEmpty(); }
};

class TfrmImportQIF : public QDialog {
    Q_OBJECT
public:
    // dataFileFolder: the folder holding DATA.FDB (the import folders are in it).
    TfrmImportQIF(TDM &dm, const TWindowServices &services, const QString &dataFileFolder, const QString &accountId,
                  QWidget *parent = nullptr);
    ~TfrmImportQIF() override;

    // The account of the account box ("" when none is chosen).
    QString AccountID() const;
    // ImportFiles/<ACCOUNTID>/final of the account box's account.
    QString ImportFolder() const;
    // The .ofx file found waiting when the window was shown ("" for none).
    QString WaitingFile() const { return waitingFile_; }

    // ---- operations ----
    // Sample dates, the swap option of a QIF file, which boxes show.
    void SetButtonStatus();
    void btnBrowseClick();
    // Opens the bank's web site (http and https addresses only).
    void butConnectClick();
    // Stages the file named in the file box for the account (asking first
    // when the account has staged rows), then runs the rules.
    void btnImportClick();
    // The rule run with and without reading the file again.
    void btnApplyAllRulesClick();
    void btnApplyOneRuleClick();
    // Makes the first uncategorised new row current; false when none is left.
    bool SkipToEmptyCatid();
    // "Step 1": the rule window for the first uncategorised row, or, when
    // none is left, the save button and the message that all are assigned.
    void btnAssignCatClick();
    // "Remove rule" of the current row.
    void dxBarButton1Click();
    // "Edit Rules": the rules list, then the rule run.
    void btnRulesClick();
    // "Step 2": posts; the window closes after the counters message.
    void btnInsertClick();
    void btnCancelClick();
    void btnCustomizeClick(bool down);

    // ---- what the rule window reads ----
    // The current staged row (an empty view when none).
    TStagedRowView CurrentRow() const;
    const QList<TStagedRowView> &Rows() const { return rows_; }
    // The RULEID of the rule tied to the current row: the rule that
    // categorised it, else the rule made from it (its IMPORTID); "" for none.
    QString LocateRule() const;
    TImportRuleRunCounts Counts() const { return counts_; }
    TImportPostCounts Posted() const { return posted_; }

    // The main window's "Edit Categories" (the rule window's "Manage Categories").
    std::function<void()> EditCategories;
    // The main window's kept category list, lent to the rule window.
    void SetCategoryList(TfrmCatList *list);

    QStackedWidget *Pages;
    QLineEdit *HomePage, *QIFFile;
    QComboBox *AccountImportTo, *cxComboBox1, *cxComboDates;
    QCheckBox *chkSwop;
    QLabel *lblStatus, *lblDateFormat, *lblDateTip;
    QPushButton *btnConnect, *btnBrowse, *btnImport, *btnCancel;
    QTableWidget *Grid;
    QLineEdit *edtCount, *edtNotCategorised, *edtDuplicates, *edtCategorised, *edtEndBalance;
    QLabel *lblAllCategorised, *lblCustomizeHint, *lblSum;
    QPushButton *btnAssignCat, *btnInsert, *btnRules, *btnCustomize;
    QAction *actRemoveRule;
    TfrmImportRule *RuleWindow;
    QTimer *Timer1;

    enum Column { ColStatus, ColDate, ColNum, ColPayee, ColMemo, ColTag, ColMainCategory, ColCategory, ColAmount,
                  ColCatID, ColImportID, ColumnCount };

    // Cancel and Escape: nothing is written; settings changed since the last
    // Browse, Download or Import are dropped.
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override; // FormShow

private:
    void btnApplyRules(bool reload);
    // Writes the account's bank site, file, date format and swap option.
    void postAccount();
    void loadAccount();
    void fillGrid(const QString &currentImportId);
    void showCounts();
    void showPage(int index);

    TDM &dm_;
    const TWindowServices &services_;
    QString dataFileFolder_;
    bool fileChosen_ = false; // the file box holds a location the user typed or browsed to
    QString waitingFile_;
    QString sampledFile_; // the QIF file whose dates the sample box shows
    QList<TStagedRowView> rows_;
    TImportRuleRunCounts counts_;
    TImportPostCounts posted_;
    bool shown_ = false, loading_ = false;
};

} // namespace kv::desktop

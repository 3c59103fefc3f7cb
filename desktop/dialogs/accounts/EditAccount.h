#pragma once
// The account editor TfrmEditAccount: one account as a step-by-step wizard
// over six pages (account type; name and bank; opening balance; start
// information of an asset; loan details; the mortgage of a house), the pages
// of the route of its type visible. Everything typed stays in the edit
// buffer until Finish, which writes the account, its transfer category and
// its opening rows in one transaction (SaveAccount); a failing save is shown
// and the editor stays open. Finish on a house with "Yes" and a new
// mortgage account goes on with a new Mortgage account.
#include "desktop/dialogs/accounts/AccountStore.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace kv::desktop {

class TDM;
class TMoneyEdit;
class TDateBox;
class TWindowServices;
class TfrmEditBank;

class TfrmEditAccount : public QDialog {
    Q_OBJECT
public:
    enum PageIndex { PageType, PageName, PageOpening, PageStart, PageLoan, PageMortgage, PageCount };

    // caption: "New Account" or "Edit Account" (window title and header).
    TfrmEditAccount(TDM &dm, const TWindowServices &services, TAccountEdit edit, const QString &caption,
                    QWidget *parent = nullptr);

    // ---- what the main window and tests call ----
    void TypeChanged();    // the route of the chosen type
    void btnBackClick();
    void btnSaveClick();   // "Next", and Finish on the last page
    void btnDeleteClick(); // "Delete account"
    void BankChanged();    // the bank box's text changed
    void btnNewBankClick();
    void btnEditBankClick();
    void btnOpenClick();   // the home page
    void Recalc();         // the loan results

    // The edit buffer with the fields as they stand.
    TAccountEdit Edit();
    QString Pages;       // the route, page digits
    bool bIsBusy = false;
    int CurrentPage() const;
    bool PageVisible(int page) const;
    // The accounts this editor wrote (in order) and the one it deleted.
    QStringList SavedAccounts;
    QString DeletedAccount;

    // Runs the bank dialog modally (true for OK); tests replace it.
    std::function<bool(TfrmEditBank &)> ExecBank;
    // After every written account (the main window recomputes its summary).
    std::function<void(const QString &accountID)> AccountSaved;

    // ---- widgets, by page ----
    QLabel *lblAccount;
    QTabWidget *Tabs;
    QComboBox *cxDBComboBox1; // "Select account type"
    QCheckBox *chkBudget;     // "Show on budget"
    QLineEdit *EdtName;
    QComboBox *cxDBLookupComboBox1; // "Bank"
    QPushButton *btnNewBank, *btnEditBank;
    TDateBox *EdtStartDate;
    TMoneyEdit *EdtStartBalance;
    QLineEdit *EdtHomePage;
    QPushButton *btnOpen;
    QLabel *lblAcquired;
    TDateBox *EdtAcquired;
    TMoneyEdit *EdtPurchase, *EdtEstimated;
    QLineEdit *EdtLoanName;
    QComboBox *cbLoanType;
    TDateBox *EdtLoanStart;
    TMoneyEdit *EdtPrincipal;
    // The yearly rate in percent, a decimal as the data file writes it
    // (ReadFormDecimal: "4,5" under German); empty is no interest.
    QLineEdit *EdtRate;
    QSpinBox *EdtYears;
    QComboBox *cbPeriod, *cbCompPeriod, *cbSchedule;
    QLineEdit *EdtCurrentBalance;
    TMoneyEdit *EdtMonthlyPay;
    QLineEdit *EdtPayPerMonth, *TotalToPay, *TotalMonths, *TotalInterest;
    QLabel *lblMortgage;
    QRadioButton *rbYes, *rbNo;
    QGroupBox *gbSetup;
    QRadioButton *rbNewAccount, *rbTrackUsing, *rbNoTracking;
    QPushButton *btnBack, *btnNext, *btnDelete, *btnCancel;

private:
    QWidget *BuildPage(int page);
    void Load(const TAccountEdit &edit);
    void SetPage(int page);
    void FocusFirstField(int page);
    // The checks of a page before it is left; false (with its message) to stay.
    bool CheckPage(int page);
    void Save();
    void LoadBanks();
    QString Blank(kv::Money m) const;

    TDM &dm_;
    const TWindowServices &services_;
    TAccountEdit edit_;
    bool loading_ = false;
    QString shownRate_; // the rate as Load showed it: left so, INTRATE stays as stored
    // The rate box read (0 when empty); nothing, with why, for a text that is no rate.
    std::optional<double> rate(QString *why = nullptr) const;
};

} // namespace kv::desktop

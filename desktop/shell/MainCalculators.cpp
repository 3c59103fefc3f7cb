// The main window's calculator and reconciliation commands.
#include "desktop/shell/Main.h"

#include "desktop/dialogs/calculators/LoanCalculator.h"
#include "desktop/dialogs/calculators/MortgageCalculator.h"
#include "desktop/dialogs/calculators/VatCalculator.h"
#include "desktop/dialogs/reconcile/Reconcile.h"
#include "desktop/platform/Dialogs.h"

#include <QAction>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace kv::desktop {

// The bar goes onto the bar stack and its tab onto the tab bar in the same call, which keeps the
// two in step.
void TMainForm::BuildCalculatorBar(QStackedWidget *bars, QTabBar *tabs) {
    auto *bar = new QToolBar(QStringLiteral("Calculators"), bars);
    bar->setObjectName(QStringLiteral("barCalculators"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    // Each command gets a tool button named after the command and an action named with the suffix
    // "Action", so CommandAction finds it by name. Hidden commands are built all the same.
    auto add = [this, bar](const char *name, const char *caption, void (TMainForm::*run)(), bool shown) {
        QAction *a = bar->addAction(QString::fromLatin1(caption));
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a))) b->setObjectName(QString::fromLatin1(name));
        a->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        a->setVisible(shown); // the visibility "never": carried, never shown
        connect(a, &QAction::triggered, this, run);
    };
    add("btnMortgageCalculator", "Mortgage Loan Calculator", &TMainForm::btnMortgageCalculatorClick, true);
    add("btnLoanCalculator", "Loan Calculator", &TMainForm::btnLoanCalculatorClick, true);
    add("btnVatCalculator", "Vat Calculator", &TMainForm::btnVatCalculatorClick, true);
    add("btnSavingsCalculator", "Savings Calculator", &TMainForm::btnSavingsCalculatorClick, false);
    add("dxBarButton57", "Reconcile", &TMainForm::dxBarButton57Click, false);
    bars->addWidget(bar);
    tabs->addTab(QStringLiteral("Calculators"));
}

// Searches every descendant of the window, so any part's action named this way is found. For
// example, "btnVatCalculator" finds "btnVatCalculatorAction"; the result is null when there is
// none.
QAction *TMainForm::CommandAction(const QString &objectName) const {
    return findChild<QAction *>(objectName + QStringLiteral("Action"));
}

// Each calculator is a stack object run through ExecDialog, so it is destroyed when the call
// returns.
void TMainForm::btnMortgageCalculatorClick() {
    TfrmMortgageCalculator w(Services(), this);
    ExecDialog(w);
}

void TMainForm::btnLoanCalculatorClick() {
    TfrmLoanCalculator w(Services(), this);
    ExecDialog(w);
}

void TMainForm::btnVatCalculatorClick() {
    TfrmVatCalculator w(Services(), this);
    ExecDialog(w);
}

void TMainForm::btnSavingsCalculatorClick() {
    TfrmSavingsCalculator w(Services(), this);
    ExecDialog(w);
}

void TMainForm::dxBarButton57Click() {
    try {
        // The window gets the current ACCOUNTS row's ACCOUNTID, or an empty ID when the table is
        // closed or has no rows.
        const QString accountID = DM.TableAccounts.active() && !DM.TableAccounts.isEmpty()
                                      ? DM.TableAccounts.fieldByName(QStringLiteral("ACCOUNTID")).asString()
                                      : QString();
        TfrmReconcile w(DM, accountID, Services(), this);
        ExecDialog(w);
    } catch (const std::exception &e) {
        // Errors from reading the row or building the window go to the error box instead of
        // leaving the command.
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

} // namespace kv::desktop

// The main window's statement import commands: the import window of an
// account, the rules list and the category file import.
#include "desktop/shell/Main.h"

#include "desktop/dialogs/categories/CatList.h"
#include "desktop/dialogs/import/ImportCat.h"
#include "desktop/dialogs/import/ImportQIF.h"
#include "desktop/dialogs/import/ImportRuleList.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/platform/Dialogs.h"
#include "data/LiveRows.h"

#include <QTimer>

namespace kv::desktop {

void TMainForm::ImportStatement(const QString &accountID) {
    const bool timerOn = Timer2 && Timer2->isActive();
    if (Timer2) Timer2->stop();
    try {
        if (DM.IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE " KV_LIVE_ROWS)).toInt() == 0) {
            // ShowNoAccountExists
            ShowMessage(tr("There is no selected account.") + QStringLiteral("\r\n\r\n") + tr("Please create a new account,") +
                            QStringLiteral("\r\n") + tr("then you will be able to import transactions"),
                        this);
        } else {
            TfrmImportQIF w(DM, services_, DM.DataFolder(), accountID, this);
            w.EditCategories = [this] { btnEditCategoriesClick(); };
            w.SetCategoryList(frmCatList);
            ExecDialog(w);
            // The register shows the account the rows went to, with its balance
            // (kept by the register's gate as the rows were posted).
            const QString target = w.AccountID();
            if (DM.TableAccounts.active()) DM.TableAccounts.refresh();
            if (accountList_) accountList_->Refresh();
            if (w.result() == QDialog::Accepted && !target.isEmpty()) GotoAccount(target);
        }
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
    if (timerOn) Timer2->start();
}

void TMainForm::ShowImportRules() {
    try {
        TfrmImportRules w(DM, services_, this);
        ExecDialog(w);
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TMainForm::ImportCategories() {
    QString account;
    try {
        kv::db::Table &acc = DM.TableAccounts;
        // The category list's account: the current account row, when there is one.
        if (acc.active() && !acc.isEmpty() && !acc.eof()) account = acc.fieldByName(QStringLiteral("ACCOUNTID")).asString();
        TfrmImportCat w(DM, account, this);
        ExecDialog(w);
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

} // namespace kv::desktop

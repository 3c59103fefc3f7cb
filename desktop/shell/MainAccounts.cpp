// The main window's account commands: "New Account", "Open" and
// "Edit/Delete Account" over the account editor.
#include "desktop/shell/Main.h"

#include "desktop/dialogs/accounts/EditAccount.h"
#include "desktop/pages/accounts/AccountList.h"
#include "desktop/platform/Dialogs.h"
#include "desktop/shell/NavBar.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

namespace kv::desktop {

void TMainForm::BuildAccountCommands(QToolBar *bar) {
    auto add = [this, bar](const char *name, const char *caption, void (TMainForm::*run)()) {
        QAction *a = bar->addAction(tr(caption));
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a))) b->setObjectName(QString::fromLatin1(name));
        a->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    add("btnNewAccount", "New Account", &TMainForm::ActionNewAccountExecute);
    QAction *open = add("btnOpenAccount", "Open", &TMainForm::ActionEditAccountExecute);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setShortcutContext(Qt::WindowShortcut);
    addAction(open);
    add("btnEditAccount", "Edit/Delete Account", &TMainForm::btnEditAccountClick);
}

QString TMainForm::CurrentAccountID() const {
    // The account the register shows (a click in the list shows it there),
    // else the list's current row, else its first listed account (as a data
    // set always has a current row while it has rows).
    for (const TPageBase *p : pages_)
        if (p->ShowsAccounts() && !p->CurrentAccountID().isEmpty()) return p->CurrentAccountID();
    if (!accountList_) return {};
    const QString current = accountList_->AccountIdOf(accountList_->Grid()->CurrentSourceRow());
    return current.isEmpty() ? accountList_->FirstAccountId() : current;
}

QString TMainForm::ChosenAccountID() const {
    for (const TPageBase *p : pages_)
        if (p->ShowsAccounts() && !p->CurrentAccountID().isEmpty()) return p->CurrentAccountID();
    return accountList_ ? accountList_->AccountIdOf(accountList_->Grid()->CurrentSourceRow()) : QString();
}

void TMainForm::ReopenTableAccounts() {
    kv::db::Table &acc = DM.TableAccounts;
    try {
        if (acc.editing()) acc.cancel();
        acc.disableControls();
        try {
            acc.close();
        } catch (const std::exception &) {
        }
        acc.open();
        acc.enableControls();
    } catch (const std::exception &e) {
        if (acc.controlsDisabled()) acc.enableControls();
        ErrorBox(QString::fromUtf8(e.what()));
    }
    if (accountList_) accountList_->Refresh();
}

void TMainForm::RunAccountEditor(const TAccountEdit &edit, const QString &caption) {
    QString shown, deleted;
    {
        TfrmEditAccount editor(DM, Services(), edit, caption, this);
        editor.AccountSaved = [this](const QString &) { emit DM.Notices.RegisterRowPosted(); };
        ExecDialog(editor);
        if (!editor.SavedAccounts.isEmpty()) shown = editor.SavedAccounts.back();
        deleted = editor.DeletedAccount;
        if (!deleted.isEmpty()) shown.clear();
    }
    SetOptionsVisible();
    ReopenTableAccounts();
    // A register that showed the deleted account goes to the first one.
    if (!deleted.isEmpty())
        for (TPageBase *p : pages_)
            if (p->CurrentAccountID() == deleted) p->Refresh();
    if (AccountCount() == 0) {
        SetTabHome();
        return;
    }
    // The account written becomes the current one; after "New Account" the
    // guidance page shows.
    if (!shown.isEmpty()) GotoAccount(shown);
    // A save that was refused (another program changed the account first):
    // what shows the account shows it as stored all the same.
    if (shown.isEmpty() && !edit.AccountID.isEmpty()) {
        for (TPageBase *p : pages_)
            if (p->CurrentAccountID() == edit.AccountID) p->GotoAccount(edit.AccountID);
        if (ChosenAccountID() == edit.AccountID) NameBankButton(edit.AccountID);
    }
    if (!shown.isEmpty() && ChosenAccountID() == shown) NameBankButton(shown);
    if (edit.AccountID.isEmpty() && Page(QStringLiteral("cxTabSheetMoreAccounts"))) SetActivePage(QStringLiteral("cxTabSheetMoreAccounts"));
}

void TMainForm::ActionNewAccountExecute() { RunAccountEditor(NewAccountEdit(), tr("New Account")); }

void TMainForm::ActionEditAccountExecute() {
    const QString id = CurrentAccountID();
    if (id.isEmpty()) {
        ShowMessage(tr("There is no selected account"), this);
        return;
    }
    try {
        // The editor's row and ACCOUNTS start from the file as it is now, so
        // that only a change by another user meanwhile refuses the save.
        ReopenTableAccounts();
        RunAccountEditor(LoadAccountEdit(DM, id), tr("Edit account"));
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TMainForm::btnEditAccountClick() {
    const QString id = CurrentAccountID();
    if (id.isEmpty()) {
        ShowMessage(tr("There is no selected account"), this);
        return;
    }
    try {
        // The editor's row and ACCOUNTS start from the file as it is now, so
        // that only a change by another user meanwhile refuses the save.
        ReopenTableAccounts();
        RunAccountEditor(LoadAccountEdit(DM, id), tr("Edit Account"));
    } catch (const std::exception &e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

} // namespace kv::desktop

#include "desktop/dialogs/users/Logon.h"
#include "desktop/dialogs/users/UPassword.h"
#include "desktop/platform/Dialogs.h"
#include "data/SyncCopyFolder.h"
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace kv::desktop {

std::optional<TLogonResult> RunLogon(const QString &databasePath, const QString &fileName,
                                   const QString &lastUserName, QWidget *parent) {
    // Nobody logs on to a sync copy: the sync alone opens it.
    if (IsSyncCopyPath(databasePath)) {
        ShowError(SyncCopyNotOpenedText(QFileInfo(databasePath).path()), parent);
        return std::nullopt;
    }
    TfrmPassword dlg(parent);
    if (!lastUserName.isEmpty()) dlg.TheUsername->setText(lastUserName);
    dlg.ThePassword->clear();
    // A demonstration file without a remembered name offers its administrator
    // (the dialog fills name and password when it is shown).
    if (lastUserName.isEmpty() && fileName.contains(QStringLiteral("tallydemo"), Qt::CaseInsensitive))
        dlg.TheUsername->clear();
    dlg.CheckForPass(databasePath);
    dlg.lblAddressbook->setText(fileName.trimmed());
    if (dlg.exec() != QDialog::Accepted || !dlg.loggedOnUser()) return std::nullopt;
    return TLogonResult{*dlg.loggedOnUser(), dlg.TheUsername->text()};
}

} // namespace kv::desktop

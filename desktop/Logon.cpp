/*
 * Runs the password dialog for one data file and returns the logged-on user, or nothing when the
 * dialog is cancelled; also supplies the administrator's initial password from the settings.
 */
#include "desktop/Logon.h"
#include "desktop/UPassword.h"
#include "Settings.h"
#include <QLabel>
#include <QLineEdit>

namespace kv::desktop {

QString AdminInitialPassword() {
    // Uses the "AdminInitialPassword" setting, with a built-in fallback.
    return kv::platform::setting(QStringLiteral("AdminInitialPassword"), QStringLiteral("vopty"));
}

std::optional<TLogonUser> RunLogon(const QString &databasePath, const QString &fileName,
                                   const QString &lastUserName, QWidget *parent) {
    TfrmPassword dlg(parent);
    if (!lastUserName.isEmpty()) dlg.TheUsername->setText(lastUserName);
    // The password box always starts empty, even when a user name is filled in.
    dlg.ThePassword->clear();
    dlg.CheckForPass(databasePath);
    dlg.lblAddressbook->setText(fileName.trimmed());
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.loggedOnUser();
}

} // namespace kv::desktop

#include "desktop/StartSteps.h"

#include "desktop/SingleInstance.h"

#include "DBFuncs.h"
#include "Funcs.h"
#include "IniFile.h"
#include "LiveRows.h"
#include "uUsers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace kv::desktop {

bool CheckUserPassword(const QString &databasePath, const QString &userName, const QString &password) {
    kv::db::Connection c;
    c.setParams(kv::db::connectionParams(databasePath));
    c.connect();
    const auto rows = c.rows(
        QStringLiteral("SELECT USERID, MPASSWORD FROM USERS WHERE " KV_LIVE_ROWS " AND LOWER(USERNAME) = ?"),
        {userName.trimmed().toLower()});
    const QString stored = rows.isEmpty() ? QString() : rows[0][1].toString();
    switch (CheckLogonPassword(password, stored)) {
    case TPasswordMatch::YesClearText:
        c.executeRetrying(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE USERID = ?"),
                          {HashLogonPassword(password), rows[0][0]});
        return true;
    case TPasswordMatch::Yes: return !rows.isEmpty();
    default: return false;
    }
}

TStartSteps PlainStartSteps() {
    TStartSteps s;
    s.ChooseDataFile = [](TMainForm &form) -> std::optional<QString> {
        QStringList names;
        const auto rows = form.DMMain.IBDatabase1.rows(QStringLiteral("SELECT NAME FROM QSITE ORDER BY NAME"));
        for (const auto &r : rows) names << r[0].toString().trimmed();
        const QString last = kv::platform::IniFile(GetAppPath(QString()) + QStringLiteral("/Kestrova.ini"))
                                 .ReadString(QStringLiteral("SOFTWARE\\KVBudgetEditor\\Version 2.1\\Control"),
                                             QStringLiteral("CurrentAddrBook"), QString());
        bool ok = false;
        const QString name = QInputDialog::getItem(&form, QStringLiteral("File Setup and Selection"), QString(), names,
                                                   std::max<qsizetype>(0, names.indexOf(last)), false, &ok);
        if (!ok || name.isEmpty()) return std::nullopt;
        return name;
    };
    s.LogOn = [](TMainForm &form, const TLogonRequest &r) -> std::optional<QString> {
        QDialog d(&form);
        d.setWindowTitle(QStringLiteral("Logon"));
        auto *layout = new QFormLayout(&d);
        auto *book = new QLabel(r.Name, &d);
        auto *user = new QLineEdit(r.LastUserName, &d);
        auto *password = new QLineEdit(&d);
        password->setEchoMode(QLineEdit::Password);
        layout->addRow(book);
        layout->addRow(QStringLiteral("User name"), user);
        layout->addRow(QStringLiteral("Password"), password);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        layout->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
            if (CheckUserPassword(r.DatabasePath, user->text(), password->text())) d.accept();
            else QMessageBox::warning(&d, ApplicationTitle(), QStringLiteral("Invalid user name or password."));
        });
        if (!user->text().isEmpty()) password->setFocus();
        if (d.exec() != QDialog::Accepted) return std::nullopt;
        return user->text();
    };
    return s;
}

} // namespace kv::desktop

/*
 * Logs a user on to a data file and gives the file its first administrator. The constructor builds
 * the form and fills in the administrator's name and initial password. The caller then opens the
 * database through CheckForPass, which also runs AddAdmin, before the dialog is shown. "Log in"
 * looks the typed name up in USERS, checks the password, replaces a clear-text password with its
 * hash, and only then stores the user and accepts. IBDatabase1 is the one connection that all
 * these steps share, so btnOKClick needs the connection CheckForPass opened, and the destructor
 * closes it.
 */
#include "desktop/dialogs/users/UPassword.h"
#include "desktop/dialogs/users/Logon.h"
#include "desktop/platform/DeskSettings.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/widgets/FuncGlob.h"
#include "Clock.h"
#include "DBFuncs.h"
#include "data/LiveRows.h"
#include "Transaction.h"
#include "UniqueId.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include "desktop/platform/Dialogs.h"
#include "data/WriteTries.h"
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

void errorBox(QWidget *parent, const QString &text) { ShowError(text, parent); }

const QString AdminName = QStringLiteral("admin");
const QString Administrator = QStringLiteral("Administrator");

} // namespace

TfrmPassword::TfrmPassword(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Logon"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QLabel(QStringLiteral(" Log in"), this);
    QFont f = header->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    header->setFont(f);
    layout->addWidget(header);
    layout->addWidget(new QLabel(QStringLiteral("Please enter the user name and password for the following File"), this));

    auto *group = new QGroupBox(QStringLiteral("Login"), this);
    auto *form = new QFormLayout(group);
    lblAddressbook = new QLabel(group);
    // Plain text, so a data file path is shown as it is and never read as rich text.
    lblAddressbook->setTextFormat(Qt::PlainText);
    lblAddressbook->setObjectName(QStringLiteral("lblAddressbook"));
    form->addRow(QStringLiteral("File"), lblAddressbook);
    TheUsername = new QLineEdit(group);
    TheUsername->setObjectName(QStringLiteral("TheUsername"));
    TheUsername->setMaxLength(40);
    form->addRow(QStringLiteral("User name"), TheUsername);
    ThePassword = new QLineEdit(group);
    ThePassword->setObjectName(QStringLiteral("ThePassword"));
    ThePassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), ThePassword);
    layout->addWidget(group);

    auto *buttons = new QDialogButtonBox(this);
    // Both help buttons run the same slot and open the same page.
    for (int i = 0; i < 2; ++i) {
        auto *help = new QToolButton(this);
        help->setText(QStringLiteral("?"));
        help->setObjectName(QStringLiteral("RzToolButton%1").arg(i + 1));
        buttons->addButton(help, QDialogButtonBox::HelpRole);
        connect(help, &QToolButton::clicked, this, &TfrmPassword::RzToolButton1Click);
    }
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnOK = buttons->addButton(QStringLiteral("Log in"), QDialogButtonBox::AcceptRole);
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    layout->addWidget(buttons);
    // "Log in" runs the check; only a match closes the dialog.
    disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPassword::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate: empty boxes get the first administrator's logon.
    if (TheUsername->text().isEmpty()) TheUsername->setText(AdminName);
    if (ThePassword->text().isEmpty()) ThePassword->setText(AdminInitialPassword());
    SetLanguage(this);
}

void TfrmPassword::RzToolButton1Click() { ShowMyHelp(this, QStringLiteral("Login.html")); }

// Any exception from disconnecting is swallowed, because an exception leaving a destructor would
// end the program.
TfrmPassword::~TfrmPassword() {
    try {
        if (IBDatabase1.connected()) IBDatabase1.disconnect();
    } catch (...) {
    }
}

bool TfrmPassword::CheckForPass(const QString &databasePath) {
    // An open connection is closed first, so a second call connects to the new path and not the
    // old one.
    if (IBDatabase1.connected()) IBDatabase1.disconnect();
    SetParams(IBDatabase1, databasePath);
    if (!IBDatabase1.connected()) IBDatabase1.connect();
    AddAdmin();
    return true;
}

void TfrmPassword::AddAdmin() {
    const QString initial = AdminInitialPassword();
    if (NormalizeLogonPassword(initial).isEmpty()) return; // no initial password: nobody is added
    RunShortWrite(IBDatabase1, [&] {
        // The count and the writes below run inside one RunShortWrite call.
        const int live =
            IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE " KV_LIVE_ROWS)).toInt();
        // No live row at all: a new administrator gets two fresh unique ids (USERID and FITID),
        // DIRTY 1, DELETED 0 and the current time as MODIFIED.
        if (live == 0) {
            IBDatabase1.execute(
                QStringLiteral("INSERT INTO USERS (USERID, USERNAME, USERTYPE, MPASSWORD, FITID, DIRTY, MODIFIED, "
                               "DELETED) VALUES (?, ?, ?, ?, ?, 1, ?, 0)"),
                {kv::newUniqueId(), AdminName, Administrator, HashLogonPassword(initial), kv::newUniqueId(),
                 kv::Clock::now()});
            return;
        }
        // One condition serves both the count and the update, so the update touches exactly the
        // rows that were counted. LOWER makes "Admin" and "ADMIN" match too, and a password of
        // only spaces counts as unset.
        const QString unset = QStringLiteral(
            "LOWER(USERNAME) = 'admin' AND USERTYPE = 'Administrator' AND (MPASSWORD IS NULL OR TRIM(MPASSWORD) = '') "
            "AND " KV_LIVE_ROWS);
        if (IBDatabase1.scalar(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE ") + unset).toInt() > 0)
            IBDatabase1.execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE ") + unset,
                                {HashLogonPassword(initial)});
    });
}

void TfrmPassword::btnOKClick() {
    // A database error is shown and the dialog stays, like a refused logon.
    try {
        // Only the first live row whose name matches the typed name's logon key is read; columns 0
        // to 3 are USERID, USERNAME, USERTYPE and MPASSWORD.
        const auto rows = IBDatabase1.rows(
            QStringLiteral("SELECT FIRST 1 USERID, USERNAME, USERTYPE, MPASSWORD FROM USERS WHERE " KV_LOGON_NAME_MATCHES
                           " AND " KV_LIVE_ROWS),
            {LogonNameKey(TheUsername->text())});
        if (rows.isEmpty()) {
            errorBox(this, QStringLiteral("Invalid User name"));
            return;
        }
        const QString typed = ThePassword->text();
        // The typed text is compared with the stored MPASSWORD. The result tells a hash match
        // apart from a clear-text match.
        const TPasswordMatch match = CheckLogonPassword(typed, rows[0][3].toString());
        if (match == TPasswordMatch::No) {
            errorBox(this, QStringLiteral("Invalid User name / Password combination."));
            return;
        }
        // An old clear-text password is replaced by its hash, as the web logon does.
        if (match == TPasswordMatch::YesClearText)
            RunShortWrite(IBDatabase1, [&] {
                IBDatabase1.execute(QStringLiteral("UPDATE USERS SET MPASSWORD = ? WHERE USERID = ?"),
                                    {HashLogonPassword(typed), rows[0][0]});
            });
        // user_ is set only after the password passed and any rehash succeeded. If the rehash
        // throws, no user is kept.
        TLogonUser u;
        u.UserID = rows[0][0].toString();
        u.UserName = rows[0][1].toString();
        u.UserType = rows[0][2].toString();
        user_ = u;
    } catch (const std::exception &e) {
        errorBox(this, QString::fromUtf8(e.what()));
        return;
    }
    // Outside the try, so it is reached only when no exception was thrown and no early return was
    // taken.
    accept();
}

// Runs on every show, after Qt's own handling.
void TfrmPassword::showEvent(QShowEvent *e) {
    QDialog::showEvent(e);
    FormShow();
}

void TfrmPassword::FormShow() {
    // With a name already filled in, the cursor goes straight to the password.
    if (!TheUsername->text().isEmpty()) ThePassword->setFocus();
    else TheUsername->setFocus();
    // A "tallydemo" file with an empty name gets the administrator's logon filled in again.
    if (lblAddressbook->text().contains(QStringLiteral("tallydemo"), Qt::CaseInsensitive) &&
        TheUsername->text().isEmpty()) {
        TheUsername->setText(AdminName);
        ThePassword->setText(AdminInitialPassword());
        TheUsername->setFocus();
    }
}

} // namespace kv::desktop

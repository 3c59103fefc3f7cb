/*
 * Dialog that edits one USERS row. The constructor selects the TextColumns columns, then USERTYPE
 * and three permission flags, and builds one line edit per text column, kept in texts_ with its
 * column name. btnOKClick walks texts_ in the same order to build the UPDATE. The query and the
 * update both filter on USERID and KV_LIVE_ROWS, so a row that is absent or filtered out opens
 * with blank fields and is then not changed.
 */
#include "desktop/UEditUser.h"
#include "Clock.h"
#include "LiveRows.h"
#include "uUsers.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include "desktop/Dialogs.h"
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// One editable text column: its USERS name, its form caption, and the most characters its edit
// accepts.
struct TextColumn {
    const char *column, *caption;
    int length;
};
// The text columns with their captions and lengths (DEPTID is a number).
const TextColumn TextColumns[] = {
    {"USERNAME", "User Name", 40}, {"FNAME", "Name", 25},       {"LNAME", "Surname", 25},
    {"COUNTRY", "Country", 15},    {"POSTALCODE", "Postal code", 10}, {"CITY", "City", 15},
    {"ADDRESS", "Address", 60},    {"PHONE", "Phone", 24},      {"FAX", "Fax", 24},
    {"EMAIL", "Email", 50},        {"HOMEPAGE", "Home page", 50}, {"DEPTID", "Dept ID", 20},
    {"IP", "IP Address", 15},      {"SKYPE", "Skype", 24},
};

// The flag columns take 1 or 0.
QVariant flag(QCheckBox *box) { return box->isChecked() ? 1 : 0; }

} // namespace

TfrmEditUser::TfrmEditUser(kv::db::Connection &db, const QString &userId, QWidget *parent)
    : QDialog(parent), db_(db), userId_(userId) {
    setWindowTitle(QStringLiteral("Edit User"));
    QStringList columns;
    for (const auto &c : TextColumns) columns << QLatin1String(c.column);
    // Result positions: the 14 text columns at 0..13, USERTYPE at 14, and ALLUSERACC, ALLSELOTH,
    // ALLUSERSEL at 15..17; the later value(...) lookups depend on this order.
    const auto rows = db_.rows(QStringLiteral("SELECT ") + columns.join(u',') +
                                   QStringLiteral(", USERTYPE, ALLUSERACC, ALLSELOTH, ALLUSERSEL FROM USERS "
                                                  "WHERE USERID = ? AND " KV_LIVE_ROWS),
                               {userId});
    const QVariantList row = rows.isEmpty() ? QVariantList() : rows[0];
    // An index past the row gives a null QVariant, so a missing row yields empty edits, no type
    // and unchecked boxes.
    auto value = [&](int i) { return i < row.size() ? row[i] : QVariant(); };

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto *comms = new QGroupBox(QStringLiteral("Communications"), this);
    auto *commsForm = new QFormLayout(comms);
    for (int i = 0; i < int(std::size(TextColumns)); ++i) {
        const TextColumn &c = TextColumns[i];
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(c.column));
        e->setMaxLength(c.length);
        const QVariant v = value(i);
        if (QLatin1String(c.column) == QLatin1String("DEPTID"))
            e->setText(v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 15));
        else
            e->setText(v.toString());
        texts_.append({QLatin1String(c.column), e});
        const QString caption = QLatin1String(c.caption);
        // IP and SKYPE go into the Communications group, USERNAME gets a "(Required)" note, and
        // every other column goes into the main form.
        if (QLatin1String(c.column) == QLatin1String("IP")) {
            auto *row = new QHBoxLayout;
            row->addWidget(e);
            row->addWidget(new QLabel(QStringLiteral("Example: 192.168.123"), this));
            commsForm->addRow(caption, row);
        } else if (QLatin1String(c.column) == QLatin1String("SKYPE")) {
            commsForm->addRow(caption, e);
        } else if (QLatin1String(c.column) == QLatin1String("USERNAME")) {
            auto *row = new QHBoxLayout;
            row->addWidget(e);
            row->addWidget(new QLabel(QStringLiteral("(Required)"), this));
            form->addRow(caption, row);
        } else {
            form->addRow(caption, e);
        }
    }
    // Found by column name in texts_; USERNAME is in TextColumns, so this is never null.
    edUserName = edit(QStringLiteral("USERNAME"));
    layout->addLayout(form);
    layout->addWidget(comms);

    auto *type = new QGroupBox(QStringLiteral("Type"), this);
    auto *typeLayout = new QHBoxLayout(type);
    rbAdministrator = new QRadioButton(QStringLiteral("Administrator"), type);
    rbUser = new QRadioButton(QStringLiteral("User"), type);
    typeLayout->addWidget(rbAdministrator);
    typeLayout->addWidget(rbUser);
    // USERTYPE sits just after the text columns; any value other than the two known types leaves
    // both buttons unchecked.
    const QString userType = value(int(std::size(TextColumns))).toString();
    rbAdministrator->setChecked(userType == QLatin1String("Administrator"));
    rbUser->setChecked(userType == QLatin1String("User"));
    layout->addWidget(type);

    auto *pw = new QFormLayout;
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("MPASSWORD"));
    edPassword->setEchoMode(QLineEdit::Password);
    pw->addRow(QStringLiteral("Password"), edPassword);
    layout->addLayout(pw);

    // f is 15, the position of the first flag.
    const int f = int(std::size(TextColumns)) + 1;
    cbAllUserAcc = new QCheckBox(QStringLiteral("Allow user to access other users contacts and email"), this);
    cbAllSelOth = new QCheckBox(QStringLiteral("Allow users to select other users"), this);
    cbAllUserSel = new QCheckBox(QStringLiteral("Select all users by default"), this);
    cbAllUserAcc->setChecked(value(f).toInt() != 0);
    cbAllSelOth->setChecked(value(f + 1).toInt() != 0);
    cbAllUserSel->setChecked(value(f + 2).toInt() != 0);
    layout->addWidget(cbAllUserAcc);
    layout->addWidget(cbAllSelOth);
    layout->addWidget(cbAllUserSel);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TfrmEditUser::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &TfrmEditUser::btnCancelClick);
    layout->addWidget(buttons);
}

QLineEdit *TfrmEditUser::edit(const QString &column) const {
    for (const auto &t : texts_)
        if (t.first == column) return t.second;
    return nullptr;
}

void TfrmEditUser::btnOKClick() {
    // A name of only blanks counts as empty, and nothing is written.
    if (edUserName->text().trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("WARNING. User name cannot be empty"), this);
        return;
    }
    QStringList sets;
    QVariantList params;
    // The SET clauses and params grow in step, so each "?" matches the param at the same position.
    for (const auto &t : texts_) {
        sets << t.first + QStringLiteral(" = ?");
        const QString text = t.second->text();
        if (t.first == QLatin1String("DEPTID")) {
            bool ok = false;
            // A DEPTID that does not parse, blank included, is stored as NULL; for example "abc"
            // gives NULL and " 7 " gives 7.
            const double d = text.trimmed().toDouble(&ok);
            params << (ok ? QVariant(d) : QVariant());
        } else {
            // The other texts are stored exactly as typed, untrimmed.
            params << text;
        }
    }
    sets << QStringLiteral("ALLUSERACC = ?") << QStringLiteral("ALLSELOTH = ?") << QStringLiteral("ALLUSERSEL = ?")
         << QStringLiteral("DIRTY = 1") << QStringLiteral("MODIFIED = ?");
    params << flag(cbAllUserAcc) << flag(cbAllSelOth) << flag(cbAllUserSel) << kv::Clock::now();
    // USERTYPE is written only when a button is checked, so an unrecognised stored type is left
    // unchanged.
    if (rbAdministrator->isChecked() || rbUser->isChecked()) {
        sets << QStringLiteral("USERTYPE = ?");
        params << (rbAdministrator->isChecked() ? QStringLiteral("Administrator") : QStringLiteral("User"));
    }
    // A password that normalises to empty keeps the stored one; otherwise its hash replaces it.
    if (!NormalizeLogonPassword(edPassword->text()).isEmpty()) {
        sets << QStringLiteral("MPASSWORD = ?");
        params << HashLogonPassword(edPassword->text());
    }
    // userId_ comes last to match the WHERE clause's USERID placeholder.
    params << userId_;
    db_.execute(QStringLiteral("UPDATE USERS SET ") + sets.join(QStringLiteral(", ")) +
                    QStringLiteral(" WHERE USERID = ? AND " KV_LIVE_ROWS),
                params);
    // The dialog is accepted only after the update statement has run.
    accept();
}

void TfrmEditUser::btnCancelClick() { reject(); }

} // namespace kv::desktop

/*
 * Edits one USERS row. The constructor reads the live row by USERID, text columns in TextColumns
 * order followed by USERTYPE and three flags, builds one box per text column and keeps a snapshot
 * of the form in read_ through values(). btnOKClick checks the name and DEPTID, compares values()
 * with read_ so that only changed columns enter the UPDATE, adds a hashed password when one was
 * typed, and runs the write through RunShortWrite, where administrator and user rules are checked
 * again at write time. Saved closes the dialog; Refused and Gone show a message and keep it open.
 */
#include "desktop/dialogs/users/UEditUser.h"
#include "Clock.h"
#include "data/LiveRows.h"
#include "data/WriteTries.h"
#include "Transaction.h"
#include "desktop/platform/DeskFuncs.h"
#include "data/UserLogon.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include "desktop/platform/Dialogs.h"
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// The USERS column, its caption, and the most characters its box accepts.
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

// Check boxes become 1 or 0, so comparing with read_ and writing both use numbers.
QVariant flag(QCheckBox *box) { return box->isChecked() ? 1 : 0; }

const QString DeptIdColumn = QStringLiteral("DEPTID");

// The DEPTID value of a box's text: empty is NULL; ok is false for text that
// is not a number.
QVariant deptId(const QString &text, bool &ok) {
    // Example: " 12 " gives 12.0 with ok true; "" gives NULL with ok true; "12a" gives NULL with
    // ok false.
    const QString t = text.trimmed();
    ok = true;
    if (t.isEmpty()) return QVariant();
    const double d = t.toDouble(&ok);
    return ok ? QVariant(d) : QVariant();
}

} // namespace

TfrmEditUser::TfrmEditUser(kv::db::Connection &db, const QString &userId, const QString &callerUserId, QWidget *parent)
    : QDialog(parent), db_(db), userId_(userId), callerId_(callerUserId) {
    setWindowTitle(QStringLiteral("Edit User"));
    QStringList columns;
    for (const auto &c : TextColumns) columns << QLatin1String(c.column);
    const auto rows = db_.rows(QStringLiteral("SELECT ") + columns.join(u',') +
                                   QStringLiteral(", USERTYPE, ALLUSERACC, ALLSELOTH, ALLUSERSEL FROM USERS "
                                                  "WHERE USERID = ? AND " KV_LIVE_ROWS),
                               {userId});
    // A missing or deleted user yields an empty row; value() then returns NULL for every index,
    // the boxes start empty, and OK later reports Gone.
    const QVariantList row = rows.isEmpty() ? QVariantList() : rows[0];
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
        // DEPTID is shown with up to 15 significant digits, so a stored 12.0 appears as "12".
        if (QLatin1String(c.column) == QLatin1String("DEPTID"))
            e->setText(v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 15));
        else
            e->setText(v.toString());
        // texts_ keeps the column names with their boxes in table order; values() and edit() both
        // look through it.
        texts_.append({QLatin1String(c.column), e});
        const QString caption = QLatin1String(c.caption);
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
    edUserName = edit(QStringLiteral("USERNAME"));
    layout->addLayout(form);
    layout->addWidget(comms);

    auto *type = new QGroupBox(QStringLiteral("Type"), this);
    auto *typeLayout = new QHBoxLayout(type);
    rbAdministrator = new QRadioButton(QStringLiteral("Administrator"), type);
    rbUser = new QRadioButton(QStringLiteral("User"), type);
    typeLayout->addWidget(rbAdministrator);
    typeLayout->addWidget(rbUser);
    // The index just past the text columns is USERTYPE; when it is neither text, neither radio
    // button is checked.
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

    // The three flags follow USERTYPE in the SELECT, in the order ALLUSERACC, ALLSELOTH,
    // ALLUSERSEL.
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
    SetLanguage(this);
    // Taken after every box is filled, so pressing OK on an untouched form builds no SET clauses.
    read_ = values();
}

QMap<QString, QVariant> TfrmEditUser::values() const {
    QMap<QString, QVariant> v;
    for (const auto &t : texts_) v[t.first] = t.second->text();
    v[QStringLiteral("ALLUSERACC")] = flag(cbAllUserAcc);
    v[QStringLiteral("ALLSELOTH")] = flag(cbAllSelOth);
    v[QStringLiteral("ALLUSERSEL")] = flag(cbAllUserSel);
    // USERTYPE is empty when neither radio button is checked.
    v[QStringLiteral("USERTYPE")] = rbAdministrator->isChecked() ? QStringLiteral("Administrator")
                                    : rbUser->isChecked()        ? QStringLiteral("User")
                                                                 : QString();
    return v;
}

// Returns nullptr for a column not in TextColumns; USERNAME and DEPTID are both in it.
QLineEdit *TfrmEditUser::edit(const QString &column) const {
    for (const auto &t : texts_)
        if (t.first == column) return t.second;
    return nullptr;
}

void TfrmEditUser::btnOKClick() {
    if (edUserName->text().trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("WARNING. User name cannot be empty"), this);
        return;
    }
    bool numberOk = false;
    const QVariant dept = deptId(edit(DeptIdColumn)->text(), numberOk);
    if (!numberOk) {
        ShowError(QStringLiteral("Dept ID must be a number"), this);
        edit(DeptIdColumn)->setFocus();
        return;
    }
    // Only what was changed here is written, so that changes made meanwhile
    // elsewhere (the web's user pages) to the other columns stay.
    const QMap<QString, QVariant> now = values();
    QStringList sets;
    QVariantList params;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Values compare as QVariants: box texts with texts read back from boxes, flags with
        // flags, so an unchanged "12" in DEPTID is skipped.
        if (it.value() == read_.value(it.key())) continue;
        // An empty type is never written, so an unset type leaves the stored one.
        if (it.key() == QLatin1String("USERTYPE") && it.value().toString().isEmpty()) continue;
        sets << it.key() + QStringLiteral(" = ?");
        // DEPTID is written as the parsed number or NULL, not as the box text.
        params << (it.key() == DeptIdColumn ? dept : it.value());
    }
    // A password is written only when its normalised form is non-empty; the hash is taken of the
    // text as typed.
    if (!NormalizeLogonPassword(edPassword->text()).isEmpty()) {
        sets << QStringLiteral("MPASSWORD = ?");
        params << HashLogonPassword(edPassword->text());
    }
    // The users' rule of both programs: the name, the last administrator.
    TUserChange change;
    change.UserID = userId_;
    change.UserName = now.value(QStringLiteral("USERNAME")).toString();
    // Renamed and Retyped tell UserChangeRefusal which rules apply; an empty type never counts as
    // retyped.
    change.Renamed = change.UserName != read_.value(QStringLiteral("USERNAME")).toString();
    change.UserType = now.value(QStringLiteral("USERTYPE")).toString();
    change.Retyped = !change.UserType.isEmpty() && change.UserType != read_.value(QStringLiteral("USERTYPE")).toString();
    enum class Outcome { Saved, Gone, Refused };
    Outcome outcome = Outcome::Saved;
    QString refusal;
    try {
        // The lambda's Outcome becomes outcome; every check below runs inside the same write as
        // the UPDATE.
        outcome = RunShortWrite(db_, [&] {
            // Only an administrator changes users, checked at each write as
            // the web checks at each call.
            if (!UserIsAdministrator(db_, callerId_)) {
                refusal = NoLongerAdministratorText();
                return Outcome::Refused;
            }
            refusal = UserChangeRefusal(db_, change);
            if (!refusal.isEmpty()) return Outcome::Refused;
            const QString where = QStringLiteral(" WHERE USERID = ? AND " KV_LIVE_ROWS);
            // With nothing changed, the row's existence is still checked, so a deleted user gives
            // Gone instead of a silent save.
            if (sets.isEmpty())
                return db_.scalar(QStringLiteral("SELECT COUNT(*) FROM USERS") + where, {userId_}).toInt() > 0
                           ? Outcome::Saved
                           : Outcome::Gone;
            QVariantList p = params;
            // Placeholders follow the text: the changed values, then MODIFIED, then USERID for the
            // WHERE.
            p << kv::Clock::now() << userId_;
            const int n = db_.execute(QStringLiteral("UPDATE USERS SET ") + sets.join(QStringLiteral(", ")) +
                                          QStringLiteral(", DIRTY = 1, MODIFIED = ?") + where,
                                      p);
            // Zero rows updated means the user is missing or no longer live.
            return n > 0 ? Outcome::Saved : Outcome::Gone;
        });
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return;
    }
    switch (outcome) {
    case Outcome::Refused:
        ShowError(refusal, this);
        // A refusal about the new name puts focus on the name box; any other refusal on the
        // Administrator button.
        if (change.Renamed && (refusal == UserNameRefusal(change.UserName) || refusal == LogonNameTakenText()))
            edUserName->setFocus();
        else
            rbAdministrator->setFocus();
        return;
    case Outcome::Gone:
        ShowError(QStringLiteral("This user no longer exists: nothing was saved"), this);
        return;
    case Outcome::Saved:
        break;
    }
    // The snapshot and password box are reset before closing, matching what was just saved.
    read_ = now;
    edPassword->clear();
    accept();
}

void TfrmEditUser::btnCancelClick() { reject(); }

} // namespace kv::desktop

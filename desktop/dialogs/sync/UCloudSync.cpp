/*
 * Builds the cloud sync settings window over the open data file's QSITE row and runs the external
 * sync program on that file. The constructor lays out the boxes, fills the user from the row and
 * only hints that a password is stored. StoreSite writes the user and the sealed password back
 * when either changed. btnSyncClick stores first, reads the row back, closes the data file through
 * CloseDataFile, runs the program with the password on its standard input, reopens through
 * ReopenDataFile and reports the outcome in lblStatus and a message. LocateSite puts TableQsite on
 * the row named siteName_ before each read and write, since all of them use the table's current
 * record.
 */
#include "desktop/dialogs/sync/UCloudSync.h"

#include "desktop/data/DeskDataModMain.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Dialogs.h"

#include "Clock.h"
#include "Settings.h"
#include "data/StoredSecret.h"
#include "data/uSync.h"
#include "finance/GlobalSettings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::desktop {

namespace {

// Caps the user box so a typed name fits the column named beside it.
constexpr int kSyncUserLength = 30; // QSITE.SYNCUSER

// Reads one field of the dataset's current record as text, so the caller must have positioned the
// record first (LocateSite).
QString field(kv::db::DataSet &ds, const char *name) {
    return ds.fieldByName(QString::fromLatin1(name)).asString();
}

} // namespace

// Read anew at each call, so the constructor's check and each "Sync now" see the setting as it is
// at that moment.
QString SyncProgram() { return kv::platform::setting(QStringLiteral("SyncProgram")).trimmed(); }

TfrmSyncSettings::TfrmSyncSettings(TDMMain &dmMain, const QString &siteName, const QString &databasePath,
                                   QWidget *parent)
    : QDialog(parent), dmMain_(dmMain), siteName_(siteName), databasePath_(databasePath) {
    setWindowTitle(QStringLiteral("Cloud Syncronize Settings"));
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edUser = new QLineEdit;
    edUser->setObjectName(QStringLiteral("edUser"));
    edUser->setMaxLength(kSyncUserLength);
    form->addRow(QStringLiteral("User name"), edUser);
    auto *example = new QLabel(QStringLiteral("e.g. name@example.com"));
    example->setEnabled(false);
    form->addRow(QString(), example);
    edPassword = new QLineEdit;
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password"), edPassword);
    outer->addLayout(form);
    auto *note = new QLabel(QStringLiteral("Note: When using a mobile device or logging in using the web inteface from a "
                                           "browser, you have to enter the following 3 pieces of information"));
    note->setWordWrap(true);
    outer->addWidget(note);
    auto *budget = new QFormLayout;
    edBudget = new QLineEdit(siteName_.trimmed());
    edBudget->setObjectName(QStringLiteral("edBudget"));
    edBudget->setReadOnly(true);
    budget->addRow(QStringLiteral("Budget name"), edBudget);
    outer->addLayout(budget);
    lblStatus = new QLabel;
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    outer->addWidget(lblStatus);
    auto *buttons = new QHBoxLayout;
    btnSync = new QPushButton(QStringLiteral("Sync now"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setDefault(true);
    buttons->addWidget(btnSync);
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    outer->addLayout(buttons);

    // No-op defaults let btnSyncClick call both hooks without checking whether a caller set them.
    CloseDataFile = [] {};
    ReopenDataFile = [] {};
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK closes the window only when StoreSite succeeded; after a refusal the window stays open
    // with the message StoreSite showed.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (StoreSite()) accept();
    });
    connect(btnSync, &QPushButton::clicked, this, [this] { btnSyncClick(); });

    // Disabling the button is not enough on its own: btnSyncClick is public and checks the setting
    // again before running anything.
    if (SyncProgram().isEmpty()) {
        btnSync->setEnabled(false);
        lblStatus->setText(QStringLiteral("Sync is not available"));
    }
    // A failure to open or find the site row is shown but does not stop the window; the boxes then
    // stay empty.
    try {
        if (LocateSite()) {
            edUser->setText(field(dmMain_.TableQsite, "SYNCUSER"));
            // The stored password never goes into the box; only the placeholder says one exists,
            // and an empty box at save keeps it.
            if (!field(dmMain_.TableQsite, "SYNCPASS").isEmpty())
                edPassword->setPlaceholderText(QStringLiteral("(stored; type a new one to change it)"));
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
    }
    SetLanguage(this);
}

// Returns true with TableQsite on the site's row. When the current record already has that NAME
// the locate is skipped; otherwise false means no row has the name.
bool TfrmSyncSettings::LocateSite() {
    kv::db::Table &site = dmMain_.TableQsite;
    if (!site.active()) site.open();
    if (!site.eof() && field(site, "NAME") == siteName_) return true;
    return site.locate(QStringLiteral("NAME"), siteName_);
}

bool TfrmSyncSettings::StoreSite() {
    const QString password = edPassword->text();
    // The typed password is checked before the database is touched, so a refused password writes
    // nothing.
    if (!password.isEmpty() && !IsStorableSettingsSecret(password)) {
        ShowError(QStringLiteral("The sync password can hold at most 25 letters, digits and signs"), this);
        return false;
    }
    // Records whether SYNCPASS holds a non-empty value after this save, for the password box's
    // hint at the end.
    bool kept = false;
    try {
        if (!LocateSite()) {
            ShowError(QStringLiteral("The data file \"%1\" is not in the list of data files").arg(siteName_), this);
            return false;
        }
        kv::db::Table &site = dmMain_.TableQsite;
        const QString stored = field(site, "SYNCPASS");
        // A password kept in an earlier form is written sealed at this save.
        const QString sealed = !password.isEmpty() ? SealSecret(password) : ResealSecret(stored);
        kept = !sealed.isEmpty();
        // Writes only when the user or the sealed value differs from the row, so an unchanged user
        // with an unchanged stored value causes no edit.
        if (edUser->text() != field(site, "SYNCUSER") || sealed != stored) {
            site.edit();
            site.fieldByName(QStringLiteral("SYNCUSER")).setString(edUser->text());
            // An empty sealed value is stored as NULL rather than as an empty string.
            site.fieldByName(QStringLiteral("SYNCPASS")).setValue(sealed.isEmpty() ? QVariant() : QVariant(sealed));
            // A false PostEdit ends StoreSite with false, so neither OK nor "Sync now" goes on.
            if (!dmMain_.PostEdit(site)) return false;
        }
    } catch (const std::exception &e) {
        // Drops any pending edit so the table is not left in edit mode for the next LocateSite and
        // edit.
        if (dmMain_.TableQsite.editing()) dmMain_.TableQsite.cancel();
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
    // The box's hint says whether a password is kept now.
    edPassword->clear();
    edPassword->setPlaceholderText(kept ? QStringLiteral("(stored; type a new one to change it)") : QString());
    return true;
}

// A NULL or unreadable LASTSYNC falls back to now minus 3000 days; a valid one is used as is, both
// passed through SyncSinceText.
QString TfrmSyncSettings::LastSyncArgument(const QVariant &lastSync) {
    const QDateTime last = lastSync.toDateTime();
    return SyncSinceText(lastSync.isNull() || !last.isValid() ? kv::Clock::now().addDays(-3000) : last);
}

bool TfrmSyncSettings::btnSyncClick() {
    // Storing first means the program runs with what the boxes hold, and the fields read below are
    // the ones just saved.
    if (!StoreSite()) return false;
    QString user, password, name;
    QVariant lastSync;
    try {
        kv::db::Table &site = dmMain_.TableQsite;
        user = field(site, "SYNCUSER").trimmed();
        name = field(site, "NAME");
        lastSync = site.fieldByName(QStringLiteral("LASTSYNC")).value();
        // Opening the sealed password may throw ESecretRefused, which asks the user to type it
        // again instead of showing the raw error.
        password = OpenSecret(field(site, "SYNCPASS"));
    } catch (const ESecretRefused &) {
        ShowError(QStringLiteral("The stored sync password cannot be read; please type it again."), this);
        return false;
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()), this);
        return false;
    }
    // A missing user or a whitespace-only password stops here, before the data file is closed.
    if (user.isEmpty() || password.trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("All data not filled in"), this);
        return false;
    }
    const QString program = SyncProgram();
    if (program.isEmpty()) {
        lblStatus->setText(QStringLiteral("Sync is not available"));
        ShowMessage(lblStatus->text(), this);
        return false;
    }
    // The program takes these four positional arguments in this order: database path, user, site
    // name, since.
    const QStringList arguments{databasePath_, user, name, LastSyncArgument(lastSync)};

    try {
        // When closing fails the program never runs; reopening is still tried so the file is not
        // left closed, and both errors go into one message.
        CloseDataFile();
    } catch (const std::exception &e) {
        QString text = QString::fromUtf8(e.what());
        try {
            ReopenDataFile();
        } catch (const std::exception &again) {
            text += QStringLiteral("\nThe data file could not be opened again: ") + QString::fromUtf8(again.what());
        }
        ShowError(text, this);
        return false;
    }
    TExecWait how;
    // Its output is not ours to show, but for the notes of what the sync did
    // beyond storing rows (a document renumbered): lines "Note: ...".
    QStringList notes;
    // Called for each output line; only lines starting "Note: " are kept, without those 6
    // characters, e.g. "Note: invoice renumbered" becomes "invoice renumbered".
    how.OnLine = [&notes](const QString &line) {
        if (line.startsWith(QLatin1String("Note: "))) notes << line.mid(6).trimmed();
    };
    // The password reaches the program only on standard input, ended by a newline, never in the
    // argument list.
    how.Input = password.toUtf8() + '\n';
    lblStatus->setText(QStringLiteral("Synchronising..."));
    ShowWaitCursor(true);
    const bool started = ExecAndWait(program, arguments, how);
    ShowWaitCursor(false);
    // Overwrites the password bytes in the input buffer with zeros once the program has ended.
    how.Input.fill('\0');
    QString reopenError;
    // Reopening runs whatever the outcome; its error is kept and reported together with the
    // outcome instead of being thrown.
    try {
        ReopenDataFile();
    } catch (const std::exception &e) {
        reopenError = QString::fromUtf8(e.what());
    }

    // Picks one text: not started gives the start error; 0 gives "Sync Completed" plus each note
    // on its own line; kSyncDataFileInUse the in-use text; a negative status an abnormal end; any
    // other the bare status.
    QString outcome;
    if (!started)
        outcome = QStringLiteral("Sync could not be started: the program %1 did not start (%2)").arg(program, how.StartError);
    else if (how.ExitCode == 0)
        outcome = (QStringList{QStringLiteral("Sync Completed")} + notes).join(u'\n');
    else if (how.ExitCode == kSyncDataFileInUse)
        outcome = QStringLiteral("Sync failed (exit status %1): the data file is open in another program, such as the "
                                 "web interface, so it was not replaced. Close it there and sync again.")
                      .arg(how.ExitCode);
    else if (how.ExitCode < 0)
        outcome = QStringLiteral("Sync failed: the sync program did not end normally");
    else
        outcome = QStringLiteral("Sync failed (exit status %1)").arg(how.ExitCode);
    // After a started but failed run, the program's error output is appended, cut to its first 500
    // characters.
    if (started && how.ExitCode != 0 && !how.Errors.isEmpty()) outcome += u'\n' + how.Errors.left(500);
    lblStatus->setText(outcome);
    const bool ok = started && how.ExitCode == 0;
    // A reopen failure shows outcome and reopen error together and keeps the window open,
    // returning the sync's result even after a successful run.
    if (!reopenError.isEmpty()) {
        ShowError(outcome + QStringLiteral("\nThe data file could not be opened again: ") + reopenError, this);
        return ok;
    }
    if (!ok) {
        ShowError(outcome, this);
        return false;
    }
    // Only a successful run with a reopened file closes the window.
    ShowMessage(outcome, this);
    accept();
    return true;
}

} // namespace kv::desktop

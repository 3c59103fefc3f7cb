#pragma once
// The cloud sync window "Cloud Syncronize Settings": the sync user and
// password of the open data file (its QSITE row in the global database) and
// "Sync now", which runs the sync program on the data file.
//
// The password is stored sealed (data/StoredSecret.h) and never shown: the
// password box starts empty, and an empty box keeps the stored password.
//
// The sync program is the setting "SyncProgram" (empty by default: the window
// then says "Sync is not available" and "Sync now" does nothing). It is
// started with four arguments: the data file's DATA.FDB, the sync user, the
// data file's name and the time of the last sync as a day number
// (data/uSync.h SyncSinceText; 3000 days before now when the file was never
// synchronised). It reads the password as one line on its standard input.
// While it runs, this program's attachments to the data file are closed; it
// replaces the data file only through the durable replacement
// (data/DataFileReplace.h), which refuses while another program (the web
// host) has it open. Its exit status: 0 synchronised; kSyncDataFileInUse the
// data file was open elsewhere and nothing was replaced; anything else failed.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::desktop {

class TDMMain;

// The sync program's exit status for a data file another program holds open.
constexpr int kSyncDataFileInUse = 3;

// The setting "SyncProgram", trimmed.
QString SyncProgram();

class TfrmSyncSettings : public QDialog {
    Q_OBJECT
public:
    // siteName: the open data file's QSITE NAME; databasePath: its DATA.FDB.
    TfrmSyncSettings(TDMMain &dmMain, const QString &siteName, const QString &databasePath,
                     QWidget *parent = nullptr);

    // Closes and reopens this program's attachments to the data file around
    // the sync program's run. Reopening runs even when the program failed.
    std::function<void()> CloseDataFile;
    std::function<void()> ReopenDataFile;

    // "OK": stores the user and (when typed) the password; false when the
    // password was refused or the row could not be stored (a message said why).
    bool StoreSite();
    // "Sync now" (btnSyncClick). True when the sync program ended with 0.
    bool btnSyncClick();
    // The "since" argument for the QSITE row's LASTSYNC.
    static QString LastSyncArgument(const QVariant &lastSync);

    QLineEdit *edUser;
    QLineEdit *edPassword;
    QLineEdit *edBudget;
    QPushButton *btnOK, *btnCancel, *btnSync;
    QLabel *lblStatus; // what the last "Sync now" came to

private:
    bool LocateSite();
    TDMMain &dmMain_;
    QString siteName_;
    QString databasePath_;
};

} // namespace kv::desktop

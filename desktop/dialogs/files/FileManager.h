#pragma once
// The file manager: the dialog in which the user picks, creates, links or
// removes a data file of the list in the global database (QSITE), and opens
// the chosen one with the version check and, after the user agrees, the
// upgrade of an older data file through the converter program.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTableWidget;
class QPushButton;
// The web side's global data module (the desktop one derives from it).
class TDMMain;

namespace kv::desktop {

// The desktop main data module: its OpenTables applies the data file's
// locale through its host (the main window).
class TDM;

// The data file that the file choice opened.
struct OpenedDataFile {
    QString name;         // QSITE.NAME, trimmed
    QString folder;       // the data folder, with a trailing "/"
    QString databasePath; // its DATA.FDB
};

// Runs the file choice modally: dmMain must be connected to the global
// database; on OK dm is connected to the chosen data file (its host has
// applied the file's locale with QSITE on the chosen row), the settings
// store's "CurrentAddrBook" names it and the main window (when given)
// carries its title. None when the user cancelled.
class TWindowServices;
class TDMUser;

// What the file dialog uses of the window it opens over: its grid look and
// status-bar counts, and the user list read again after a file was linked.
struct TFileDialogHost {
    TWindowServices *Services = nullptr;
    TDMUser *Users = nullptr;
};

std::optional<OpenedDataFile> ChooseDataFile(::TDMMain &dmMain, TDM &dm, QWidget *mainWindow = nullptr,
                                             TFileDialogHost host = {});

// Sites.csv (the common application-data folder): written at every exit of
// the program, read back at start into an empty list. A restore that had to
// skip lines says how many in a warning box.
void SaveSitesToIni(::TDMMain &dmMain);
void RestoreSitesFromIni(::TDMMain &dmMain, QWidget *parent = nullptr);

// Runs a button or change handler of the data-file dialogs: an exception it
// raises is shown in an error box and the dialog stays as it is.
void RunGuarded(QWidget *parent, const std::function<void()> &handler);

// The converter program that brings an older data file to this build's layout
// (setting "ConverterProgram", by default "ormbridge" in the program folder).
QString ConverterProgram();

class TfrmOpenAddr : public QDialog {
public:
    TfrmOpenAddr(::TDMMain &dmMain, TDM &dm, QWidget *mainWindow = nullptr, TFileDialogHost host = {});
    ~TfrmOpenAddr() override;

    // Opens the current row's data file; at most one open at a time.
    void NowOpenIt();
    // The version check of Folder, with the upgrade offer; true when it may open.
    bool UpdatedVersion(const QString &folder);
    // Upgrades the data folder through the converter; true when the data file
    // now carries this build's version. A failure leaves the folder as it was.
    bool Upgraded(const QString &folder);
    // Stamps the current row's data folder with this build's version.
    void WriteVersion();
    void SetButtonStates();
    void SelectTab();
    // Re-reads the list and makes the row named name current (case-insensitive,
    // trailing blanks not significant); with a path, the row that also has
    // that PATHNAME (the newest such row). False when there is no such row.
    bool Reload(const QString &name = {}, const QString &path = {});

    void btnOpenClick();
    void btnRemoveClick();
    void btnNewClick();
    void btnLinkClick();
    void btnCancelClick();
    // Closing (Cancel, Escape, the window's close button) waits while busy.
    void reject() override;

    // Set before NowOpenIt for a data file just created: keeps only the
    // categories of the starter set ("personal" or "business").
    bool NewFile = false;
    QString StartCategory = QStringLiteral("personal");

    bool busy() const { return busy_; }
    int currentRow() const;
    QString currentName() const;
    int rowCount() const;
    std::optional<OpenedDataFile> opened() const { return opened_; }
    ::TDMMain &dmMain() { return dmMain_; }
    TDM &dm() { return dm_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The main window's status-bar counts of the list ("Database").
    void ShowCount();
    void openCurrent(int row);
    void SetStatus(const QString &text);
    void HideStatus();
    struct Row {
        QString name, path, absFolder;
        int pathExists = 0;
    };
    ::TDMMain &dmMain_;
    TDM &dm_;
    QWidget *mainWindow_;
    TFileDialogHost host_;
    bool busy_ = false;
    QString lastName_;
    QList<Row> rows_;
    std::optional<OpenedDataFile> opened_;
    QStackedWidget *pages_ = nullptr;
    QTableWidget *grid_ = nullptr;
    QLabel *pathLabel_ = nullptr;
    QLabel *emptyText_ = nullptr; // the grid's text when the list is empty
    QLabel *status_[2] = {nullptr, nullptr};
    QPushButton *btnOpen_ = nullptr;
    QPushButton *btnCreate0_ = nullptr; // the empty page's "Create"
    QPushButton *btnRemove_ = nullptr;
};

} // namespace kv::desktop

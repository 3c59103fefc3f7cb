#pragma once
// New and linked data files: the "New File" and "Link to a file" dialogs of
// the file manager and the work behind them.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDMMain;

namespace kv::desktop {

class TfrmOpenAddr;

// The folder new data files are created in, where the link dialog starts:
// <common documents>/Kestrova/Addrbooks (made when missing).
QString DataFilesFolder();

// Creates a data file named name in the folder parent (the data-file folder):
// checks everything first (error text returned, nothing written), then makes
// the data folder, copies the template files into it (top-level files only,
// keeping none: the folder is new), stamps it with this build's version and
// adds the QSITE row. A step that fails removes the new folder again and
// returns its error: no row and no folder are left behind. A folder of that
// name that exists already (a leftover of a removed link) is refused, never
// reused. *path gets the new row's PATHNAME.
QString CreateDataFile(::TDMMain &dmMain, const QString &parent, const QString &name, int localeId,
                       QString *path = nullptr);

// Links an existing data folder under name: error text, or empty after the
// QSITE row was added (PATHNAME = folder trimmed, with a trailing "/", also
// put into *path).
QString LinkDataFile(::TDMMain &dmMain, const QString &name, const QString &folder, QString *path = nullptr);

class TfrmNewAddrBook : public QDialog {
public:
    explicit TfrmNewAddrBook(TfrmOpenAddr &manager, QWidget *parent = nullptr);
    QString Mode = QStringLiteral("Create");
    QString Folder; // the data-file folder; not shown
    QLineEdit *Bookname = nullptr;
    QRadioButton *personal = nullptr;
    QRadioButton *business = nullptr;
    QComboBox *locale = nullptr; // the LOCALE lookup; its data is the LOCALEID
    QPushButton *btnOK = nullptr;
    void btnOKClick();

private:
    void FoldernamePropertiesChange();
    void LocalePropertiesChange();
    // The chosen LOCALEID; 2048 when nothing is chosen.
    int chosenLocale() const;
    TfrmOpenAddr &manager_;
    QLabel *country_ = nullptr;
    QLabel *language_ = nullptr;
};

class TfrmAddrLinkBook : public QDialog {
public:
    explicit TfrmAddrLinkBook(TfrmOpenAddr &manager, QWidget *parent = nullptr);
    QLineEdit *Bookname = nullptr;
    QLineEdit *Foldername = nullptr;
    QString LinkedPath; // PATHNAME of the row added on OK
    void RzButton1Click(); // Browse
    void RzButton2Click(); // OK

private:
    TfrmOpenAddr &manager_;
};

} // namespace kv::desktop

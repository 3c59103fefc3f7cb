#pragma once
// What a page of the main window may ask of the window that hosts it. The
// shell implements it; pages know no more of the shell than this.
#include <QString>

class QDialog;
class QWidget;

namespace kv::desktop {

class TDM;
class TEventModel;
class TWindowServices;
class TfrmCatList;

class TPageHost {
public:
    virtual ~TPageHost() = default;

    // The host window: parent of the pages' dialogs, its keys watched by them.
    virtual QWidget &HostWindow() = 0;
    // The desktop data module; its Notices tell the pages of data changes.
    virtual TDM &Data() = 0;
    // Money texts, grid look and status-bar counts.
    virtual TWindowServices &Services() = 0;
    // The events every calendar shows (the open data file's, for the user).
    virtual TEventModel &Events() const = 0;
    // The error box.
    virtual void ReportError(const QString &text) = 0;
    // Runs a page's dialog modally.
    virtual void RunDialog(QDialog &dialog) = 0;
    // The name of the data file logged on to ("" before) and the user's name.
    virtual QString OpenDataFile() const = 0;
    virtual QString LoggedOnUser() const = 0;
    // " <text> - <data file>" as the ribbon caption.
    virtual void SetPanelCaption(const QString &text) = 0;
    // The data file's locale formats applied again (Services, the data module).
    virtual void SetLocaleId() = 0;
    // The kept category list (null before the window was first shown), and a
    // new sub-category through it (true when a row was posted).
    virtual TfrmCatList *CatList() const = 0;
    virtual bool AddCategory() = 0;
    // "New Account": the account editor, then the account guidance.
    virtual void NewAccount() = 0;
    // Shows the page with this key (TPageEntry::ObjectName) and the page shown.
    virtual void ShowPage(const QString &key) = 0;
    virtual QWidget *ActivePage() const = 0;
    // True while the account list is opening an account in a page.
    virtual bool OpeningAccount() const = 0;
    // The account list's groups expanded.
    virtual void ExpandAccountList() = 0;
};

} // namespace kv::desktop

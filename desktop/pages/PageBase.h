#pragma once
// The page base: every page of the main window's page control derives from
// it. A page has its object name (TabHome, ...), caption and help page, reads
// what it shows again when asked (Refresh: the page is first shown, another
// data file was opened), names the widget that takes the focus when it is
// shown, and hears when it became the active page (Shown). What it needs of
// the window that hosts it, it asks of its TPageHost; the data changes it
// follows come from the data module's Notices.
#include <QString>
#include <QWidget>

class QAbstractItemView;

namespace kv::desktop {

class TPageHost;
class TScheduler;

class TPageBase : public QWidget {
    Q_OBJECT
public:
    TPageBase(TPageHost &host, const QString &objectName, const QString &caption, const QString &helpPage,
              QWidget *parent = nullptr);

    TPageHost &Host() const { return host_; }
    QString Caption() const { return windowTitle(); }
    // The help page of F1 and "Help" on this page.
    QString HelpPage() const { return helpPage_; }

    // Reads what the page shows again; nothing by default.
    virtual void Refresh() {}
    // The widget that takes the focus when the page is shown; the page itself
    // by default.
    virtual QWidget *DefaultFocus() { return this; }
    // The page became the active page: refreshed when it never was or the
    // data file changed since, then the focus goes to DefaultFocus.
    void Activate();
    // What the page shows is read again: now when the page is shown,
    // otherwise when it is next shown.
    void ReadAgain();
    // The open data file changed (ReadAgain).
    void DataFileChanged() { ReadAgain(); }

    // ---- what the host tells every page; nothing by default ----
    // The host window was shown for the first time (settings are read,
    // windows made), and it is being destroyed (settings are stored).
    virtual void WindowShown() {}
    virtual void WindowClosing() {}
    // The page is becoming the current page, before its activation.
    virtual void Entering() {}
    // Whether the data file has a live account.
    virtual void AccountsPresent(bool any) { (void)any; }
    // The navigation group that shows the page became active: by default the
    // page is shown (TPageHost::ShowPage).
    virtual void ShowByGroup();
    // The header of that group was clicked while the page is shown.
    virtual void GroupClicked() {}
    // An account to show (the account list opened it): true when the page
    // shows accounts and was given it; the host shows the page first.
    virtual bool ShowsAccounts() const { return false; }
    virtual void GotoAccount(const QString &accountID) { (void)accountID; }
    // The account the page shows; "" for none.
    virtual QString CurrentAccountID() const { return {}; }
    // The calendar the page shows; none by default.
    virtual TScheduler *Calendar() const { return nullptr; }
    // The grid whose records the status bar counts while the page is the
    // current one; none by default (the counts read 0).
    virtual QAbstractItemView *CountedGrid() const { return nullptr; }

protected:
    // After Activate did its work; nothing by default.
    virtual void Shown() {}
    // What the page shows is read again when it is next activated.
    void MarkStale() { stale_ = true; }

private:
    TPageHost &host_;
    QString helpPage_;
    bool stale_ = true;
};

} // namespace kv::desktop

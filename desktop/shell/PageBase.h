#pragma once
// The page base: every page of the main window's page control derives from
// it. A page has its object name (TabHome, ...), caption and help page, reads
// what it shows again when asked (Refresh: the page is first shown, another
// data file was opened), names the widget that takes the focus when it is
// shown, and hears when it became the active page (Shown).
#include <QString>
#include <QWidget>

namespace kv::desktop {

class TMainForm;

class TPageBase : public QWidget {
    Q_OBJECT
public:
    TPageBase(TMainForm &form, const QString &objectName, const QString &caption, const QString &helpPage,
              QWidget *parent = nullptr);

    TMainForm &Form() const { return form_; }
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

protected:
    // After Activate did its work; nothing by default.
    virtual void Shown() {}

private:
    TMainForm &form_;
    QString helpPage_;
    bool stale_ = true;
};

} // namespace kv::desktop

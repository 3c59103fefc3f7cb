#pragma once
// The two pages that stand in for Home around the first account: the
// no-account page (shown while the data file has no account) and the guidance
// page (shown after an account was created). Each offers the "New Account"
// command of the main window (TMainForm::NewAccount) on its button.
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

class QPushButton;

namespace kv::desktop {

class TAccountGuidePage : public TPageBase {
    Q_OBJECT
public:
    // lines: the page's texts, top to bottom; button: the caption of its
    // button (object name btnCreateAccount).
    TAccountGuidePage(TPageHost &host, const TPageEntry &entry, const QStringList &lines, const QString &button,
                      QWidget *parent = nullptr);
    QPushButton *CreateButton() const { return button_; }
    QWidget *DefaultFocus() override;

private:
    QPushButton *button_;
};

// The page list's entries of the two pages.
TPageEntry NoAccountsPageEntry();
TPageEntry MoreAccountsPageEntry();

} // namespace kv::desktop

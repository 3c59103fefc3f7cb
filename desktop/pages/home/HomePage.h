#pragma once
// The Home page: the first page after the logon; names the open data file
// and the user logged on to it, and holds the "Reminders" box: the home
// calendar (tabs "Week", "Month", "Year", "List") over the window's event
// model.
#include "desktop/pages/Pages.h"
#include "desktop/shell/PageBase.h"

class QGroupBox;
class QLabel;

namespace kv::desktop {

class TScheduler;

class THomePage : public TPageBase {
    Q_OBJECT
public:
    THomePage(TMainForm &form, const TPageEntry &entry, QWidget *parent = nullptr);
    // "File: <name>   User: <user>", or empty before a logon.
    QLabel *FileLabel() const { return file_; }
    QGroupBox *RemindersBox() const { return reminders_; }
    TScheduler *Calendar() const { return schedulerMain_; }
    void Refresh() override;

private:
    QLabel *file_;
    QGroupBox *reminders_;
    TScheduler *schedulerMain_;
};

} // namespace kv::desktop

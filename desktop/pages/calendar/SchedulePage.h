#pragma once
// The "Reminders" page of the navigation (TabSchedule): the calendar with
// every view (tabs "Day", "Week", "Month", "Year", "List") over the window's
// event model.
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

namespace kv::desktop {

class TScheduler;

class TSchedulePage : public TPageBase {
    Q_OBJECT
public:
    TSchedulePage(TPageHost &host, const TPageEntry &entry, QWidget *parent = nullptr);
    TScheduler *Calendar() const override { return scheduler_; }
    QWidget *DefaultFocus() override;

private:
    TScheduler *scheduler_;
};

} // namespace kv::desktop

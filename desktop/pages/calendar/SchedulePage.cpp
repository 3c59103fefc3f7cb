/*
 * Builds the calendar page: the page caption above a scheduler that takes all the remaining
 * height. The scheduler offers all five view tabs over the form's event model. Default focus goes
 * to the scheduler's calendar view rather than to the scheduler widget that holds it.
 */
#include "desktop/pages/calendar/SchedulePage.h"

#include "desktop/pages/PlaceholderPage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/shell/Main.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kv::desktop {

TSchedulePage::TSchedulePage(TMainForm &form, const TPageEntry &entry, QWidget *parent)
    : TPageBase(form, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    auto *l = new QVBoxLayout(this);
    l->addWidget(NewPageCaption(this, entry.Caption));
    scheduler_ = new TScheduler(form.Events(),
                                {QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year"),
                                 QStringLiteral("List")},
                                this);
    l->addWidget(scheduler_, 1);
}

QWidget *TSchedulePage::DefaultFocus() { return scheduler_->View(); }

} // namespace kv::desktop

#include "desktop/pages/home/HomePage.h"

#include "desktop/pages/PlaceholderPage.h"
#include "desktop/pages/calendar/Scheduler.h"
#include "desktop/shell/Main.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::desktop {

THomePage::THomePage(TMainForm &form, const TPageEntry &entry, QWidget *parent)
    : TPageBase(form, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    auto *l = new QVBoxLayout(this);
    l->addWidget(NewPageCaption(this, entry.Caption));
    file_ = new QLabel(this);
    file_->setObjectName(QStringLiteral("HomeFile"));
    file_->setAlignment(Qt::AlignCenter);
    l->addWidget(file_);
    reminders_ = new QGroupBox(QStringLiteral("Reminders"), this);
    reminders_->setObjectName(QStringLiteral("HomeReminders"));
    auto *rl = new QVBoxLayout(reminders_);
    schedulerMain_ = new TScheduler(form.Events(),
                                    {QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year"), QStringLiteral("List")},
                                    reminders_);
    schedulerMain_->setObjectName(QStringLiteral("cxSchedulerMain"));
    rl->addWidget(schedulerMain_);
    l->addWidget(reminders_, 1);
}

void THomePage::Refresh() {
    const TMainForm &f = Form();
    file_->setText(f.DataFileName.isEmpty()
                       ? QString()
                       : QStringLiteral("File: %1   User: %2").arg(f.DataFileName, f.UserName));
}

} // namespace kv::desktop

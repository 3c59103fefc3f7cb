#include "desktop/pages/home/HomePage.h"

#include "desktop/pages/PlaceholderPage.h"
#include "desktop/shell/Main.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kv::desktop {

THomePage::THomePage(TMainForm &form, const TPageEntry &entry, QWidget *parent)
    : TPageBase(form, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    auto *l = new QVBoxLayout(this);
    l->addStretch();
    l->addWidget(NewPageCaption(this, entry.Caption));
    file_ = new QLabel(this);
    file_->setObjectName(QStringLiteral("HomeFile"));
    file_->setAlignment(Qt::AlignCenter);
    l->addWidget(file_);
    l->addStretch();
}

void THomePage::Refresh() {
    const TMainForm &f = Form();
    file_->setText(f.DataFileName.isEmpty()
                       ? QString()
                       : QStringLiteral("File: %1   User: %2").arg(f.DataFileName, f.UserName));
}

} // namespace kv::desktop

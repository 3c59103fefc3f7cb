/*
 * Builds the caption label that pages share and the placeholder page, which shows only that
 * caption in a vertical box.
 */
#include "desktop/pages/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kv::desktop {

QLabel *NewPageCaption(QWidget *page, const QString &caption) {
    auto *label = new QLabel(caption, page);
    label->setObjectName(page->objectName() + QStringLiteral("Caption"));
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    // The font size doubles from the label's own font, so a 9-point default becomes 18 points.
    f.setPointSize(f.pointSize() * 2);
    label->setFont(f);
    return label;
}

TPlaceholderPage::TPlaceholderPage(TPageHost &host, const TPageEntry &entry, QWidget *parent)
    : TPageBase(host, entry.ObjectName, entry.Caption, entry.HelpPage, parent) {
    auto *l = new QVBoxLayout(this);
    caption_ = NewPageCaption(this, entry.Caption);
    l->addWidget(caption_);
}

} // namespace kv::desktop

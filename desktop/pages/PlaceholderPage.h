#pragma once
// A page that is not built yet: its caption, large and centred.
#include "desktop/pages/Pages.h"
#include "desktop/pages/PageBase.h"

class QLabel;

namespace kv::desktop {

class TPlaceholderPage : public TPageBase {
    Q_OBJECT
public:
    TPlaceholderPage(TPageHost &host, const TPageEntry &entry, QWidget *parent = nullptr);
    QLabel *CaptionLabel() const { return caption_; }

private:
    QLabel *caption_;
};

// The caption label of a page: large, centred, named <page>Caption.
QLabel *NewPageCaption(QWidget *page, const QString &caption);

} // namespace kv::desktop

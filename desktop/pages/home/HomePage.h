#pragma once
// The Home page: the first page after the logon; names the open data file
// and the user logged on to it.
#include "desktop/pages/Pages.h"
#include "desktop/shell/PageBase.h"

class QLabel;

namespace kv::desktop {

class THomePage : public TPageBase {
    Q_OBJECT
public:
    THomePage(TMainForm &form, const TPageEntry &entry, QWidget *parent = nullptr);
    // "File: <name>   User: <user>", or empty before a logon.
    QLabel *FileLabel() const { return file_; }
    void Refresh() override;

private:
    QLabel *file_;
};

} // namespace kv::desktop

#pragma once
// The About box "About": the program's version, the system it runs on (from
// QSysInfo), and links to the product's web site and its contact page
// (WebAddress.h); a link whose address is empty is shown without a link.
#include <QDialog>

class QLabel;

namespace kv::desktop {

// "<pretty product name> (<kernel type> <kernel version>, <CPU architecture>)".
QString RunningSystemText();

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *Version;
    QLabel *Systems;
    QLabel *SiteLink;
    QLabel *ContactLink;
};

} // namespace kv::desktop

#pragma once
// "About": the program's name and version, the system it runs on (as the
// system names itself), and links to the product's web site and its contact
// page. The site's address is the product's (kv::platform::productSiteUrl);
// its links are hidden while it is no http(s) address.
#include <QDialog>

class QLabel;

namespace kv::desktop {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *Version;  // "Version : <version>"
    QLabel *Systems;  // the running system
    QLabel *SiteLink, *ContactLink;
};

// The product's web site and its contact page ("contact.asp"); empty when
// the site is no http(s) address.
QString ProductSiteAddress();
QString ProductContactAddress();
// The text of the systems label: the system's own name, its kernel and the
// processor architecture ("Debian GNU/Linux 12 (bookworm), linux 6.1.0, x86_64").
QString RunningSystemText();

} // namespace kv::desktop

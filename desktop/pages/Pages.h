#pragma once
// The page list: the pages of the main window's page control, in order. The
// main window builds and finds its pages only through this list, so a new
// page is one more entry here and a unit of its own under pages/.
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace kv::desktop {

class TMainForm;
class TPageBase;

struct TPageEntry {
    QString ObjectName; // TabHome, ...
    QString Caption;
    QString HelpPage; // the page of F1 and "Help"
    std::function<TPageBase *(TMainForm &, const TPageEntry &, QWidget *parent)> Make;
};

const QList<TPageEntry> &MainWindowPages();

} // namespace kv::desktop

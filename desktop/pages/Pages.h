#pragma once
// The page list: the pages of the main window's page control, in order. The
// main window builds and finds its pages only through this list, so a new
// page is one more entry here (Pages.cpp) and a folder of its own under
// pages/; the shell knows a page only by its key and TPageBase.
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace kv::desktop {

class TPageHost;
class TPageBase;

struct TPageEntry {
    QString ObjectName; // TabHome, ...
    QString Caption;
    QString HelpPage; // the page of F1 and "Help"
    std::function<TPageBase *(TPageHost &, const TPageEntry &, QWidget *parent)> Make;
    // The follow-help walkthrough of the page (its folder name and heading);
    // "" for none.
    QString FollowTopic = {};
    QString FollowTitle = {};
    // The walkthrough key that selects the page ("NavHome", ...); "" for none.
    QString WalkthroughKey = {};
};

const QList<TPageEntry> &MainWindowPages();
// A page added at the end of the list (before a window is built), and one
// taken out again by its key.
void AddPage(const TPageEntry &entry);
void RemovePage(const QString &objectName);

// The pages that stand in for Home: without accounts, and after the first one.
inline constexpr char kNoAccountsPage[] = "cxTabSheetNoAccounts";
inline constexpr char kMoreAccountsPage[] = "cxTabSheetMoreAccounts";

} // namespace kv::desktop

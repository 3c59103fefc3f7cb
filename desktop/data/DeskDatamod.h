#pragma once
// The desktop program's main data module: the data module of the web side,
// kept for the whole run. Its data changes are told through its Notices,
// which any window or page may follow.
#include "data/Datamod.h"
#include "Money.h"

#include <QObject>
#include <QString>

namespace kv::desktop {

// What the main data module calls in the main window. Every call is made on
// the GUI thread; the default does nothing.
class TDMHost {
public:
    virtual ~TDMHost() = default;
    // After OpenTables: the data file's locale formats.
    virtual void SetLocaleId() {}
};

// The data changes of the desktop data module, each emitted on the GUI
// thread after the change was made.
class TDataNotices : public QObject {
    Q_OBJECT
signals:
    // The data file's locale formats were set (FormatSettings).
    void LocaleChanged();
    // A PERSONAL or PERSONALSPLIT row was posted, or an account's stored
    // rows changed otherwise (reconciled, an account saved).
    void RegisterRowPosted();
    // An account's balance changed through the register.
    void AccountBalanceChanged(const QString &accountID);
    // A budget amount of TableMem was stored: change is the stored amount's
    // change (new minus old).
    void BudgetAmountStored(kv::Money change);
    // Accounts were added, removed or edited.
    void AccountsChanged();
    // Events (reminders) were added, edited or removed.
    void EventsChanged();
};

class TDM : public ::TDM {
public:
    explicit TDM(TDMHost *host = nullptr);

    TDMHost *Host;
    // The data changes, for whoever follows them.
    TDataNotices Notices;
    // The data file's database (or its folder) for the next OpenTables.
    QString &IBDatabase1DataBasename = DataFilePath;

    // The web side's OpenTables on IBDatabase1DataBasename (DATA.FDB appended
    // unless the path names it; the file found in any letter case), then the
    // host's SetLocaleId. Raises when the database cannot be opened.
    void OpenTables();
    // The data folder of IBDatabase1DataBasename, with a trailing separator.
    QString DataFolder() const;

    // The change handler of BUDGET1..6 of TableMem: every edit is stored
    // through the one store (StoreBudgetAmounts, in the desktop's write frame,
    // RunShortWrite; BudgetUpdatesOff is not consulted); the row then holds
    // the amount as stored and the window is read again (RefreshBudgetWindow),
    // then Notices.BudgetAmountStored with the change of the stored amount. A
    // refused or failed store raises, nothing stored.
    void UpdateBudgetVars(int column);
    // Attaches or detaches the six change handlers; the fills write TableMem
    // with them detached (DeskBudget.h), so that only edits are stored.
    void SetBudgetHandlers(bool attached);
    bool BudgetHandlers() const { return budgetHandlers_; }

private:
    bool budgetHandlers_ = false;
};

} // namespace kv::desktop

#pragma once
// The desktop program's main data module: the data module of the web side,
// kept for the whole run, whose handlers call back into the main window.
#include "data/Datamod.h"
#include "Money.h"

namespace kv::desktop {

// What the main data module calls in the main window. Every call is made on
// the GUI thread; the defaults do nothing.
class TDMHost {
public:
    virtual ~TDMHost() = default;
    // After OpenTables: the data file's locale formats.
    virtual void SetLocaleId() {}
    // After every post of a PERSONAL or PERSONALSPLIT row.
    virtual void UpdateSummary() {}
    // After a budget amount of TableMem was stored: the totals, and the
    // change of the stored amount (new minus old).
    virtual void ShowTopTotals() {}
    virtual void AdjustBudgetTop(kv::Money change) { (void)change; }
};

class TDM : public ::TDM {
public:
    explicit TDM(TDMHost *host = nullptr);

    TDMHost *Host;
    // The data file's database (or its folder) for the next OpenTables.
    QString &IBDatabase1DataBasename = DataFilePath;

    // The web side's OpenTables on IBDatabase1DataBasename (DATA.FDB appended
    // unless the path names it; the file found in any letter case), then the
    // host's SetLocaleId. Raises when the database cannot be opened.
    void OpenTables();
    // The data folder of IBDatabase1DataBasename, with a trailing separator.
    QString DataFolder() const;

    // The change handler of BUDGET1..6 of TableMem: every edit is stored
    // (StoreBudgetEdit; BudgetUpdatesOff is not consulted), then the host's
    // ShowTopTotals and AdjustBudgetTop with the change of the stored amount.
    void UpdateBudgetVars(int column);
    // Attaches or detaches the six change handlers; the fills write TableMem
    // with them detached (DeskBudget.h), so that only edits are stored.
    void SetBudgetHandlers(bool attached);
    bool BudgetHandlers() const { return budgetHandlers_; }

private:
    bool budgetHandlers_ = false;
};

} // namespace kv::desktop

#pragma once
// The rules list "Import Rules" (TfrmImportRules): the stored import rules,
// read-only, several selectable. "Delete" (also "Delete Selection" and the
// Delete key) asks, then removes the selected rules and clears the category
// of the staged rows they categorised; a double click edits a rule in the
// rule window.
#include <QDialog>
#include <functional>

class QPushButton;
class QTableWidget;
class QLabel;

namespace kv::desktop {

class TDM;
class TWindowServices;

class TfrmImportRules : public QDialog {
    Q_OBJECT
public:
    TfrmImportRules(TDM &dm, const TWindowServices &services, QWidget *parent = nullptr);

    // Reads the rules again, oldest first.
    void Reload();
    void SetButtonStatus();
    void btnDeleteClick();
    // Edits the rule of grid row `row` in the rule window ("Edit Import Rule").
    void btnEditClick(int row);
    void btnCustomizeClick(bool down);
    // The RULEIDs of the selected rows.
    QStringList SelectedRules() const;

    enum Column { ColSearch, ColSearch2, ColMainCategory, ColCategory, ColImportID, ColAmount, ColReplace, ColCatID,
                  ColDirty, ColModified, ColRuleCategory, ColFitID, ColRuleID, ColVerify, ColOneTimeOnly, ColumnCount };
    QTableWidget *Grid;
    QPushButton *btnDelete, *btnCustomize, *btnClose;
    QLabel *lblNote;

    // The rule window as the list runs it (modally); tests replace it.
    std::function<int(QDialog &)> ExecRuleWindow = [](QDialog &d) { return d.exec(); };

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TDM &dm_;
    const TWindowServices &services_;
};

} // namespace kv::desktop

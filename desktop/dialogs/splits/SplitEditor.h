#pragma once
// The split editor "Split transaction" (TfrmSplit): the lines of one
// transaction, edited in memory and saved as a whole with the transaction's
// category and amount (SplitLines.h) on "OK"; "Cancel" writes nothing. When
// the lines' sum differs from the transaction, the closing question
// (TfrmSplitChange) decides whether the transaction takes it. "OK" saves
// only over what the editor read: when another program changed the
// transaction or its lines meanwhile, it is refused in words with nothing
// written, and the editor shows the lines as stored.
#include "desktop/dialogs/categories/CategoryChoice.h"
#include "desktop/widgets/DataSetModel.h"

#include "MemTable.h"
#include "data/SplitLines.h"
#include "Money.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
// The web side's data module (data/Datamod.h), named ::TDM wherever it is
// meant: inside kv::desktop a bare TDM is the desktop's own (DeskDatamod.h).
class TDM;

namespace kv::desktop {

class TGroupedGrid;
class TWindowServices;

// "How do you want to handle the unassigned": true for "Adjust original
// transaction", false for "Continue editing".
bool AskSplitChange(QWidget *parent, const QString &total, const QString &sum);

class TfrmSplit : public QDialog {
    Q_OBJECT
public:
    TfrmSplit(::TDM &dm, const TWindowServices &services, const QString &accountID, const QString &transID,
              QWidget *parent = nullptr);
    ~TfrmSplit() override;

    // ---- commands ----
    void dxBarAddLineClick();
    void btnDeleteClick();
    void btnClearSplitLinesClick();
    void btnOKClick();
    // The category of the selected lines (of the current one when none is selected).
    // typed: a text typed on the cell, which the list finds.
    void PopupCatList(const QString &typed = {});

    // The category list; the register gives its own.
    std::function<std::optional<TCategoryChoice>(QWidget *parent, const QString &currentCatID)> ChooseCategory;
    // The closing question; AskSplitChange by default.
    std::function<bool(kv::Money total, kv::Money sum)> AskAdjust;

    TGroupedGrid *Grid() const { return grid_; }
    TDataSetModel *Model() const { return model_.get(); }
    kv::db::MemTable &Lines() { return lines_; }
    QLineEdit *OrigTotal() const { return origTotal_; }
    int Column(const QString &caption) const { return model_->ColumnOf(caption); }
    // The exact sum of the lines in the editor.
    kv::Money LinesSum();

private:
    QList<TModelColumn> Columns();
    // Reads the transaction's amount and lines as stored into the editor.
    void ReadStored();
    TSplitEditRead read_;
    ::TDM &dm_;
    const TWindowServices &services_;
    QString account_, trans_;
    kv::Money total_;
    QDate parentDate_;
    kv::db::MemTable lines_{QStringLiteral("SplitLines")};
    std::unique_ptr<TDataSetModel> model_;
    TGroupedGrid *grid_ = nullptr;
    QLineEdit *origTotal_ = nullptr;
    QHash<QString, QString> catTypes_;
};

} // namespace kv::desktop

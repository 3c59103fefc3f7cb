#pragma once
// The category clean-up window "Delete Categories": the categories nothing
// uses (kv::categories::UnusedCategories), each marked for deletion; "Delete"
// asks, then deletes the marked ones in one transaction.
#include <QDialog>

class QTableWidget;
class QPushButton;
namespace kv::db { class Connection; }

namespace kv::desktop {

class TfrmDeleteCategories : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDeleteCategories(kv::db::Connection &db, QWidget *parent = nullptr);
    // The rows offered: CATID and whether it is marked.
    int RowCount() const;
    QString CatID(int row) const;
    bool Marked(int row) const;
    void SetMarked(int row, bool on);

    void btnMarkAllClick();
    void btnClearAllClick();
    // Asks; on OK deletes the marked rows and closes with OK.
    void btnDeleteClick();

    QTableWidget *Grid;
    QPushButton *btnDelete, *btnClose, *btnMarkAll, *btnClearAll;

private:
    void markAll(bool on);
    kv::db::Connection &db_;
};

} // namespace kv::desktop

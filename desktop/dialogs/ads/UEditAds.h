#pragma once
// The advertisement window "Edit Advertisements": the advertisement
// categories of the global database (CATAGORYADS) by name, each with a tick
// that is stored at once ("Selected" 1 or 0). None ticked means every
// category to the advertisement request. "OK" and "Cancel" only close.
#include <QDialog>
#include <QVariantList>

class QTableWidget;
class QTableWidgetItem;
namespace kv::db { class Connection; }

namespace kv::desktop {

class TWindowServices;

class TfrmEditAds : public QDialog {
    Q_OBJECT
public:
    // global: the global database; services: the main window's grid look
    // (none in tests that need no look).
    TfrmEditAds(kv::db::Connection &global, const TWindowServices *services, QWidget *parent = nullptr);

    // Ticks or unticks row `row` of the grid, storing it; false when the
    // store failed (the tick then shows the stored value again).
    bool SetSelected(int row, bool selected);

    QTableWidget *Grid;

private:
    void Load();
    bool Store(QTableWidgetItem *tick);
    kv::db::Connection &global_;
    QList<QVariantList> rows_; // CATID, CATEGORY of each grid row
    bool loading_ = false;
};

} // namespace kv::desktop

#pragma once
// The window "Static IP Address": the active network connections with their
// address, gateway and mask; the selected one (exactly one) is set to a fixed
// address or back to DHCP through NetworkManager.
#include "setup/win/StaticAddress.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace kv::setup {

class TfrmFixed : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFixed(const TNetworkManager &nm, QWidget *parent = nullptr);

    // Fills the grid; without NetworkManager shows the refusal instead.
    void FormCreate();
    void btnFixedIPClick();
    void btnDHCPClick();

    QTableWidget *Grid = nullptr;
    QPushButton *btnFixedIP = nullptr;
    QPushButton *btnDHCP = nullptr;
    QList<TNetConnection> Rows;

private:
    // The selected connection; nullptr (after "Please select an IP address") unless exactly one row is.
    const TNetConnection *selected();

    const TNetworkManager &nm_;
};

} // namespace kv::setup

/*
 * A dialog that lists the connections from TNetworkManager and switches exactly one selected row
 * to a static address or to DHCP. The constructor only builds widgets; FormCreate must be called
 * to fill Rows and the grid. Grid row indices match Rows, and both button handlers look up the
 * chosen connection through selected(). The manager is held by reference, so it must outlive the
 * dialog.
 */
#include "setup/win/FixedIPWindow.h"

#include "desktop/platform/Dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv::setup {

using kv::desktop::ShowError;
using kv::desktop::ShowMessage;

// The grid starts empty with four columns, matching the cells FormCreate writes. Selection is by
// whole row and cells cannot be edited. Extended selection allows several rows, which selected()
// then refuses.
TfrmFixed::TfrmFixed(const TNetworkManager &nm, QWidget *parent) : QDialog(parent), nm_(nm) {
    setWindowTitle(QStringLiteral("Static IP Address"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Kes-trova has picked up the following IP addresses on your computer"), this));
    v->addWidget(new QLabel(QStringLiteral("Select the IP address you want to change"), this));
    Grid = new QTableWidget(0, 4, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Gateway"), QStringLiteral("IPSubnet"),
                                     QStringLiteral("Connection")});
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(Grid);
    auto *buttons = new QHBoxLayout;
    btnFixedIP = new QPushButton(QStringLiteral("Static IP"), this);
    btnDHCP = new QPushButton(QStringLiteral("DHCP - Dynamic IP"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btnFixedIP);
    buttons->addWidget(btnDHCP);
    buttons->addStretch();
    buttons->addWidget(close);
    v->addLayout(buttons);
    connect(btnFixedIP, &QPushButton::clicked, this, &TfrmFixed::btnFixedIPClick);
    connect(btnDHCP, &QPushButton::clicked, this, &TfrmFixed::btnDHCPClick);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 320);
}

// Rows and the grid are both cleared first, so calling this again leaves no stale rows. A
// non-empty Unavailable() text disables both buttons, is shown, and leaves the grid empty.
void TfrmFixed::FormCreate() {
    Rows.clear();
    Grid->setRowCount(0);
    const QString refusal = nm_.Unavailable();
    if (!refusal.isEmpty()) {
        btnFixedIP->setEnabled(false);
        btnDHCP->setEnabled(false);
        ShowError(refusal, this);
        return;
    }
    QString error;
    Rows = nm_.Connections(&error);
    // An error is shown, but whatever Connections returned is still listed.
    if (!error.isEmpty()) ShowError(error, this);
    Grid->setRowCount(int(Rows.size()));
    for (int r = 0; r < Rows.size(); ++r) {
        const TNetConnection &c = Rows[r];
        // The last cell joins name and device, for example "Wired (eth0)".
        const QStringList cells{c.ip, c.gateway, c.mask(), c.name + QStringLiteral(" (") + c.device + u')'};
        for (int col = 0; col < cells.size(); ++col) Grid->setItem(r, col, new QTableWidgetItem(cells[col]));
    }
}

const TNetConnection *TfrmFixed::selected() {
    const QModelIndexList rows = Grid->selectionModel()->selectedRows();
    // The bound check keeps the index inside Rows even if the grid holds more rows than Rows.
    if (rows.size() != 1 || rows.first().row() >= Rows.size()) {
        ShowMessage(QStringLiteral("Please select an IP address"), this);
        return nullptr;
    }
    // The pointer points into Rows, so it is only valid until FormCreate refills it.
    return &Rows[rows.first().row()];
}

void TfrmFixed::btnFixedIPClick() {
    const TNetConnection *c = selected();
    if (!c) return;
    const QString question = QStringLiteral("Your network configuration is as follows:\r\nIP Address: ") + c->ip +
                             QStringLiteral("\r\nGateway: ") + c->gateway + QStringLiteral("\r\nIPSubnet: ") + c->mask() +
                             QStringLiteral("\r\nSet to Static?");
    // Only Ok goes on; Cancel or closing the box leaves the connection unchanged.
    const auto answer = kv::desktop::Dialogs().Message(this, windowTitle(), question, kv::desktop::TMsgKind::Information,
                                                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok) return;
    // The wait cursor covers the SetStatic call and is restored before any message box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TNetResult r = nm_.SetStatic(*c);
    QApplication::restoreOverrideCursor();
    if (r.ok)
        ShowMessage(QStringLiteral("IP Address set to static"), this);
    else
        ShowError(QStringLiteral("Error: Failed to set IP address static") + QStringLiteral("\n") + r.message, this);
}

void TfrmFixed::btnDHCPClick() {
    const TNetConnection *c = selected();
    if (!c) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Unlike the static switch, DHCP is applied without a confirmation question.
    const TNetResult r = nm_.SetDhcp(*c);
    QApplication::restoreOverrideCursor();
    if (r.ok)
        ShowMessage(QStringLiteral("IP Address set to dynamic"), this);
    else
        ShowError(QStringLiteral("Error: Failed to set IP address to dynamic") + QStringLiteral("\n") + r.message, this);
}

} // namespace kv::setup

/*
 * Shows the data file's live users in a read-only grid and opens the user editor on a
 * double-clicked row. The constructor builds the grid from the Columns table, reads the caller's
 * USERID once, loads the rows and sizes the window. LoadUsers selects USERID followed by each
 * Columns column, so result index i+1 feeds grid column i, and keeps USERID in column 0 for
 * userIdAt. EditUser reloads the grid after OK. ShowUsersWindow runs the window modally and then
 * refreshes dmUser's USERS table on the logged-on user.
 */
#include "desktop/dialogs/users/UAdmin.h"
#include "desktop/dialogs/users/UEditUser.h"
#include "desktop/platform/DeskFuncs.h"
#include "desktop/platform/Translation.h"
#include "desktop/data/UDMUser.h"
#include "data/LiveRows.h"
#include "data/UserLogon.h"
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::desktop {

namespace {

// The grid's columns: caption and USERS column; flags show as check marks.
struct GridColumn {
    // caption is translated for the header; column is selected from USERS; flag makes the value a
    // check state instead of text.
    const char *caption, *column;
    bool flag;
};
const GridColumn Columns[] = {
    {"User name", "USERNAME", false},       {"User type", "USERTYPE", false},
    {"First name", "FNAME", false},         {"Surname", "LNAME", false},
    {"Home page", "HOMEPAGE", false},       {"Access all users", "ALLUSERACC", true},
    {"Default select all users", "ALLUSERSEL", true},
};

} // namespace

TfrmAdmin::TfrmAdmin(kv::db::Connection &db, const QString &currentUserName, QWidget *parent)
    : QDialog(parent), db_(db), currentUser_(currentUserName), callerId_(LogonUserId(db, currentUserName)) {
    setWindowTitle(QStringLiteral("Administrator"));
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    auto *page = new QWidget(tabs);
    auto *pageLayout = new QVBoxLayout(page);
    model = new QStandardItemModel(0, int(std::size(Columns)), this);
    for (int i = 0; i < int(std::size(Columns)); ++i)
        model->setHeaderData(i, Qt::Horizontal, Translate(QLatin1String(Columns[i].caption)));
    cxGrid1 = new QTableView(page);
    cxGrid1->setModel(model);
    // The grid never edits in place; every change goes through the user editor.
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    pageLayout->addWidget(cxGrid1);
    lblNoData = new QLabel(QStringLiteral("No data to display"), page);
    lblNoData->setAlignment(Qt::AlignCenter);
    pageLayout->addWidget(lblNoData);
    tabs->addTab(page, QStringLiteral("Users"));
    layout->addWidget(tabs);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *exit = buttons->addButton(QStringLiteral("Exit"), QDialogButtonBox::AcceptRole);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);

    connect(cxGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid()) EditUser(i.row());
    });
    LoadUsers();
    // Every column wide enough for its caption and values, the window wide
    // enough for every column (within the screen).
    cxGrid1->resizeColumnsToContents();
    // The grid needs the header's width, both frame edges and a vertical scrollbar, e.g. 700 + 2×1
    // + 15 = 717; layout margins plus 24 are added, then the result is kept between 760 and the
    // screen's available width.
    const int gridWidth = cxGrid1->horizontalHeader()->length() + 2 * cxGrid1->frameWidth() +
                          cxGrid1->verticalScrollBar()->sizeHint().width();
    const int margins = layout->contentsMargins().left() + layout->contentsMargins().right() +
                        pageLayout->contentsMargins().left() + pageLayout->contentsMargins().right() + 24;
    int width = std::max(760, gridWidth + margins);
    if (const QScreen *s = screen()) width = std::min(width, s->availableGeometry().width());
    resize(width, 420);
    SetLanguage(this);
}

void TfrmAdmin::LoadUsers() {
    // USERID comes first so r[0] is the id and r[i+1] is Columns[i]; the SELECT and the grid
    // follow the same table.
    QStringList columns{QStringLiteral("USERID")};
    for (const auto &c : Columns) columns << QLatin1String(c.column);
    const auto rows = db_.rows(QStringLiteral("SELECT ") + columns.join(u',') +
                               QStringLiteral(" FROM USERS WHERE " KV_LIVE_ROWS " ORDER BY USERNAME"));
    // Clearing first lets a reload after editing replace the rows rather than add to them.
    model->removeRows(0, model->rowCount());
    int current = -1;
    for (const auto &r : rows) {
        QList<QStandardItem *> items;
        for (int i = 0; i < int(std::size(Columns)); ++i) {
            auto *item = new QStandardItem;
            const QVariant v = r[i + 1];
            if (Columns[i].flag) {
                item->setCheckable(false);
                // NULL and 0 show unchecked, any other number checked; the item is not checkable,
                // so the user cannot toggle it.
                item->setData(v.isNull() ? Qt::Unchecked : (v.toInt() != 0 ? Qt::Checked : Qt::Unchecked),
                              Qt::CheckStateRole);
            } else {
                item->setText(v.toString());
            }
            items << item;
        }
        items[0]->setData(r[0], Qt::UserRole);
        // r[1] is USERNAME, compared trimmed and case-insensitively; only the first matching row
        // becomes current.
        if (r[1].toString().trimmed().compare(currentUser_.trimmed(), Qt::CaseInsensitive) == 0 && current < 0)
            current = model->rowCount();
        model->appendRow(items);
    }
    lblNoData->setVisible(rows.isEmpty());
    if (current >= 0) cxGrid1->setCurrentIndex(model->index(current, 0));
}

QString TfrmAdmin::userIdAt(int row) const { return model->index(row, 0).data(Qt::UserRole).toString(); }

void TfrmAdmin::EditUser(int row) {
    const QString id = userIdAt(row);
    // A row with no stored USERID opens nothing.
    if (id.isEmpty()) return;
    TfrmEditUser editor(db_, id, callerId_, this);
    if (editor.exec() == QDialog::Accepted) LoadUsers();
}

void ShowUsersWindow(QWidget *parent, TDMUser &dmUser, const QString &currentUserName) {
    {
        TfrmAdmin admin(dmUser.CBDataBase1, currentUserName, parent);
        admin.exec();
    }
    kv::db::Table &users = dmUser.TableUsers;
    if (users.active()) {
        // A pending edit is posted before the refresh; a closed table is opened instead.
        if (users.editing()) users.post();
        users.refresh();
    } else {
        users.open();
    }
    dmUser.LoadUsers();
    // The logged-on user is found by trimmed name, ignoring letter case.
    users.locate(QStringLiteral("USERNAME"), currentUserName.trimmed(), kv::db::DataSet::CaseInsensitive);
}

} // namespace kv::desktop

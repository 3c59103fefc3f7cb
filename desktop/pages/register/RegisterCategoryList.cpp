/*
 * Shows a modal dialog of the data file's live categories, leaving out the split category, ordered
 * by type and then name, and returns the picked category's ID and name, or nothing. Each item
 * shows "TYPE : CATEGORY" and keeps the ID in Qt::UserRole and the bare name in UserRole + 1. The
 * result is read back from those roles.
 */
#include "desktop/pages/register/RegisterCategoryList.h"

#include "data/Datamod.h"
#include "data/LiveRows.h"
#include "data/SplitLines.h"
#include "FieldValue.h"

#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace kv::desktop {

std::optional<TCategoryChoice> ChooseRegisterCategory(TDM &dm, QWidget *parent, const QString &currentCatID) {
    QDialog d(parent);
    d.setObjectName(QStringLiteral("frmCatList"));
    d.setWindowTitle(QStringLiteral("Categories"));
    auto *list = new QListWidget(&d);
    // "--split--" is made by the split editor alone.
    for (const QVariantList &r : dataFile(dm).rows(QStringLiteral("SELECT CATID, TYPE, CATEGORY FROM CATEGORY WHERE " KV_LIVE_ROWS
                                                                  " AND CATEGORY <> ? ORDER BY TYPE, CATEGORY"),
                                                   {kSplitCategory})) {
        auto *item = new QListWidgetItem(kv::db::text(r[1]) + QStringLiteral(" : ") + kv::db::text(r[2]), list);
        item->setData(Qt::UserRole, kv::db::text(r[0]));
        item->setData(Qt::UserRole + 1, kv::db::text(r[2]));
        // An ID that matches no item leaves no item current, and OK then returns nothing.
        if (kv::db::text(r[0]) == currentCatID) list->setCurrentItem(item);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &d, &QDialog::accept);
    auto *l = new QVBoxLayout(&d);
    l->addWidget(list);
    l->addWidget(buttons);
    d.resize(320, 420);
    // At the pointer, as the kept list opens.
    d.move(QCursor::pos() - QPoint(d.width() / 2, -15));
    if (d.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
    return TCategoryChoice{list->currentItem()->data(Qt::UserRole).toString(),
                           list->currentItem()->data(Qt::UserRole + 1).toString()};
}

} // namespace kv::desktop

#include "desktop/dialogs/categories/MainCat.h"

#include "desktop/platform/DeskFuncs.h"

#include "DataSet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace kv::desktop {

bool ShowMainCatWindow(QWidget *parent, kv::db::DataSet &category) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frmMainCat"));
    dlg.setWindowTitle(QStringLiteral("Category"));
    auto *form = new QFormLayout(&dlg);
    auto *main = new QLabel(category.fieldByName(QStringLiteral("TYPE")).asString(), &dlg);
    main->setObjectName(QStringLiteral("lblMainCategory"));
    auto *sub = new QLineEdit(&dlg);
    sub->setObjectName(QStringLiteral("edtCategory"));
    sub->setText(category.fieldByName(QStringLiteral("CATEGORY")).asString());
    form->addRow(QStringLiteral("Main Category"), main);
    form->addRow(QStringLiteral("Sub Category"), sub);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    SetLanguage(&dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    category.fieldByName(QStringLiteral("CATEGORY")).setString(sub->text().trimmed());
    return true;
}

} // namespace kv::desktop

/*
 * Builds the Balance explanation dialog through the shared BuildHowDialog helper, giving it its
 * title, heading and one paragraph of text.
 */
#include "desktop/pages/budget/BalanceHow.h"
#include "desktop/pages/budget/HowDialog.h"

namespace kv::desktop {

TfrmBalanceHow::TfrmBalanceHow(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmBalanceHow"));
    BuildHowDialog(*this, QStringLiteral("Balance"), QStringLiteral("This displays the balance"),
                   {QStringLiteral("The balance is the difference between the budget and the amount spent to the "
                                   "left")});
}

} // namespace kv::desktop

/*
 * Gives the Outflow dialog its object name and builds it through BuildHowDialog with a fixed
 * caption, heading and four lines, so the layout, OK button and centring come from there.
 */
#include "desktop/pages/budget/OutflowHow.h"
#include "desktop/pages/budget/HowDialog.h"

namespace kv::desktop {

TfrmOutflowHow::TfrmOutflowHow(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOutflowHow"));
    BuildHowDialog(*this, QStringLiteral("Outflow"), QStringLiteral("How to enter an outflow"),
                   {QStringLiteral("There are currently no outflows"),
                    QStringLiteral("To import transactions from your bank, you will need to download a statement "
                                   "from your and select the file below"),
                    QStringLiteral("We recommend .OFX files, which most banks offer"),
                    QStringLiteral("We also support .QIF files but prefer .OFX")});
}

} // namespace kv::desktop

/*
 * Creates the empty search window with its title and size, then translates it.
 */
#include "desktop/dialogs/search/USearhTop.h"

#include "desktop/platform/DeskFuncs.h"

namespace kv::desktop {

TfrmSearhTop::TfrmSearhTop(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("frmSearhTop"));
    resize(320, 200);
    SetLanguage(this);
}

} // namespace kv::desktop

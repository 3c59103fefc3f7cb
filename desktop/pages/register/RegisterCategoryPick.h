#pragma once
// The category pick of the register and the split editor through the kept
// category list (TfrmCatList::Popup, not modal): shown at the mouse on the
// current category, waited for in a local event loop until the list hides.
#include "desktop/pages/register/RegisterPage.h"

namespace kv::desktop {

class TfrmCatList;

// The category picked in list; nothing when the list closes without a pick
// (Close, Escape, its holder closing, another caller taking it, or no list).
std::optional<TCategoryChoice> PickCategory(TfrmCatList *list, QWidget *caller, const QPoint &mouse,
                                            const QString &currentCatID, bool inSplit);

} // namespace kv::desktop

#pragma once
// The "»" button of a tool bar that does not fit: a menu of the commands the
// bar has no room to show. (A bar outside a main window's tool-bar areas, as
// the ribbon's and the register's are, cannot fold out.) Each entry does
// what its command does: a button's entry presses it (a toggle shows and
// follows its state), a list's entry is a sub-menu of its items, named by
// the label before it.
#include <QString>

class QMenu;
class QToolBar;

namespace kv::desktop {

void UseOverflowMenu(QToolBar *bar);
// The bar's overflow menu (null before UseOverflowMenu); its entries are made
// each time it opens (FillOverflowMenu).
QMenu *OverflowMenu(QToolBar *bar);
void FillOverflowMenu(QToolBar *bar);

} // namespace kv::desktop

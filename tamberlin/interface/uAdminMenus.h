#pragma once
// Server administration (the QSITE profile list) and the navigation menus.
#include <QString>

// The navigation bar of the newer pages: fixed HTML, the same on every call
// (its outside addresses are settings).
QString GetLeftMenuHTML();

#pragma once
// The layout both explanation dialogs of the budget window share: a bold
// heading over lines of text and an "OK" button, centred on the screen.
#include <QStringList>

class QDialog;

namespace kv::desktop {

void BuildHowDialog(QDialog &dialog, const QString &caption, const QString &heading, const QStringList &lines);

} // namespace kv::desktop

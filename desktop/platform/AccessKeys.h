#pragma once
// Access keys of the program's dialogs, as the platform has them: every
// button, check box, radio button and labelled control a dialog shows has
// one, unique among those shown with it, taken from its caption in the
// language shown (a caption whose letters are all taken has none). A key a
// caption already has is kept unless a control before it in the window holds
// it; a control shown later (another page) is keyed when it shows. The default button (Return presses it) and a button
// box's cancel (Escape) need none and get none. Alt+key presses the control (a label's key focuses its control); a
// key typed without Alt is never a command, wherever the focus is. The program's own dialogs are keyed whenever they
// are shown; Qt's own (message boxes, file dialogs) keep theirs.
#include <QChar>

class QWidget;

namespace kv::desktop {

// Gives the controls of window their keys. A form layout's label without a
// control of its own gets the field beside it.
void GiveAccessKeys(QWidget *window);
// Installs, once, the filter that keys every dialog of the program on show.
// SetLanguage installs it.
void UseAccessKeys();
// The control's access key, lower case; a null QChar when it has none.
QChar AccessKeyOf(const QWidget *control);

} // namespace kv::desktop

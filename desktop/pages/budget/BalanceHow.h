#pragma once
// "Balance": what the Balance column of the budget window shows. Centred on
// the screen, closed with "OK".
#include <QDialog>

namespace kv::desktop {

class TfrmBalanceHow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBalanceHow(QWidget *parent = nullptr);
};

} // namespace kv::desktop

#pragma once
// "Outflow": what the Spent column of the budget window shows and how
// transactions get there. Centred on the screen, closed with "OK".
#include <QDialog>

namespace kv::desktop {

class TfrmOutflowHow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOutflowHow(QWidget *parent = nullptr);
};

} // namespace kv::desktop

#pragma once
// The search window "frmSearhTop": an empty window, translated at creation.
#include <QDialog>

namespace kv::desktop {

class TfrmSearhTop : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSearhTop(QWidget *parent = nullptr);
};

} // namespace kv::desktop

#pragma once
// The window "QR Barcode": a text (at most 2000 characters) made into a QR
// code on this computer (kv::QRCodeImage); nothing is sent anywhere.
#include "QRCode.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kv::setup {

class TfrmQR : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxText = 2000;
    explicit TfrmQR(QWidget *parent = nullptr);

    // Makes the picture from the fields; a refusal (a size that is not a
    // number, a text too long for the level) goes to the message box.
    void BtnGenerateClick();

    QPlainTextEdit *MemoData = nullptr;
    QLineEdit *EditWidth = nullptr;
    QLineEdit *EditHeight = nullptr;
    QComboBox *ComboBoxErrCorrLevel = nullptr;
    QLabel *Image1 = nullptr;
    QImage Picture;           // the last picture made (null when none)
    QString LastError;        // the last refusal shown

private:
    void showError(const QString &text);
};

// Creates the window with text, makes the picture and shows it modally.
void ShowQRCode(QWidget *parent, const QString &text);

} // namespace kv::setup

/*
 * Builds a modal dialog in which a text, a size and an error-correction level become a QR picture
 * through kv::QRCodeImage, shown in a centred label. The constructor caps the text length and
 * connects the Generate button. BtnGenerateClick reads the fields, refuses bad input, keeps the
 * result in Picture and displays it. Every refusal goes through showError, which records LastError
 * before the message box. ShowQRCode fills the text and generates before exec, so the picture is
 * already there when the window opens.
 */
#include "setup/win/QRWindow.h"

#include "desktop/platform/Dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kv::setup {

TfrmQR::TfrmQR(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("QR Barcode"));
    auto *grid = new QGridLayout(this);
    MemoData = new QPlainTextEdit(QStringLiteral("Sample Data"), this);
    // Text pasted or typed past MaxText is cut back to its first 2000 characters, and the cursor
    // is clamped so it stays inside the text. For example, a paste that leaves 2100 characters
    // with the cursor at 2050 ends with 2000 characters and the cursor at 2000. setPlainText fires
    // textChanged again, but the text is then within the limit, so the handler does not loop.
    connect(MemoData, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = MemoData->toPlainText();
        if (t.size() > MaxText) {
            QTextCursor keep = MemoData->textCursor();
            MemoData->setPlainText(t.left(MaxText));
            keep.setPosition(std::min(keep.position(), int(MaxText)));
            MemoData->setTextCursor(keep);
        }
    });
    EditWidth = new QLineEdit(QStringLiteral("300"), this);
    EditHeight = new QLineEdit(QStringLiteral("300"), this);
    // Three characters keep the typed value at or below 999, the top of the range the refusal
    // message names. Text such as "-99" still fits and is refused later by the <= 0 test.
    for (QLineEdit *e : {EditWidth, EditHeight}) e->setMaxLength(3);
    ComboBoxErrCorrLevel = new QComboBox(this);
    // The item order is the meaning: the selected index 0..3 is cast straight to kv::QRLevel
    // further down.
    ComboBoxErrCorrLevel->addItems({QStringLiteral("L  - [Default] Allows recovery of up to 7% data loss"),
                                    QStringLiteral("M - Allows recovery of up to 15% data loss"),
                                    QStringLiteral("Q - Allows recovery of up to 25% data loss"),
                                    QStringLiteral("H - Allows recovery of up to 30% data loss")});
    auto *generate = new QPushButton(QStringLiteral("Generate"), this);
    connect(generate, &QPushButton::clicked, this, &TfrmQR::BtnGenerateClick);
    Image1 = new QLabel(this);
    Image1->setMinimumSize(300, 300);
    Image1->setAlignment(Qt::AlignCenter);

    grid->addWidget(new QLabel(QStringLiteral("Data"), this), 0, 0);
    grid->addWidget(MemoData, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Size"), this), 1, 0);
    grid->addWidget(EditWidth, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("x"), this), 1, 2);
    grid->addWidget(EditHeight, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Error correction level"), this), 2, 0);
    grid->addWidget(ComboBoxErrCorrLevel, 2, 1, 1, 3);
    grid->addWidget(generate, 3, 1);
    grid->addWidget(Image1, 4, 0, 1, 4);
}

void TfrmQR::showError(const QString &text) {
    LastError = text;
    kv::desktop::ShowError(text, this);
}

void TfrmQR::BtnGenerateClick() {
    // Clearing first means a refused or failed attempt leaves no stale picture, and Picture is
    // null.
    Image1->clear();
    Picture = QImage();
    bool okW = false, okH = false;
    const int width = EditWidth->text().trimmed().toInt(&okW);
    const int height = EditHeight->text().trimmed().toInt(&okH);
    // toInt fails on empty or non-digit text, so "abc" or "" sets the flag false and is refused
    // like zero.
    if (!okW || !okH || width <= 0 || height <= 0) {
        showError(QStringLiteral("The size must be a number of pixels from 1 to 999"));
        return;
    }
    // The clamp turns the -1 of a combo box with no selection into level 0.
    const auto level = static_cast<kv::QRLevel>(std::clamp(ComboBoxErrCorrLevel->currentIndex(), 0, 3));
    try {
        // The code is square: its side is the smaller of the two sizes, so 300 x 200 gives 200.
        // Anything QRCodeImage throws becomes the message shown.
        Picture = kv::QRCodeImage(MemoData->toPlainText(), std::min(width, height), level);
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(Picture));
}

// The form lives on the stack, and exec blocks until the user closes it.
void ShowQRCode(QWidget *parent, const QString &text) {
    TfrmQR form(parent);
    form.MemoData->setPlainText(text);
    form.BtnGenerateClick();
    form.exec();
}

} // namespace kv::setup

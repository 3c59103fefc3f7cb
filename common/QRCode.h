#pragma once
// QR-code pictures (libqrencode): the one maker of the web's QR images and
// the remote-access window's QR window.
#include <QImage>
#include <QString>
#include <stdexcept>

namespace kv {

// Error correction levels, in the order of their strength.
enum class QRLevel { L, M, Q, H };

// Raised when the text does not fit a QR code of the asked level.
struct QRTooLong : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The QR code of text (UTF-8 bytes) as a black-on-white square picture with a
// quiet zone of four modules: size x size pixels, or larger when the code's
// modules do not fit at one pixel each. Throws QRTooLong when the text is too
// long for the level.
QImage QRCodeImage(const QString &text, int size, QRLevel level = QRLevel::L);

} // namespace kv

/*
 * Encodes the text's UTF-8 bytes with libqrencode at the smallest version that fits. Each dark
 * module is painted as a scale-pixel square on a white grayscale canvas, centred with a margin of
 * at least four modules.
 */
#include "QRCode.h"

#include <algorithm>
#include <qrencode.h>

namespace kv {

QImage QRCodeImage(const QString &text, int size, QRLevel level) {
    static const QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QByteArray bytes = text.toUtf8();
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     levels[int(level)]);
    if (!code) throw QRTooLong("The text is too long for this level");
    const int modules = code->width;
    const int quiet = 4;
    // For size 200 and a 21-module code, 29 modules across give scale 6 and side 200, so offset is
    // (200 - 126) / 2 = 37.
    const int scale = std::max(1, size / (modules + 2 * quiet));
    const int side = std::max(size, (modules + 2 * quiet) * scale);
    const int offset = (side - modules * scale) / 2;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar *line = image.scanLine(offset + y * scale + dy);
                std::fill(line + offset + x * scale, line + offset + (x + 1) * scale, uchar(0));
            }
        }
    QRcode_free(code);
    return image;
}

} // namespace kv

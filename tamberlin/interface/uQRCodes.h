#pragma once
// QR-code images and the house advertisements' click count.
#include <QImage>
#include <QString>

// The QR code of text (UTF-8, error correction level L) as a black-on-white
// image of at least size x size pixels with a quiet zone of four modules.
// Raises std::runtime_error when the text is too long for a QR code.
QImage QRCodeImage(const QString &text, int size);
// Adds 1 to the CLICKED of the ADS row adId (an empty count counts as 0) in
// one statement; an ID without a row changes nothing.
void CountAdClick(const QString &adId);

/*
 * Implements the RC4 cipher and the fixed-size encoding of short text fields that is built on it.
 * RC4KeySetup builds the state from a key and keeps a copy of it, and RC4Process XORs bytes with
 * the key stream. RC4CryptBuffer joins these for one 25-byte buffer and then wipes the context.
 * RC4EncodeText and RC4DecodeText move text into that buffer and out as hexadecimal. They take the
 * key from the "EncodeKey" setting through RC4TextFieldKey unless a key is passed in.
 */
#include "data/RC4.h"
#include "Text.h"
#include "Settings.h"
#include <QRandomGenerator>
#include <cstring>
#include <stdexcept>

void RC4KeySetup(TRC4Context &ctx, const uint8_t *key, int keyLength) {
    if (keyLength < 1 || keyLength > 256) throw std::invalid_argument("RC4: Invalid key length");
    for (int i = 0; i < 256; ++i) ctx.State[i] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // uint8_t arithmetic wraps modulo 256; a key shorter than 256 bytes is repeated, so a
        // 16-byte key is used 16 times over.
        j = uint8_t(j + ctx.State[i] + key[i % keyLength]);
        std::swap(ctx.State[i], ctx.State[j]);
    }
    std::memcpy(ctx.Saved, ctx.State, sizeof ctx.State);
}

void RC4Process(TRC4Context &ctx, const uint8_t *input, uint8_t *output, int count) {
    // The indices start at 0 on every call, so each call continues from the state it finds, not
    // from the indices an earlier call reached.
    uint8_t i = 0, j = 0;
    for (int n = 0; n < count; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + ctx.State[i]);
        std::swap(ctx.State[i], ctx.State[j]);
        output[n] = uint8_t(input[n] ^ ctx.State[uint8_t(ctx.State[i] + ctx.State[j])]);
    }
}

void RC4RestoreState(TRC4Context &ctx) { std::memcpy(ctx.State, ctx.Saved, sizeof ctx.State); }

void RC4Wipe(TRC4Context &ctx) {
    // volatile so that the wipe of a context about to die is not optimised away
    volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(&ctx);
    for (size_t k = 0; k < sizeof ctx; ++k) p[k] = 255;
}

namespace {

const QString KeySetting = QStringLiteral("EncodeKey");

QByteArray parseKey(const QString &text) {
    const QString t = text.trimmed();
    QByteArray bytes = QByteArray::fromHex(t.toLatin1());
    bool hexOnly = t.size() == 32;
    // QByteArray::fromHex skips characters that are not hexadecimal, so the text itself is
    // checked: exactly 32 characters, all of them hexadecimal.
    for (QChar c : t) hexOnly = hexOnly && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    if (!hexOnly || bytes.size() != 16)
        throw std::runtime_error("The EncodeKey setting must hold 32 hexadecimal digits (a 16-byte key)");
    return bytes;
}

} // namespace

QByteArray RC4TextFieldKey() {
    // A new key is 16 bytes from the system random generator, written as 32 upper-case hexadecimal
    // digits; parseKey checks the stored text whether it was just made or already there.
    const QString text = kv::platform::settingMadeOnce(KeySetting, [] {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        QByteArray key(reinterpret_cast<const char *>(words), sizeof words);
        const QString hex = QString::fromLatin1(key.toHex().toUpper());
        key.fill('\0');
        return hex;
    });
    return parseKey(text);
}

void RC4CryptBuffer(uint8_t (&buffer)[RC4TextBufferSize], const QByteArray &key) {
    TRC4Context ctx;
    RC4KeySetup(ctx, reinterpret_cast<const uint8_t *>(key.constData()), int(key.size()));
    RC4Process(ctx, buffer, buffer, RC4TextBufferSize);
    RC4RestoreState(ctx);
    RC4Wipe(ctx);
}

void RC4CryptBuffer(uint8_t (&buffer)[RC4TextBufferSize]) {
    QByteArray key = RC4TextFieldKey();
    RC4CryptBuffer(buffer, key);
    key.fill('\0');
}

QString RC4EncodeText(const QString &text, const QByteArray &key) {
    uint8_t buf[RC4TextBufferSize] = {};
    const int n = std::min<int>(int(text.size()), RC4TextBufferSize);
    // Only the low 8 bits of each UTF-16 unit are kept; characters past the 25th are dropped and
    // the rest of the buffer stays 0.
    for (int i = 0; i < n; ++i) buf[i] = uint8_t(text.at(i).unicode() & 0xFF);
    RC4CryptBuffer(buf, key);
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(2 * RC4TextBufferSize);
    for (uint8_t b : buf) {
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
    }
    std::memset(buf, 0, sizeof buf);
    return out;
}

QString RC4EncodeText(const QString &text) {
    QByteArray key = RC4TextFieldKey();
    QString r = RC4EncodeText(text, key);
    key.fill('\0');
    return r;
}


QString RC4DecodeText(const QString &encoded, const QByteArray &key) {
    uint8_t buf[RC4TextBufferSize] = {};
    // A 51-character input gives 25 pairs and leaves its last character unused; a 10-character
    // input fills 5 bytes and leaves the rest at 0 before decryption.
    const int pairs = std::min<int>(int(encoded.size() / 2), RC4TextBufferSize);
    for (int i = 0; i < pairs; ++i) {
        // A pair is read as far as it is hexadecimal ("4G" is 4, "G4" is 0).
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            int h = kv::hexDigitValue(encoded.at(2 * i + k));
            if (h < 0) break;
            v = v * 16 + h;
        }
        buf[i] = uint8_t(v);
    }
    RC4CryptBuffer(buf, key);
    QString out;
    for (uint8_t b : buf) {
        // Each byte from 20 to 130 becomes the character of that code; the zero padding that
        // RC4EncodeText added decrypts back to 0 and ends the text there.
        if (b < 20 || b > 130) break;
        out += QChar(char16_t(b));
    }
    std::memset(buf, 0, sizeof buf);
    return out;
}

QString RC4DecodeText(const QString &encoded) {
    QByteArray key = RC4TextFieldKey();
    QString r = RC4DecodeText(encoded, key);
    key.fill('\0');
    return r;
}

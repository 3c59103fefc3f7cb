#pragma once
// The RC4 stream cipher and the reversible encoding of short text fields (the
// password of a web user) built on it.
//
// An encoded text field is exactly 50 upper-case hexadecimal digits: a
// 25-byte buffer holding the low 8 bits of the text's first 25 characters,
// zero-padded, run through RC4 with the text-field key. Decoding reverses it
// and stops at the first byte below 20 or above 130 (decimal).
//
// The text-field key is the setting "EncodeKey": 16 bytes written as 32
// hexadecimal digits. It is the key under which stored values were encoded, so
// an installation keeps it for good; when the setting is missing, a random key
// is made once and stored in the settings file (readable by its owner only).
// The key is never logged.
#include <QByteArray>
#include <QString>
#include <cstdint>

struct TRC4Context {
    uint8_t State[256];
    uint8_t Saved[256]; // the state as it stood right after the key setup
};

// Key schedule for a key of 1 to 256 bytes; keeps a copy of the resulting state.
// Throws std::invalid_argument("RC4: Invalid key length") for any other length.
void RC4KeySetup(TRC4Context &ctx, const uint8_t *key, int keyLength);
// XORs count bytes with the key stream, starting from the current state with
// both stream indices at zero. input and output may be the same buffer.
void RC4Process(TRC4Context &ctx, const uint8_t *input, uint8_t *output, int count);
// Puts the state saved by the key setup back.
void RC4RestoreState(TRC4Context &ctx);
// Fills the whole context with 255.
void RC4Wipe(TRC4Context &ctx);

// Size of the text-field buffer.
constexpr int RC4TextBufferSize = 25;

// The text-field key (16 bytes) from the "EncodeKey" setting, made and stored
// when missing. Throws std::runtime_error when the setting does not hold 32
// hexadecimal digits.
QByteArray RC4TextFieldKey();

// Key setup with the key, the buffer processed in place, the state restored
// and the context wiped.
void RC4CryptBuffer(uint8_t (&buffer)[RC4TextBufferSize], const QByteArray &key);
void RC4CryptBuffer(uint8_t (&buffer)[RC4TextBufferSize]);

// The 50-digit encoded form of text (its first 25 characters count).
QString RC4EncodeText(const QString &text);
QString RC4EncodeText(const QString &text, const QByteArray &key);
// The text of an encoded form. Reads at most 25 leading pairs of characters
// (a single one left over is ignored), each as far as it is hexadecimal ("4G"
// is 4, "G4" is 0).
QString RC4DecodeText(const QString &encoded);
QString RC4DecodeText(const QString &encoded, const QByteArray &key);

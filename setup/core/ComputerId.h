#pragma once
// The computer identifier sent with the window's address report: a random
// 128-bit secret (32 hexadecimal digits) made once and kept in
// <data root>/computer-id, a file only its owner can read or write.
#include <QString>

namespace kv::remote {

// The identifier; made and stored on first use (two processes at once agree
// on one). Throws std::runtime_error when it can be neither read nor stored.
QString computerIdentifier();
QString computerIdentifierPath();

} // namespace kv::remote

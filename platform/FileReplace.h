#pragma once
// Putting a file in place whole: a new file written beside its target is
// flushed to disk and renamed onto the target's name, so a reader (or a
// crash) sees either the old file or the complete new one, never a part.
#include <QString>

namespace kv::platform {

enum class Existing { Replace, Keep };

// Flushes the file or folder at path to disk (fsync); false when it cannot.
bool fsyncPath(const QString &path);

// Flushes part (fsync) and renames it to target, then flushes the folder.
// With Existing::Keep an existing target is left as it is and the move fails.
// On failure part is removed and false is returned; target is untouched.
bool moveIntoPlace(const QString &part, const QString &target, Existing existing = Existing::Replace);
// Copies src over target through a new file beside target (moveIntoPlace),
// with src's permissions. False, and target untouched, when anything fails.
bool copyFileReplacing(const QString &src, const QString &target);

} // namespace kv::platform

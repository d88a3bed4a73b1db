#pragma once

#include <QString>

// Puts a finished file in place of another in one step of the file system: after a crash at any
// moment the target path holds the old file whole or the new one whole. Both files are flushed to
// disk first, and on Linux the folder too, so the swap itself survives a power cut. On Windows
// this is ReplaceFileW (MoveFileExW when the target is missing), here rename(2).
namespace FileSwap {

// Flushes `path` to disk. False (with the reason in `error`) when it cannot.
bool flush(const QString &path, QString *error = nullptr);

// Moves `replacement` over `target`. False (with the reason in `error`) when the move did not
// happen; `target` is then as it was.
bool replace(const QString &replacement, const QString &target, QString *error = nullptr);

} // namespace FileSwap

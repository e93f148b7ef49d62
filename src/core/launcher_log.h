#pragma once

// "save/launcher.log": what went wrong, with the raw detail behind the player's box, in a
// file the player can open or send. It is only ever appended to; past `cap` bytes the file
// moves to "launcher.log.1" (replacing the one before) and a new file begins.

#include <cstddef>
#include <string>

#include "core/failure.h"

namespace vlm::core {

inline constexpr size_t kLauncherLogCap = 512 * 1024;

// The log's path in the save folder `saveDir`.
std::string LauncherLogPath(const std::string& saveDir);

// Appends one entry: the UTC time, the failure's name, then `text` with its values that
// identify the player replaced, capped. False when the file could not be written.
bool AppendLauncherLog(const std::string& saveDir, FailureKind kind, const std::string& text,
                       size_t cap = kLauncherLogCap);

}  // namespace vlm::core

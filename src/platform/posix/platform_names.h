/*
 * Path spelling for POSIX: slash separators, no executable suffix.
 */
#pragma once

namespace vlm::platform {

inline constexpr char kPathSeparator = '/';
inline constexpr const char* kExecutableSuffix = "";

}  // namespace vlm::platform

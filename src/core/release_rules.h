#pragma once

// What a release may contain, in one place: the launcher's readers refuse with these
// functions and the publisher's tool refuses with the same ones, so a release the tool
// writes is one the launcher takes.

#include <string>

#include "core/version_map.h"

namespace vlm::core {

// The file sets a map can describe. Names a set may use differ: a game map lands in the
// game folder and, on its way, in the shared update folder; a launcher map in the
// launcher's own folder.
enum class ReleaseKind : int { kGame = 0, kLauncher = 1, kPredownload = 2, kDependence = 3 };

// Whether `path` stays below the folder a map describes: relative, "/"-separated, no
// empty, "." or ".." segment, no backslash, colon (drive letters, streams) or NUL.
bool IsSafeMapPath(const std::string& path);

// Whether a version may name a folder or a request path: only letters, digits, ".", "_"
// and "-", and neither empty, "." nor "..".
bool IsPlainVersion(const std::string& version);
// A game version is ordered, so it is exactly three decimal int32 components (A_B_C) and
// a plain name; a launcher or dependence version is only ever shown and used in paths.
bool IsAcceptedVersion(ReleaseKind kind, const std::string& version);

// Empty when `name` (already a safe map path) is free for a file of `kind`; otherwise why
// the launcher keeps it for itself. Compared without regard to ASCII case: the launcher's
// home is Windows, where "Save/x" is "save/x".
std::string ReservedNameReason(ReleaseKind kind, const std::string& name);

// Whether every entry of `map` is one the launcher can keep apart from its own files:
// false, with the first offending `name` and `reason`, for an unsafe path, a reserved
// name, a name that is a working file of another entry (its resume record "<name>.cfg",
// its patch "<name>.patch" or ".kvdiff", all beside it in the update folder), or two
// names that differ only in ASCII case (one file on Windows). The older layout's version
// entry is no file and is skipped.
bool CheckReleaseEntries(ReleaseKind kind, const VersionMap& map, std::string& name,
                         std::string& reason);

}  // namespace vlm::core

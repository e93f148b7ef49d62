#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vlm::core {

struct FileEntry {
  std::string md5;
  int64_t size = 0;
  bool operator==(const FileEntry&) const = default;
};

// Relative path ("/" separators) -> entry, iterated in ascending byte order.
using VersionMap = std::map<std::string, FileEntry>;

// The twelve slots, in creation order.
inline constexpr const char* kVersionSlotNames[] = {
    "_launcher_patch_version_",    "_local_launcher_version_",     "_remote_launcher_version_",
    "_update_launcher_version_",   "_game_patch_version_",         "_local_game_version_",
    "_remote_game_version_",       "_update_game_version_",        "_predownload_patch_version_",
    "_local_predownload_version_", "_remote_predownload_version_", "_update_predownload_version_",
};

}  // namespace vlm::core

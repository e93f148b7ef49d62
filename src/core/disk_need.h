#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/version_map.h"

namespace vlm::core {

// What one pass writes, in bytes, as its plan stands. Downloads land in the staging
// folder below the launcher; a patch makes its file there beside the patch; each file
// then moves into the game folder, which is a rename on one volume and a copy across two.
struct PassWrites {
  bool known = false;
  uint64_t fetch = 0;          // everything downloaded: patches, or whole files
  uint64_t fetchLeft = 0;      // of that, what is not on the disk yet
  uint64_t largestOutput = 0;  // the largest file a patch makes (made and moved one at a time)
  uint64_t placed = 0;         // every file put into the game folder
  uint64_t copies = 0;         // second copies the game keeps under another name
  uint64_t files = 0;
  bool operator==(const PassWrites&) const = default;
};

// Free space each volume needs before the pass starts. With one volume both are the same.
struct DiskNeed {
  uint64_t staging = 0;
  uint64_t game = 0;
};

// Room beyond the bytes themselves: version maps, resume records and apply lists, and
// every file's last block.
inline constexpr uint64_t kNeedMarginBytes = 32ULL << 20;
inline constexpr uint64_t kNeedBytesPerFile = 4096;

DiskNeed NeedOf(const PassWrites& writes, bool oneVolume);

// The writes of a plan: `update` the files wanted, `patches` (may be null) the patches
// that make some of them, `aliases` names the game also keeps a copy of, and `onDisk`
// what a download already holds of the file it fetches (by its staged name).
using StagedBytesFn = std::function<uint64_t(const std::string& downloadName, const FileEntry& fetched)>;
PassWrites PlanWrites(const VersionMap& update, const VersionMap* patches, const std::string& patchSuffix,
                      const std::map<std::string, std::string>& aliases, const StagedBytesFn& onDisk);

}  // namespace vlm::core

// The version operations of the launcher context: local versions, the pre-download
// folders and the slots.

#include <algorithm>

#include "core/launcher_context.h"
#include "core/version_map.h"
#include "util/file_util.h"

namespace vlm::core {

void LauncherContext::LoadLocalLauncherVersion() {
  ReadMapVersion(LauncherPath("launcher_version_map.txt"), localLauncherVersion, "1.0.0");
  PublishShownVersions();
}

void LauncherContext::LoadLocalGameVersion() {
  // Setting remoteMapVersion equal to the local version keeps GameVersionChanged false until
  // another remote version is stored.
  ReadMapVersion(GamePath("version_map.txt"), localGameVersion, "");
  remoteMapVersion = localGameVersion;
  PublishShownVersions();
}

void LauncherContext::PublishShownVersions() {
  // The pair is built before the lock is taken, so the lock covers only the move; VersionsShown
  // copies under the same lock, so a reader never sees one version updated without the other.
  ShownVersions shown{localLauncherVersion, localGameVersion.empty()
                                                ? std::string()
                                                : FormatDisplayVersion(localGameVersion)};
  std::lock_guard<std::mutex> hold(shownVersionsLock_);
  shownVersions_ = std::move(shown);
}

LauncherContext::ShownVersions LauncherContext::VersionsShown() const {
  std::lock_guard<std::mutex> hold(shownVersionsLock_);
  return shownVersions_;
}

bool LauncherContext::GameVersionChanged() const {
  // False while either version is empty, so an unknown local or remote version never reads as a
  // change.
  return !remoteMapVersion.empty() && !localGameVersion.empty() &&
         remoteMapVersion != localGameVersion;
}

bool LauncherContext::LoadLocalGameVersionMap() {
  std::string error;
  return ReadVersionMap(GamePath("version_map.txt"), Slot(SlotPass::kGame, SlotKind::kLocal), error);
}

bool LauncherContext::TmpGameVersionMapExists() const {
  return util::FileExists(GamePath("tmp_version_map.txt"));
}

bool LauncherContext::TmpPredownloadMapExists() const {
  return util::FileExists(util::JoinPath(util::JoinPath(PredownloadDir(), predownloadVersion),
                                         "tmp_predownload_version_map.txt"));
}

int LauncherContext::CheckPredownloadReady() {
  // Returns -1 with no pre-download version; 1 when its folder is not listed, its map cannot be
  // read or parsed, or the map names another version; 0 when ready.
  if (predownloadVersion.empty()) return -1;
  VersionMap& slot = Slot(SlotPass::kPredownload, SlotKind::kLocal);
  // Cleared first so a failed check never leaves an older map in the local pre-download slot.
  slot.clear();
  if (std::find(predownloadFolders.begin(), predownloadFolders.end(), predownloadVersion) ==
      predownloadFolders.end()) {
    return 1;
  }
  std::string error;
  const std::string folder = util::JoinPath(PredownloadDir(), predownloadVersion);
  std::string text;
  if (!util::ReadFileToString(util::JoinPath(folder, "predownload_version_map.txt"), text) ||
      !ParseVersionMap(text, slot, error)) {
    slot.clear();
    return 1;
  }
  return MapVersionOf(slot, text) == predownloadVersion ? 0 : 1;
}

int LauncherContext::PrunePredownloads() {
  // Returns 0 with no folders, -1 with no local game version, -2 when that version does not parse,
  // else the number of folders kept.
  if (predownloadFolders.empty()) return 0;
  if (localGameVersion.empty()) return -1;
  int la, lb, lc;
  if (!ParseVersionTriple(localGameVersion, la, lc, lb)) return -2;
  std::vector<std::string> kept;
  for (const std::string& name : predownloadFolders) {
    int a, b, c;
    // Names that are no version are forgotten, but their folders are not ours to delete.
    if (!ParseVersionTriple(name, a, c, b)) continue;
    // Compares the three numbers in the order ParseVersionTriple fills them: local (1,2,3) keeps
    // folder (1,3,0) but deletes (1,2,3) and (1,2,2).
    bool newer = a != la ? a > la : (c != lc ? c > lc : b > lb);
    if (newer) {
      kept.push_back(name);
    } else {
      util::DeleteTree(util::JoinPath(PredownloadDir(), name));
    }
  }
  predownloadFolders = std::move(kept);
  return static_cast<int>(predownloadFolders.size());
}

}  // namespace vlm::core

/*
 * Gives each pass its slots and file locations, builds patch paths on the content servers, and
 * places map-named files below a root folder. It also hashes files and writes map files whole
 * through util::WriteFileAtomic. Only kLauncherPass selects the launcher's files; every other pass
 * value gets the game's.
 */
#include "pipeline/update_paths.h"

#include <algorithm>
#include <fstream>

#include "core/launcher_context.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::pipeline {

PassFiles FilesOf(int pass) {
  auto& ctx = core::LauncherContext::Instance();
  PassFiles files;
  // Any pass value other than kLauncherPass falls through to the game's slots and folders.
  if (pass == core::State::kLauncherPass) {
    files.SetSlots(core::SlotPass::kLauncher);
    files.remoteMapName = "launcher_version_map.txt";
    files.rootPath = ctx.LauncherDir();
    files.mapPath = ctx.LauncherPath("launcher_version_map.txt");
    files.tmpMapPath = ctx.LauncherPath("tmp_launcher_version_map.txt");
  } else {
    files.SetSlots(core::SlotPass::kGame);
    files.remoteMapName = "version_map.txt";
    files.rootPath = ctx.GameDir();
    files.mapPath = ctx.GamePath("version_map.txt");
    files.tmpMapPath = ctx.GamePath("tmp_version_map.txt");
  }
  return files;
}

std::string PatchPath(int pass, const std::string& name) {
  auto& ctx = core::LauncherContext::Instance();
  std::string version = ctx.localGameVersion;
  if (pass == core::State::kLauncherPass) {
    version = ctx.localLauncherVersion;
    // A launcher version "1.2.3" gives "patchs/1_2_3/patch_list.txt". The game version is used as
    // it stands.
    std::replace(version.begin(), version.end(), '.', '_');
  }
  return "patchs/" + version + "/" + name;
}

std::string FileBelow(const std::string& root, const std::string& name) {
  std::string native = name;
  // Map names use '/'; on a system whose separator differs, "data/a.pak" becomes "data\a.pak"
  // before it is joined to the root.
  std::replace(native.begin(), native.end(), '/', platform::kPathSeparator);
  return util::JoinPath(root, native);
}

std::string UpdateFile(const std::string& name) {
  return FileBelow(core::LauncherContext::Instance().UpdateDir(), name);
}

std::string LauncherProgramName() {
  return std::string("launcher") + platform::kExecutableSuffix;
}

std::string GameProgramName() { return core::LauncherContext::GameExecutableName(); }

}  // namespace vlm::pipeline

namespace vlm::pipeline {

bool HashFile(const std::string& path, std::string& md5, int64_t& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Both md5 and size come from reading the whole stream; a read error makes the result false.
  return util::Md5OfStream(in, md5, size);
}

}  // namespace vlm::pipeline

namespace vlm::pipeline {

bool WriteMapFile(const std::string& path, const std::string& text) {
  std::string folder, name;
  // A bare name, or a path SplitPath cannot split, skips folder creation. The result of MakeDirs
  // is not checked, so a missing folder shows up as a failed write.
  if (util::SplitPath(path, folder, name) && !folder.empty()) util::MakeDirs(folder);
  return util::WriteFileAtomic(path, text);
}

bool PromoteMapFile(const std::string& tmpPath, const std::string& path) {
  std::string text;
  // The whole temporary map is held in memory for the copy. The temporary file is left in place.
  return util::ReadFileToString(tmpPath, text) && util::WriteFileAtomic(path, text);
}

}  // namespace vlm::pipeline

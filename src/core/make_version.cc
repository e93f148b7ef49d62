#include "core/make_version.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "core/release_rules.h"
#include "core/version_map.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::core {

namespace {

// `relative` names (native separators) below `folder` that are hashed when they open.
int WriteMap(const std::string& folder, const std::vector<std::string>& relative,
             const std::string& version, const std::string& output) {
  VersionMap map;
  for (const std::string& name : relative) {
    std::ifstream in(util::JoinPath(folder, name), std::ios::binary);
    if (!in.is_open()) continue;  // files that are not there are simply not published
    FileEntry entry;
    if (!util::Md5OfStream(in, entry.md5, entry.size)) continue;
    std::string key = name;
    if (platform::kPathSeparator != '/') {
      for (char& ch : key) {
        if (ch == platform::kPathSeparator) ch = '/';
      }
    }
    // A name the launcher would refuse to read must not go out in a release.
    if (!IsSafeMapPath(key)) {
      std::fprintf(stderr, "cannot publish \"%s\": not a portable relative path\n", key.c_str());
      return 1;
    }
    map[key] = std::move(entry);
  }
  const std::string target = util::JoinPath(folder, output);
  if (!WriteVersionMap(target, map, version.empty() ? "1.0.0" : version)) {
    std::fprintf(stderr, "cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}

// Files below `sub` of `folder`, as names relative to `folder`.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& sub) {
  const std::string listed = util::NormalizePath(util::JoinPath(folder, sub), true);
  std::vector<std::string> found;
  util::ListFilesRecursive(listed, {}, found);
  for (std::string& path : found) {
    if (path.compare(0, listed.size(), listed) == 0) {
      path = sub + platform::kPathSeparator + path.substr(listed.size());
    }
  }
  return found;
}

}  // namespace

int BuildLauncherVersionMap(const std::string& version, const std::string& folder) {
  std::vector<std::string> names = {
      std::string("launcher") + platform::kExecutableSuffix,
      "resources.zip",
      "SourceHanSansCNRegular.ttf",
      "SourceHanSansCNBold.ttf",
      "LomaN.ttf",
      "LomaB.ttf",
  };
  for (std::string& name : FilesBelow(folder, "cef")) names.push_back(std::move(name));
  return WriteMap(folder, names, version, "launcher_version_map.txt");
}

int BuildDependenceVersionMap(const std::string& version, const std::string& folder) {
  return WriteMap(folder, FilesBelow(folder, "dependence"), version,
                  "dependence_version_map.txt");
}

}  // namespace vlm::core

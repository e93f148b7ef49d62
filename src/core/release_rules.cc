#include "core/release_rules.h"

#include <array>
#include <map>
#include <string_view>

namespace vlm::core {

bool IsSafeMapPath(const std::string& path) {
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    std::string_view segment(path.data() + start,
                             (end == std::string::npos ? path.size() : end) - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool IsPlainVersion(const std::string& version) {
  if (version.empty() || version == "." || version == "..") return false;
  for (char ch : version) {
    const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= 'A' && ch <= 'Z') || ch == '.' || ch == '_' || ch == '-';
    if (!plain) return false;
  }
  return true;
}

bool IsAcceptedVersion(ReleaseKind kind, const std::string& version) {
  if (!IsPlainVersion(version)) return false;
  if (kind == ReleaseKind::kLauncher || kind == ReleaseKind::kDependence) return true;
  int a = 0, b = 0, c = 0;
  return ParseVersionTriple(version, a, c, b);
}

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return out;
}

// Folders the launcher writes at the top of its folder and of the game folder (the game
// may be installed into the launcher's folder, and the game keeps its log in "save/").
constexpr std::array<std::string_view, 5> kWorkingFolders = {"save", "update", "exception",
                                                             "cef_temp", "predownload"};

// Files at the top of those folders and of the update folder, which every file of a
// release passes through on its way in.
constexpr std::array<std::string_view, 11> kWorkingFiles = {
    "version_map.txt",          "tmp_version_map.txt",
    "launcher_version_map.txt", "tmp_launcher_version_map.txt",
    "predownload_version_map.txt", "tmp_predownload_version_map.txt",
    "dependence_version_map.txt", "apply_list.txt",
    "cef_update.txt",           "font_update.txt",
    "tmp_resources.zip"};

// A launcher release is installed into the launcher's folder, where the game folder is
// made by default.
constexpr std::string_view kDefaultGameFolder = "velmora game";

// Files the launcher keeps beside a file of a release while it fetches or patches it.
constexpr std::array<std::string_view, 4> kCompanionSuffixes = {".cfg", ".cfg.tmp", ".patch",
                                                                ".kvdiff"};

}  // namespace

std::string ReservedNameReason(ReleaseKind kind, const std::string& name) {
  const std::string lower = Lower(name);
  const size_t slash = lower.find('/');
  if (slash == std::string::npos) {
    for (std::string_view file : kWorkingFiles) {
      if (lower == file) return "\"" + name + "\" is a file the launcher writes itself";
    }
    return {};
  }
  const std::string_view top(lower.data(), slash);
  for (std::string_view folder : kWorkingFolders) {
    if (top == folder) return "\"" + name + "\" is inside the launcher's working folder \"" +
                              std::string(folder) + "/\"";
  }
  if ((kind == ReleaseKind::kLauncher || kind == ReleaseKind::kDependence) &&
      top == kDefaultGameFolder) {
    return "\"" + name + "\" is inside the game's folder, not the launcher's files";
  }
  return {};
}

bool CheckReleaseEntries(ReleaseKind kind, const VersionMap& map, std::string& name,
                         std::string& reason) {
  std::map<std::string, const std::string*> byLowerName;
  for (const auto& [entry, value] : map) {
    if (entry == kVersionEntryName) continue;
    name = entry;
    if (!IsSafeMapPath(entry)) {
      reason = "\"" + entry + "\" does not stay below the release's folder";
      return false;
    }
    reason = ReservedNameReason(kind, entry);
    if (!reason.empty()) return false;
    auto [it, fresh] = byLowerName.emplace(Lower(entry), &entry);
    if (!fresh) {
      reason = "\"" + entry + "\" and \"" + *it->second + "\" are one file on Windows";
      return false;
    }
  }
  for (const auto& [lower, entry] : byLowerName) {
    for (std::string_view suffix : kCompanionSuffixes) {
      if (lower.size() <= suffix.size() || lower.compare(lower.size() - suffix.size(),
                                                         suffix.size(), suffix) != 0) {
        continue;
      }
      auto owner = byLowerName.find(lower.substr(0, lower.size() - suffix.size()));
      if (owner == byLowerName.end()) continue;
      name = *entry;
      reason = "\"" + *entry + "\" is the name the launcher gives the working file of \"" +
               *owner->second + "\"";
      return false;
    }
  }
  name.clear();
  reason.clear();
  return true;
}

}  // namespace vlm::core

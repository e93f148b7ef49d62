// Version maps in both layouts, as a content server or the gate's "CDN" string sends them.

#include <cstdlib>

#include "core/release_rules.h"
#include "core/version_map.h"
#include "fuzz_target.h"

VLM_FUZZ_TARGET(version_map) {
  using namespace vlm::core;
  const std::string text(reinterpret_cast<const char*>(data), size);
  VersionMap map;
  std::string error;
  if (!ParseVersionMap(text, map, error)) return 0;
  for (const auto& [path, entry] : map) {
    // A path that leaves the game folder must never come out of a map.
    if (path != kVersionEntryName && !IsSafeMapPath(path)) std::abort();
    if (entry.size < 0) std::abort();
  }
  // What we accept, we write back in a form we read the same way.
  VersionMap files = map;
  files.erase(kVersionEntryName);
  VersionMap again;
  if (!ParseVersionMap(SerializeVersionMap(files, "1_0_0"), again, error)) std::abort();
  again.erase(kVersionEntryName);
  if (again != files) std::abort();
  const std::string version = VersionOfMap(map);
  int a = 0, b = 0, c = 0;
  (void)ParseVersionTriple(version, a, c, b);
  (void)CompareVersions(version, "1_0_0", version);
  (void)FormatDisplayVersion(version);
  return 0;
}

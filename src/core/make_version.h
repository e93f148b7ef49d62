#pragma once

#include <string>

namespace vlm::core {

// Packaging run modes: hash a file set of the launcher folder `folder` into a version map
// file there. `version` empty means "1.0.0". They return the process exit code: 0 when
// the map was written, 1 when it could not be (a release tool must not fail silently).

// "make_version": the launcher, its skin package and fonts, and everything below "cef";
// writes "launcher_version_map.txt".
int BuildLauncherVersionMap(const std::string& version, const std::string& folder = ".");
// "make_dependence_version": everything below "dependence" (keys keep that prefix);
// writes "dependence_version_map.txt".
int BuildDependenceVersionMap(const std::string& version, const std::string& folder = ".");

}  // namespace vlm::core

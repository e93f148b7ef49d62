#pragma once

#include <string>
#include <vector>

#include "core/launcher_context.h"

namespace vlm::app {

// kHelp and kVersion print and end before anything is read or made; kUnknownOption names a
// mistyped option ("--hepl") instead of starting the launcher with it quietly ignored.
enum class RunModeKind {
  kNormal,
  kReplace,
  kMakeVersion,
  kMakeDependenceVersion,
  kHelp,
  kVersion,
  kUnknownOption
};

struct RunMode {
  RunModeKind kind = RunModeKind::kNormal;
  // kReplace: source, target, program; make modes: the version; kUnknownOption: the
  // option, then the known one it most likely meant (or empty).
  std::vector<std::string> arguments;
  core::CommandLineOverrides overrides;
};

// Looks only at the argument count and the mode word (exact, case-sensitive);
// argv[0] is the executable.
RunMode ParseRunMode(const std::vector<std::string>& argv);

// The text of `launcher --help`.
std::string LauncherUsage();

}  // namespace vlm::app

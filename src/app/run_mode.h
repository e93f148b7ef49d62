#pragma once

#include <string>
#include <vector>

#include "core/launcher_context.h"

namespace vlm::app {

enum class RunModeKind { kNormal, kReplace, kMakeVersion, kMakeDependenceVersion };

struct RunMode {
  RunModeKind kind = RunModeKind::kNormal;
  // kReplace: source, target, program; make modes: the version.
  std::vector<std::string> arguments;
  core::CommandLineOverrides overrides;
};

// Looks only at the argument count and the mode word (exact, case-sensitive);
// argv[0] is the executable.
RunMode ParseRunMode(const std::vector<std::string>& argv);

}  // namespace vlm::app

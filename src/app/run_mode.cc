#include "app/run_mode.h"

namespace vlm::app {
namespace {

// Over-long values are ignored rather than cut: a cut language code or platform word
// would name something the user never asked for.
bool TakeOverride(const std::string& value, std::string& field, bool& given) {
  if (value.empty() || value.size() > core::kMaxOverrideLength) return false;
  field = value;
  given = true;
  return true;
}

}  // namespace

RunMode ParseRunMode(const std::vector<std::string>& argv) {
  RunMode mode;
  const size_t argc = argv.size();
  if (argc < 2) return mode;
  const std::string& word = argv[1];
  auto& o = mode.overrides;
  if (argc == 5 && word == "replace") {
    mode.kind = RunModeKind::kReplace;
    mode.arguments = {argv[2], argv[3], argv[4]};
  } else if (argc == 3 && word == "make_version") {
    mode.kind = RunModeKind::kMakeVersion;
    mode.arguments = {argv[2]};
  } else if (argc == 3 && word == "make_dependence_version") {
    mode.kind = RunModeKind::kMakeDependenceVersion;
    mode.arguments = {argv[2]};
  } else if ((argc == 3 || argc == 4) && word == "set_language") {
    TakeOverride(argv[2], o.languageOverride, o.languageGiven);
    if (argc == 4) TakeOverride(argv[3], o.renderOption, o.renderGiven);
  } else if (argc == 3 && word == "set_platform") {
    TakeOverride(argv[2], o.platformOverride, o.platformGiven);
  }
  return mode;
}

}  // namespace vlm::app

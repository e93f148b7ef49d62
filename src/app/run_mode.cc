/*
 * Turns the command line into a RunMode. Help, version and unknown-option words are checked first
 * and end parsing. After that, a mode word with its exact argument count either picks a tool mode
 * or fills language and platform overrides, which keep kNormal so the launcher still starts. Any
 * other shape, including a known word with the wrong count, gives kNormal with no overrides.
 */
#include "app/run_mode.h"

#include "util/format.h"

namespace vlm::app {
namespace {

// Over-long values are ignored rather than cut: a cut language code or platform word
// would name something the user never asked for.
bool TakeOverride(const std::string& value, std::string& field, bool& given) {
  // A rejected value leaves both the field and its flag untouched, so the default stays in force;
  // callers ignore the result.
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
  // The mode words never start with "-", so these take nothing from them.
  if (word == "--help" || word == "-h") {
    mode.kind = RunModeKind::kHelp;
    return mode;
  }
  if (word == "--version") {
    mode.kind = RunModeKind::kVersion;
    return mode;
  }
  // A lone "-" is not an option; it falls through to the mode words, matches none, and gives
  // kNormal. "--hepl" becomes kUnknownOption with NearestWord's suggestion.
  if (word.size() > 1 && word[0] == '-') {
    mode.kind = RunModeKind::kUnknownOption;
    mode.arguments = {word, util::NearestWord(word, {"--help", "--version"})};
    return mode;
  }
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
    // Given "set_language xx taa", RENDER is still taken even when CODE is rejected.
    TakeOverride(argv[2], o.languageOverride, o.languageGiven);
    if (argc == 4) TakeOverride(argv[3], o.renderOption, o.renderGiven);
  } else if (argc == 3 && word == "set_platform") {
    TakeOverride(argv[2], o.platformOverride, o.platformGiven);
  }
  return mode;
}

std::string LauncherUsage() {
  return "usage: launcher [set_language CODE [RENDER] | set_platform WORD]\n"
         "       launcher make_version VERSION\n"
         "       launcher make_dependence_version VERSION\n"
         "       launcher --help | --version\n"
         "\n"
         "Starts the launcher: it updates itself and the game, then starts the game.\n"
         "  set_language CODE      show the window in language CODE (en, ja, th, ar, ...);\n"
         "                         RENDER other than taa or text_anti_alias turns off\n"
         "                         anti-aliased text\n"
         "  set_platform WORD      the platform word handed to the game (default win)\n"
         "  make_version VERSION   write launcher_version_map.txt for this folder and end\n"
         "  make_dependence_version VERSION\n"
         "                         write dependence_version_map.txt for dependence/ and end\n"
         "  --version              print the launcher's version and end\n"
         "  -h, --help             this text\n"
         "\n"
         "example:\n"
         "  launcher set_language ja\n"
         "\n"
         "exit codes: 0 (also when another launcher runs: its window is shown), 1 an\n"
         "unknown option, 2 the runtime folder for locks cannot be used\n";
}

}  // namespace vlm::app

/*
 * Table test of ParseRunMode. Each row gives an argv with the expected kind, arguments, and
 * language, platform and render overrides. The loop checks every field, and also that
 * languageGiven is true exactly when a non-empty language is expected.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace vlm::app {
namespace {

// An empty language, platform or render means that override is expected to stay unset.
struct Case {
  std::vector<std::string> argv;
  RunModeKind kind;
  std::vector<std::string> arguments;
  std::string language, platform, render;
};

TEST(RunModeTest, DispatchesOnCountAndWord) {
  // Paired with the 31-character row, it shows the boundary: a 32-character language is dropped
  // and 31 is accepted.
  const std::string long32(32, 'x');
  // The rows show the rules. "replace" needs exactly three values and the exact lower-case word.
  // make_version needs one value, which may be empty. set_language takes an optional second value
  // as render, and three values drop everything. "-h" wins over later words, and an unknown option
  // carries its nearest option, or "" when none is close.
  const Case cases[] = {
      {{"launcher"}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "replace", "a", "b", "c"}, RunModeKind::kReplace, {"a", "b", "c"}, "", "", ""},
      {{"launcher", "replace", "", "", ""}, RunModeKind::kReplace, {"", "", ""}, "", "", ""},
      // Five arguments with another word start the launcher normally.
      {{"launcher", "Replace", "a", "b", "c"}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "replace", "a", "b"}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "make_version", "1.2.3"}, RunModeKind::kMakeVersion, {"1.2.3"}, "", "", ""},
      {{"launcher", "make_version", ""}, RunModeKind::kMakeVersion, {""}, "", "", ""},
      {{"launcher", "make_version"}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "make_dependence_version", "2.0"},
       RunModeKind::kMakeDependenceVersion, {"2.0"}, "", "", ""},
      {{"launcher", "set_language", "de"}, RunModeKind::kNormal, {}, "de", "", ""},
      {{"launcher", "set_language", ""}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "set_language", "de", "taa"}, RunModeKind::kNormal, {}, "de", "", "taa"},
      {{"launcher", "set_language", "de", "x", "y"}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "set_platform", "steam"}, RunModeKind::kNormal, {}, "", "steam", ""},
      {{"launcher", "set_platform", "steam", "x"}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "set_language", long32}, RunModeKind::kNormal, {}, "", "", ""},
      {{"launcher", "set_language", std::string(31, 'y')}, RunModeKind::kNormal, {},
       std::string(31, 'y'), "", ""},
      {{"launcher", "--help"}, RunModeKind::kHelp, {}, "", "", ""},
      {{"launcher", "-h", "set_language", "de"}, RunModeKind::kHelp, {}, "", "", ""},
      {{"launcher", "--version"}, RunModeKind::kVersion, {}, "", "", ""},
      {{"launcher", "--hepl"}, RunModeKind::kUnknownOption, {"--hepl", "--help"}, "", "", ""},
      {{"launcher", "--verison", "x"}, RunModeKind::kUnknownOption, {"--verison", "--version"},
       "", "", ""},
      {{"launcher", "--fullscreen"}, RunModeKind::kUnknownOption, {"--fullscreen", ""}, "", "", ""},
      // A mode's value may start with "-"; only the mode word is looked at.
      {{"launcher", "set_platform", "-x"}, RunModeKind::kNormal, {}, "", "-x", ""},
  };
  for (const auto& c : cases) {
    std::string label;
    // Builds a label such as "[launcher][replace][a]", so a failing row can be told apart from the
    // others.
    for (const auto& a : c.argv) label += "[" + a + "]";
    SCOPED_TRACE(label);
    // Every field is checked for each row, so a row also proves that the overrides it does not
    // name stay empty.
    RunMode mode = ParseRunMode(c.argv);
    EXPECT_EQ(mode.kind, c.kind);
    EXPECT_EQ(mode.arguments, c.arguments);
    EXPECT_EQ(mode.overrides.languageOverride, c.language);
    // Derived from the row: an empty expected language also requires languageGiven to be false,
    // which covers the empty set_language value.
    EXPECT_EQ(mode.overrides.languageGiven, !c.language.empty());
    EXPECT_EQ(mode.overrides.platformOverride, c.platform);
    EXPECT_EQ(mode.overrides.renderOption, c.render);
  }
}

}  // namespace
}  // namespace vlm::app

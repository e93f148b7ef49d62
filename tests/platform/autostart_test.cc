/*
 * Exercises the autostart entry API in the scratch folder that the global test environment selects
 * through VLM_AUTOSTART_DIR. SetAutostart reports 1 when it writes the desktop entry, 0 when the
 * stored command already splits into the same arguments, and -1 on failure. The tests read the
 * written file back directly to check the Exec line quoting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform_test_env.h"

namespace vlm::platform {
namespace {

// Reads the whole entry file; a missing file yields an empty string, so ExecLine then returns
// empty too.
std::string EntryText(const std::string& name) {
  std::ifstream in(AutostartDir() + "/" + name + ".desktop");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ExecLine(const std::string& name) {
  std::istringstream in(EntryText(name));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Exec=", 0) == 0) return line;
  return {};
}

TEST(AutostartTest, WriteThenSameThenChangedThenRemoved) {
  const std::string cmd = "\"/opt/My Games/launcher\" --minimized";
  EXPECT_EQ(ReadAutostart("VLMLauncher"), "");
  EXPECT_EQ(SetAutostart("VLMLauncher", cmd), 1);
  EXPECT_EQ(ExecLine("VLMLauncher"), "Exec=\"/opt/My Games/launcher\" --minimized");
  EXPECT_NE(EntryText("VLMLauncher").find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_EQ(ReadAutostart("VLMLauncher"), cmd);
  // The same arguments, quoted differently, are the same command.
  EXPECT_EQ(SetAutostart("VLMLauncher", cmd), 0);
  // Splitting this gives the argument /opt/My Games/launcher followed by --minimized, the same
  // list as cmd, so nothing is rewritten.
  EXPECT_EQ(SetAutostart("VLMLauncher", "/opt/My\" \"Games/launcher --minimized"), 0);
  EXPECT_EQ(SetAutostart("VLMLauncher", "\"/opt/My Games/launcher\""), 1);
  EXPECT_EQ(ReadAutostart("VLMLauncher"), "\"/opt/My Games/launcher\"");
  EXPECT_TRUE(RemoveAutostart("VLMLauncher"));
  EXPECT_EQ(ReadAutostart("VLMLauncher"), "");
  EXPECT_TRUE(RemoveAutostart("VLMLauncher"));  // nothing to remove is not a failure
}

TEST(AutostartTest, SpecialCharactersSurviveTheDesktopEntryQuoting) {
  struct Case {
    std::vector<std::string> args;
    const char* exec_line;
  };
  // The expected lines show the escaping: % is doubled, and "/x/back\slash" is quoted with its one
  // backslash stored as four in the entry file; a plain path stays unquoted.
  const Case cases[] = {
      {{"/usr/bin/launcher"}, "Exec=/usr/bin/launcher"},
      {{"/x/100%/run"}, "Exec=/x/100%%/run"},
      {{"/x/$HOME`id`"}, "Exec=\"/x/\\\\$HOME\\\\`id\\\\`\""},
      {{"/x/back\\slash"}, "Exec=\"/x/back\\\\\\\\slash\""},
      {{"/x/a\"b", "semi;colon"}, "Exec=\"/x/a\\\\\"b\" \"semi;colon\""},
  };
  for (const auto& c : cases) {
    std::string cmd = JoinCommandLine(c.args);
    ASSERT_EQ(SetAutostart("special", cmd), 1) << cmd;
    EXPECT_EQ(ExecLine("special"), c.exec_line) << cmd;
    EXPECT_EQ(SplitCommandLine(ReadAutostart("special")), c.args) << cmd;
    EXPECT_EQ(SetAutostart("special", cmd), 0) << cmd;
    // Removing the entry between cases makes each SetAutostart above write afresh and return 1.
    RemoveAutostart("special");
  }
}

TEST(AutostartTest, FailuresReportMinusOne) {
  EXPECT_EQ(SetAutostart("../outside", "/bin/true"), -1);
  EXPECT_EQ(SetAutostart("empty", ""), -1);
  // The autostart folder cannot be created below a file.
  std::string blocker = test::MakeTempDir("auto") + "/file";
  std::ofstream(blocker) << "x";
  setenv("VLM_AUTOSTART_DIR", (blocker + "/autostart").c_str(), 1);
  EXPECT_EQ(SetAutostart("VLMLauncher", "/bin/true"), -1);
  // Restores the folder the global test environment set, so later tests use the shared one.
  setenv("VLM_AUTOSTART_DIR", (test::TestRoot() + "/autostart").c_str(), 1);
}

}  // namespace
}  // namespace vlm::platform

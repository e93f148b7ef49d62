// Runs the real launcher executable from a copy in a temporary folder.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vlm::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets a fresh temp folder holding a copy of the launcher binary. The environment points
// the runtime, autostart and font folders inside that temp folder, so every launcher started in
// one test shares the same runtime folder. DISPLAY and WAYLAND_DISPLAY are set empty.
class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path("launcher"));
    launcher_ = dir_.Path("launcher/launcher");
    // A copy, because the launcher creates folders such as "save/" beside its own binary. The help
    // test counts exactly that folder's entries.
    fs::copy_file(VLM_LAUNCHER_BIN, launcher_);
    env_ = {{"VLM_RUNTIME_DIR", dir_.Path("run")},
            {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
            {"VLM_FONT_DIR", dir_.Path("fonts")},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
  }

  test::TempDir dir_;
  std::string launcher_;
  std::map<std::string, std::string> env_;
};

TEST_F(LauncherProcessTest, SecondStartActivatesTheFirstAndExits) {
  test::ChildProcess first;
  ASSERT_TRUE(first.Start(launcher_, {}, env_));
  // The first one is ready once its settings exist and its window answers.
  for (int i = 0; i < 200 && !fs::exists(dir_.Path("launcher/save/Log.json")); ++i)
    std::this_thread::sleep_for(50ms);
  // A pause after Log.json appears, before the second instance starts.
  std::this_thread::sleep_for(300ms);

  test::ChildProcess second;
  ASSERT_TRUE(second.Start(launcher_, {}, env_));
  // The second launcher must end on its own within 20 s with code 0. An empty result means it was
  // still running.
  auto code = second.Wait(20s);
  ASSERT_TRUE(code.has_value()) << "second launcher did not exit";
  EXPECT_EQ(*code, 0);

  // The first one's window is hidden (no display), so it is told to show itself.
  EXPECT_TRUE(first.WaitForOutput("message 2026 0 0", 10s)) << first.output();

  // The first launcher must end on SIGTERM with code 0.
  first.Kill(SIGTERM);
  auto first_code = first.Wait(20s);
  ASSERT_TRUE(first_code.has_value());
  EXPECT_EQ(*first_code, 0);
}

TEST_F(LauncherProcessTest, MaintenanceModesNeitherLockNorOpenAWindow) {
  // A running launcher must not stop the packaging modes.
  test::ChildProcess running;
  ASSERT_TRUE(running.Start(launcher_, {}, env_));
  for (int i = 0; i < 200 && !fs::exists(dir_.Path("launcher/save/Log.json")); ++i)
    std::this_thread::sleep_for(50ms);

  // make_version runs while another launcher is up. Its output must not contain "message", which
  // the first test looks for in an activated launcher.
  auto [code, out] = test::RunProcess(launcher_, {"make_version", "1.2.3"}, env_, 30s);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message"), std::string::npos);
  running.Kill(SIGTERM);
  EXPECT_EQ(running.Wait(20s).value_or(-1), 0);
}

TEST_F(LauncherProcessTest, HelpAndVersionPrintAndEndWithoutMakingAnything) {
  struct Row {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Each row holds the arguments, the expected exit code and text that must appear. A misspelled
  // option exits with 1 and a suggestion.
  const Row rows[] = {
      {{"--help"}, 0, "usage: launcher"},
      {{"-h"}, 0, "make_version VERSION"},
      {{"--version"}, 0, "launcher 1.0.0"},
      {{"--hepl"}, 1, "unknown option \"--hepl\"; did you mean \"--help\"?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    auto [code, out] = test::RunProcess(launcher_, row.args, env_, 30s);
    EXPECT_EQ(code, row.code) << out;
    EXPECT_NE(out.find(row.says), std::string::npos) << out;
    // Only the program itself is in its folder: no "save/", "update/" or "exception/".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path("launcher")), {}), 1);
    EXPECT_FALSE(fs::exists(dir_.Path("run")));
  }
  // The version is the one its map states.
  std::ofstream(dir_.Path("launcher/launcher_version_map.txt"))
      << R"({"list": {}, "version": "1.0.7"})";
  auto [code, out] = test::RunProcess(launcher_, {"--version"}, env_, 30s);
  // Compares the whole output exactly, unlike the rows' substring checks.
  EXPECT_EQ(out, "launcher 1.0.7\n");
}

// Only the tools whose paths the build defines are checked.
TEST_F(LauncherProcessTest, EveryToolAnswersHelpInAFolderItLeavesEmpty) {
  std::vector<std::string> tools = {launcher_};
#ifdef VLM_HEADLESS_BIN
  tools.push_back(VLM_HEADLESS_BIN);
#endif
#ifdef VLM_PUBLISH_BIN
  tools.push_back(VLM_PUBLISH_BIN);
#endif
#ifdef VLM_AUTOMATE_BIN
  tools.push_back(VLM_AUTOMATE_BIN);
#endif
#ifdef VLM_SKIN_PREVIEW_BIN
  tools.push_back(VLM_SKIN_PREVIEW_BIN);
#endif
  for (const std::string& tool : tools) {
    SCOPED_TRACE(tool);
    test::TempDir cwd;
    // The shell enters the empty folder and execs the tool with $0 as the tool and $1 as the
    // folder. The folder must still be empty afterwards.
    auto [code, out] = test::RunProcess(
        "/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" --help", tool, cwd.path()}, env_, 30s);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("usage: "), std::string::npos) << out;
    EXPECT_NE(out.find("example:"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(cwd.path()));
  }
  EXPECT_FALSE(fs::exists(dir_.Path("run")));
}

}  // namespace
}  // namespace vlm::app

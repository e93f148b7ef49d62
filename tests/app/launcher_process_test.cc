// Runs the real launcher executable from a copy in a temporary folder.
#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vlm::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Path("launcher"));
    launcher_ = dir_.Path("launcher/launcher");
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
  std::this_thread::sleep_for(300ms);

  test::ChildProcess second;
  ASSERT_TRUE(second.Start(launcher_, {}, env_));
  auto code = second.Wait(20s);
  ASSERT_TRUE(code.has_value()) << "second launcher did not exit";
  EXPECT_EQ(*code, 0);

  // The first one's window is hidden (no display), so it is told to show itself.
  EXPECT_TRUE(first.WaitForOutput("message 2026 0 0", 10s)) << first.output();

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

  auto [code, out] = test::RunProcess(launcher_, {"make_version", "1.2.3"}, env_, 30s);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message"), std::string::npos);
  running.Kill(SIGTERM);
  EXPECT_EQ(running.Wait(20s).value_or(-1), 0);
}

}  // namespace
}  // namespace vlm::app

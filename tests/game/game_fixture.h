#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/launcher_context.h"
#include "support/temp_dir.h"
#include "util/file_util.h"

namespace vlm::game_test {

using namespace std::chrono_literals;

// The context pointed at a fresh launcher folder with a game folder inside it; the
// runtime, font and autostart folders are redirected below it as well.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("launcher/save"));
    std::filesystem::create_directories(dir_.Path("launcher/update"));
    std::filesystem::create_directories(dir_.Path("game"));
    ::setenv("VLM_RUNTIME_DIR", dir_.Path("run").c_str(), 1);
    ::setenv("VLM_FONT_DIR", dir_.Path("fonts").c_str(), 1);
    ::setenv("VLM_AUTOSTART_DIR", dir_.Path("autostart").c_str(), 1);
    ::setenv("VLM_REPLACE_WAIT_MS", "0", 1);
    Reset();
    ctx_.launcherDir = dir_.Path("launcher");
    ctx_.settings.gamePath = dir_.Path("game");
  }
  void TearDown() override { Reset(); }

  void Reset() {
    auto& c = ctx_;
    c.launcherDir.clear();
    c.settings.gamePath.clear();
    c.overrides = core::CommandLineOverrides{};
    c.localGameVersion.clear();
    c.runtime.deleteLogTxt = false;
    c.gameWindows.clear();
    c.fileNameAliases.clear();
    c.autoEnterGame = false;
    c.baseConfig = core::BaseConfig{};
    c.launcherReplacePending = c.webRuntimeUpdatePending = c.fontUpdatePending = false;
    c.launcherPromptPending = true;
  }

  // Waits (bounded, only so that a broken build cannot hang) for `cond`.
  template <typename F>
  static bool WaitUntil(F cond, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  std::string Launcher(const std::string& name) { return dir_.Path("launcher/" + name); }

  test::TempDir dir_;
  core::LauncherContext& ctx_ = core::LauncherContext::Instance();
};

}  // namespace vlm::game_test

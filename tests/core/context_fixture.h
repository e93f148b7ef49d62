/*
 * A gtest fixture that points the LauncherContext singleton at a fresh temporary folder. It resets
 * the fields the core tests touch both before and after each test, so tests sharing the singleton
 * leak no state. SetUp also redirects the autostart, runtime and font folders into that folder
 * through environment variables.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/launcher_context.h"
#include "support/temp_dir.h"

namespace vlm::core {

// The context singleton pointed at a fresh launcher folder, with everything the core
// tests touch back at its start values and the user's autostart folder redirected.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("save"));
    // Reset clears launcherDir, so it must run before launcherDir is set to the new folder.
    Reset();
    ctx_.launcherDir = dir_.path();
    ::setenv("VLM_AUTOSTART_DIR", dir_.Path("autostart").c_str(), 1);
    ::setenv("VLM_RUNTIME_DIR", dir_.Path("run").c_str(), 1);
    ::setenv("VLM_FONT_DIR", dir_.Path("fonts").c_str(), 1);
  }
  void TearDown() override { Reset(); }

  void Reset() {
    LauncherContext& c = ctx_;
    c.launcherDir.clear();
    c.settings = Settings{};
    c.languageCode = "en";
    c.languageChanged = false;
    c.downloadRecord = DownloadRecord{};
    c.gid.clear();
    c.installPackageType.clear();
    c.baseConfig = BaseConfig{};
    c.onDownloadLimitChanged = nullptr;
    c.onSettingsReport = nullptr;
    c.readSkinFile = nullptr;
    c.strings = nullptr;
    c.titles.clear();
    c.links.clear();
    c.menuLinks.clear();
    c.localLauncherVersion = "1.0.0";
    c.localGameVersion.clear();
    c.remoteMapVersion.clear();
    // Runs after the version fields are reset, so the shown versions are "1.0.0" and an empty game
    // version.
    c.PublishShownVersions();
    c.predownloadFolders.clear();
    c.predownloadVersion.clear();
    c.versionSlots.ClearAll();
  }

  test::TempDir dir_;
  // Refers to the process-wide instance; the fixture owns none of its state, hence the reset in
  // TearDown.
  LauncherContext& ctx_ = LauncherContext::Instance();
};

}  // namespace vlm::core

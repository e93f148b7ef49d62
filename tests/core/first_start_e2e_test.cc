// A normal start of the real launcher in an empty folder, then a second one.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/game_client.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vlm::core {
namespace {

#ifdef VLM_LAUNCHER_BIN

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FirstStartTest : public ::testing::Test {
 protected:
  // Starts the launcher with `locale`, waits until its start-up is through, and stops
  // it the way a session end would.
  void RunOnce(test::TempDir& dir, const std::string& locale) {
    std::map<std::string, std::string> env = {{"VLM_RUNTIME_DIR", dir.Path("run")},
                                              {"VLM_AUTOSTART_DIR", dir.Path("autostart")},
                                              {"VLM_FONT_DIR", dir.Path("fonts")},
                                              {"DISPLAY", ""},
                                              {"WAYLAND_DISPLAY", ""},
                                              {"LC_ALL", locale},
                                              {"LC_MESSAGES", ""},
                                              {"LANG", ""}};
    // The main window exists once start-up is through; it is found by its marker.
    ::setenv("VLM_RUNTIME_DIR", dir.Path("run").c_str(), 1);
    test::ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(dir.Path("launcher/launcher"), {}, env));
    for (int i = 0; i < 400 && platform::FindMarkedWindows(kLauncherMarker).empty(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(platform::FindMarkedWindows(kLauncherMarker).empty()) << launcher.output();
    launcher.Kill(SIGTERM);
    auto code = launcher.Wait(30s);
    ASSERT_TRUE(code.has_value()) << "launcher did not stop";
    EXPECT_EQ(*code, 0) << launcher.output();
  }
};

TEST_F(FirstStartTest, WritesTheDefaultsAndReadsThemBackUnchanged) {
  struct Row {
    const char* locale;
    bool gameBeside;  // "KORV" lies next to the launcher
    int languageType;
  };
  const Row rows[] = {
      {"en_US.UTF-8", false, 0},
      {"ja_JP.UTF-8", true, 2},
      // Korean is served in Japanese, but the file keeps what the locale chose.
      {"ko_KR.UTF-8", false, 3},
  };
  for (const Row& row : rows) {
    test::TempDir dir;
    fs::create_directories(dir.Path("launcher"));
    fs::copy_file(VLM_LAUNCHER_BIN, dir.Path("launcher/launcher"));
    if (row.gameBeside) dir.Write("launcher/KORV", "game");
    const std::string folder = fs::canonical(dir.Path("launcher")).string();
    const std::string gamePath = row.gameBeside ? folder : folder + "/Velmora Game";

    RunOnce(dir, row.locale);
    const std::string settings = dir.Read("launcher/save/EnvConfig.json");
    const std::string record = dir.Read("launcher/save/Log.json");
    EXPECT_EQ(settings, "{\n"
                        "\t\"autoUpdate\" : false,\n"
                        "\t\"automaticStart\" : false,\n"
                        "\t\"closeToHide\" : false,\n"
                        "\t\"downloadLimit\" : false,\n"
                        "\t\"downloadSpeed\" : 0,\n"
                        "\t\"gamePath\" : \"" + gamePath + "\",\n"
                        "\t\"languageType\" : " + std::to_string(row.languageType) + ",\n"
                        "\t\"predlcLimit\" : false,\n"
                        "\t\"predlcSpeed\" : 0\n"
                        "}\n")
        << row.locale;
    EXPECT_EQ(record, "{\n"
                      "\t\"downloadSize\" : 0,\n"
                      "\t\"downloadSpeed\" : 0,\n"
                      "\t\"downloadTime\" : 0,\n"
                      "\t\"downloadVersion\" : \"\",\n"
                      "\t\"firstInstall\" : true\n"
                      "}\n")
        << row.locale;

    // The second start finds both files and leaves them as they are.
    RunOnce(dir, "fr_FR.UTF-8");
    EXPECT_EQ(dir.Read("launcher/save/EnvConfig.json"), settings) << row.locale;
    EXPECT_EQ(dir.Read("launcher/save/Log.json"), record) << row.locale;
  }
}

#endif  // VLM_LAUNCHER_BIN

}  // namespace
}  // namespace vlm::core

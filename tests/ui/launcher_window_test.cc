// The real launcher on a real X display: started the normal way in a folder of its own,
// it shows the main window built from the embedded skin package, and closes on a click.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher_driver.h"
#include "support/crafted_zip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm::ui::testing::Spawn;
using vlm::ui::testing::WaitExit;
using vlm::ui::testing::Xvfb;

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(xvfb_.display().empty()) << "no free display for Xvfb";
    dir_ = fs::temp_directory_path() / ("vlm-launcher-ui-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* d : {"app", "runtime", "fonts", "autostart", "home"}) fs::create_directories(dir_ / d);
    fs::copy_file(VLM_LAUNCHER_PATH, dir_ / "app" / "launcher");
    socket_ = (dir_ / "automation.sock").string();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitExit(pid_, 5000ms);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Start() {
    std::vector<std::string> env = {
        "DISPLAY=" + xvfb_.display(),
        "PATH=/usr/bin:/bin",
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
        "VLM_RUNTIME_DIR=" + (dir_ / "runtime").string(),
        "VLM_FONT_DIR=" + (dir_ / "fonts").string(),
        "VLM_AUTOSTART_DIR=" + (dir_ / "autostart").string(),
        "VLM_AUTOMATION_SOCKET=" + socket_,
        "VLM_OPEN_URL_COMMAND=/bin/true",
    };
    pid_ = Spawn({(dir_ / "app" / "launcher").string()}, env);
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 300 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(socket_)) << "the launcher opened no automation channel";
  }

  // One request, one answer line.
  std::string Ask(const std::string& request) { return vlm::ui::testing::Ask(socket_, request); }

  Xvfb xvfb_;
  fs::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

TEST_F(LauncherWindowTest, NormalStartShowsTheMainWindowFromTheEmbeddedSkin) {
  Start();
  std::string windows;
  for (int i = 0; i < 100; ++i) {
    windows = Ask(R"({"cmd":"windows"})");
    if (windows.find("\"class\":\"Launcher\"") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(windows.find("\"class\":\"Launcher\""), std::string::npos) << windows;
  EXPECT_NE(windows.find("\"visible\":true"), std::string::npos) << windows;
  EXPECT_NE(windows.find(",1340,750]"), std::string::npos) << windows;

  std::string controls = Ask(R"({"cmd":"controls","window":"Launcher"})");
  for (const char* expected : {R"("name":"wnd_title","rect")", R"("text":"VELMORA")", R"("name":"btn_game")",
                               R"("name":"jump_links")", R"("text":"Beyond the twin moons,\nyour legend awaits")"})
    EXPECT_NE(controls.find(expected), std::string::npos) << expected << " in " << controls;

  fs::path shot = dir_ / "main.png";
  EXPECT_NE(Ask(R"({"cmd":"screenshot","window":"Launcher","path":")" + shot.string() + "\"}").find("\"ok\":true"),
            std::string::npos);
  EXPECT_GT(fs::file_size(shot), 10000u);

  // Boxes the offline pipeline may have raised go first.
  for (int i = 0; i < 5 && Ask(R"({"cmd":"windows"})").find("MsgBox") != std::string::npos; ++i) {
    Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_NE(Ask(R"({"cmd":"click","window":"Launcher","name":"btn_close"})").find("\"ok\":true"), std::string::npos);
  // A busy pipeline asks for confirmation; the first run asks whether closing hides or
  // exits. Answer both the way that quits.
  bool asked = false;
  int code = -1;
  for (int i = 0; i < 50 && (code = WaitExit(pid_, 100ms)) < 0; ++i) {
    std::string windows = Ask(R"({"cmd":"windows"})");
    if (windows.find("\"MsgBox\"") != std::string::npos) {
      // Confirm the close question; any other notice (the offline pipeline's) is dismissed.
      bool closeQuestion = Ask(R"({"cmd":"controls","window":"MsgBox"})").find("Do you really want to close") != std::string::npos;
      if (closeQuestion) Ask(R"({"cmd":"click","window":"MsgBox","name":"btn_yes"})");
      else Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
    } else if (windows.find("\"OptionsBox\"") != std::string::npos) {
      std::string options = Ask(R"({"cmd":"controls","window":"OptionsBox","all":true})");
      EXPECT_NE(options.find("Exit the launcher"), std::string::npos) << options;
      // The second option is the one that exits; its name is empty, so press it by text.
      Ask(R"({"cmd":"clicktext","window":"OptionsBox","text":"Exit the launcher"})");
      Ask(R"({"cmd":"click","window":"OptionsBox","name":"btn_ok"})");
      asked = true;
    } else {
      continue;
    }
  }
  if (code < 0) code = WaitExit(pid_, 30000ms);
  EXPECT_EQ(code, 0);
  pid_ = -1;
  // The answer to the first-run question was kept.
  std::ifstream settings(dir_ / "app" / "save" / "EnvConfig.json");
  std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  if (asked) EXPECT_NE(text.find("\"closeToHide\" : false"), std::string::npos) << text;
}

// SIGTERM ends the launcher whatever it shows, and lets the next start run: a replaced
// skin archive without the main layout used to leave a process with no window that
// ignored the signal and kept the single-instance lock.
TEST_F(LauncherWindowTest, TerminateEndsItWhateverItShowsAndTheNextStartRuns) {
  auto mainWindowShown = [this] {
    return vlm::ui::testing::Eventually(
        [this] {
          const std::string windows = Ask(R"({"cmd":"windows"})");
          return windows.find("\"class\":\"Launcher\"") != std::string::npos &&
                 windows.find("\"visible\":true") != std::string::npos;
        },
        30s);
  };
  struct Case {
    const char* name;
    bool skinWithoutMain;
    bool boxUp;  // a box's modal loop runs when the signal comes
  };
  const Case cases[] = {
      {"replaced skin without its main layout", true, false},
      {"a message box up", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "app" / "resources.zip");
    if (c.skinWithoutMain) {
      std::ofstream(dir_ / "app" / "resources.zip", std::ios::binary)
          << vlm::testing::CraftZip({{"resources/lang/en.ini", "[lang]\n", false, {}}});
    }
    fs::remove(socket_);
    Start();
    EXPECT_TRUE(mainWindowShown()) << "the built-in skin did not stand in";
    if (c.boxUp) {
      // With no gate to ask, the game button answers with a box.
      EXPECT_NE(Ask(R"({"cmd":"click","window":"Launcher","name":"btn_game"})").find("\"ok\":true"), std::string::npos);
      EXPECT_TRUE(vlm::ui::testing::Eventually(
          [this] { return Ask(R"({"cmd":"windows"})").find("\"MsgBox\"") != std::string::npos; }, 30s));
    }
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(pid_, 60000ms), 0);
    pid_ = -1;
  }
  // The lock went with it: a new start shows its window instead of handing over.
  fs::remove(socket_);
  Start();
  EXPECT_TRUE(mainWindowShown());
}

}  // namespace

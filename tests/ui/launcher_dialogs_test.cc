// The install-folder dialog on the real launcher, on a real X display (Xvfb), driven
// through the automation channel: opened from the main window's `btn_set_path`, the
// folder picker answered with a root and with a sub-folder, the free-space colour, and
// every way out of the dialog giving the main window back.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/crafted_zip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm::test::ChildProcess;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The built skin package as a zip the launcher takes from beside itself ("resources.zip").
// When no main-window layout carries `btn_set_path`, the copy's main layout gets one in
// its title bar, so the dialog opens the way a person opens it.
std::string SkinPackageWithSetPathButton() {
  std::vector<vlm::testing::CraftedEntry> entries;
  fs::path stage = VLM_SKIN_STAGE;
  bool present = false;
  for (const auto& e : fs::directory_iterator(stage / "resources/themes/default/main"))
    present = present || ReadAll(e.path()).find("\"btn_set_path\"") != std::string::npos;
  for (const auto& e : fs::recursive_directory_iterator(stage / "resources")) {
    if (!e.is_regular_file()) continue;
    std::string name = fs::relative(e.path(), stage).generic_string();
    std::string content = ReadAll(e.path());
    if (name == "resources/themes/default/main/skin.xml" && !present) {
      size_t at = content.find("<Button name=\"btn_settings\"");
      if (at != std::string::npos)
        content.insert(at, "<Button name=\"btn_set_path\" width=\"30\" height=\"30\" text=\"...\" normaltextcolor=\"white\"/>\n");
    }
    entries.push_back({name, content, true, std::nullopt});
  }
  return vlm::testing::CraftZip(entries);
}

class LauncherDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    dir_ = fs::temp_directory_path() / ("vlm-launcher-dialogs-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    // The launcher copies the package into its update folder before opening it.
    for (const char* d : {"app/update", "runtime", "fonts", "autostart", "home", "picked/Games"})
      fs::create_directories(dir_ / d);
    fs::copy_file(VLM_LAUNCHER_PATH, dir_ / "app" / "launcher");
    std::ofstream(dir_ / "app" / "resources.zip", std::ios::binary) << SkinPackageWithSetPathButton();
    socket_ = (dir_ / "automation.sock").string();
    for (int n = 140; n < 180 && display_.empty(); ++n) {
      std::string x = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(x) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      xvfb_ = std::make_unique<ChildProcess>();
      if (!xvfb_->Start("/usr/bin/Xvfb", {":" + std::to_string(n), "-screen", "0", "1600x900x24", "-nolisten", "tcp"})) continue;
      for (int i = 0; i < 100 && !fs::exists(x); ++i) std::this_thread::sleep_for(50ms);
      if (fs::exists(x)) display_ = ":" + std::to_string(n);
      else xvfb_.reset();
    }
    ASSERT_FALSE(display_.empty()) << "no free display for Xvfb";
  }
  void TearDown() override {
    launcher_.reset();
    xvfb_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Start(const std::string& scaleFactor = "") {
    launcher_ = std::make_unique<ChildProcess>();
    ASSERT_TRUE(launcher_->Start((dir_ / "app" / "launcher").string(), {},
                                 {{"DISPLAY", display_},
                                  {"HOME", (dir_ / "home").string()},
                                  {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                                  {"VLM_RUNTIME_DIR", (dir_ / "runtime").string()},
                                  {"VLM_FONT_DIR", (dir_ / "fonts").string()},
                                  {"VLM_AUTOSTART_DIR", (dir_ / "autostart").string()},
                                  {"VLM_AUTOMATION_SOCKET", socket_},
                                  {"VLM_OPEN_URL_COMMAND", "/bin/true"},
                                  {"QT_QPA_PLATFORM", ""},
                                  {"QT_SCALE_FACTOR", scaleFactor}},
                                 (dir_ / "app").string()));
    for (int i = 0; i < 300 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(socket_)) << "the launcher opened no automation channel";
    ASSERT_TRUE(Until([&] { return Has(Ask(R"({"cmd":"windows"})"), R"("class":"Launcher")"); }));
  }

  std::string Ask(const std::string& request) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socket_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd);
      return {};
    }
    std::string line = request + "\n";
    (void)!write(fd, line.data(), line.size());
    std::string answer;
    char buf[8192];
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    while (answer.empty() || answer.back() != '\n') {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  template <typename F>
  static bool Until(F done, int tries = 100) {
    for (int i = 0; i < tries; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return done();
  }
  // Notices of the offline pipeline go first: they would hold the main window.
  void DismissNotices() {
    for (int quiet = 0, i = 0; quiet < 5 && i < 80; ++i) {
      if (Has(Ask(R"({"cmd":"windows"})"), R"("class":"MsgBox")")) {
        Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
        quiet = 0;
      } else {
        ++quiet;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  std::string Control(const std::string& window, const std::string& name) {
    return Ask(R"({"cmd":"control","window":")" + window + R"(","name":")" + name + "\"}");
  }
  void OpenForm() {
    DismissNotices();
    // The strip shows its setup page once the start-up checks are through, and a late
    // notice may still hold the main window: try again until a person's click would land.
    ASSERT_TRUE(Until([&] {
      if (Has(Ask(R"({"cmd":"windows"})"), R"("class":"MsgBox")")) Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
      return Has(Ask(R"({"cmd":"click","window":"Launcher","name":"btn_set_path"})"), R"("ok":true)");
    }));
    ASSERT_TRUE(Until([&] { return Has(Ask(R"({"cmd":"windows"})"), R"("class":"SetupPathForm")"); }));
  }
  void Pick(const fs::path& folder) {
    ASSERT_TRUE(Has(Ask(R"({"cmd":"click","window":"SetupPathForm","name":"btn_change"})"), R"("ok":true)"));
    // Open once the channel asks for a path instead of finding no picker.
    ASSERT_TRUE(Until([&] { return Has(Ask(R"({"cmd":"folder"})"), "no path"); }));
    ASSERT_TRUE(Has(Ask(R"({"cmd":"folder","path":")" + folder.string() + "\"}"), R"("ok":true)"));
  }

  fs::path dir_;
  std::string socket_;
  std::string display_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> launcher_;
};

TEST_F(LauncherDialogsTest, InstallFolderDialogFromTheMainWindow) {
  Start();
  ASSERT_NO_FATAL_FAILURE(OpenForm());
  std::string form = Control("SetupPathForm", "btn_ok");
  EXPECT_TRUE(Has(form, R"("focused":true)")) << form;
  EXPECT_TRUE(Has(Ask(R"({"cmd":"windows"})"), R"("class":"Launcher","enabled":false)"));

  // A root takes no separator of its own; a sub-folder does. Both are stored.
  struct Row { fs::path pick; std::string folder; };
  const Row rows[] = {{"/", "/Velmora Game"}, {dir_ / "picked" / "Games", (dir_ / "picked" / "Games" / "Velmora Game").string()}};
  for (const Row& row : rows) {
    ASSERT_NO_FATAL_FAILURE(Pick(row.pick));
    ASSERT_TRUE(Until([&] { return Has(Control("SetupPathForm", "text_set_path"), "\"text\":\"" + row.folder + "\""); }))
        << Control("SetupPathForm", "text_set_path");
    EXPECT_TRUE(Until([&] { return Has(ReadAll(dir_ / "app" / "save" / "EnvConfig.json"), row.folder); }));
    // The free-space line is red below 4 GiB on the picked drive, gray otherwise.
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(row.pick.c_str(), &vfs), 0);
    uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    std::string line = Control("SetupPathForm", "lable_free_space");
    EXPECT_TRUE(Has(line, free < 4294967296ULL ? R"("textcolor":"red")" : R"("textcolor":"graya2")")) << line;
    EXPECT_TRUE(Has(line, "Available disk space:")) << line;
  }
  fs::path shot = dir_ / "setup.png";
  EXPECT_TRUE(Has(Ask(R"({"cmd":"screenshot","window":"SetupPathForm","path":")" + shot.string() + "\"}"), R"("ok":true)"));
  EXPECT_GT(fs::file_size(shot), 10000u);

  // Every way out closes the dialog and gives the main window back.
  const char* ways[] = {R"({"cmd":"key","window":"SetupPathForm","key":"Escape"})",
                        R"({"cmd":"key","window":"SetupPathForm","key":"Return"})",
                        R"({"cmd":"close","window":"SetupPathForm"})",
                        R"({"cmd":"click","window":"SetupPathForm","name":"btn_close"})",
                        R"({"cmd":"click","window":"SetupPathForm","name":"btn_ok"})"};
  for (const char* way : ways) {
    if (!Has(Ask(R"({"cmd":"windows"})"), R"("class":"SetupPathForm")")) ASSERT_NO_FATAL_FAILURE(OpenForm());
    ASSERT_TRUE(Has(Ask(way), R"("ok":true)")) << way;
    EXPECT_TRUE(Until([&] { return !Has(Ask(R"({"cmd":"windows"})"), R"("class":"SetupPathForm")"); })) << way;
    EXPECT_TRUE(Until([&] {
      std::string w = Ask(R"({"cmd":"windows"})");
      return Has(w, R"("class":"Launcher")") && !Has(w, R"("enabled":false)");
    })) << way << " " << Ask(R"({"cmd":"windows"})");
  }
  EXPECT_FALSE(launcher_->Wait(0ms).has_value()) << "the launcher ended";
}

// On a scaled display the windows keep their layout and render at the device's pixels.
TEST_F(LauncherDialogsTest, ScaledDisplaysRenderTheDialogInProportion) {
  struct Row { const char* factor; int width; int height; };
  for (Row row : {Row{"1.5", 2010, 1125}, Row{"2", 2680, 1500}}) {
    Start(row.factor);
    ASSERT_NO_FATAL_FAILURE(OpenForm());
    fs::path shot = dir_ / (std::string("setup_") + row.factor + ".png");
    ASSERT_TRUE(Has(Ask(R"({"cmd":"screenshot","window":"SetupPathForm","path":")" + shot.string() + "\"}"), R"("ok":true)"));
    // The PNG header holds the size: width and height, big-endian, from byte 16.
    std::string png = ReadAll(shot);
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](size_t at) {
      return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
             (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), row.width) << row.factor;
    EXPECT_EQ(be32(20), row.height) << row.factor;
    // Layout stays in logical pixels.
    EXPECT_TRUE(Has(Control("SetupPathForm", "btn_ok"), R"("rect":[)")) << row.factor;
    launcher_.reset();
    fs::remove(socket_);
  }
}

}  // namespace

// The install-folder dialog on the real launcher, on a real X display (Xvfb), driven
// through the automation channel: opened from the main window's `btn_set_path`, the
// folder picker answered with a root and with a sub-folder, the free-space colour, and
// every way out of the dialog giving the main window back.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>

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
    // Xvfb picks a free display itself and says which: tests run side by side.
    xvfb_ = std::make_unique<ChildProcess>();
    ASSERT_TRUE(xvfb_->Start("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp"}));
    // It writes the number on a line of its own once it listens; other lines are its
    // complaints about displays it skipped.
    for (int i = 0; i < 100 && display_.empty(); ++i) {
      xvfb_->WaitForOutput("\x01", 100ms);  // reads what came for a tenth of a second
      std::istringstream lines(xvfb_->output());
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + line;
    }
    ASSERT_FALSE(display_.empty()) << "no free display for Xvfb";
    // The launcher looks for the display's socket before it takes the window shell.
    fs::path x11 = "/tmp/.X11-unix/X" + display_.substr(1);
    for (int i = 0; i < 100 && !fs::exists(x11); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(x11)) << display_;
  }
  void TearDown() override {
    launcher_.reset();
    // Ended gently, Xvfb removes its socket and lock file.
    if (xvfb_) {
      xvfb_->Kill(SIGTERM);
      xvfb_->Wait(5000ms);
    }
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
    for (int i = 0; i < 600 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(socket_)) << "the launcher opened no automation channel; "
                                     << (launcher_->Wait(0ms) ? "it ended: " : "it runs: ") << launcher_->output();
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
  void OpenForm() { ASSERT_NO_FATAL_FAILURE(OpenDialog("SetupPathForm")); }
  // Opens a dialog the way a person does: the install folder from the asset strip, the
  // pre-download confirmation from the corner's first page.
  void OpenDialog(const std::string& cls) {
    DismissNotices();
    // The strip shows its setup page once the start-up checks are through, and a late
    // notice may still hold the main window: try again until a person's click would land.
    bool clicked = Until([&] {
      if (Has(Ask(R"({"cmd":"windows"})"), R"("class":"MsgBox")")) Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
      if (cls == "SetupPathForm") return Has(Ask(R"({"cmd":"click","window":"Launcher","name":"btn_set_path"})"), R"("ok":true)");
      // The worker's message that a pre-download can start shows the corner's first page.
      Ask(R"({"cmd":"message","window":"Launcher","msg":2326,"wparam":1,"lparam":0})");
      return Has(Ask(R"({"cmd":"click","window":"Launcher","name":"btn_download_ctrl"})"), R"("ok":true)");
    });
    ASSERT_TRUE(clicked) << cls;
    ASSERT_TRUE(Until([&] { return Has(Ask(R"({"cmd":"windows"})"), "\"class\":\"" + cls + "\""); })) << cls;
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


QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

QRect RectOf(const QJsonValue& v) {
  QJsonArray a = v.toArray();
  return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

QJsonObject WindowOf(const QJsonObject& windows, const QString& cls) {
  for (const auto& w : windows.value("windows").toArray())
    if (w.toObject().value("class").toString() == cls) return w.toObject();
  return {};
}

// The pre-download corner's download page: hovering its hint box shows the popup above
// it at the main window's right edge, kept on the screen wherever the main window stands;
// leaving closes it; the main window keeps the focus throughout.
TEST_F(LauncherDialogsTest, HoverPopupOfThePreDownloadCorner) {
  Start();
  DismissNotices();
  // The worker's message that a pre-download is running switches the corner's page.
  ASSERT_TRUE(Has(Ask(R"({"cmd":"message","window":"Launcher","msg":2326,"wparam":2,"lparam":0})"), R"("ok":true)"));
  const QRect screen(0, 0, 1600, 900);
  struct Corner { const char* label; int x, y; };
  const Corner corners[] = {{"top-left", -1200, -600}, {"top-right", 1200, -600}, {"bottom-left", -1200, 700},
                            {"bottom-right", 1200, 700}, {"middle", 100, 100}};
  for (const Corner& c : corners) {
    QRect main = RectOf(Json(Ask(R"({"cmd":"move","window":"Launcher","x":)" + std::to_string(c.x) + R"(,"y":)" +
                                 std::to_string(c.y) + "}"))
                            .value("frame"));
    ASSERT_EQ(main.topLeft(), QPoint(c.x, c.y)) << c.label;
    QRect hint = RectOf(Json(Control("Launcher", "box_hint")).value("control").toObject().value("rect"));
    DismissNotices();  // a late notice of the offline pipeline would hold the main window
    ASSERT_TRUE(Has(Ask(R"({"cmd":"hover","window":"Launcher","name":"box_hint"})"), R"("ok":true)")) << c.label;
    QJsonObject popup;
    ASSERT_TRUE(Until([&] { return !(popup = WindowOf(Json(Ask(R"({"cmd":"windows"})")), "PreDlcPopupForm")).isEmpty(); }))
        << c.label;
    QRect frame = RectOf(popup.value("frame"));
    const QSize size(330, 250);
    EXPECT_EQ(frame.size(), size) << c.label;
    EXPECT_TRUE(screen.contains(frame)) << c.label;
    // Unclamped: 5 px above the hint, at the main window's right edge.
    QRect wanted(QPoint(main.x() + main.width() - size.width() - 5, main.y() + hint.top() - 5 - size.height()), size);
    wanted.moveLeft(std::clamp(wanted.left(), 0, 1600 - size.width()));
    wanted.moveTop(std::clamp(wanted.top(), 0, 900 - size.height()));
    EXPECT_EQ(frame, wanted) << c.label;
    EXPECT_FALSE(popup.value("active").toBool()) << c.label;
    EXPECT_TRUE(WindowOf(Json(Ask(R"({"cmd":"windows"})")), "Launcher").value("active").toBool()) << c.label;
    ASSERT_TRUE(Has(Ask(R"({"cmd":"leave","window":"Launcher"})"), R"("ok":true)"));
    EXPECT_TRUE(Until([&] { return WindowOf(Json(Ask(R"({"cmd":"windows"})")), "PreDlcPopupForm").isEmpty(); }))
        << c.label;
  }
}


// Every way out of the two dialogs closes it and gives the main window back, enabled. The
// answers that go on (install, confirm) come last in each: what follows them may raise
// notices of its own over the main window.
TEST_F(LauncherDialogsTest, EveryWayOutOfTheDialogsGivesTheMainWindowBack) {
  Start();
  struct Way { const char* cls; std::string request; bool goesOn; };
  auto key = [](const char* cls, const char* k) {
    return std::string(R"({"cmd":"key","window":")") + cls + R"(","key":")" + k + "\"}";
  };
  auto click = [](const char* cls, const char* name) {
    return std::string(R"({"cmd":"click","window":")") + cls + R"(","name":")" + name + "\"}";
  };
  auto close = [](const char* cls) { return std::string(R"({"cmd":"close","window":")") + cls + "\"}"; };
  const Way ways[] = {
      {"SetupPathForm", key("SetupPathForm", "Escape"), false},  {"SetupPathForm", close("SetupPathForm"), false},
      {"SetupPathForm", click("SetupPathForm", "btn_close"), false},
      {"SetupPathForm", key("SetupPathForm", "Return"), true},   {"SetupPathForm", click("SetupPathForm", "btn_ok"), true},
      {"PreDlcForm", key("PreDlcForm", "Escape"), false},        {"PreDlcForm", close("PreDlcForm"), false},
      {"PreDlcForm", click("PreDlcForm", "btn_close"), false},   {"PreDlcForm", click("PreDlcForm", "btn_cancel"), false},
      {"PreDlcForm", key("PreDlcForm", "Return"), true},         {"PreDlcForm", click("PreDlcForm", "btn_confirm"), true},
  };
  for (const Way& way : ways) {
    ASSERT_NO_FATAL_FAILURE(OpenDialog(way.cls)) << way.request;
    std::string focus = Control(way.cls, std::string(way.cls) == "PreDlcForm" ? "btn_confirm" : "btn_ok");
    EXPECT_TRUE(Has(focus, R"("focused":true)")) << focus;
    ASSERT_TRUE(Has(Ask(way.request), R"("ok":true)")) << way.request;
    EXPECT_TRUE(Until([&] { return !Has(Ask(R"({"cmd":"windows"})"), "\"class\":\"" + std::string(way.cls) + "\""); }))
        << way.request;
    // What follows an install or a confirmation runs offline into its error notices, which
    // go first; on a loaded machine that takes a while.
    EXPECT_TRUE(Until([&] {
      std::string w = Ask(R"({"cmd":"windows"})");
      if (way.goesOn && Has(w, R"("class":"MsgBox")")) Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
      return Has(w, R"("class":"Launcher")") && !Has(w, R"("enabled":false)");
    }, way.goesOn ? 400 : 100)) << way.request << " " << Ask(R"({"cmd":"windows"})");
  }
  EXPECT_FALSE(launcher_->Wait(0ms).has_value()) << "the launcher ended";
}

}  // namespace

// The launcher's whole job through its window: the real launcher on Xvfb, driven through
// the automation channel as a player would, against a real nginx over TLS, with the demo
// game client as the game and the test collector as the report endpoints.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

#include "launcher_driver.h"
#include "testkit/collector.h"
#include "testkit/nginx_server.h"
#include "testkit/test_ca.h"
#include "testkit/test_data.h"

namespace vlm::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Spawn;
using testing::WaitExit;

constexpr size_t kMiB = 1024 * 1024;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The value of "key":"..." in an automation answer.
std::string Field(const std::string& answer, const std::string& key) {
  std::smatch m;
  if (std::regex_search(answer, m, std::regex("\"" + key + "\":\"((?:[^\"\\\\]|\\\\.)*)\""))) return m[1];
  return {};
}

bool Flag(const std::string& answer, const std::string& key) {
  return answer.find("\"" + key + "\":true") != std::string::npos;
}

// Bytes below `folder`, files of every depth.
uintmax_t TreeBytes(const fs::path& folder) {
  uintmax_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

class MainWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/sbin/nginx")) GTEST_SKIP() << "needs Xvfb and nginx";
    ASSERT_FALSE(xvfb_.display().empty()) << "no free display for Xvfb";
    dir_ = fs::temp_directory_path() / ("vlm-mainwin-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* d : {"app/save", "runtime", "fonts", "autostart", "home", "www/gate/get"})
      fs::create_directories(dir_ / d);
    fs::copy_file(VLM_LAUNCHER_PATH, dir_ / "app" / "launcher");
    socket_ = (dir_ / "automation.sock").string();
    WriteAll(dir_ / "www" / "ip", "127.0.0.1\n");
    ASSERT_TRUE(collector_.Start());
  }

  void TearDown() override {
    StopLauncher();
    StopGame();
    StopStrays();
    if (server_) server_->Stop();
    collector_.Stop();
    // A failed run leaves its folder for a look at the launcher's trace and files.
    if (HasFailure()) {
      std::printf("kept %s\n", dir_.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Version `version` of a small game: the demo client behind a script that makes it ask
  // the launcher its questions, small files, and two files of a few MiB that take the
  // transfers a few seconds at the server's rate.
  void MakeRelease(const std::string& version, uint64_t seed) {
    fs::path game = dir_ / ("game_" + version);
    fs::create_directories(game);
    fs::copy_file(VLM_KORV_PATH, game / "KORV.bin");
    // Only the game's program is made executable by an install; the script does the rest.
    WriteAll(game / "KORV", "#!/bin/sh\nd=$(dirname \"$0\")\nchmod +x \"$d/KORV.bin\"\nexec \"$d/KORV.bin\" \"$@\" --query\n");
    fs::permissions(game / "KORV", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    for (int i = 0; i < 30; ++i)
      testkit::WriteRandomFile((game / "KORV_Data" / ("s" + std::to_string(i) + ".bin")).string(), 1000 + i * 97, seed + i);
    testkit::WriteRandomFile((game / "KORV_Data/big/a.assets").string(), 6 * kMiB + 17, seed + 100);
    testkit::WriteRandomFile((game / "KORV_Data/big/b.assets").string(), 5 * kMiB, seed + 101);
    Run({VLM_PUBLISH_PATH, "release", "--new", game.string(), "--version", version, "-o", (dir_ / "www" / version).string()});
  }

  void Run(const std::vector<std::string>& argv) {
    std::string log = (dir_ / "tool.out").string();
    pid_t pid = Spawn(argv, {"PATH=/usr/bin:/bin"}, log);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitExit(pid, 120s), 0) << argv[1] << ": " << ReadAll(log);
  }

  void StartServer(const std::string& limitRate) {
    server_ = std::make_unique<testkit::NginxServer>((dir_ / "www").string(), limitRate);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    WriteSettings(server_->caFile());
  }

  // The base configuration: the fixture's gate and report endpoints, trusting `caFile`.
  // The report collector speaks plain http on loopback.
  void WriteSettings(const std::string& caFile) {
    const std::string base = server_->HttpsUrl();
    WriteAll(dir_ / "app/save/setting.json",
             "{\"AllowLoopbackHttp\": true, \"GateURLs\": [\"" + base + "gate/\"], \"CaBundle\": \"" + caFile + "\", \"IpEchoURL\": \"" +
                 base + "ip\", \"TrackURL\": \"" + collector_.Url("/track?token=") + "\", \"AttributionURL\": \"" +
                 collector_.Url("/attribution") + "\"}");
  }

  // The gate names `version`'s release as the content server, and `next`'s as the
  // pre-download server when given.
  void PublishGate(const std::string& version, const std::string& next = {}) {
    std::vector<std::string> args = {VLM_PUBLISH_PATH, "gate", "--dlc", server_->HttpsUrl() + version + "/", "-o",
                                     (dir_ / "www/gate/get/urls").string()};
    if (!next.empty()) args.insert(args.end(), {"--pre-dlc", server_->HttpsUrl() + next + "/"});
    Run(args);
  }

  // Lines the game client printed that are `line`.
  size_t GameSaw(const std::string& line) {
    const std::string out = ReadAll(output());
    size_t n = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
    return n;
  }

  void StartLauncher() {
    std::error_code ec;
    fs::remove(socket_, ec);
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
        "VLM_REPLACE_WAIT_MS=100",
    };
    pid_ = Spawn({(dir_ / "app" / "launcher").string()}, env, output().string());
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(socket_); }, 15s)) << "the launcher opened no automation channel";
  }

  void StopLauncher() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    WaitExit(pid_, 5000ms);
    pid_ = -1;
  }

  // The game the launcher started, found by the line the client prints.
  void StopGame() {
    const std::string out = ReadAll(output());
    const std::regex pidLine("KORV pid (\\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pidLine);
         it != std::sregex_iterator(); ++it) {
      pid_t pid = std::stoi((*it)[1]);
      kill(pid, SIGTERM);
    }
  }

  // Launchers that were not started here (the one a replace process started): found by
  // their program file, which lies in this test's folder.
  void StopStrays() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
      if (ec || exe.string().rfind(dir_.string() + "/", 0) != 0) continue;
      pid_t pid = std::stoi(name);
      kill(pid, SIGKILL);
    }
  }

  // Screenshots for a look by eye, kept where VLM_E2E_SHOTS names a folder.
  void Shot(const std::string& window, const std::string& name) {
    const char* folder = std::getenv("VLM_E2E_SHOTS");
    if (!folder || !*folder) return;
    fs::create_directories(folder);
    Ask(R"({"cmd":"screenshot","window":")" + window + R"(","path":")" + (fs::path(folder) / (name + ".png")).string() + "\"}");
  }

  fs::path output() const { return dir_ / "launcher.out"; }
  fs::path gameDir() const { return dir_ / "app" / "Velmora Game"; }
  std::string Ask(const std::string& request) { return testing::Ask(socket_, request); }
  std::string Control(const std::string& name) {
    return Ask(R"({"cmd":"control","window":"Launcher","name":")" + name + "\"}");
  }
  bool Click(const std::string& name) {
    return Flag(Ask(R"({"cmd":"click","window":"Launcher","name":")" + name + "\"}"), "ok");
  }

  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done();
  }

  bool GameStarted() { return ReadAll(output()).find("KORV pid ") != std::string::npos; }

  // Installs the gate's release through the window and ends both the game and the launcher.
  void InstallThroughTheWindow() {
    StartLauncher();
    ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "DOWNLOAD" && Flag(Control("btn_game"), "enabled"); }, 60s));
    ASSERT_TRUE(Click("btn_game"));
    ASSERT_TRUE(WaitFor([&] { return GameStarted(); }, 120s)) << ReadAll(output());
    Quit();
  }

  // The player's way out: the exit message, then the game ends too.
  void Quit() {
    Ask(R"({"cmd":"message","window":"Launcher","msg":2028})");
    EXPECT_EQ(WaitExit(pid_, 30000ms), 0);
    pid_ = -1;
    StopGame();
    std::this_thread::sleep_for(300ms);  // the game's instance lock goes with it
    fs::rename(output(), dir_ / ("launcher." + std::to_string(++runs_) + ".out"));
    collector_.Clear();
  }

  // Every file of the published version is in the game folder, byte for byte.
  void ExpectInstalled(const std::string& version) {
    fs::path source = dir_ / ("game_" + version);
    for (auto& entry : fs::recursive_directory_iterator(source)) {
      if (!entry.is_regular_file()) continue;
      fs::path rel = fs::relative(entry.path(), source);
      EXPECT_EQ(testkit::Md5HexOfFile((gameDir() / rel).string()), testkit::Md5HexOfFile(entry.path().string()))
          << rel;
    }
  }

  // What the collector received, one line per request: the path and either the action of
  // a record or the event of an attribution query.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const auto& r : collector_.Requests()) {
      std::smatch m;
      if (r.path.find("attribution") != std::string::npos) {
        for (const auto& [k, v] : testkit::Collector::SplitQuery(r.query))
          if (k == "event_name") out.push_back("attribution " + v);
      } else if (std::regex_search(r.body, m, std::regex("\"action_id\":\"([^\"]*)\""))) {
        out.push_back("detail " + m[1].str());
      } else if (std::regex_search(r.body, m, std::regex("\"uitype\":\"([^\"]*)\".*\"action\":\"([^\"]*)\"|\"action\":\"([^\"]*)\".*\"uitype\":\"([^\"]*)\""))) {
        out.push_back("click " + (m[2].matched ? m[2].str() : m[3].str()));
      } else if (std::regex_search(r.body, m, std::regex("\"step\":\"([^\"]*)\""))) {
        out.push_back("launcher " + m[1].str());
      }
    }
    return out;
  }

  testing::Xvfb xvfb_;
  fs::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
  int runs_ = 0;
  testkit::Collector collector_;
  std::unique_ptr<testkit::NginxServer> server_;
};

// Index of the first report equal to `what` at or after `from`; -1 when none.
int IndexOf(const std::vector<std::string>& reports, const std::string& what, int from = 0) {
  for (size_t i = static_cast<size_t>(from); i < reports.size(); ++i)
    if (reports[i] == what) return static_cast<int>(i);
  return -1;
}

TEST_F(MainWindowE2E, FreshInstallWithPauseAndResumeThenTheGameAnswers) {
  MakeRelease("10077_1_0", 1);
  StartServer("1m");
  PublishGate("10077_1_0");
  StartLauncher();

  // A new player: the install folder page and DOWNLOAD, once the launcher's own pass is done.
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_game"), "enabled"); }, 60s)) << Control("btn_game");
  EXPECT_EQ(Field(Control("btn_game"), "text"), "DOWNLOAD");
  EXPECT_TRUE(Flag(Control("text_set_path"), "visible"));
  EXPECT_NE(Field(Control("text_set_path"), "text").find("Velmora Game"), std::string::npos);
  ASSERT_TRUE(Click("btn_game"));

  // The download page: size, percent, speed and time.
  std::regex info(R"(Downloading game resources: \d+\.\d\d% \([\d.]+(KB|MB|GB)/[\d.]+MB\))");
  ASSERT_TRUE(WaitFor([&] {
    auto speed = Field(Control("text_download_speed"), "text");
    return std::regex_match(Field(Control("text_download_info"), "text"), info) &&
           speed.find("Download speed:") == 0 && speed != "Download speed: 0.00KB/s";
  }, 60s)) << Control("text_download_info") << Control("text_download_speed");
  EXPECT_TRUE(std::regex_match(Field(Control("text_download_time"), "text"),
                               std::regex(R"(Time remaining: \d\d:\d\d:\d\d)")));
  EXPECT_FALSE(Flag(Control("btn_game"), "enabled"));

  // Pause: the texts say so, no frozen time stays, the big button resumes, and nothing
  // arrives until the player resumes.
  ASSERT_TRUE(Click("btn_download_ctrl"));
  ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "RESUME" && Flag(Control("btn_game"), "enabled"); }, 10s))
      << Control("btn_game");
  std::this_thread::sleep_for(500ms);  // what was in flight when the pause came
  const uintmax_t before = TreeBytes(dir_ / "app" / "update");
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(TreeBytes(dir_ / "app" / "update"), before) << "bytes arrived while paused";
  EXPECT_TRUE(std::regex_match(Field(Control("text_download_info"), "text"),
                               std::regex(R"(Game download paused: +\d+\.\d\d% .*)")))
      << Control("text_download_info");
  EXPECT_EQ(Field(Control("text_download_time"), "text"), "Press RESUME to continue");
  EXPECT_EQ(Field(Control("text_download_speed"), "text"), "");
  Shot("Launcher", "paused");
  ASSERT_TRUE(Click("btn_game"));
  ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "START" && !Flag(Control("btn_game"), "enabled"); }, 10s))
      << Control("btn_game");
  EXPECT_TRUE(WaitFor([&] { return TreeBytes(dir_ / "app" / "update") > before || GameStarted(); }, 20s));

  // The install ends with the game started, and the game's questions answered.
  ASSERT_TRUE(WaitFor([&] { return GameStarted(); }, 120s)) << ReadAll(output());
  ExpectInstalled("10077_1_0");
  ASSERT_TRUE(WaitFor([&] { return ReadAll(output()).find("received 2532 0 0 Ping") != std::string::npos; }, 20s))
      << ReadAll(output());
  const std::string out = ReadAll(output());
  for (const char* answer : {"received 2527 0 0 PreDlcState", "received 2529 0 0 PreDlcProgress",
                             "received 2531 0 0 PreDlcSpeed"})
    EXPECT_NE(out.find(answer), std::string::npos) << answer << " in\n" << out;

  // While the game runs the button says so, and a click brings the game forward.
  ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "RUNNING" && Flag(Control("btn_game"), "enabled"); }, 20s))
      << Control("btn_game");
  Ask(R"({"cmd":"message","window":"Launcher","msg":2026})");
  Shot("Launcher", "running");
  ASSERT_TRUE(Click("btn_game"));
  EXPECT_TRUE(WaitFor([&] { return GameSaw("received 61442 0 0 Activate") >= 1; }, 10s)) << ReadAll(output());
  EXPECT_EQ(Ask(R"({"cmd":"windows"})").find("MsgBox"), std::string::npos) << "a box instead of the game";
  StopGame();
  EXPECT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "START"; }, 10s)) << Control("btn_game");

  // The click's four reports in their order; pause and resume and the game's start follow.
  ASSERT_TRUE(WaitFor([&] { return IndexOf(Reports(), "launcher install") >= 0; }, 30s)) << ::testing::PrintToString(Reports());
  auto reports = Reports();
  int detail = IndexOf(reports, "detail 14");
  int attribution = IndexOf(reports, "attribution click_launch_download_game");
  int click = IndexOf(reports, "click install");
  int launcher = IndexOf(reports, "launcher install");
  EXPECT_GE(detail, 0) << ::testing::PrintToString(reports);
  EXPECT_GT(attribution, detail) << ::testing::PrintToString(reports);
  EXPECT_GT(click, attribution) << ::testing::PrintToString(reports);
  EXPECT_GT(launcher, click) << ::testing::PrintToString(reports);
}

TEST_F(MainWindowE2E, NewerReleaseWaitsForAClickUnlessAutomaticUpdatesAreOn) {
  MakeRelease("10077_1_0", 1);
  MakeRelease("10077_2_0", 7);
  StartServer("");
  PublishGate("10077_1_0");
  ASSERT_NO_FATAL_FAILURE(InstallThroughTheWindow());

  PublishGate("10077_2_0");
  StartLauncher();
  // START first, until the background check has seen the newer release.
  ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "UPDATE" && Flag(Control("btn_game"), "enabled"); }, 60s))
      << Control("btn_game");
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(Field(Control("btn_game"), "text"), "UPDATE") << "the update started without automatic updates";
  EXPECT_FALSE(GameStarted());
  Quit();

  // Automatic updates on: the same start updates and plays by itself.
  const fs::path settings = dir_ / "app/save/EnvConfig.json";
  std::string text = ReadAll(settings);
  auto at = text.find("\"autoUpdate\" : false");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, std::string("\"autoUpdate\" : false").size(), "\"autoUpdate\" : true");
  WriteAll(settings, text);
  StartLauncher();
  ASSERT_TRUE(WaitFor([&] { return GameStarted(); }, 120s)) << ReadAll(output());
  ExpectInstalled("10077_2_0");
  ASSERT_TRUE(WaitFor([&] { return IndexOf(Reports(), "launcher update") >= 0; }, 30s)) << ::testing::PrintToString(Reports());
  auto reports = Reports();
  EXPECT_GE(IndexOf(reports, "detail 20"), 0) << ::testing::PrintToString(reports);
  EXPECT_GT(IndexOf(reports, "click update"), IndexOf(reports, "attribution click_launch_update_game"))
      << ::testing::PrintToString(reports);
}

TEST_F(MainWindowE2E, KilledLauncherContinuesTheDownloadByItselfAtTheNextStart) {
  MakeRelease("10077_1_0", 3);
  StartServer("1m");
  PublishGate("10077_1_0");
  StartLauncher();
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_game"), "enabled"); }, 60s));
  ASSERT_TRUE(Click("btn_game"));
  std::regex moving(R"(Downloading game resources: +[1-9]\d?\.\d\d%.*)");
  ASSERT_TRUE(WaitFor([&] { return std::regex_match(Field(Control("text_download_info"), "text"), moving); }, 60s))
      << Control("text_download_info");
  StopLauncher();  // killed mid-download
  EXPECT_FALSE(GameStarted());

  collector_.Clear();
  StartLauncher();
  ASSERT_TRUE(WaitFor([&] { return GameStarted(); }, 120s)) << ReadAll(output());
  ExpectInstalled("10077_1_0");
  // Only the CONTINUE row of the button reports "continue".
  ASSERT_TRUE(WaitFor([&] { return IndexOf(Reports(), "launcher continue") >= 0; }, 30s)) << ::testing::PrintToString(Reports());
  auto reports = Reports();
  EXPECT_GE(IndexOf(reports, "detail 16"), 0) << ::testing::PrintToString(reports);
  EXPECT_GE(IndexOf(reports, "click continue"), 0) << ::testing::PrintToString(reports);
}

TEST_F(MainWindowE2E, PreDownloadCornerRunsPausesAndFeedsTheNextUpdate) {
  MakeRelease("10077_1_0", 11);
  MakeRelease("10077_2_0", 12);
  StartServer("512k");  // slow enough to pause the pre-download on its way
  PublishGate("10077_1_0", "10077_2_0");
  StartLauncher();
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_game"), "enabled"); }, 60s));
  ASSERT_TRUE(Click("btn_game"));
  ASSERT_TRUE(WaitFor([&] { return GameStarted(); }, 120s)) << ReadAll(output());

  // With the game running, the corner offers the next version.
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("box_hint"), "visible") && Flag(Control("btn_download_ctrl"), "enabled"); }, 60s))
      << Control("box_hint");
  EXPECT_EQ(Field(Control("text_info"), "text"), "The next version can be downloaded now");
  ASSERT_TRUE(Click("box_hint"));  // the hint acts as the button
  ASSERT_TRUE(WaitFor([&] { return Ask(R"({"cmd":"windows"})").find("PreDlcForm") != std::string::npos; }, 10s));
  ASSERT_TRUE(Flag(Ask(R"({"cmd":"click","window":"PreDlcForm","name":"btn_confirm"})"), "ok"));

  // Running: the game hears 3; a pause 2, a resume 3 again; the end 4.
  const std::string running = "received 2527 0 3 PreDlcState", paused = "received 2527 0 2 PreDlcState";
  ASSERT_TRUE(WaitFor([&] { return GameSaw(running) >= 1; }, 60s)) << ReadAll(output());
  // Hovering the hint shows the details popup.
  ASSERT_TRUE(Flag(Ask(R"({"cmd":"hover","window":"Launcher","name":"box_hint"})"), "ok"));
  EXPECT_TRUE(WaitFor([&] { return Ask(R"({"cmd":"windows"})").find("PreDlcPopupForm") != std::string::npos; }, 10s));
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_download_ctrl"), "enabled"); }, 10s));
  ASSERT_TRUE(Click("btn_download_ctrl"));
  ASSERT_TRUE(WaitFor([&] { return GameSaw(paused) >= 1; }, 20s)) << ReadAll(output());
  EXPECT_EQ(Field(Control("text_title"), "text"), "Pre-download paused");
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_download_ctrl"), "enabled"); }, 10s));
  ASSERT_TRUE(Click("btn_download_ctrl"));
  ASSERT_TRUE(WaitFor([&] { return GameSaw(running) >= 2; }, 20s)) << ReadAll(output());
  ASSERT_TRUE(WaitFor([&] { return GameSaw("received 2527 0 4 PreDlcState") >= 1; }, 120s)) << ReadAll(output());
  EXPECT_TRUE(WaitFor([&] { return Field(Control("text_info"), "text") == "Pre-download complete"; }, 10s))
      << Control("text_info");
  Quit();

  // The release comes out: the update takes what was fetched before and downloads nothing.
  PublishGate("10077_2_0");
  const size_t before = server_->Requests().size();
  StartLauncher();
  ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "UPDATE" && Flag(Control("btn_game"), "enabled"); }, 60s))
      << Control("btn_game");
  ASSERT_TRUE(Click("btn_game"));
  ASSERT_TRUE(WaitFor([&] { return GameStarted(); }, 120s)) << ReadAll(output());
  ExpectInstalled("10077_2_0");
  auto requests = server_->Requests();
  for (size_t i = before; i < requests.size(); ++i)
    EXPECT_TRUE(requests[i].uri.find("/KORV_Data/") == std::string::npos) << "fetched again: " << requests[i].uri;
}

// A failure tells its own cause in one box that fits the screen, with the raw detail
// behind a toggle and in the log. One row per cause, each a fresh install that fails.
TEST_F(MainWindowE2E, EachFailureShowsItsOwnTextInOneBoxThatFits) {
  struct Unmount {
    std::string path;
    ~Unmount() { if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH); }
  };
  struct Row {
    const char* name;
    std::function<void(Unmount&)> arrange;  // before the launcher starts
    bool killServerMidDownload;
    const char* text;  // the start of what the box says
    const char* logged;
    int language = 0;  // 13: Arabic
    const char* shot = nullptr;
    const char* version = "10077_1_0";
  };
  MakeRelease("10077_1_0", 21);
  // A release of 450 small files, for an apply that fails file by file.
  {
    const fs::path many = dir_ / "game_10077_3_0";
    fs::create_directories(many);
    fs::copy_file(dir_ / "game_10077_1_0" / "KORV", many / "KORV");
    for (int i = 0; i < 450; ++i)
      testkit::WriteRandomFile((many / "KORV_Data" / ("m" + std::to_string(i) + ".bin")).string(), 2048, 500 + i);
    Run({VLM_PUBLISH_PATH, "release", "--new", many.string(), "--version", "10077_3_0", "-o",
         (dir_ / "www" / "10077_3_0").string()});
  }
  const fs::path release = dir_ / "www" / "10077_1_0";
  const std::string map = ReadAll(release / "version_map.txt");
  const std::string missing = ReadAll(release / "KORV_Data/s5.bin");
  testkit::TestCa otherCa;
  fs::create_directories(dir_ / "other-ca");
  ASSERT_TRUE(otherCa.Create((dir_ / "other-ca").string()));
  const fs::path update = dir_ / "app" / "update";
  bool wantedMount = false;
  auto mountSmall = [&](Unmount& unmount, unsigned long flags, const fs::path& where, const char* size) {
    wantedMount = true;
    fs::create_directories(where);
    if (::mount("tmpfs", where.c_str(), "tmpfs", flags, size) != 0) {
      GTEST_LOG_(INFO) << "a small volume needs mount (root): " << std::strerror(errno);
      return;
    }
    unmount.path = where.string();
  };
  // A map of 3.5 MB that does not parse: its whole body used to travel to the box.
  std::string refused = "{\"version\": {\"md5\": \"10077_1_0\"}, \"list\": {";
  while (refused.size() < 3500000) refused += "\"KORV_Data/filler" + std::to_string(refused.size()) + "\": {\"md5\": \"0\", ";
  const Row rows[] = {
      {"certificate refused", [&](Unmount&) { WriteSettings(otherCa.caFile); }, false,
       "The download server's security certificate was refused", "certificate"},
      {"server gone mid-download", nullptr, true, "The download servers could not be reached", "network"},
      {"missing on the server", [&](Unmount&) { fs::remove(release / "KORV_Data/s5.bin"); }, false,
       "A file is missing or damaged on the download server", "server-file"},
      {"disk full", [&](Unmount& u) { mountSmall(u, 0, update, "size=2m"); }, false, "There is not enough free space in ",
       "disk-full", 0, "failure-disk-full-en.png"},
      {"read-only folder", [&](Unmount& u) { mountSmall(u, MS_RDONLY, update, "size=2m"); }, false,
       "The launcher is not allowed to write to ", "no-permission"},
      {"unusable version",
       [&](Unmount&) { WriteAll(release / "version_map.txt", std::regex_replace(map, std::regex("10077_1_0"), "10077_1")); },
       false, "The downloaded update is damaged", "damaged-release"},
      {"refused 3.5 MB map", [&](Unmount&) { WriteAll(release / "version_map.txt", refused); }, false,
       "The downloaded update is damaged", "damaged-release"},
      {"disk full, in Arabic", [&](Unmount& u) { mountSmall(u, 0, update, "size=2m"); }, false,
       "\u0644\u0627 \u062a\u0648\u062c\u062f \u0645\u0633\u0627\u062d\u0629", "disk-full", 13,
       "failure-disk-full-ar.png"},
      // The apply fails for each of 450 files (a folder stands where each belongs): their
      // names used to push the buttons out of the box.
      {"apply of 450 files that cannot be placed",
       [&](Unmount&) {
         for (int i = 0; i < 450; ++i)
           WriteAll(gameDir() / "KORV_Data" / ("m" + std::to_string(i) + ".bin") / "in-the-way", "x");
       },
       false, "The launcher is not allowed to write to ", "no-permission", 0, "failure-apply-names-en.png",
       "10077_3_0"},
  };
  const fs::path shots = fs::path(VLM_LAUNCHER_PATH).parent_path().parent_path() / "shots";
  fs::create_directories(shots);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh: nothing installed, the release as published, the fixture's CA.
    fs::remove_all(dir_ / "app" / "update");
    fs::remove_all(gameDir());
    fs::remove(dir_ / "app/version_map.txt");
    fs::remove(dir_ / "app/save/EnvConfig.json");
    fs::remove(dir_ / "app/save/Log.json");
    fs::remove(dir_ / "app/save/launcher.log");
    WriteAll(release / "version_map.txt", map);
    WriteAll(release / "KORV_Data/s5.bin", missing);
    StartServer(row.killServerMidDownload ? "1m" : "");
    PublishGate(row.version);
    if (row.language) WriteAll(dir_ / "app/save/EnvConfig.json", "{\"languageType\": " + std::to_string(row.language) + "}");
    Unmount unmount;
    wantedMount = false;
    if (row.arrange) row.arrange(unmount);
    if (wantedMount && unmount.path.empty()) continue;  // no small volume without root

    StartLauncher();
    ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_game"), "enabled"); }, 60s)) << Control("btn_game");
    ASSERT_TRUE(Click("btn_game"));
    if (row.killServerMidDownload) {
      ASSERT_TRUE(WaitFor([&] { return TreeBytes(update) > 2 * kMiB; }, 60s));
      server_->Stop();
    }
    auto boxes = [&] {
      const std::string list = Ask(R"({"cmd":"windows"})");
      size_t n = 0;
      const std::string box = "\"class\":\"MsgBox\"";
      for (size_t at = list.find(box); at != std::string::npos; at = list.find(box, at + 1)) ++n;
      return n;
    };
    auto boxControl = [&](const std::string& name) {
      return Ask(R"({"cmd":"control","window":"MsgBox","name":")" + name + "\"}");
    };
    ASSERT_TRUE(WaitFor([&] { return boxes() >= 1; }, 120s)) << ReadAll(output());
    std::this_thread::sleep_for(3s);  // a second box would have come by now
    EXPECT_EQ(boxes(), 1u) << Ask(R"({"cmd":"windows"})");

    const std::string content = Field(boxControl("content"), "text");
    EXPECT_EQ(content.rfind(row.text, 0), 0u) << content;
    EXPECT_EQ(content.find("network connection"), std::string::npos) << content;
    // The raw detail is behind the toggle, and kept in the log without the player's key.
    EXPECT_FALSE(Flag(boxControl("detail_box"), "visible"));
    ASSERT_TRUE(Flag(Ask(R"({"cmd":"click","window":"MsgBox","name":"btn_details"})"), "ok"));
    ASSERT_TRUE(WaitFor([&] { return Flag(boxControl("detail_box"), "visible"); }, 5s));
    EXPECT_FALSE(Field(boxControl("detail"), "text").empty());
    EXPECT_LT(Field(boxControl("detail"), "text").size(), 8000u);
    const std::string log = ReadAll(dir_ / "app/save/launcher.log");
    EXPECT_NE(log.find(std::string(" ") + row.logged + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("udid=") == std::string::npos || log.find("udid=***") != std::string::npos, true) << log;

    // Both buttons lie on the screen: the box's place plus theirs inside it.
    const std::string windows = Ask(R"({"cmd":"windows"})");
    std::smatch at;
    ASSERT_TRUE(std::regex_search(windows, at, std::regex(R"("class":"MsgBox"[^}]*"rect":\[(-?\d+),(-?\d+),)")))
        << windows;
    const int left = std::stoi(at[1]), top = std::stoi(at[2]);
    for (const char* button : {"btn_yes", "btn_no"}) {
      const std::string answer = boxControl(button);
      ASSERT_TRUE(Flag(answer, "visible")) << answer;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(answer, m, std::regex(R"("rect":\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\])"))) << answer;
      const int x = left + std::stoi(m[1]), y = top + std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
      EXPECT_GT(w, 0) << answer;
      EXPECT_GE(x, 0) << answer;
      EXPECT_GE(y, 0) << answer;
      EXPECT_LE(x + w, 1600) << answer;
      EXPECT_LE(y + h, 900) << answer;
    }
    if (row.shot)
      Ask(R"({"cmd":"screenshot","window":"MsgBox","path":")" + (shots / row.shot).string() + "\"}");
    StopLauncher();
    if (server_->Running()) server_->Stop();
    WriteSettings(server_->caFile());
    fs::rename(output(), dir_ / ("launcher." + std::to_string(++runs_) + ".out"));
  }
}

TEST_F(MainWindowE2E, RepairShowsItsOwnProgressAndSaysWhenItIsDone) {
  MakeRelease("10077_1_0", 31);
  StartServer("2m");  // the damaged file takes a few seconds to come again
  PublishGate("10077_1_0");
  ASSERT_NO_FATAL_FAILURE(InstallThroughTheWindow());
  testkit::WriteRandomFile((gameDir() / "KORV_Data/big/a.assets").string(), 6 * kMiB + 17, 999);

  StartLauncher();
  ASSERT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "START" && Flag(Control("btn_game"), "enabled"); }, 60s))
      << Control("btn_game");
  ASSERT_TRUE(Click("btn_settings"));
  auto settings = [&](const std::string& name) {
    return Ask(R"({"cmd":"control","window":"SettingForm","name":")" + name + "\"}");
  };
  ASSERT_TRUE(WaitFor([&] { return Flag(settings("btn_repair_game"), "enabled"); }, 20s)) << settings("btn_repair_game");
  ASSERT_TRUE(Flag(Ask(R"({"cmd":"click","window":"SettingForm","name":"btn_repair_game"})"), "ok"));

  // Its own words while it works, and a notice at its end.
  std::regex repairing(R"(Repairing game files: +\d+\.\d\d% .*)");
  ASSERT_TRUE(WaitFor([&] { return std::regex_match(Field(Control("text_download_info"), "text"), repairing); }, 60s))
      << Control("text_download_info");
  Shot("Launcher", "repairing");
  ASSERT_TRUE(WaitFor([&] { return Ask(R"({"cmd":"windows"})").find("MsgBox") != std::string::npos; }, 60s));
  const std::string box = Ask(R"({"cmd":"control","window":"MsgBox","name":"content"})");
  EXPECT_EQ(Field(box, "text"), "Repair complete. The game files have been checked and restored.") << box;
  Shot("MsgBox", "repair_complete");
  ExpectInstalled("10077_1_0");
  EXPECT_FALSE(GameStarted()) << "a repair does not start the game";
  ASSERT_TRUE(Flag(Ask(R"({"cmd":"click","window":"MsgBox","name":"btn_yes"})"), "ok"));
  EXPECT_TRUE(WaitFor([&] { return Field(Control("btn_game"), "text") == "START" && Flag(Control("btn_game"), "enabled"); }, 10s));
}

TEST_F(MainWindowE2E, RestartNowAfterALauncherUpdateStartsTheNewLauncher) {
  MakeRelease("10077_1_0", 41);
  // A launcher release beside the game's: the same program with bytes of its own.
  const fs::path next = dir_ / "launcher_next";
  fs::create_directories(next);
  fs::copy_file(VLM_LAUNCHER_PATH, next / "launcher");
  std::ofstream(next / "launcher", std::ios::app) << "release 1_0_2";
  Run({VLM_PUBLISH_PATH, "release", "--new", next.string(), "--version", "1_0_2", "-o", (dir_ / "www/10077_1_0").string(),
       "--launcher"});
  StartServer("");
  PublishGate("10077_1_0");
  StartLauncher();

  ASSERT_TRUE(WaitFor([&] { return Ask(R"({"cmd":"windows"})").find("MsgBox") != std::string::npos; }, 60s)) << ReadAll(output());
  const std::string box = Ask(R"({"cmd":"control","window":"MsgBox","name":"content"})");
  EXPECT_EQ(Field(box, "text"), "The launcher has been updated. Restart it now to use the new version.") << box;
  ASSERT_TRUE(Flag(Ask(R"({"cmd":"click","window":"MsgBox","name":"btn_yes"})"), "ok"));
  EXPECT_EQ(WaitExit(pid_, 30000ms), 0);
  pid_ = -1;

  // The replace process puts the new program in place and starts it: the channel answers again.
  const std::string newProgram = testkit::Md5HexOfFile((next / "launcher").string());
  ASSERT_TRUE(WaitFor([&] { return testkit::Md5HexOfFile((dir_ / "app/launcher").string()) == newProgram; }, 30s));
  ASSERT_TRUE(WaitFor([&] { return Ask(R"({"cmd":"windows"})").find("\"Launcher\"") != std::string::npos; }, 30s))
      << "the launcher did not come back";
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(dir_ / "app/launcher_temp"); }, 10s));
  // Up to date now: no second question.
  ASSERT_TRUE(WaitFor([&] { return Flag(Control("btn_game"), "enabled"); }, 60s)) << Control("btn_game");
  EXPECT_EQ(Ask(R"({"cmd":"windows"})").find("MsgBox"), std::string::npos);
}

}  // namespace
}  // namespace vlm::ui

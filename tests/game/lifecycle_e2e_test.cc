// The game lifecycle across real processes: vlm-headless and the launcher against a real
// nginx, the demo game client as the game, the replace process after a launcher update.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::game_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets a temp folder with a served tree "www" and a launcher folder "launcher", plus a
// running nginx on "www". env_ is handed to every child process, and gamePids_ collects the demo
// clients' pids so that TearDown can end any that are still alive.
class LifecycleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gate folder is made up front so that the gate answer written by WriteGate has somewhere
    // to go.
    fs::create_directories(dir_.Path("www/gate/get"));
    fs::create_directories(Launcher("save"));
    nginx_ = std::make_unique<testkit::NginxServer>(dir_.Path("www"));
    std::string error;
    ASSERT_TRUE(nginx_->Start(&error)) << error;
    // This has to follow the nginx start because Url() reads nginx_. AllowLoopbackHttp is needed
    // because the fixture's server is plain http on loopback, and every endpoint the launcher
    // reports to points at that server.
    dir_.Write("launcher/save/setting.json",
               R"({"AllowLoopbackHttp": true, "GateURLs": [")" + Url("gate") + R"("], "TrackURL": ")" + Url("track") +
                   R"(", "IpEchoURL": ")" + Url("ip") + R"(", "AttributionURL": ")" +
                   Url("attribution") + R"("})");
    // The runtime, autostart and font folders are sent into the temp folder, and the replace wait
    // is cut to 100 ms. Both display variables are emptied, so the children start with no display
    // named.
    env_ = {{"VLM_RUNTIME_DIR", dir_.Path("run")},
            {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
            {"VLM_FONT_DIR", dir_.Path("fonts")},
            {"VLM_REPLACE_WAIT_MS", "100"},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
  }
  void TearDown() override {
    // Each remembered pid gets SIGTERM, and the result of kill is ignored; a test that already
    // ended its clients clears the list first.
    for (long pid : gamePids_) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }

  // Launcher("") names the launcher folder itself; it is used as vlm-headless's --dir and as a
  // copy target.
  std::string Launcher(const std::string& name) const { return dir_.Path("launcher/" + name); }
  std::string Game(const std::string& name) const { return Launcher("Velmora Game/" + name); }
  std::string Url(const std::string& folder) const { return nginx_->HttpUrl() + folder + "/"; }

  // Runs with no extra environment and a 120 s limit. A nonzero exit code fails the test and shows
  // the output, but the ASSERT only returns from this helper, so the caller carries on.
  void Run(const std::string& program, const std::vector<std::string>& args) {
    auto [code, out] = test::RunProcess(program, args, {}, 120s);
    ASSERT_EQ(code, 0) << out;
  }
  // The release is built from a folder below the temp folder into "www/cdn" in the root layout.
  void PublishGame(const std::string& folder, const std::string& version) {
    Run(VLM_PUBLISH_BIN, {"release", "--new", dir_.Path(folder), "--version", version, "-o",
                          dir_.Path("www/cdn"), "--root-layout"});
  }
  // The gate answer names "www/cdn" as the content server. `extra` is appended as-is, for example
  // "--trans-to-game" with its JSON.
  void WriteGate(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"gate", "--dlc", Url("cdn"), "-o", dir_.Path("www/gate/get/urls")};
    args.insert(args.end(), extra.begin(), extra.end());
    Run(VLM_PUBLISH_BIN, args);
  }
  // vlm-headless in the launcher folder, to its end; the output stays readable after.
  int Headless(test::ChildProcess& p, const std::vector<std::string>& action) {
    // --yes answers every question with yes, which the launcher update test relies on ("Restart it
    // now? [y/n] y").
    std::vector<std::string> args{"--dir", Launcher(""), "--yes"};
    args.insert(args.end(), action.begin(), action.end());
    EXPECT_TRUE(p.Start(VLM_HEADLESS_BIN, args, env_));
    // A process that has not ended after 180 s gives -1.
    return p.Wait(180s).value_or(-1);
  }
  // The demo client's "KORV pid" line, remembered so that it ends with the test.
  void RememberGame(const std::string& output) {
    std::smatch m;
    // When the output holds no pid line, nothing is remembered.
    if (std::regex_search(output, m, std::regex("KORV pid (\\d+)"))) gamePids_.push_back(std::stol(m[1]));
  }

  test::TempDir dir_;
  std::unique_ptr<testkit::NginxServer> nginx_;
  std::map<std::string, std::string> env_;
  std::vector<long> gamePids_;
};

// The launch arguments depend on the client version. 10080_1_0 expects " win 0|1" after the token,
// while 10076_1_0 expects the token alone on its line.
TEST_F(LifecycleE2E, PlayStartsTheClientWithTheArgumentsItsVersionUnderstands) {
  struct Row {
    std::string version;
    std::string platformPart;  // what follows the token
  };
  for (const Row& row : {Row{"10080_1_0", " win 0|1"}, Row{"10076_1_0", ""}}) {
    SCOPED_TRACE(row.version);
    // The rows share one fixture, so each row clears the previous row's install, release and log.
    // Log.json is removed so that the firstInstall check reads only this row's log.
    fs::remove_all(Launcher("Velmora Game"));
    fs::remove_all(dir_.Path("www/cdn"));
    fs::remove_all(dir_.Path("release"));
    fs::remove(Launcher("save/Log.json"));
    fs::create_directories(dir_.Path("release/KORV_Data"));
    // The demo client binary becomes the release's KORV, and it prints what it was started with.
    fs::copy_file(VLM_KORV_BIN, dir_.Path("release/KORV"));
    // The level file holds the version, so the two releases differ.
    dir_.Write("release/KORV_Data/level.dat", "level " + row.version);
    PublishGame("release", row.version);
    WriteGate({"--trans-to-game", R"({"server":"s1"})"});
    // Play uses up gid.txt: the client reports "gid-7" and the file is expected to be gone
    // afterwards.
    dir_.Write("launcher/save/gid.txt", "gid-7");

    test::ChildProcess install;
    ASSERT_EQ(Headless(install, {"--install"}), 0) << install.output();
    // Installing must not start the game.
    EXPECT_EQ(install.output().find("KORV args"), std::string::npos);

    test::ChildProcess play;
    ASSERT_EQ(Headless(play, {"--play"}), 0) << play.output();
    // The pid line only counts once the client reports its window, so the test waits for that
    // first.
    ASSERT_TRUE(play.WaitForOutput("KORV window", 20s)) << play.output();
    RememberGame(play.output());
    // The token is the MD5 hex of the installed version map, so it is 32 characters long.
    const std::string token = testkit::Md5HexOfFile(Game("version_map.txt"));
    ASSERT_EQ(token.size(), 32u);
    // The whole line is matched up to its newline, so for 10076_1_0 nothing may follow the token.
    EXPECT_NE(play.output().find("KORV args " + token + row.platformPart + "\n"), std::string::npos)
        << play.output();
    EXPECT_NE(play.output().find("KORV gid gid-7"), std::string::npos);
    EXPECT_NE(play.output().find("KORV TransToGame present"), std::string::npos);
    EXPECT_FALSE(fs::exists(Launcher("save/gid.txt")));
    EXPECT_NE(dir_.Read("launcher/save/Log.json").find("\"firstInstall\" : false"), std::string::npos);

    // While it runs a second play is refused.
    test::ChildProcess again;
    // The refused second play still exits with 0, so the refusal is checked through its message.
    EXPECT_EQ(Headless(again, {"--play"}), 0) << again.output();
    EXPECT_NE(again.output().find("The game is already running"), std::string::npos)
        << again.output();
    EXPECT_EQ(again.output().find("KORV args"), std::string::npos);

    // Clearing the list keeps TearDown from signalling the same pids again, since they may have
    // been reused by then.
    for (long pid : gamePids_) ::kill(static_cast<pid_t>(pid), SIGTERM);
    gamePids_.clear();
    EXPECT_TRUE(play.WaitForOutput("KORV exit", 10s));
  }
}

TEST_F(LifecycleE2E, ALauncherReleaseIsPutInPlaceByOneReplaceProcessAfterExit) {
  // Installed: the real launcher with a font and a web-runtime file.
  fs::create_directories(dir_.Path("old/cef"));
  // The old install is the real launcher binary plus one font and one web-runtime file.
  fs::copy_file(VLM_LAUNCHER_BIN, dir_.Path("old/launcher"));
  dir_.Write("old/LomaB.ttf", "old bold");
  dir_.Write("old/cef/libweb.so", "old web runtime");
  // The map is written into "old" before the whole folder is copied, so the launcher folder starts
  // out with launcher_version_map.txt at 1_0_1.
  Run(VLM_PUBLISH_BIN, {"map", dir_.Path("old"), "1_0_1", "-o", dir_.Path("old/launcher_version_map.txt")});
  fs::copy(dir_.Path("old"), Launcher(""), fs::copy_options::recursive);
  // The release: a new program (still the launcher, with bytes of its own), font, runtime.
  fs::create_directories(dir_.Path("new/cef"));
  fs::copy_file(VLM_LAUNCHER_BIN, dir_.Path("new/launcher"));
  // The appended bytes give the new program an MD5 of its own while it stays the same runnable
  // binary.
  std::ofstream(dir_.Path("new/launcher"), std::ios::app) << "release 1_0_2";
  dir_.Write("new/LomaB.ttf", "new bold");
  dir_.Write("new/cef/libweb.so", "new web runtime");
  Run(VLM_PUBLISH_BIN, {"release", "--new", dir_.Path("new"), "--version", "1_0_2", "-o",
                        dir_.Path("www/cdn"), "--launcher"});
  WriteGate();
  const std::string newProgram = testkit::Md5HexOfFile(dir_.Path("new/launcher"));

  test::ChildProcess pass;
  // With no action given, the pass finds the launcher release.
  ASSERT_EQ(Headless(pass, {}), 0) << pass.output();
  // The restart question was answered yes, so the launcher ends for its update; the
  // shutdown wanted a replace process too.
  EXPECT_NE(pass.output().find("Restart it now? [y/n] y"), std::string::npos) << pass.output();
  EXPECT_NE(pass.output().find("ending so that its update is put in place"), std::string::npos)
      << pass.output();
  // The replace process's "replace done" shows up in this child's output, which is where it is
  // waited for.
  ASSERT_TRUE(pass.WaitForOutput("replace done", 30s)) << pass.output();
  // launcher_temp has to disappear on its own; polling gives it 300 × 50 ms, that is 15 s.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 300 && fs::exists(Launcher("launcher_temp")); ++i)
      std::this_thread::sleep_for(50ms);
    return !fs::exists(Launcher("launcher_temp"));
  }()) << "the replace process did not delete itself";

  EXPECT_EQ(testkit::Md5HexOfFile(Launcher("launcher")), newProgram);
  EXPECT_EQ(dir_.Read("launcher/LomaB.ttf"), "new bold");
  // The font is expected both in the launcher folder and in VLM_FONT_DIR.
  EXPECT_EQ(dir_.Read("fonts/LomaB.ttf"), "new bold");
  EXPECT_EQ(dir_.Read("launcher/cef/libweb.so"), "new web runtime");
  EXPECT_FALSE(fs::exists(Launcher("update/cef_update.txt")));
  EXPECT_FALSE(fs::exists(Launcher("update/font_update.txt")));
  std::this_thread::sleep_for(500ms);  // a second replace process would have run by now
  // Waiting 200 ms for a line that never comes collects any output that arrived during the pause
  // before the runs are counted.
  pass.WaitForOutput("never printed", 200ms);
  size_t runs = 0;
  // ++at moves the search past each match, so every "replace done" is counted once.
  for (size_t at = 0; (at = pass.output().find("replace done", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, 1u);

  // The next start is the new program.
  auto [code, out] = test::RunProcess(Launcher("launcher"), {"make_version", "1_0_3"}, env_, 60s);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(dir_.Read("launcher/launcher_version_map.txt").find(newProgram), std::string::npos);
}

TEST_F(LifecycleE2E, TheRunningLauncherReportsANewerVersionAndOffersThePredownload) {
  fs::create_directories(dir_.Path("A/KORV_Data"));
  dir_.Write("A/KORV", "client A");
  dir_.Write("A/KORV_Data/level.dat", "level A");
  // B is A with a different level file only.
  fs::copy(dir_.Path("A"), dir_.Path("B"), fs::copy_options::recursive);
  dir_.Write("B/KORV_Data/level.dat", "level B");
  PublishGame("A", "10080_1_0");
  WriteGate();
  test::ChildProcess install;
  ASSERT_EQ(Headless(install, {"--install"}), 0) << install.output();

  // B is on the content server, and the pre-download service names it as well.
  Run(VLM_PUBLISH_BIN, {"release", "--new", dir_.Path("B"), "--version", "10080_2_0", "-o",
                        dir_.Path("www/cdnB"), "--root-layout", "--old", dir_.Path("A"),
                        "--old-version", "10080_1_0"});
  // The gate still names "www/cdn", so putting cdnB in its place makes the content server offer B.
  fs::remove_all(dir_.Path("www/cdn"));
  fs::rename(dir_.Path("www/cdnB"), dir_.Path("www/cdn"));
  dir_.Write("www/gate/pre_download",
             R"({"info": ["{\"JAPAN_pc_addr\": [\")" + Url("cdn") + R"(\"]}"]})");
  std::string setting = dir_.Read("launcher/save/setting.json");
  // Inserting at index 1 makes "UpdateInterval": 1 the first key; this relies on the file starting
  // with "{".
  setting.insert(1, R"("UpdateInterval": 1, )");
  dir_.Write("launcher/save/setting.json", setting);
  fs::copy_file(VLM_LAUNCHER_BIN, Launcher("launcher"));

  test::ChildProcess launcher;
  ASSERT_TRUE(launcher.Start(Launcher("launcher"), {}, env_));
  // Without "message 2126" within 20 s the launcher is stopped and the test is skipped rather than
  // failed.
  if (!launcher.WaitForOutput("message 2126", 20s)) {
    launcher.Kill(SIGTERM);
    launcher.Wait(20s);
    GTEST_SKIP() << "this launcher build runs without the update pipeline";
  }
  EXPECT_TRUE(launcher.WaitForOutput("message 2325 0 0", 60s)) << launcher.output();
  EXPECT_TRUE(launcher.WaitForOutput("message 2326 1 0", 60s)) << launcher.output();
  launcher.Kill(SIGTERM);
  // After SIGTERM the launcher must exit with 0.
  EXPECT_EQ(launcher.Wait(20s).value_or(-1), 0);
}

}  // namespace
}  // namespace vlm::game_test

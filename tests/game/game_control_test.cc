// Starting, probing and raising the game client, with the demo client as the game.
#include "core/game_control.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "game_fixture.h"
#include "platform/platform.h"
#include "support/child_process.h"

namespace vlm::game_test {
namespace {

namespace fs = std::filesystem;

TEST_F(GameTest, GameArgumentsFollowTheClientVersion) {
  struct Row {
    std::string version;
    std::string platform;  // empty: not given on the command line
    std::string token;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"", "", "0123456789abcdef0123456789abcdef",
       {"0123456789abcdef0123456789abcdef", "win", "0|1"}},
      {"10077_3_2", "", "t", {"t", "win", "0|1"}},
      {"10076_9_9", "", "t", {"t"}},
      {"20000_1_1", "steam", "t", {"t", "steam", "0|1"}},
      {"10077_1", "", "t", {"t"}},            // two parts: an old client's form
      {"10077_1_1_1", "", "t", {"t"}},        // four parts
      {"abc_1_1", "", "t", {"t"}},            // not a number
      {"99999999999999999999_1_1", "", "t", {"t"}},  // does not fit
      {"10077_3_2", "", "", {"empty", "win", "0|1"}},
  };
  for (const auto& row : rows) {
    ctx_.localGameVersion = row.version;
    ctx_.overrides.platformGiven = !row.platform.empty();
    ctx_.overrides.platformOverride = row.platform;
    EXPECT_EQ(core::GameArguments(row.token, 0), row.expected) << row.version;
  }
  ctx_.localGameVersion = "10077_3_2";
  ctx_.overrides = {};
  EXPECT_EQ(core::GameCommandLine("t", 0), dir_.Path("game/KORV") + " t win 0|1");
}

TEST_F(GameTest, GameExeExistsWantsAReadableFile) {
  EXPECT_FALSE(core::GameExeExists());
  fs::create_directories(dir_.Path("game/KORV"));  // a folder of that name is no program
  EXPECT_FALSE(core::GameExeExists());
  fs::remove(dir_.Path("game/KORV"));
  dir_.Write("game/KORV", "x");
  EXPECT_TRUE(core::GameExeExists());
  EXPECT_FALSE(core::GameExeExists(dir_.Path("elsewhere")));
  dir_.Write("elsewhere/KORV", "x");
  EXPECT_TRUE(core::GameExeExists(dir_.Path("elsewhere")));
}

// A stand-in program in the game folder that records how it was started, then runs the
// demo client for a while so that it holds the instance lock.
void WriteRecordingGame(const std::string& path) {
  std::ofstream(path) << "#!/bin/sh\n"
                         "echo \"$*\" >> started.txt\n"
                         "pwd > cwd.txt\n"
                         "exec \"" VLM_KORV_BIN "\" \"$@\" --exit-after-ms 3000 --announce-ms 0\n";
  fs::permissions(path, fs::perms::owner_all);
}

TEST_F(GameTest, RunGameStartsTheClientInItsFolderOnlyForSlotZero) {
  WriteRecordingGame(dir_.Path("game/KORV"));
  dir_.Write("game/save/log.txt", "old log");
  ctx_.localGameVersion = "10077_3_2";
  int reports = 0;
  core::onGameStarted = [&] { ++reports; };

  core::RunGame("second-slot", 1);
  ctx_.runtime.deleteLogTxt = true;
  core::RunGame("abc", 0);
  core::onGameStarted = nullptr;

  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_.Path("game/cwd.txt")); }));
  ASSERT_TRUE(WaitUntil([&] { return core::IsGameRunning(); }));
  EXPECT_EQ(dir_.Read("game/started.txt"), "abc win 0|1\n");
  EXPECT_EQ(fs::canonical(dir_.Read("game/cwd.txt").substr(0, dir_.Read("game/cwd.txt").size() - 1)),
            fs::canonical(dir_.Path("game")));
  EXPECT_FALSE(fs::exists(dir_.Path("game/save/log.txt")));
  EXPECT_EQ(reports, 1);
  ASSERT_TRUE(WaitUntil([&] { return !core::IsGameRunning(); }));
}

TEST_F(GameTest, LogIsKeptUnlessTheGateAsksToDeleteIt) {
  WriteRecordingGame(dir_.Path("game/KORV"));
  // As downloaded: a plain file that may not be run yet.
  fs::permissions(dir_.Path("game/KORV"), fs::perms::owner_read | fs::perms::owner_write);
  dir_.Write("game/save/log.txt", "old log");
  core::RunGame("abc", 0);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_.Path("game/cwd.txt")); }));
  EXPECT_EQ(dir_.Read("game/save/log.txt"), "old log");
  ASSERT_TRUE(WaitUntil([&] { return !core::IsGameRunning(); }));
}

// The handle the demo client prints as "KORV window <handle>".
platform::WindowHandle WindowOf(test::ChildProcess& game) {
  if (!game.WaitForOutput("KORV window ", 10s)) return 0;
  const std::string& out = game.output();
  size_t at = out.find("KORV window ") + 12;
  size_t end = out.find('\n', at);
  if (end == std::string::npos) return 0;
  return std::stoull(out.substr(at, end - at));
}

TEST_F(GameTest, ProbesFindAndRaiseTheRunningClient) {
  std::list<int> free;
  EXPECT_FALSE(core::IsGameRunning());
  EXPECT_EQ(core::FreeGameInstanceSlots(free), 0);
  EXPECT_EQ(free, std::list<int>{0});
  EXPECT_FALSE(core::ActivateGameWindow());

  test::ChildProcess game;
  ASSERT_TRUE(game.Start(VLM_KORV_BIN, {"--announce-ms", "0"}));
  platform::WindowHandle window = WindowOf(game);
  ASSERT_NE(window, 0u) << game.output();

  EXPECT_TRUE(core::IsGameRunning());
  free.clear();
  EXPECT_EQ(core::FreeGameInstanceSlots(free), 1);
  EXPECT_TRUE(free.empty());
  core::FindGameWindows();
  EXPECT_EQ(core::GameWindowsSnapshot(), std::vector<platform::WindowHandle>{window});
  EXPECT_TRUE(core::ActivateGameWindow());
  EXPECT_TRUE(game.WaitForOutput("received 61442 0 0 Activate", 5s)) << game.output();

  // A second client is refused by the lock the first one holds.
  auto [code, out] = test::RunProcess(VLM_KORV_BIN, {"--announce-ms", "0"}, {}, 10s);
  EXPECT_EQ(code, 2);
  EXPECT_NE(out.find("KORV already running"), std::string::npos);

  game.Kill(SIGTERM);
  EXPECT_EQ(game.Wait(10s).value_or(-1), 0);
  EXPECT_FALSE(core::IsGameRunning());
  // The remembered window is gone and no other client exists.
  EXPECT_FALSE(core::ActivateGameWindow());
}

TEST_F(GameTest, AnnouncedWindowsAreAddedOnce) {
  core::AddGameWindow(7);
  core::AddGameWindow(7);
  core::AddGameWindow(0);
  core::AddGameWindow(9);
  EXPECT_EQ(core::GameWindowsSnapshot(), (std::vector<platform::WindowHandle>{7, 9}));
}

TEST_F(GameTest, RepairDropsAliasedFilesAndTheMap) {
  ctx_.fileNameAliases = {{"KORV_Data/Resources/a_b", "KORV_Data/Resources/a b"}};
  dir_.Write("game/KORV_Data/Resources/a b", "expected name");
  dir_.Write("game/KORV_Data/Resources/a_b", "published name");
  dir_.Write("game/version_map.txt", "{}");
  dir_.Write("game/KORV", "x");
  ctx_.autoEnterGame = true;
  core::RepairGame();
  EXPECT_FALSE(fs::exists(dir_.Path("game/KORV_Data/Resources/a b")));
  EXPECT_TRUE(fs::exists(dir_.Path("game/KORV_Data/Resources/a_b")));
  EXPECT_FALSE(fs::exists(dir_.Path("game/version_map.txt")));
  EXPECT_TRUE(fs::exists(dir_.Path("game/KORV")));
  EXPECT_FALSE(ctx_.autoEnterGame);  // a repair never starts the game by itself

  // Without a map it still goes on.
  core::RepairGame();
}

}  // namespace
}  // namespace vlm::game_test

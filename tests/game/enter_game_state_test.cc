// The resting state of the pipeline: the launcher-restart question, the game start, the
// timers and the background check, against a real content server.
#include "pipeline/enter_game_state.h"

#include <filesystem>
#include <fstream>

#include "base/tick.h"
#include "core/game_client.h"
#include "core/game_control.h"
#include "download/download_manager.h"
#include "core/messages.h"
#include "core/version_map.h"
#include "pipeline_harness.h"
#include "support/child_process.h"
#include "testkit/test_data.h"

namespace vlm::game_test {
namespace {

namespace fs = std::filesystem;
using pipeline::EnterGameState;

TEST(EnterGamePeriods, FollowTheBaseOptions) {
  struct Row {
    int32_t refresh, update;
    uint32_t refreshMs, recheckMs, checkMs;
  };
  const Row rows[] = {
      {0, 0, 28800000, 43200000, 1860000},
      {100, 100, 28800000, 43200000, 1860000},
      {5, 10, 300000, 600000, 660000},
      {99, 1, 5940000, 60000, 120000},
      {-3, -1, 28800000, 43200000, 1860000},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(EnterGameState::RefreshPeriodFor(r.refresh), r.refreshMs) << r.refresh;
    EXPECT_EQ(EnterGameState::RecheckPeriodFor(r.update), r.recheckMs) << r.update;
    EXPECT_EQ(EnterGameState::PredownloadCheckPeriodFor(r.update), r.checkMs) << r.update;
  }
}

class EnterGameTest : public PipelineTest {
 protected:
  EnterGameState* Enter() {
    auto* state = new EnterGameState();
    ctx_.ChangeState(std::unique_ptr<core::State>(state));
    loop_.RunUntilIdle();
    return state;
  }
};

TEST_F(EnterGameTest, AnUpdatedLauncherIsOfferedForRestartOncePerProcess) {
  struct Row {
    bool replace, webRuntime, font, forced;
  };
  for (const Row& row : {Row{true, false, false, false}, Row{false, false, true, false},
                         Row{true, true, true, true}}) {
    ctx_.launcherReplacePending = row.replace;
    ctx_.webRuntimeUpdatePending = row.webRuntime;
    ctx_.fontUpdatePending = row.font;
    ctx_.runtime.forceUpdateLauncher = row.forced;
    ctx_.launcherPromptPending = true;
    ctx_.autoEnterGame = true;  // a question to restart wins over starting the game
    dialogs_.boxes.clear();
    window_.Clear();
    ctx_.ChangeState(nullptr);
    Enter();

    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    const auto& box = dialogs_.boxes[0];
    EXPECT_EQ(box.title.key, "STRING_UPDATE_NOTICE");
    EXPECT_EQ(box.content.key, "STRING_UPDATE_LAUNCHER");
    EXPECT_EQ(box.yesButton.key, "STRING_CONFIRM");
    EXPECT_EQ(box.noButton.key, row.forced ? "" : "STRING_CANCEL");
    EXPECT_TRUE(window_.Has(core::kMsgShowMainWindow, 0, 0));
    EXPECT_FALSE(window_.Has(core::kMsgHideToTray, 0, 0));
    EXPECT_FALSE(ctx_.launcherPromptPending);

    // Cancel keeps the launcher running (a forced box treats any close as yes).
    box.onClose(0);
    loop_.RunUntilIdle();
    EXPECT_EQ(window_.Has(core::kMsgExitLauncher, 1, 0), row.forced);
    // Yes ends the launcher to start it again (wParam 1); the flags stay for the one
    // replace process of the shutdown.
    box.onClose(1);
    loop_.RunUntilIdle();
    EXPECT_TRUE(window_.Has(core::kMsgExitLauncher, 1, 0));
    EXPECT_EQ(ctx_.launcherReplacePending, row.replace);
    EXPECT_EQ(ctx_.fontUpdatePending, row.font);

    // Entering again in the same process does not ask again.
    ctx_.autoEnterGame = false;
    ctx_.ChangeState(nullptr);
    Enter();
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
  }
}

// A game program that records its start and then runs the demo client for a while.
void WriteRecordingGame(const std::string& path) {
  std::ofstream(path) << "#!/bin/sh\n"
                         "echo \"$*\" >> started.txt\n"
                         "exec \"" VLM_KORV_BIN "\" \"$@\" --exit-after-ms 2000 --announce-ms 0\n";
  fs::permissions(path, fs::perms::owner_all);
}

TEST_F(EnterGameTest, StartingTheGameHandsOverItsFilesAndRunsItOnce) {
  WriteRecordingGame(dir_.Path("game/KORV"));
  std::string map = dir_.Write("game/version_map.txt", R"({"version": {"md5": "10080_1_0"}})");
  ctx_.LoadLocalGameVersion();
  dir_.Write("launcher/save/gid.txt", "gid-42");
  dir_.Write("launcher/save/TransToGame", R"({"a":1})");
  ctx_.downloadRecord.firstInstall = true;
  ctx_.downloadRecord.downloadSize = 9;
  ctx_.autoEnterGame = true;
  Enter();

  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_.Path("game/started.txt")); }));
  EXPECT_EQ(dir_.Read("game/started.txt"), testkit::Md5HexOfFile(map) + " win 0|1\n");
  EXPECT_EQ(dir_.Read("game/save/gid.txt"), "gid-42");
  EXPECT_EQ(dir_.Read("game/save/TransToGame"), R"({"a":1})");
  EXPECT_FALSE(fs::exists(Launcher("save/gid.txt")));
  EXPECT_FALSE(fs::exists(Launcher("save/TransToGame")));
  EXPECT_TRUE(window_.Has(core::kMsgHideToTray, 0, 0));
  EXPECT_FALSE(ctx_.downloadRecord.firstInstall);
  EXPECT_EQ(ctx_.downloadRecord.downloadSize, 0u);
  EXPECT_NE(dir_.Read("launcher/save/Log.json").find("\"firstInstall\" : false"), std::string::npos)
      << dir_.Read("launcher/save/Log.json");
  EXPECT_TRUE(dialogs_.boxes.empty());

  // While it runs, a second start is refused and the window stays.
  ASSERT_TRUE(WaitUntil([] { return core::IsGameRunning(); }));
  window_.Clear();
  ctx_.ChangeState(nullptr);
  Enter();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].content.key, "STRING_ERROR_EXCEED_MAX_GAME_INSTANCE");
  EXPECT_FALSE(window_.Has(core::kMsgHideToTray, 0, 0));
  ASSERT_TRUE(WaitUntil([] { return !core::IsGameRunning(); }));
  EXPECT_EQ(dir_.Read("game/started.txt"), testkit::Md5HexOfFile(map) + " win 0|1\n");
}

// The hand-over copies land in the game's own save folder, whatever was planted there:
// a link at either file's name, at the save folder itself, or in the launcher's save
// folder as the source.
TEST_F(EnterGameTest, HandOverCopiesNeverGoThroughPlantedLinks) {
  struct Case {
    const char* name;
    const char* link;  // below dir_, pointing to the outside file or folder
    bool toFolder;
    bool handedOver;   // the launcher's gid.txt reached the game
  };
  const Case cases[] = {
      {"link at save/gid.txt", "game/save/gid.txt", false, true},
      {"link at save/TransToGame", "game/save/TransToGame", false, true},
      {"save folder is a link", "game/save", true, true},
      // A link as the source would hand over whatever it points to: it stays behind.
      {"launcher's gid.txt is a link", "launcher/save/gid.txt", false, false},
  };
  WriteRecordingGame(dir_.Path("game/KORV"));
  dir_.Write("game/version_map.txt", R"({"version": {"md5": "10080_1_0"}})");
  ctx_.LoadLocalGameVersion();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("outside/keep.txt", "keep");
    fs::remove_all(dir_.Path("game/save"));
    fs::create_directories(dir_.Path("game/save"));
    fs::remove(dir_.Path("game/started.txt"));
    dir_.Write("launcher/save/gid.txt", "gid-42");
    dir_.Write("launcher/save/TransToGame", R"({"a":1})");
    fs::remove_all(dir_.Path(c.link));
    if (c.toFolder)
      fs::create_directory_symlink(dir_.Path("outside"), dir_.Path(c.link));
    else
      fs::create_symlink(dir_.Path("outside/keep.txt"), dir_.Path(c.link));
    ctx_.ChangeState(nullptr);
    ctx_.autoEnterGame = true;
    Enter();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_.Path("game/started.txt")); }))
        << (dialogs_.boxes.empty() ? std::string("no box") : dialogs_.boxes.back().content.key);
    // The next case starts it again: this run must have come and gone.
    ASSERT_TRUE(WaitUntil([] { return core::IsGameRunning(); }));
    ASSERT_TRUE(WaitUntil([] { return !core::IsGameRunning(); }));

    EXPECT_FALSE(fs::is_symlink(dir_.Path("game/save")));
    EXPECT_EQ(dir_.Read("game/save/TransToGame"), R"({"a":1})");
    EXPECT_FALSE(fs::is_symlink(dir_.Path("game/save/TransToGame")));
    EXPECT_EQ(fs::exists(dir_.Path("game/save/gid.txt")), c.handedOver);
    if (c.handedOver) {
      EXPECT_EQ(dir_.Read("game/save/gid.txt"), "gid-42");
      EXPECT_FALSE(fs::is_symlink(dir_.Path("game/save/gid.txt")));
    }
    // Outside: one file, its bytes as they were.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path("outside")), fs::directory_iterator()), 1);
    EXPECT_EQ(dir_.Read("outside/keep.txt"), "keep");
  }
}

TEST_F(EnterGameTest, AnUnreadableGameMapBlocksTheStart) {
  WriteRecordingGame(dir_.Path("game/KORV"));
  dir_.Write("launcher/save/gid.txt", "gid-42");
  ctx_.autoEnterGame = true;
  Enter();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].content.key, "STRING_ERROR_CHECK_GAME_FAILED");
  EXPECT_TRUE(fs::exists(Launcher("save/gid.txt")));
  EXPECT_FALSE(window_.Has(core::kMsgHideToTray, 0, 0));
}

TEST_F(EnterGameTest, TimersRefreshTheContentAndRecheckTheLauncher) {
  int prepares = 0;
  struct Fake : core::State {
    explicit Fake(int* n, int p) : core::State(p) { ++*n; }
    int TypeId() const override { return kPrepare; }
    void Enter(core::State*) override {}
    void Update() override {}
    void Exit(core::State*) override {}
  };
  struct FakeFactory : core::StateFactory {
    int* made;
    explicit FakeFactory(int* n) : made(n) {}
    std::unique_ptr<core::State> MakePrepare(int pass) override {
      return std::make_unique<Fake>(made, pass);
    }
    std::unique_ptr<core::State> MakePreDownload() override { return nullptr; }
  } factory(&prepares);
  ctx_.SetStateFactory(&factory);
  ctx_.baseConfig.refreshInterval = 5;
  auto* state = Enter();
  // Nothing installed: no background check.
  EnterGameState::lastRefreshTick = base::TickCount() - state->refreshPeriod - 1;
  EnterGameState::lastRecheckTick = base::TickCount();
  state->Update();
  loop_.RunUntilIdle();
  EXPECT_EQ(window_.Of(core::kMsgReloadContent).size(), 1u);
  state->Update();
  EXPECT_EQ(window_.Of(core::kMsgReloadContent).size(), 1u);  // not again within the period
  EXPECT_EQ(prepares, 0);

  EnterGameState::lastRecheckTick = base::TickCount() - state->recheckPeriod - 1;
  state->Update();  // the state is replaced by the re-check
  loop_.RunUntilIdle();
  EXPECT_EQ(prepares, 1);
  EXPECT_FALSE(ctx_.autoEnterGame);
}

TEST_F(EnterGameTest, TheWorkerMaySleepUntilTheNearestTimer) {
  ctx_.baseConfig.refreshInterval = 5;
  ctx_.baseConfig.updateInterval = 10;
  auto* state = Enter();
  const uint32_t now = base::TickCount();
  struct Row {
    uint32_t refreshAgo, recheckAgo, checkAgo;
    std::string gameVersion;
    int checkStep;
    bool reportQueued;
    uint32_t atLeast, atMost;
  };
  const uint32_t refresh = state->refreshPeriod, recheck = state->recheckPeriod;
  const uint32_t check = state->predownloadCheckPeriod;
  const Row rows[] = {
      {0, 0, 0, "", 0, false, refresh - 1000, refresh},
      {refresh - 700, 0, 0, "", 0, false, 0, 700},
      {0, recheck - 900, 0, "", 0, false, 0, 900},
      {refresh + 1, 0, 0, "", 0, false, 0, 0},  // overdue: work now
      // The background check counts only with a game installed.
      {0, 0, check - 800, "", 0, false, refresh - 1000, refresh},
      {0, 0, check - 800, "10080_1_0", 0, false, 0, 800},
      {0, 0, 0, "", 1, false, 0, 0},  // a check in progress
      {0, 0, 0, "", 0, true, 0, 0},   // reports still to send
  };
  for (const Row& r : rows) {
    EnterGameState::lastRefreshTick = now - r.refreshAgo;
    EnterGameState::lastRecheckTick = now - r.recheckAgo;
    EnterGameState::lastPredownloadCheckTick = now - r.checkAgo;
    ctx_.localGameVersion = r.gameVersion;
    state->checkStep = static_cast<EnterGameState::CheckStep>(r.checkStep);
    if (r.reportQueued) download::DownloadManager::Instance().SendReport("{}", "http://x/", false);
    const uint32_t idle = state->IdleMs();
    EXPECT_GE(idle, r.atLeast) << &r - rows;
    EXPECT_LE(idle, r.atMost) << &r - rows;
    download::DownloadManager::Instance().reportQueue.clear();
  }
  state->checkStep = EnterGameState::kCheckIdle;
  ctx_.localGameVersion.clear();
}

// Installed A; the content server has B; the pre-download server has `pre`.
class BackgroundCheckTest : public EnterGameTest {
 protected:
  void SetUp() override {
    EnterGameTest::SetUp();
    testkit::WriteRandomFile(dir_.Path("A/KORV_Data/big.bin"), 200000, 1);
    dir_.Write("A/KORV_Data/same.txt", "same");
    dir_.Write("A/KORV", "client A");
    fs::copy(dir_.Path("A"), dir_.Path("B"), fs::copy_options::recursive);
    dir_.Write("B/KORV", "client B");
    dir_.Write("B/KORV_Data/new.txt", "new in B");
    std::ofstream(dir_.Path("B/KORV_Data/big.bin"), std::ios::app) << "a tail in B";
    Publish("A", "10080_1_0", "cdnA");
    Publish("B", "10080_2_0", "cdnB", "A", "10080_1_0");
    InstallRelease("cdnA", "A");
  }
  EnterGameState* RunCheck() {
    auto* state = Enter();
    window_.Clear();
    state->StartBackgroundCheck();
    loop_.RunUntilIdle();
    EXPECT_EQ(state->checkStep, 0);
    return state;
  }
};

TEST_F(BackgroundCheckTest, ANewerServerVersionRefreshesTheGameButton) {
  WriteGate("cdnB");  // no pre-download anywhere
  RunCheck();
  EXPECT_EQ(ctx_.remoteMapVersion, "10080_2_0");
  EXPECT_TRUE(window_.Has(core::kMsgRefreshGameButton, 0, 0));
  EXPECT_EQ(window_.Of(core::kMsgPreDlcTab), (std::vector<UiMessage>{{core::kMsgPreDlcTab, 0, 0}}));
}

// A clock the test sets; the real one counts from boot.
struct SetClock : base::TickClock {
  uint32_t now = 0;
  uint32_t Now() const override { return now; }
};

// `ms` after `tick` on the counter, which wraps after 0x7FFFFFFE.
uint32_t Later(uint32_t tick, uint32_t ms) { return base::TickBefore(tick, 0x7FFFFFFF - ms); }

TEST_F(BackgroundCheckTest, TheFirstCheckComesShortlyAfterEnteringWhateverTheUptime) {
  WriteGate("cdnB");
  const uint32_t delay = EnterGameState::kFirstCheckDelayMs;
  struct Row {
    const char* name;
    uint32_t counter;  // the tick counter when the state is entered
  };
  const Row rows[] = {
      {"just booted", 1500},
      {"up for less than the period", 10 * 60 * 1000},
      {"up for hours", 9 * 3600 * 1000},
      {"about to wrap", 0x7FFFFFFE - delay / 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetClock clock;
    clock.now = row.counter;
    ctx_.ChangeState(nullptr);
    ctx_.remoteMapVersion.clear();
    auto* state = new EnterGameState(clock);
    ctx_.ChangeState(std::unique_ptr<core::State>(state));
    loop_.RunUntilIdle();
    window_.Clear();
    EnterGameState::lastRefreshTick = row.counter;  // the content refresh is not asked here
    EXPECT_GT(state->IdleMs(), 0u);
    EXPECT_LE(state->IdleMs(), delay);

    clock.now = Later(row.counter, delay - 1);
    state->Update();
    loop_.RunUntilIdle();
    EXPECT_FALSE(window_.Has(core::kMsgRefreshGameButton, 0, 0)) << "checked before it was due";
    EXPECT_EQ(state->IdleMs(), 1u);

    clock.now = Later(clock.now, 1);
    state->Update();
    loop_.RunUntilIdle();
    EXPECT_TRUE(window_.Has(core::kMsgRefreshGameButton, 0, 0)) << "no check when it was due";
    EXPECT_EQ(ctx_.remoteMapVersion, "10080_2_0");
    // The next one waits a whole period.
    EXPECT_GE(state->IdleMs(), state->predownloadCheckPeriod - 1000);
  }
}

TEST_F(BackgroundCheckTest, ANewerPredownloadMapIsOfferedWithItsSize) {
  struct Row {
    std::string name;
    int patchOption;
    bool viaService;  // servers from the pre-download service, else the gate's PreDlcAddr
  };
  for (const Row& row : {Row{"patches", 2, true}, Row{"whole files", 0, false}}) {
    SCOPED_TRACE(row.name);
    ctx_.runtime.patchOption = row.patchOption;
    fs::remove(Served("gate/pre_download"));
    if (row.viaService) {
      WriteGate("cdnA");
      WritePredownloadAnswer("cdnB");
    } else {
      WriteGate("cdnA", "cdnB");
    }
    ctx_.ChangeState(nullptr);
    RunCheck();
    EXPECT_FALSE(window_.Has(core::kMsgRefreshGameButton, 0, 0));
    EXPECT_EQ(ctx_.predownloadVersion, "10080_2_0");
    ASSERT_EQ(window_.Of(core::kMsgPreDlcTab),
              (std::vector<UiMessage>{{core::kMsgPreDlcTab, 1, 0}}));
    // What changed: the program, the big file, the new file; a patch counts instead of
    // its file where one is published.
    core::VersionMap remote, patches;
    std::string error;
    ASSERT_TRUE(core::ReadVersionMap(Served("cdnB/version_map.txt"), remote, error));
    ASSERT_TRUE(core::ReadVersionMap(Served("cdnB/patchs/10080_1_0/patch_list.txt"), patches, error));
    uint64_t expected = remote["KORV_Data/new.txt"].size;
    for (const char* name : {"KORV", "KORV_Data/big.bin"})
      expected += row.patchOption > 0 ? patches[name].size : remote[name].size;
    EXPECT_EQ(ctx_.predownloadSize, expected);
  }
}

TEST_F(BackgroundCheckTest, PredownloadStatusFollowsWhatIsOnDisk) {
  WriteGate("cdnA", "cdnB");
  // A finished pre-download of B.
  fs::create_directories(Launcher("update/predownload/10080_2_0"));
  fs::copy_file(Served("cdnB/version_map.txt"),
                Launcher("update/predownload/10080_2_0/predownload_version_map.txt"));
  ctx_.predownloadFolders = {"10080_2_0"};
  RunCheck();
  EXPECT_EQ(window_.Of(core::kMsgPreDlcTab), (std::vector<UiMessage>{{core::kMsgPreDlcTab, 3, 0}}));

  // Requested but unfinished: the pre-download starts by itself.
  fs::remove(Launcher("update/predownload/10080_2_0/predownload_version_map.txt"));
  ctx_.predownloadRequested = true;
  ctx_.ChangeState(nullptr);
  RunCheck();
  EXPECT_NE(ctx_.PreDownload(), nullptr);
  ctx_.StopPreDownload(true);

  // The server's next version is the installed one: nothing to offer.
  WriteGate("cdnA", "cdnA");
  ctx_.ChangeState(nullptr);
  RunCheck();
  EXPECT_EQ(window_.Of(core::kMsgPreDlcTab), (std::vector<UiMessage>{{core::kMsgPreDlcTab, 0, 0}}));
}

TEST_F(BackgroundCheckTest, AFailingGateEndsTheCheckQuietly) {
  RunCheck();  // no gate answer at all
  EXPECT_TRUE(window_.Of(core::kMsgRefreshGameButton).empty());
  EXPECT_TRUE(window_.Of(core::kMsgPreDlcTab).empty());
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(BackgroundCheckTest, TheCheckLeavesTheEngineServersAsItFoundThem) {
  WriteGate("cdnA", "cdnB");
  auto& manager = download::DownloadManager::Instance();
  manager.SetCdnServers({Url("predownload-in-progress")});
  manager.UseCdnServers();
  RunCheck();
  EXPECT_EQ(manager.activeServers, std::vector<std::string>{Url("predownload-in-progress")});
  EXPECT_EQ(manager.cdnServers, std::vector<std::string>{Url("predownload-in-progress")});
}

}  // namespace
}  // namespace vlm::game_test

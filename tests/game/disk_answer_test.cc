// A pass that failed or asked a question: the answer belongs to the pass that asked it,
// and a failed pass leaves no transfers running behind it.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <filesystem>

#include "core/dialog_presenter.h"
#include "core/disk_need.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/pipeline.h"
#include "pipeline_harness.h"

namespace vlm::game_test {
namespace {

namespace fs = std::filesystem;

// Stands for another pass that is busy by the time the answer comes.
class BusyState : public core::State {
 public:
  int TypeId() const override { return kApplyUpdate; }
  void Enter(core::State*) override {}
  void Update() override {}
  void Exit(core::State*) override {}
};

struct Unmount {
  std::string path;
  ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
};

TEST_F(PipelineTest, DiskSpaceAnswerOnlyResumesThePassThatAsked) {
  // A game folder on a small volume: the download asks whether to go on anyway.
  const std::string game = dir_.Path("game");
  fs::create_directories(game);
  if (::mount("tmpfs", game.c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "a small volume needs mount (root): " << std::strerror(errno);
  Unmount unmount{game};
  dir_.Write("A/KORV", "client A");
  dir_.Write("B/KORV", "client B");
  Publish("A", "10080_1_0", "cdnA");
  Publish("B", "10080_2_0", "cdnB");
  InstallRelease("cdnA", "A");
  WriteGate("cdnB");

  ctx_.RestartGameUpdate(false, true);
  ASSERT_TRUE(TickUntil([&] {
    return !dialogs_.boxes.empty() && ctx_.CurrentState() &&
           ctx_.CurrentState()->TypeId() == core::State::kException;
  }));
  const core::MessageBoxRequest question = dialogs_.boxes.back();
  EXPECT_EQ(question.yesButton.key, "STRING_DOWNLOAD_CONTINUE");

  auto owned = std::make_unique<BusyState>();
  BusyState* busy = owned.get();
  ctx_.ChangeState(std::move(owned));
  question.onClose(1);  // "continue", after the pass that asked is gone
  for (int i = 0; i < 5; ++i) loop_.RunUntilIdle();
  EXPECT_EQ(ctx_.CurrentState(), busy);
  ctx_.ChangeState(nullptr);
}

// The room a pass asks for follows what its release writes: the install dialog's look at
// the servers finds each release's size, and a release that fits the game's small volume
// goes ahead where a larger one asks first.
TEST_F(PipelineTest, RoomAskedForFollowsTheReleaseSize) {
  const std::string game = dir_.Path("game");
  fs::create_directories(game);
  if (::mount("tmpfs", game.c_str(), "tmpfs", 0, "size=48m") != 0)
    GTEST_SKIP() << "a small volume needs mount (root): " << std::strerror(errno);
  Unmount unmount{game};
  struct Row {
    const char* folder;
    const char* version;
    size_t dataBytes;
    bool asks;  // 32 MiB of room beyond the files: 2 MiB fit in 48 MiB, 24 MiB do not
  };
  const Row rows[] = {{"A", "10080_1_0", 2 << 20, false}, {"B", "10080_2_0", 24 << 20, true}};
  for (const Row& row : rows) {
    dir_.Write(std::string(row.folder) + "/KORV", std::string("client ") + row.folder);
    dir_.Write(std::string(row.folder) + "/KORV_Data/data.assets", std::string(row.dataBytes, row.folder[0]));
    Publish(row.folder, row.version, std::string("cdn") + row.folder);
  }
  // Nothing installed: between passes the look finds each release's size in turn.
  ctx_.ChangeState(std::make_unique<pipeline::EnterGameState>());
  for (const Row& row : rows) {
    WriteGate(std::string("cdn") + row.folder);
    ctx_.RequestInstallWrites();
    loop_.RunUntilIdle();
    const core::PassWrites writes = ctx_.InstallWrites();
    EXPECT_TRUE(writes.known) << row.folder;
    EXPECT_EQ(writes.fetch, row.dataBytes + std::strlen("client A")) << row.folder;
    EXPECT_EQ(writes.files, 2u) << row.folder;
  }
  ctx_.ChangeState(nullptr);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    WriteGate(std::string("cdn") + row.folder);
    dialogs_.boxes.clear();
    const int serial = pipeline::LastOutcome().serial;
    ctx_.RestartGameUpdate(false, true);
    ASSERT_TRUE(TickUntil([&] {
      const pipeline::PassOutcome o = pipeline::LastOutcome();
      return !dialogs_.boxes.empty() || (o.serial > serial && o.kind != pipeline::PassOutcome::kRunning);
    }));
    if (!row.asks) {
      EXPECT_TRUE(dialogs_.boxes.empty());
      EXPECT_EQ(pipeline::LastOutcome().kind, pipeline::PassOutcome::kDone);
      continue;
    }
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes.back().yesButton.key, "STRING_DOWNLOAD_CONTINUE");
    EXPECT_EQ(ctx_.CurrentState()->TypeId(), core::State::kException);
  }
  ctx_.ChangeState(nullptr);
}

TEST_F(PipelineTest, FailedDownloadStopsTheFilesStillQueued) {
  for (int i = 0; i < 40; ++i)
    dir_.Write("A/KORV_Data/f" + std::to_string(i) + ".bin", "file " + std::to_string(i));
  dir_.Write("A/KORV", "client A");
  Publish("A", "10080_1_0", "cdnA");
  fs::remove_all(Served("cdnA/KORV_Data"));  // every file answers 404
  WriteGate("cdnA");
  const int serial = pipeline::LastOutcome().serial;
  ctx_.RestartGameUpdate(false, true);
  ASSERT_TRUE(TickUntil([&] {
    auto o = pipeline::LastOutcome();
    return o.serial > serial && o.kind == pipeline::PassOutcome::kFailed;
  }));
  const size_t atFailure = Requests().size();
  // A while of worker ticks: nothing more is asked for.
  TickUntil([] { return false; }, 2s);
  EXPECT_EQ(Requests().size(), atFailure);
}

}  // namespace
}  // namespace vlm::game_test

// A pass that failed or asked a question: the answer belongs to the pass that asked it,
// and a failed pass leaves no transfers running behind it.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <filesystem>

#include "core/dialog_presenter.h"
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

// The task engine: transfer slots, cancel, pause, speed limit and the messages of a job.
#include <algorithm>
#include <thread>

#include "core/launcher_context.h"
#include "download_test_env.h"
#include "testkit/fault_server.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::download::test {
namespace {

using testkit::FaultServer;

// Runs twelve downloads with five and then two transfer slots, checking from the server's own
// request log that at most the slot count run at once and that freed slots refill while a long
// file still runs.
TEST_F(DownloadTest, TwelveSegmentsKeepEveryTransferSlotBusy) {
  for (int slots : {5, 2}) {
    SCOPED_TRACE(slots);
    // Clearing the results lets PollUntilFiles(12) count only this round's files, not the previous
    // round's.
    results().Clear();
    core::LauncherContext::Instance().baseConfig.maxTransfers = slots;
    Reinit();
    FaultServer server;
    ASSERT_TRUE(server.Start());
    server.SetDripRate(1 << 20);
    manager().activeServers = {server.Url()};
    for (int i = 0; i < 12; ++i) {
      // The first of every five is slow: a design that waited for the whole running set
      // would start nothing new until it ended.
      const std::string path = "s" + std::to_string(i);
      // Files s0, s5 and s10 are 300000 bytes, five times the 60000 of the others; the seed i
      // makes each content distinct.
      const std::string content = testkit::RandomBytes(i % 5 == 0 ? 300000 : 60000, i);
      server.AddFile(path, content);
      server.SetFault(path, FaultServer::Fault::kSlowDrip);
      // The slot count in the local path keeps the two rounds apart, so the second round finds
      // none of its targets on disk and fetches all twelve again.
      manager().DownloadFile(path, Local(std::to_string(slots) + "/" + path),
                             testkit::Md5Hex(content), static_cast<int>(content.size()),
                             &RecordFile, nullptr, 5);
    }
    ASSERT_TRUE(PollUntilFiles(12));
    for (const auto& r : results().files) EXPECT_EQ(r.code, 0) << r.message;

    auto log = server.Requests();
    // Exactly one request per file, so each log entry spans a whole transfer.
    ASSERT_EQ(log.size(), 12u);
    // Each arrival is a moment to sample: the count takes every request that had arrived by then
    // and not yet finished, the sampled one included. With two slots, two earlier transfers still
    // running at that moment would make the count 3 and fail.
    std::sort(log.begin(), log.end(), [](auto& a, auto& b) { return a.arrived < b.arrived; });
    for (size_t i = 0; i < log.size(); ++i) {
      const auto running = std::count_if(log.begin(), log.end(), [&](auto& r) {
        return r.arrived <= log[i].arrived && r.finished > log[i].arrived;
      });
      EXPECT_LE(running, slots) << "request " << i;
    }
    // Slots of short transfers are refilled while the slow first one still runs; a batch
    // would start at most its other members meanwhile.
    auto slow = std::find_if(log.begin(), log.end(), [](auto& r) { return r.path == "s0"; });
    ASSERT_NE(slow, log.end());
    // With five slots, a batch holding s0 would start at most four others meanwhile, so five or
    // more proves a refill; with two slots it is one against two.
    const auto startedMeanwhile = std::count_if(log.begin(), log.end(), [&](auto& r) {
      return r.arrived > slow->arrived && r.arrived < slow->finished;
    });
    EXPECT_GE(startedMeanwhile, slots);
  }
}

// Serves a 40000000-byte and a 3000000-byte random file from a throttled nginx, so both transfers
// can be caught mid-way.
class SlowNginxTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(testkit::WriteRandomFile(root_.Path("data/a.bin"), 40000000, 11));
    ASSERT_TRUE(testkit::WriteRandomFile(root_.Path("data/b.bin"), 3000000, 12));
    md5a_ = testkit::Md5HexOfFile(root_.Path("data/a.bin"));
    md5b_ = testkit::Md5HexOfFile(root_.Path("data/b.bin"));
    nginx_ = std::make_unique<testkit::NginxServer>(root_.path(), "4m");
    std::string error;
    ASSERT_TRUE(nginx_->Start(&error)) << error;
    manager().activeServers = {nginx_->HttpUrl()};
    manager().CancelAll(0);
  }
  void QueueBoth() {
    manager().DownloadFile("data/a.bin", Local("a.bin"), md5a_, 40000000, &RecordFile,
                           &RecordSpeed, 5);
    manager().DownloadFile("data/b.bin", Local("b.bin"), md5b_, 3000000, &RecordFile,
                           &RecordSpeed, 5);
    // 43000000 is the two file sizes summed.
    manager().StartJob(43000000);
  }
  // Polls for `ms` milliseconds (the transfers are throttled, so they are mid-way).
  void PollFor(int ms) {
    // The predicate turns true only after the deadline, so PollUntil keeps polling for the whole
    // span; its result is ignored.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PollUntil([&] { return std::chrono::steady_clock::now() > until; });
  }

  vlm::test::TempDir root_;
  std::unique_ptr<testkit::NginxServer> nginx_;
  std::string md5a_, md5b_;
};

// After a mid-transfer cancel, the record beside a.bin stays and the byte count resets; queued
// again, the file counts its recorded bytes at once and resumes.
TEST_F(SlowNginxTest, CancelKeepsRecordsAndTheNextDownloadResumes) {
  QueueBoth();
  PollFor(2500);
  ASSERT_GT(manager().downloadedBytes, 0);
  const size_t reported = results().files.size();  // the small file may be done already
  manager().CancelAll(0);
  EXPECT_EQ(results().files.size(), reported);  // no callback for cancelled tasks
  results().Clear();
  EXPECT_TRUE(util::FileExists(Local("a.bin") + ".cfg"));
  EXPECT_EQ(manager().downloadedBytes, 0);

  // Started again, the file continues from its record.
  manager().DownloadFile("data/a.bin", Local("a.bin"), md5a_, 40000000, &RecordFile, nullptr, 5);
  // Read before any poll, so the bytes counted here come from the record.
  const int64_t onDisk = manager().downloadedBytes;
  EXPECT_GT(onDisk, 0);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0) << results().files[0].message;
  EXPECT_EQ(testkit::Md5HexOfFile(Local("a.bin")), md5a_);
  // Fresh ranges of this file start at 0 and 33554432; a request starting anywhere else continued
  // a segment from the record.
  bool resumedRange = false;
  for (const auto& r : nginx_->Requests())
    if (r.uri == "/data/a.bin" && r.range.rfind("bytes=0-", 0) != 0 &&
        r.range.rfind("bytes=33554432-", 0) != 0)
      resumedRange = true;
  EXPECT_TRUE(resumedRange);
}

TEST_F(SlowNginxTest, NoProgressOrSpeedWhilePaused) {
  QueueBoth();
  PollFor(1500);
  manager().TogglePause();
  EXPECT_TRUE(manager().isPaused);
  // Cleared after pausing, so only messages sent during the pause are counted.
  window_.Clear();
  PollFor(2500);
  // Bytes may still trickle in from buffers; nothing is shown for them.
  auto quiet = window_.Messages();
  // quiet.front() is streamed only when the expectation fails, and quiet then holds at least one
  // message.
  EXPECT_TRUE(quiet.empty()) << quiet.size() << " messages while paused, first "
                             << quiet.front().message;
  manager().TogglePause();
  // A 2130 message with lparam 0 reports a resume; 1 reports a pause.
  auto resumed = window_.Messages(2130);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].lparam, 0);
  ASSERT_TRUE(PollUntilFiles(2));
  for (const auto& r : results().files) EXPECT_EQ(r.code, 0) << r.message;
  // Progress and speed came back after the resume.
  EXPECT_FALSE(window_.Messages(2129).empty());
  EXPECT_FALSE(window_.Messages(2128).empty());
}

TEST_F(SlowNginxTest, PauseMessageAndHook) {
  // Static so the capture-less hook lambda can reach it; cleared because it outlives a single run.
  static std::vector<bool> hookCalls;
  hookCalls.clear();
  manager().onPauseToggled = [](bool paused) { hookCalls.push_back(paused); };
  QueueBoth();
  PollFor(300);
  manager().TogglePause();
  manager().TogglePause();
  // Removed before the checks, so no later toggle writes to hookCalls.
  manager().onPauseToggled = nullptr;
  auto paused = window_.Messages(2130);
  ASSERT_EQ(paused.size(), 2u);
  EXPECT_EQ(paused[0].lparam, 1);
  EXPECT_EQ(paused[1].lparam, 0);
  EXPECT_EQ(hookCalls, (std::vector<bool>{true, false}));
}

// lparam is the measured speed; a nonzero wparam must not exceed the job total divided by that
// speed, plus one. At lparam 4300000, wparam may be at most 11.
TEST_F(SlowNginxTest, SpeedMessagesEstimateTheRemainingTime) {
  QueueBoth();
  ASSERT_TRUE(PollUntilFiles(2));
  auto speed = window_.Messages(2128);
  ASSERT_FALSE(speed.empty());
  bool measured = false;
  for (const auto& m : speed) {
    measured = measured || m.lparam > 0;
    if (m.wparam > 0) {
      EXPECT_LE(static_cast<int64_t>(m.wparam), 43000000 / m.lparam + 1);
    }
  }
  EXPECT_TRUE(measured);
  EXPECT_GT(manager().highestSpeed, 0);
  EXPECT_LE(manager().lowestSpeed, 100000000000);
}

TEST_F(SlowNginxTest, SpeedLimitFromTheUiThread) {
  // The settings window applies a new limit on the UI thread while transfers run.
  auto& context = core::LauncherContext::Instance();
  ASSERT_TRUE(static_cast<bool>(context.onDownloadLimitChanged));
  QueueBoth();
  PollFor(500);
  // The limit is applied from another thread and joined before the check; a setting of 1000 yields
  // 204000, as in SpeedCapFollowsTheModeSettings.
  std::thread ui([&] {
    context.settings.downloadLimit = true;
    context.settings.downloadSpeed = 1000;
    context.onDownloadLimitChanged(0);
  });
  ui.join();
  EXPECT_EQ(manager().SpeedCap(0), 204000);
  PollFor(100);
  // The limit is lifted so both files can finish without the cap.
  context.settings.downloadLimit = false;
  context.onDownloadLimitChanged(0);
  ASSERT_TRUE(PollUntilFiles(2));
  for (const auto& r : results().files) EXPECT_EQ(r.code, 0) << r.message;
}

// Mode 0 reads downloadLimit and downloadSpeed, and mode 1 reads the predlc pair. The caps scale
// by 204, so 1000 gives 204000 and 50 gives 10200. A disabled limit, a speed of 0 or a negative
// speed all give 0.
TEST_F(DownloadTest, SpeedCapFollowsTheModeSettings) {
  auto& context = core::LauncherContext::Instance();
  struct Case {
    bool limit;
    int speed;
    bool predlcLimit;
    int predlcSpeed;
    int64_t cap0;
    int64_t cap1;
  };
  const Case cases[] = {
      {true, 1000, false, 50, 204000, 0},
      {false, 1000, true, 50, 0, 10200},
      {true, 0, true, -5, 0, 0},
  };
  for (const auto& c : cases) {
    context.settings.downloadLimit = c.limit;
    context.settings.downloadSpeed = c.speed;
    context.settings.predlcLimit = c.predlcLimit;
    context.settings.predlcSpeed = c.predlcSpeed;
    EXPECT_EQ(manager().SpeedCap(0), c.cap0);
    EXPECT_EQ(manager().SpeedCap(1), c.cap1);
  }
  // A cancel with mode 1 also sets downloadMode to 1.
  manager().CancelAll(1);
  EXPECT_EQ(manager().downloadMode, 1);
}

// A folder holds the target's path, so opening the file fails before any request. The file reports
// -2 with an open error naming the path, and neither server entry is asked.
TEST_F(DownloadTest, UnwritableTargetFailsToStartOnEveryServer) {
  FaultServer server;
  ASSERT_TRUE(server.Start());
  server.AddFile("x", "abc");
  // A folder where the file should be: it cannot be opened for writing.
  util::MakeDirs(Local("x"));
  manager().activeServers = {server.Url(), server.Url()};
  manager().DownloadFile("x", Local("x"), testkit::Md5Hex("abc"), 3, &RecordFile, nullptr, 5);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, -2);
  EXPECT_EQ(results().files[0].message.rfind("open:(" + Local("x") + ") failed,errno:", 0), 0u)
      << results().files[0].message;
  EXPECT_EQ(server.CountRequests("x"), 0);
}

// With useWebExtraParam set, the request target gets a t= query, while the range still covers the
// whole five-byte file, bytes 0 to 4.
TEST_F(DownloadTest, CacheBustingQueryWhenTheGateAsksForIt) {
  FaultServer server;
  ASSERT_TRUE(server.Start());
  server.AddFile("q.bin", "12345");
  core::LauncherContext::Instance().runtime.useWebExtraParam = true;
  manager().activeServers = {server.Url()};
  manager().DownloadFile("q.bin", Local("q.bin"), testkit::Md5Hex("12345"), 5, &RecordFile,
                         nullptr, 5);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0);
  auto log = server.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target.rfind("/q.bin?t=", 0), 0u) << log[0].target;
  EXPECT_EQ(log[0].range, "bytes=0-4");
}

}  // namespace
}  // namespace vlm::download::test

namespace vlm::download::test {
namespace {

// Cancels a 100000000-byte download while it is being verified, then waits 1.5 seconds for any
// late report; none may come.
TEST_F(DownloadTest, CancelWhileVerifyingReportsNothing) {
  vlm::test::TempDir root;
  ASSERT_TRUE(testkit::WriteRandomFile(root.Path("big.bin"), 100000000, 21));
  const std::string md5 = testkit::Md5HexOfFile(root.Path("big.bin"));
  testkit::NginxServer nginx(root.path());
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  manager().activeServers = {nginx.HttpUrl()};
  manager().DownloadFile("big.bin", Local("big.bin"), md5, 100000000, &RecordFile, nullptr, 5);
  // A result that arrives before verification is seen means the file finished too fast to cancel,
  // and the next assertion stops the test.
  ASSERT_TRUE(PollUntil([&] { return manager().verifyingCount() > 0 || !results().files.empty(); }));
  ASSERT_TRUE(results().files.empty()) << "verified before it could be cancelled";
  manager().CancelAll(0);
  EXPECT_EQ(manager().verifyingCount(), 0u);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  PollUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_TRUE(results().files.empty());

  // Asked again, the whole file on disk is recognised without a transfer.
  results().Clear();
  // 100000000 bytes take three segments of up to 33554432 bytes each.
  manager().DownloadFile("big.bin", Local("big.bin"), md5, 100000000, &RecordFile, nullptr, 5);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0);
  EXPECT_EQ(nginx.Requests().size(), 3u);  // the three segments of the first round only
}

}  // namespace
}  // namespace vlm::download::test

namespace vlm::download::test {
namespace {

// The context's lifecycle and the settings window reach the engine through its hooks.
TEST_F(DownloadTest, ContextHooksDriveTheEngine) {
  // After Shutdown and InstallDownloadEngine, starting the worker through the context must leave
  // the engine running with five handles.
  auto& context = core::LauncherContext::Instance();
  manager().Shutdown();
  InstallDownloadEngine();
  context.StartWorker();
  EXPECT_TRUE(manager().isRunning);
  EXPECT_EQ(manager().handlePoolSize(), 5u);

  // A changed download limit re-applies the cap of mode 0 on the worker's next step,
  // which also starts the speed estimate afresh.
  manager().AddSpeedSample(1000);
  // The sample added earlier makes the empty speedSamples after Poll show the restart; a limit of
  // 500 caps mode 0 at 102000.
  core::Settings record = context.settings;
  record.downloadLimit = true;
  record.downloadSpeed = 500;
  context.ApplySettings(record);
  EXPECT_EQ(manager().SpeedCap(0), 102000);
  manager().Poll();
  EXPECT_TRUE(manager().speedSamples.empty());

  // stopAcceptingData stops the engine; ResetWorker then empties the handle pool.
  context.stopAcceptingData();
  EXPECT_FALSE(manager().isRunning);
  context.ResetWorker();
  EXPECT_EQ(manager().handlePoolSize(), 0u);
  // The hooks are cleared so the singleton context calls nothing in this engine from later tests.
  context.startDownloadEngine = context.stopDownloadEngine = context.stopAcceptingData = nullptr;
  manager().Init();  // for TearDown
}

}  // namespace
}  // namespace vlm::download::test

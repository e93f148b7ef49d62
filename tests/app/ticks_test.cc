// Ticks at rest: the worker sleeps until a posted task, a state at work, transfers or a
// state's deadline wake it; the UI tick runs only while the main window asks for more.
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/main_thread.h"
#include "core/launcher_context.h"
#include "core/message_sink.h"
#include "core/messages.h"
#include "support/temp_dir.h"

namespace vlm::app {
namespace {

using namespace std::chrono_literals;

std::atomic<int> g_updates{0};
std::atomic<uint32_t> g_idleMs{core::State::kNoDeadline};

struct CountingState : core::State {
  CountingState() : core::State(kLauncherPass) {}
  int TypeId() const override { return kEnterGame; }
  void Enter(core::State*) override {}
  void Update() override { ++g_updates; }
  void Exit(core::State*) override {}
  uint32_t IdleMs() const override { return g_idleMs; }
};

// Every pass the worker starts is a counting state.
struct CountingFactory : core::StateFactory {
  std::unique_ptr<core::State> MakePrepare(int) override { return std::make_unique<CountingState>(); }
  std::unique_ptr<core::State> MakePreDownload() override { return nullptr; }
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

class WorkerTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.launcherDir = dir_.path();
    ctx_.SetStateFactory(&factory_);
    ctx_.downloadsBusy = [this] { return busy_.load(); };
    g_updates = 0;
    g_idleMs = core::State::kNoDeadline;
  }
  void TearDown() override {
    worker_.reset();
    ctx_.SetStateFactory(nullptr);
    ctx_.downloadsBusy = nullptr;
    ctx_.launcherDir.clear();
  }
  // Updates seen over a stretch in which the old 2 ms tick would have run ~150 times.
  int UpdatesOver300Ms() {
    const int before = g_updates;
    std::this_thread::sleep_for(300ms);
    return g_updates - before;
  }

  core::LauncherContext& ctx_ = core::LauncherContext::Instance();
  test::TempDir dir_;
  std::atomic<bool> busy_{false};
  CountingFactory factory_;
  std::unique_ptr<MiscThread> worker_ = std::make_unique<MiscThread>(ctx_);
};

TEST_F(WorkerTickTest, SleepsAtRestAndWakesForWork) {
  worker_->Start();
  ASSERT_TRUE(WaitFor([] { return g_updates > 0; })) << "the first tick never ran";
  EXPECT_LE(UpdatesOver300Ms(), 2);

  // A task posted to the worker is followed by a tick.
  const int before = g_updates;
  base::ThreadRegistry::PostTask(base::kWorkerThread, [] {});
  EXPECT_TRUE(WaitFor([&] { return g_updates > before; }));

  // A state at work, or transfers, keep the regular cadence.
  struct Case {
    uint32_t idleMs;
    bool busy;
  };
  for (const Case& c : {Case{0, false}, Case{core::State::kNoDeadline, true}}) {
    g_idleMs = c.idleMs;
    busy_ = c.busy;
    base::ThreadRegistry::PostTask(base::kWorkerThread, [] {});
    EXPECT_GE(UpdatesOver300Ms(), 10) << c.idleMs << " " << c.busy;
  }

  // A state's own deadline wakes the worker without anything posted.
  g_idleMs = 100;
  busy_ = false;
  base::ThreadRegistry::PostTask(base::kWorkerThread, [] {});
  std::this_thread::sleep_for(50ms);
  const int slept = UpdatesOver300Ms();
  EXPECT_GE(slept, 1);
  EXPECT_LE(slept, 6);
}

// Answers the first `more` UI ticks with 1 (something still moves), then with 0.
class AnimatingWindow : public core::MessageSink {
 public:
  int64_t Send(uint32_t message, uint64_t, int64_t) override {
    if (message != core::kMsgUiTick) return 0;
    return ++ticks <= more ? 1 : 0;
  }
  int ticks = 0;
  int more = 0;
};

TEST(UiTickTest, RunsWhileTheWindowAsksAndStartsAgainOnDemand) {
  auto& ctx = core::LauncherContext::Instance();
  base::MessageLoop ui;
  base::ThreadRegistry::Register(base::kUiThread, &ui);
  AnimatingWindow window;
  ctx.SetMainWindow(&window);
  auto runFor = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      ui.RunUntilIdle();
      std::this_thread::sleep_for(20ms);
    }
  };
  struct Case {
    int more;
    int expected;
  };
  int total = 0;
  for (const Case& c : {Case{2, 3}, Case{0, 1}}) {
    window.more = total + c.more;
    ctx.WantUiTicks();
    ctx.WantUiTicks();  // already running: no second chain of ticks
    runFor(2500ms);
    total += c.expected;
    EXPECT_EQ(window.ticks, total) << c.more;
  }
  ctx.SetMainWindow(nullptr);
  base::ThreadRegistry::Unregister(base::kUiThread);
}

}  // namespace
}  // namespace vlm::app

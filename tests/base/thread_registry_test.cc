/*
 * Tests the static ThreadRegistry together with FrameworkThread. A RegisteredThread adds its loop
 * under an id in Init and removes it in Cleanup, so posting by id works only while that thread
 * runs. Posts to an unknown id return false and run nothing. Repeating tasks stop after their
 * count, or when the thread stops if they have none. Start is expected to return only after Init,
 * and Stop to run Cleanup on the worker thread.
 */
#include "base/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vlm::base {
namespace {

using namespace std::chrono_literals;

// Several tests reuse this id, so each thread must unregister it in Cleanup before the next test
// registers it again.
constexpr int kTestThread = 77;

// A framework thread registered under an id for the time of a test.
class RegisteredThread : public FrameworkThread {
 public:
  explicit RegisteredThread(int id) : FrameworkThread("test"), id_(id) {}
  // Stopping here runs Cleanup even when an ASSERT leaves the test early, so the id never stays
  // registered.
  ~RegisteredThread() override { Stop(); }

 protected:
  void Init() override { ThreadRegistry::Register(id_, &loop()); }
  void Cleanup() override { ThreadRegistry::Unregister(id_); }

 private:
  int id_;
};

TEST(ThreadRegistryTest, PostingToAnUnregisteredIdFails) {
  bool ran = false;
  EXPECT_FALSE(ThreadRegistry::IsRegistered(12345));
  EXPECT_FALSE(ThreadRegistry::PostTask(12345, [&] { ran = true; }));
  EXPECT_FALSE(ThreadRegistry::PostDelayedTask(12345, [&] { ran = true; }, 1ms));
  EXPECT_FALSE(ThreadRegistry::PostRepeatingTask(12345, [&] { ran = true; }, 1ms, 3));
  EXPECT_FALSE(ran);
}

TEST(ThreadRegistryTest, PostedTaskRunsOnTheRegisteredThread) {
  RegisteredThread thread(kTestThread);
  thread.Start();
  std::promise<std::thread::id> where;
  ASSERT_TRUE(ThreadRegistry::PostTask(kTestThread, [&] { where.set_value(std::this_thread::get_id()); }));
  auto id = where.get_future().get();
  EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ThreadRegistryTest, RepeatingTaskWithCountRunsExactlyThatOften) {
  RegisteredThread thread(kTestThread);
  thread.Start();
  std::atomic<int> runs{0};
  ASSERT_TRUE(ThreadRegistry::PostRepeatingTask(kTestThread, [&] { ++runs; }, 2ms, 3));
  // Well past the third period: a fourth run would have happened by now.
  std::promise<void> waited;
  // Runs on the same worker loop, so waiting for it gives the three 2 ms repeats far more time
  // than they need.
  ThreadRegistry::PostDelayedTask(kTestThread, [&] { waited.set_value(); }, 100ms);
  waited.get_future().wait();
  EXPECT_EQ(runs.load(), 3);
}

TEST(ThreadRegistryTest, RepeatingTaskWithoutCountRunsUntilTheThreadStops) {
  std::atomic<int> runs{0};
  {
    RegisteredThread thread(kTestThread);
    thread.Start();
    // A count of -1 sets no limit; only stopping the thread ends the repeats.
    ASSERT_TRUE(ThreadRegistry::PostRepeatingTask(kTestThread, [&] { ++runs; }, 1ms, -1));
    while (runs.load() < 10) std::this_thread::sleep_for(1ms);
    thread.Stop();
  }
  int after_stop = runs.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs.load(), after_stop);
  EXPECT_FALSE(ThreadRegistry::IsRegistered(kTestThread));
}

class SlowInitThread : public FrameworkThread {
 public:
  SlowInitThread() : FrameworkThread("slow") {}
  ~SlowInitThread() override { Stop(); }
  // Atomic because the worker thread writes these and the test thread reads them.
  std::atomic<bool> initialised{false};
  std::atomic<bool> cleaned_up{false};
  std::thread::id init_thread, cleanup_thread;

 protected:
  void Init() override {
    // The 50 ms sleep makes an early return from Start visible, because initialised would still be
    // false.
    std::this_thread::sleep_for(50ms);
    init_thread = std::this_thread::get_id();
    initialised = true;
  }
  void Cleanup() override {
    cleanup_thread = std::this_thread::get_id();
    cleaned_up = true;
  }
};

TEST(FrameworkThreadTest, StartReturnsOnlyAfterInitAndStopRunsCleanupOnTheThread) {
  SlowInitThread thread;
  thread.Start();
  EXPECT_TRUE(thread.initialised.load());
  EXPECT_FALSE(thread.cleaned_up.load());
  thread.Stop();
  EXPECT_TRUE(thread.cleaned_up.load());
  EXPECT_EQ(thread.cleanup_thread, thread.init_thread);
  EXPECT_NE(thread.cleanup_thread, std::this_thread::get_id());
}

TEST(FrameworkThreadTest, StopRightAfterStartDoesNotHang) {
  for (int i = 0; i < 5; ++i) {
    SlowInitThread thread;
    thread.Start();
    thread.Stop();
    EXPECT_TRUE(thread.cleaned_up.load());
  }
}

}  // namespace
}  // namespace vlm::base

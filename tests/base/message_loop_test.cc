/*
 * Exercises MessageLoop only through its public calls. Immediate tasks run in posting order, and
 * delayed tasks run by due time, with ties kept in posting order. Quit works from a task or from
 * another thread, and RunUntilIdle runs only what is already due. Tasks still queued at Quit never
 * run. Each test builds its own loop and ends Run with a task that calls Quit.
 */
#include "base/message_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vlm::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MessageLoopTest, RunsPostedTasksInOrderAndTasksMayPostMore) {
  MessageLoop loop;
  std::vector<int> order;
  loop.PostTask([&] {
    order.push_back(1);
    // Task 1 queues task 4 while it runs, so 4 lands behind 2 and 3, which were already queued.
    loop.PostTask([&] { order.push_back(4); });
  });
  loop.PostTask([&] { order.push_back(2); });
  loop.PostTask([&] { order.push_back(3); });
  loop.PostTask([&] {
    // Posted after 4 was queued by task 1, so runs after it.
    loop.PostTask([&] { loop.Quit(); });
  });
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MessageLoopTest, DelayedTasksRunByDueTimeNotPostingOrder) {
  MessageLoop loop;
  std::vector<int> order;
  auto start = Clock::now();
  Clock::time_point ran_late{};
  // Posted first but due last; the recorded run time lets the test check that it did not fire
  // early.
  loop.PostDelayedTask(
      [&] {
        order.push_back(3);
        ran_late = Clock::now();
        loop.Quit();
      },
      60ms);
  loop.PostDelayedTask([&] { order.push_back(2); }, 20ms);
  loop.PostTask([&] { order.push_back(1); });
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(ran_late - start, 60ms);
}

TEST(MessageLoopTest, TimersDueAtTheSameTimeKeepPostingOrder) {
  MessageLoop loop;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) loop.PostDelayedTask([&order, i] { order.push_back(i); }, 10ms);
  loop.PostDelayedTask([&] { loop.Quit(); }, 30ms);
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MessageLoopTest, QuitFromAnotherThreadWakesAnIdleLoop) {
  MessageLoop loop;
  std::thread quitter([&] {
    std::this_thread::sleep_for(20ms);
    loop.Quit();
  });
  loop.Run();  // would hang if an idle wait missed the wake-up
  quitter.join();
  SUCCEED();
}

TEST(MessageLoopTest, RunUntilIdleRunsOnlyWhatIsDue) {
  MessageLoop loop;
  int now_count = 0, later_count = 0;
  loop.PostTask([&] { ++now_count; });
  loop.PostDelayedTask([&] { ++later_count; }, 50ms);
  loop.RunUntilIdle();
  EXPECT_EQ(now_count, 1);
  EXPECT_EQ(later_count, 0);
  // After 60 ms the 50 ms task is due, so the second RunUntilIdle runs it.
  std::this_thread::sleep_for(60ms);
  loop.RunUntilIdle();
  EXPECT_EQ(later_count, 1);
}

TEST(MessageLoopTest, TasksLeftAtQuitAreDropped) {
  MessageLoop loop;
  bool ran = false;
  // Quit runs first, so the task behind it is still queued when Run returns and is dropped.
  loop.PostTask([&] { loop.Quit(); });
  loop.PostTask([&] { ran = true; });
  loop.Run();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vlm::base

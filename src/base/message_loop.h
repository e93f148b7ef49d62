#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <queue>
#include <vector>

#include "base/task_runner.h"

namespace vlm::base {

// A plain loop: runs posted tasks in order and delayed tasks when due. Between
// tasks it sleeps on a condition variable until the next timer, so an idle loop
// costs nothing.
class MessageLoop : public TaskRunner {
 public:
  MessageLoop() = default;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  void PostTask(Task task) override;
  void PostDelayedTask(Task task, Duration delay) override;
  void Quit() override;

  // Runs until Quit(). Tasks still queued at that point are dropped.
  void Run();
  // Runs what is due now and returns; for tests that drive a loop by hand.
  void RunUntilIdle();

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    uint64_t sequence;  // keeps FIFO order among timers due at the same time
    Task task;
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  bool TakeNext(Task& out, bool wait);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> ready_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
  uint64_t sequence_{0};
  bool quit_{false};
};

}  // namespace vlm::base

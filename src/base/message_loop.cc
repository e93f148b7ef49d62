/*
 * Posting threads push onto a ready deque or a timer heap under one mutex and wake the loop.
 * TakeNext moves due timers to the ready queue and hands out the oldest ready task, or sleeps
 * until the earliest timer or the next post.
 */
#include "base/message_loop.h"

namespace vlm::base {

void MessageLoop::PostTask(Task task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void MessageLoop::PostDelayedTask(Task task, Duration delay) {
  // A zero or negative delay queues the task behind earlier posts instead of making a timer.
  if (delay <= Duration::zero()) {
    PostTask(std::move(task));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    timers_.push(Timer{std::chrono::steady_clock::now() + delay, sequence_++, std::move(task)});
  }
  wake_.notify_one();
}

void MessageLoop::Quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool MessageLoop::TakeNext(Task& out, bool wait) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Quit is checked before any ready task, so nothing queued runs after it.
    if (quit_) return false;
    auto now = std::chrono::steady_clock::now();
    // Due timers join the ready queue in due order, so a long task cannot starve them.
    while (!timers_.empty() && timers_.top().due <= now) {
      ready_.push_back(std::move(const_cast<Timer&>(timers_.top()).task));
      timers_.pop();
    }
    if (!ready_.empty()) {
      out = std::move(ready_.front());
      ready_.pop_front();
      return true;
    }
    if (!wait) return false;
    if (timers_.empty())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, timers_.top().due);
  }
}

void MessageLoop::Run() {
  Task task;
  while (TakeNext(task, true)) {
    task();
    // Reset so the task's captures are destroyed before the loop waits for the next one.
    task = nullptr;
  }
  std::lock_guard lock(mutex_);
  ready_.clear();
  while (!timers_.empty()) timers_.pop();
}

void MessageLoop::RunUntilIdle() {
  Task task;
  while (TakeNext(task, false)) {
    task();
    task = nullptr;
  }
}

}  // namespace vlm::base

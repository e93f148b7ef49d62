#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

#include "base/task_runner.h"

namespace vlm::kit::win32 {

// Thread 0's loop in the windowed program: the thread's Win32 message queue. Tasks from
// any thread reach it through a message-only window; delayed ones through one timer set
// for the earliest. Everything that shows a window (and the system's own modal loops,
// such as the folder picker's) keeps running tasks, since they all dispatch messages.
class UiLoop : public base::TaskRunner {
 public:
  // Made on the thread that will run it.
  UiLoop();
  ~UiLoop() override;
  // The loop of the process's UI thread (null before one exists).
  static UiLoop* Current();

  void PostTask(base::Task task) override;
  void PostDelayedTask(base::Task task, base::Duration delay) override;
  void Quit() override;
  // Dispatches messages until Quit.
  void Run();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void RunDue();
  void ArmTimer();

  struct Delayed {
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    base::Task task;
    bool operator<(const Delayed& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  HWND hwnd_ = nullptr;
  DWORD thread_ = 0;
  std::mutex mu_;
  std::vector<base::Task> ready_;
  std::priority_queue<Delayed> delayed_;
  uint64_t order_ = 0;
  bool wakePending_ = false;
};

}  // namespace vlm::kit::win32

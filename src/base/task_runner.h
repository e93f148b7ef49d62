#pragma once

#include <chrono>
#include <functional>

namespace vlm::base {

using Task = std::function<void()>;
using Duration = std::chrono::steady_clock::duration;

// Something that runs closures on its own thread: a plain MessageLoop, or the
// UI toolkit's event loop on thread 0.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void PostTask(Task task) = 0;
  virtual void PostDelayedTask(Task task, Duration delay) = 0;
  // Ends the loop once the task running now (if any) returns.
  virtual void Quit() = 0;
};

}  // namespace vlm::base

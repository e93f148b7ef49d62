#pragma once

#include <memory>

#include "base/task_runner.h"

class QObject;

namespace vlm::kit {

// Thread 0's task runner in the GUI program: tasks run on the Qt event loop of the
// thread that created the runner (the process's primary thread).
class QtTaskRunner : public base::TaskRunner {
 public:
  QtTaskRunner();
  ~QtTaskRunner() override;

  void PostTask(base::Task task) override;
  void PostDelayedTask(base::Task task, base::Duration delay) override;
  void Quit() override;

 private:
  // Lives on the primary thread; queued invocations on it run there. Shared with the
  // posted closures so a task posted while the runner goes away is simply dropped.
  std::shared_ptr<QObject*> anchor_;
};

}  // namespace vlm::kit

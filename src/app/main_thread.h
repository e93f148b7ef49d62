#pragma once

#include <memory>

#include "app/ui_shell.h"
#include "base/thread_registry.h"

namespace vlm::core {
class LauncherContext;
}  // namespace vlm::core

namespace vlm::app {

// The worker's loop as other threads see it: every task posted to the worker is
// followed by a tick within 2 ms, since it may have given the states work.
class WorkerRunner : public base::TaskRunner {
 public:
  explicit WorkerRunner(base::MessageLoop& loop) : loop_(loop) {}
  void PostTask(base::Task task) override;
  void PostDelayedTask(base::Task task, base::Duration delay) override;
  void Quit() override { loop_.Quit(); }

 private:
  base::MessageLoop& loop_;
};

// The worker: update states and downloads, ticked every 2 ms while anything moves and
// asleep until the next deadline, posted task or transfer otherwise.
class MiscThread : public base::FrameworkThread {
 public:
  explicit MiscThread(core::LauncherContext& ctx, bool startsLauncherPass = true)
      : FrameworkThread("MiscThread"), ctx_(ctx), startsLauncherPass_(startsLauncherPass) {}
  ~MiscThread() override { Stop(); }

 protected:
  void Init() override;
  void Cleanup() override;

 private:
  core::LauncherContext& ctx_;
  bool startsLauncherPass_;
  WorkerRunner runner_{loop()};
};

// Thread 0 on the process's primary thread. Run() returns after the loop has ended and
// Cleanup has run.
class MainThread {
 public:
  MainThread(core::LauncherContext& ctx, std::unique_ptr<UiShell> shell)
      : ctx_(ctx), shell_(std::move(shell)) {}
  void Run();
  UiShell& shell() { return *shell_; }

 private:
  void Init();
  void Cleanup();

  core::LauncherContext& ctx_;
  std::unique_ptr<UiShell> shell_;
  std::unique_ptr<MiscThread> misc_;
};

void WorkerTick(core::LauncherContext& ctx);
// How long the worker may sleep after a tick (ms); 0: tick again in 2 ms.
uint32_t WorkerIdleMs(core::LauncherContext& ctx);

}  // namespace vlm::app

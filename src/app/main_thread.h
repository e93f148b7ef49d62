#pragma once

#include <memory>

#include "app/ui_shell.h"
#include "base/thread_registry.h"

namespace vlm::app {

// The worker: update states and downloads, ticked every 2 ms.
class MiscThread : public base::FrameworkThread {
 public:
  MiscThread() : FrameworkThread("MiscThread") {}
  ~MiscThread() override { Stop(); }

 protected:
  void Init() override;
  void Cleanup() override;
};

// Thread 0 on the process's primary thread. Run() returns after the loop has ended and
// Cleanup has run.
class MainThread {
 public:
  explicit MainThread(std::unique_ptr<UiShell> shell) : shell_(std::move(shell)) {}
  void Run();
  UiShell& shell() { return *shell_; }

 private:
  void Init();
  void Cleanup();

  std::unique_ptr<UiShell> shell_;
  std::unique_ptr<MiscThread> misc_;
};

void WorkerTick();

}  // namespace vlm::app

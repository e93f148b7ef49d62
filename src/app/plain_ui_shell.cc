// Thread 0 without a display: a plain loop and a main window that is never shown. It
// keeps the launcher's marker so a second start can find it, and prints every message
// it receives, which is what the headless tests read.
#include <cstdio>

#include "app/ui_shell.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "core/game_client.h"
#include "core/launcher_context.h"
#include "core/messages.h"

namespace vlm::app {
namespace {

class PlainMainWindow : public core::MessageSink {
 public:
  explicit PlainMainWindow(base::MessageLoop& loop) : loop_(loop) {}

  int64_t Send(uint32_t message, uint64_t wparam, int64_t lparam) override {
    if (message == core::kMsgUiTick) return 0;  // twice a second: not worth a line
    std::printf("message %u %llu %lld\n", message, static_cast<unsigned long long>(wparam),
                static_cast<long long>(lparam));
    std::fflush(stdout);
    if (message == core::kMsgExitLauncher) loop_.Quit();
    return 0;
  }

 private:
  base::MessageLoop& loop_;
};

class PlainUiShell : public UiShell {
 public:
  explicit PlainUiShell(core::LauncherContext& ctx) : ctx_(ctx) {}
  base::TaskRunner& runner() override { return loop_; }
  void StartUi() override {}

  void CreateMainWindow() override {
    window_ = std::make_unique<PlainMainWindow>(loop_);
    core::LauncherContext* ctx = &ctx_;
    port_ = platform::MessagePort::Open(
        {core::kLauncherMarker, core::kLauncherWindowClass},
        [ctx](const platform::WindowMessage& m) -> int64_t {
          if (m.msg == platform::kMsgQueryVisible) return 0;  // never shown
          uint32_t msg = m.msg == platform::kMsgActivate ? 0 : m.msg;
          if (msg == 0) return 0;
          base::ThreadRegistry::PostTask(base::kUiThread, [ctx, m] {
            if (auto* window = ctx->mainWindowSink()) window->Send(m.msg, m.wparam, m.lparam);
          });
          return 0;
        });
    ctx_.SetMainWindow(window_.get(), port_ ? port_->handle() : 0);
  }

  core::DialogPresenter* dialogs() override { return nullptr; }
  core::StringTable* strings() override { return nullptr; }
  void Run() override { loop_.Run(); }

  void Shutdown() override {
    ctx_.SetMainWindow(nullptr);
    port_.reset();
    window_.reset();
  }

 private:
  core::LauncherContext& ctx_;
  base::MessageLoop loop_;
  std::unique_ptr<PlainMainWindow> window_;
  std::unique_ptr<platform::MessagePort> port_;
};

}  // namespace

std::unique_ptr<UiShell> CreatePlainUiShell(core::LauncherContext& ctx) {
  return std::make_unique<PlainUiShell>(ctx);
}

}  // namespace vlm::app

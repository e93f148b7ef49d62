#include "app/main_thread.h"

#include <chrono>

#include "core/launcher_context.h"
#include "core/messages.h"

namespace vlm::app {

using namespace std::chrono_literals;
using base::ThreadRegistry::PostRepeatingTask;

void WorkerTick() {
  auto& ctx = core::LauncherContext::Instance();
  if (!ctx.updateStarted) {
    ctx.updateStarted = true;
    ctx.StartLauncherPass();
  }
  ctx.UpdateStates();
  if (ctx.pollDownloads) ctx.pollDownloads();
}

void MiscThread::Init() {
  base::ThreadRegistry::Register(base::kWorkerThread, &loop());
  auto& ctx = core::LauncherContext::Instance();
  ctx.StartWorker();
  ctx.updateStarted = false;
  PostRepeatingTask(base::kWorkerThread, WorkerTick, 2ms, -1);
}

void MiscThread::Cleanup() {
  core::LauncherContext::Instance().ResetWorker();
  base::ThreadRegistry::Unregister(base::kWorkerThread);
}

void MainThread::Run() {
  Init();
  shell_->Run();
  Cleanup();
}

void MainThread::Init() {
  auto& ctx = core::LauncherContext::Instance();
  ctx.SetDialogPresenter(shell_->dialogs());
  ctx.SetStringTable(shell_->strings());
  ctx.Init();
  base::ThreadRegistry::Register(base::kUiThread, &shell_->runner());
  misc_ = std::make_unique<MiscThread>();
  misc_->Start();
  shell_->StartUi();
  ctx.LoadDisplayConfig();
  PostRepeatingTask(
      base::kUiThread,
      [] { core::LauncherContext::Instance().PostToUi(core::kMsgUiTick, 0, 0); }, 500ms, -1);
  shell_->CreateMainWindow();
}

void MainThread::Cleanup() {
  auto& ctx = core::LauncherContext::Instance();
  shell_->Shutdown();
  ctx.SaveDownloadRecord();
  if (ctx.stopAcceptingData) ctx.stopAcceptingData();
  misc_->Stop();
  misc_.reset();
  base::ThreadRegistry::Unregister(base::kUiThread);
  if (ctx.launcherReplacePending || ctx.webRuntimeUpdatePending || ctx.fontUpdatePending) {
    if (ctx.fontUpdatePending && ctx.uninstallFonts) ctx.uninstallFonts();
    if (ctx.startReplaceProcess) ctx.startReplaceProcess(ctx.launcherReplacePending);
  }
}

}  // namespace vlm::app

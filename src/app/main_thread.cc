/*
 * Runs thread 0 and the worker thread, and paces the worker's ticks. MainThread::Run sets up the
 * context from the shell and starts the worker. It then runs the shell's loop until it ends and
 * tears down in reverse order. The worker ticks through one global schedule: each tick runs
 * WorkerTick, asks WorkerIdleMs how long to sleep, then posts the next tick. Tasks posted through
 * WorkerRunner call TickSoon to pull that tick forward, and a generation number makes older queued
 * ticks do nothing.
 */
#include "app/main_thread.h"

#include <algorithm>
#include <chrono>

#include "core/launcher_context.h"
#include "core/messages.h"
#include "pipeline/pipeline.h"
#include "pipeline/pre_download_state.h"

namespace vlm::app {

using namespace std::chrono_literals;

// The launcher pass starts on the first tick only, unless Init already marked it started; a
// missing or different pre-download state publishes false.
void WorkerTick(core::LauncherContext& ctx) {
  if (!ctx.updateStarted) {
    ctx.updateStarted = true;
    ctx.StartLauncherPass();
  }
  ctx.UpdateStates();
  if (ctx.pollDownloads) ctx.pollDownloads();
  const auto* pre = dynamic_cast<const pipeline::PreDownloadState*>(ctx.PreDownload());
  ctx.publishedPreDownloadTransferring = pre && pre->transferring();
}

// Returns 0 before the pass starts or while downloads are busy. Otherwise it returns the smallest
// state deadline: current 300 and pre-download 50 gives 50.
uint32_t WorkerIdleMs(core::LauncherContext& ctx) {
  if (!ctx.updateStarted || (ctx.downloadsBusy && ctx.downloadsBusy())) return 0;
  uint32_t idle = core::State::kNoDeadline;
  if (ctx.CurrentState()) idle = std::min(idle, ctx.CurrentState()->IdleMs());
  if (ctx.PreDownload()) idle = std::min(idle, ctx.PreDownload()->IdleMs());
  return idle;
}

namespace {

constexpr auto kTickPeriod = 2ms;
// A flag another thread sets without posting a task is still seen within this.
constexpr auto kLongestSleep = 1000ms;

// The worker's tick: every 2 ms while anything moves, otherwise one timer at the
// nearest deadline a state named. A task posted to the worker brings the next tick
// forward to 2 ms after it. Worker thread only, so no lock.
struct TickSchedule {
  base::MessageLoop* loop = nullptr;  // straight to the loop: a tick must not wake itself
  core::LauncherContext* ctx = nullptr;
  std::chrono::steady_clock::time_point due{};
  // Each ScheduleTick bumps this, and a queued tick carrying an older number returns without
  // ticking.
  uint64_t generation = 0;
  bool stopped = false;
};
TickSchedule g_tick;

void ScheduleTick(std::chrono::steady_clock::duration delay) {
  const auto due = std::chrono::steady_clock::now() + delay;
  const uint64_t generation = ++g_tick.generation;
  g_tick.due = due;
  g_tick.loop->PostDelayedTask(
      [generation] {
        if (generation != g_tick.generation || g_tick.stopped) return;  // superseded
        WorkerTick(*g_tick.ctx);
        const uint32_t idle = WorkerIdleMs(*g_tick.ctx);
        // Idle 0 gives 2 ms and 300 gives 300 ms; 5000 or kNoDeadline is cut to 1000 ms.
        ScheduleTick(idle == 0 ? std::chrono::steady_clock::duration(kTickPeriod)
                               : std::min<std::chrono::steady_clock::duration>(
                                     std::chrono::milliseconds(idle), kLongestSleep));
      },
      delay);
}

void TickSoon() {
  if (g_tick.stopped) return;
  // Only a tick more than 2 ms away is pulled in, so one due in 800 ms becomes 2 ms; a nearer tick
  // is left alone.
  if (g_tick.due > std::chrono::steady_clock::now() + kTickPeriod) ScheduleTick(kTickPeriod);
}

}  // namespace

void WorkerRunner::PostTask(base::Task task) {
  loop_.PostTask([task = std::move(task)] {
    task();
    TickSoon();
  });
}

void WorkerRunner::PostDelayedTask(base::Task task, base::Duration delay) {
  loop_.PostDelayedTask(
      [task = std::move(task)] {
        task();
        TickSoon();
      },
      delay);
}

void MiscThread::Init() {
  base::ThreadRegistry::Register(base::kWorkerThread, &runner_);
  ctx_.StartWorker();
  // A shell that starts no pass marks it as already started, so WorkerTick never starts one.
  ctx_.updateStarted = !startsLauncherPass_;
  // Reset so that a previous worker's generation and stopped flag do not carry over.
  g_tick = TickSchedule{};
  g_tick.loop = &loop();
  g_tick.ctx = &ctx_;
  ScheduleTick(kTickPeriod);
}

void MiscThread::Cleanup() {
  g_tick.stopped = true;
  ctx_.ResetWorker();
  base::ThreadRegistry::Unregister(base::kWorkerThread);
}

void MainThread::Run() {
  Init();
  shell_->Run();
  Cleanup();
}

void MainThread::Init() {
  auto& ctx = ctx_;
  ctx.SetDialogPresenter(shell_->dialogs());
  ctx.SetStringTable(shell_->strings());
  ctx.Init();
  base::ThreadRegistry::Register(base::kUiThread, &shell_->runner());
  misc_ = std::make_unique<MiscThread>(ctx_, shell_->StartsLauncherPass());
  misc_->Start();
  shell_->StartUi();
  ctx.LoadDisplayConfig();
  ctx.WantUiTicks();
  shell_->CreateMainWindow();
}

void MainThread::Cleanup() {
  auto& ctx = ctx_;
  shell_->Shutdown();
  ctx.SaveDownloadRecord();
  // Asks a running patch to abort before Stop joins the worker.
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

/*
 * Drives the headless run on the UI thread. CreateMainWindow makes the console the main window,
 * then either starts a one-shot check or verify or polls Watch every 20 ms. Watch moves through
 * the phases in order (launcher pass, game pass, optional pre-download, ended), reading the
 * pipeline's last outcome and ignoring outcomes from an earlier pass by serial. The terminal
 * dialogs share the options, console and strings, and report give-ups and yes answers back here.
 * Every ending goes through Quit, whose first call fixes the exit code; EmitResult then writes the
 * JSON result line.
 */
#include "headless_shell.h"

#include "installed_checks.h"

#include <chrono>

#include "base/thread_registry.h"
#include "base/tick.h"
#include "core/game_control.h"
#include "core/launcher_context.h"
#include "pipeline/pipeline.h"
#include "util/file_util.h"

namespace vlm::headless {

using namespace std::chrono_literals;
using pipeline::PassOutcome;

namespace {
// How long a parked pass may wait for the continuation of a question answered yes.
constexpr uint32_t kContinueGraceMs = 3000;
}  // namespace

// A failure in a state without a case, such as kRequestPatch, yields 19.
int ExitCodeForFailure(int stateType) {
  switch (stateType) {
    case core::State::kPrepare: return kExitGateFailed;
    case core::State::kRequestRemote: return kExitRemoteMapFailed;
    case core::State::kCheckVersion: return kExitDeclined;
    case core::State::kDownloadFiles: return kExitDownloadFailed;
    case core::State::kApplyUpdate: return kExitApplyFailed;
    default: return kExitOtherFailure;
  }
}

// console_ must exist before dialogs_ takes references to it; members initialise in declaration
// order, which puts options_, console_ and strings_ before dialogs_.
HeadlessShell::HeadlessShell(const HeadlessOptions& options)
    : options_(options),
      console_(options.out, options.quiet, options.json),
      dialogs_(options_, console_, strings_) {
  console_.onExitRequested = [this] {
    console_.Line("[launcher] ending so that its update is put in place");
    Quit(kExitOk);
  };
  // Giving up maps the state the last pass failed in through ExitCodeForFailure.
  dialogs_.onGiveUp = [this] {
    Quit(ExitCodeForFailure(pipeline::LastOutcome().failedType));
  };
}

void HeadlessShell::CreateMainWindow() {
  core::LauncherContext::Instance().SetMainWindow(&console_);
  if (options_.action == HeadlessOptions::Action::kCheck) {
    RunCheck();
    return;
  }
  if (options_.action == HeadlessOptions::Action::kVerify) {
    base::ThreadRegistry::PostTask(base::kUiThread, [this] { RunVerify(); });
    return;
  }
  base::ThreadRegistry::PostRepeatingTask(base::kUiThread, [this] { Watch(); }, 20ms, -1);
}

// The requests are the engine's, so they run on the worker; the answer comes back here.
void HeadlessShell::RunCheck() {
  base::ThreadRegistry::PostTask(base::kWorkerThread, [this] {
    const UpdateCheck check = CheckForUpdate();
    // check is captured by value, so the UI task holds its own copy once the worker task has
    // returned.
    base::ThreadRegistry::PostTask(base::kUiThread, [this, check] {
      result_["installed"] = check.installed;
      result_["offered"] = check.offered;
      if (!check.failure.empty()) {
        result_["failure"] = check.failure;
        console_.Line("[game] cannot check: " + check.failure);
      } else if (check.exitCode == kExitOk) {
        console_.Line("[game] version " + check.installed + " is up to date");
      } else {
        console_.Line("[game] version " + check.offered + " is offered; installed: " +
                      (check.installed.empty() ? std::string("none") : check.installed));
      }
      Quit(check.exitCode);
    });
  });
}

void HeadlessShell::RunVerify() {
  const InstalledCheck check = VerifyInstalledGame(core::LauncherContext::Instance().GameDir());
  result_["installed"] = check.version;
  result_["folder"] = check.folder;
  result_["checked"] = Json::UInt64(check.checked);
  // The array is set even when empty, so a --verify result carries it.
  Json::Value& differences = result_["differences"] = Json::Value(Json::arrayValue);
  for (const std::string& difference : check.differences) {
    differences.append(difference);
    // In JSON mode the differences reach the script through the result's array only.
    if (!console_.json()) console_.Line("[game] " + difference);
  }
  if (check.exitCode == kExitOk)
    console_.Line("[game] version " + check.version + ": all " + std::to_string(check.checked) +
                  " files are intact in " + check.folder);
  else if (check.exitCode == kExitGameDiffers)
    console_.Line("[game] version " + check.version + ": " +
                  std::to_string(check.differences.size()) + " of " +
                  std::to_string(check.checked) + " files differ in " + check.folder);
  else
    console_.Line("[game] no installed game in " + check.folder);
  Quit(check.exitCode);
}

// Only JSON mode writes it; fields result_ already holds are kept rather than replaced by the
// context's values.
void HeadlessShell::EmitResult() {
  if (!console_.json()) return;
  auto& ctx = core::LauncherContext::Instance();
  Json::Value event = result_;
  event["event"] = "result";
  event["exitCode"] = exitCode_;
  event["ok"] = exitCode_ == kExitOk;
  if (!event.isMember("installed")) event["installed"] = ctx.localGameVersion;
  event["launcher"] = ctx.localLauncherVersion;
  const PassOutcome outcome = pipeline::LastOutcome();
  // The pipeline's error is added only to a failed result that has no failure text of its own.
  if (exitCode_ != kExitOk && !outcome.errorMessage.empty() && !event.isMember("failure")) {
    event["failure"] = outcome.errorMessage;
    event["detail"] = outcome.errorDetail;
  }
  console_.Event(event);
}

void HeadlessShell::Shutdown() {
  console_.Finish();
  core::LauncherContext::Instance().SetMainWindow(nullptr);
}

void HeadlessShell::Quit(int code) {
  // Later calls are ignored, so a stop signal arriving after a failure keeps the failure's code.
  if (quitting_) return;
  quitting_ = true;
  exitCode_ = code;
  phase_ = Phase::kEnded;
  console_.Finish();
  loop_.Quit();
}

void HeadlessShell::Watch() {
  auto& ctx = core::LauncherContext::Instance();
  if (phase_ == Phase::kPreDownload) {
    WatchPreDownload();
    return;
  }
  const PassOutcome outcome = pipeline::LastOutcome();
  // A pass may end with a question still on its way (the launcher's restart): its answer
  // is delivered as a later task and can end the launcher, so it decides first.
  const bool questionOpen = ctx.msgBoxOpen.load();
  if (phase_ == Phase::kLauncherPass) {
    // The launcher pass counts as over only once a finished launcher outcome with a positive
    // serial is published and no question is open.
    if (outcome.serial < 1 || outcome.pass != core::State::kLauncherPass ||
        outcome.kind != PassOutcome::kDone || questionOpen) {
      return;
    }
    // Remembered so the game pass's outcomes can be told from the launcher pass's.
    launcherSerial_ = outcome.serial;
    if (!outcome.launcherFailure.empty())
      console_.Line("[launcher] update skipped: " + outcome.launcherFailure);
    else
      console_.Line("[launcher] version " + ctx.localLauncherVersion + " is current");
    if (ctx.launcherReplacePending)
      console_.Line("[launcher] a new launcher program is staged; it replaces this one on exit");
    if (options_.action == HeadlessOptions::Action::kNone) {
      Quit(kExitOk);
      return;
    }
    StartGamePass();
    return;
  }
  if (phase_ != Phase::kGamePass) return;
  if (outcome.serial <= launcherSerial_ || outcome.pass == core::State::kLauncherPass) return;
  if (outcome.kind == PassOutcome::kDone) {
    if (questionOpen) return;
    console_.Line("[game] version " + ctx.localGameVersion + " is installed in " + ctx.GameDir());
    if (options_.action == HeadlessOptions::Action::kPreDownload)
      StartPreDownload();
    else
      Quit(kExitOk);
  } else if (outcome.kind != PassOutcome::kParked) {
    // Any outcome neither done nor parked resets the parked timer, so a later park gets a fresh
    // grace period.
    parkedSince_ = 0;
  } else {
    // A yes given within the last 3000 ms means its continuation is still on its way.
    const uint32_t yes = dialogs_.lastContinueTick();
    if (yes != 0 && base::TickDiff(base::TickCount(), yes) < kContinueGraceMs) return;
    // OR-ing 1 keeps the stamp nonzero, because 0 means not parked.
    if (parkedSince_ == 0) parkedSince_ = base::TickCount() | 1;
    // Parked without a question to answer would wait forever; give it a moment only.
    if (!dialogs_.declined() && base::TickDiff(base::TickCount(), parkedSince_) < kContinueGraceMs)
      return;
    console_.Line("[game] stopped: " + (dialogs_.declined() ? std::string("a question was answered no")
                                                            : outcome.errorMessage));
    // A no answer, or 3000 ms parked without one, ends with code 13.
    Quit(kExitDeclined);
  }
}

// Every action other than play and repair, predownload included, runs the plain update.
void HeadlessShell::StartGamePass() {
  auto& ctx = core::LauncherContext::Instance();
  phase_ = Phase::kGamePass;
  switch (options_.action) {
    case HeadlessOptions::Action::kPlay:
      ctx.RestartGameUpdate(true, false);
      break;
    case HeadlessOptions::Action::kRepair:
      core::RepairGame();
      break;
    default:
      ctx.RestartGameUpdate(false, true);
      break;
  }
}

void HeadlessShell::StartPreDownload() {
  auto& ctx = core::LauncherContext::Instance();
  phase_ = Phase::kPreDownload;
  preDownloadAsked_ = base::TickCount() | 1;
  // As the pre-download corner does when it is clicked.
  ctx.predownloadRequested = true;
  ctx.StartPreDownload();
  console_.Line("[predownload] Pre-downloading");
}

// The pre-download state exists while it works and is gone when it has finished or
// failed; a finished one leaves its version's map in the pre-download folder.
void HeadlessShell::WatchPreDownload() {
  auto& ctx = core::LauncherContext::Instance();
  // While the pre-download state is published it is running; its absence means it has not started
  // or has ended.
  if (ctx.publishedPreDownload) {
    preDownloadSeen_ = true;
    return;
  }
  if (!preDownloadSeen_) {
    // If it never appeared within 3000 ms of the request, the request counts as refused.
    if (base::TickDiff(base::TickCount(), preDownloadAsked_) < kContinueGraceMs) return;
    console_.Line("[predownload] refused");
    Quit(kExitOtherFailure);
    return;
  }
  std::vector<std::string> versions;
  util::ListSubdirs(ctx.PredownloadDir(), versions);
  // Any version folder holding a pre-download map counts as success; the first one found is
  // reported.
  for (const std::string& version : versions) {
    const std::string folder = util::JoinPath(ctx.PredownloadDir(), version);
    if (util::FileExists(util::JoinPath(folder, "predownload_version_map.txt"))) {
      console_.Line("[predownload] version " + version + " is pre-downloaded");
      Quit(kExitOk);
      return;
    }
  }
  console_.Line("[predownload] stopped");
  Quit(kExitDownloadFailed);
}

}  // namespace vlm::headless

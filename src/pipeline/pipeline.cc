/*
 * Keeps the process-wide record of the current update pass under one lock and wires the pipeline's
 * states and the download engine into the launcher context. NotePassStarted resets the record,
 * NoteStateEntered counts state changes and marks the pass running, and NotePassEnded copies a
 * failing state's errors in. NoteLauncherFailure writes the launcher pass's own fields, which only
 * a launcher pass start clears. InstallPipeline registers the state factory and observer and the
 * context's download callbacks.
 */
#include "pipeline/pipeline.h"

#include <mutex>

#include "core/launcher_context.h"
#include "core/launcher_log.h"
#include "download/download_manager.h"
#include "base/thread_registry.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/pre_download_state.h"
#include "pipeline/prepare_state.h"
#include "pipeline/show_error.h"

namespace vlm::pipeline {


const char* PatchSuffix() {
  return core::LauncherContext::Instance().runtime.patchSuffixKvdiff ? ".kvdiff" : ".patch";
}

Reports& reports() {
  static Reports instance;
  return instance;
}

namespace {

std::mutex outcomeLock;
PassOutcome& Outcome() {
  static PassOutcome outcome;
  return outcome;
}

}  // namespace

PassOutcome LastOutcome() {
  std::lock_guard<std::mutex> hold(outcomeLock);
  return Outcome();
}

void NotePassStarted(int pass) {
  std::lock_guard<std::mutex> hold(outcomeLock);
  PassOutcome& outcome = Outcome();
  // The serial grows with each pass, so a reader can tell one pass from the next.
  outcome.serial += 1;
  outcome.pass = pass;
  outcome.kind = PassOutcome::kRunning;
  outcome.failedType = outcome.errorCode = 0;
  outcome.errorMessage.clear();
  outcome.errorDetail.clear();
  // Only a new launcher pass clears the launcher failure, so a game pass keeps it.
  if (pass == core::State::kLauncherPass) {
    outcome.launcherFailedType = 0;
    outcome.launcherFailure.clear();
  }
}

void NoteStateEntered() {
  std::lock_guard<std::mutex> hold(outcomeLock);
  Outcome().stateChanges += 1;
  // A parked pass that was continued runs again; resting states record their end next.
  Outcome().kind = PassOutcome::kRunning;
}

void NotePassEnded(int kind, int failedType, const core::State* failed) {
  std::lock_guard<std::mutex> hold(outcomeLock);
  PassOutcome& outcome = Outcome();
  outcome.kind = kind;
  outcome.failedType = failedType;
  outcome.errorCode = failed ? failed->errorCode : 0;
  outcome.errorMessage = failed ? failed->errorMessage : std::string();
  outcome.errorDetail = failed ? failed->errorDetail : std::string();
}

void NoteLauncherFailure(const core::State& failed) {
  // The launcher's own update fails without a box; the log still tells why.
  core::AppendLauncherLog(core::LauncherContext::Instance().SaveDir(), failed.failure.kind,
                          "launcher update: " + ComposeErrorText(failed));
  std::lock_guard<std::mutex> hold(outcomeLock);
  PassOutcome& outcome = Outcome();
  outcome.launcherFailedType = failed.TypeId();
  // Example: an empty message with the detail "disk" gives "failed (disk)".
  outcome.launcherFailure = failed.errorMessage.empty() ? "failed" : failed.errorMessage;
  if (!failed.errorDetail.empty()) outcome.launcherFailure += " (" + failed.errorDetail + ")";
}

namespace {

class PipelineStates : public core::StateFactory, public core::StateObserver {
 public:
  std::unique_ptr<core::State> MakePrepare(int pass) override {
    return std::make_unique<PrepareState>(pass);
  }
  std::unique_ptr<core::State> MakePreDownload() override {
    return std::make_unique<PreDownloadState>();
  }
  // The download trace is the one diagnostic file there is; transitions explain its lines.
  void OnTransition(const std::string& line) override {
    download::DownloadManager::Instance().Trace(line + "\n");
  }
};

}  // namespace

void InstallPipeline() {
  // Static, so the object outlives the pointers that the context keeps to it.
  static PipelineStates states;
  auto& ctx = core::LauncherContext::Instance();
  ctx.SetStateFactory(&states);
  ctx.SetStateObserver(&states);
  ctx.pollDownloads = [] { download::DownloadManager::Instance().Poll(); };
  ctx.downloadsBusy = [] { return download::DownloadManager::Instance().Busy(); };
  ctx.lookAtInstallSize = [] {
    // Only between passes: a pass measures its own plan.
    auto* resting = dynamic_cast<EnterGameState*>(core::LauncherContext::Instance().CurrentState());
    // The cast gives null when another state is current, and then nothing is measured.
    if (resting) resting->LookAtInstallSize();
  };
  ForgetErrorBox();
}

void ReloadSkinThenEnterGame() {
  auto& ctx = core::LauncherContext::Instance();
  // The serial is captured so that the state changes only if no other change came while the skin
  // reloaded.
  const uint64_t asking = ctx.StateSerial();
  ctx.ReloadSkin([asking] {
    auto& context = core::LauncherContext::Instance();
    if (context.StateSerial() == asking) context.ChangeState(std::make_unique<EnterGameState>());
  });
}

}  // namespace vlm::pipeline

#include "pipeline/pipeline.h"

#include <mutex>

#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "pipeline/prepare_state.h"

namespace vlm::pipeline {

bool patchSuffixKvdiff = false;
std::atomic<bool> patchAbortRequested{false};
std::function<bool(const core::State&)> preDownloadTransferring;

const char* PatchSuffix() { return patchSuffixKvdiff ? ".kvdiff" : ".patch"; }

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
  outcome.serial += 1;
  outcome.pass = pass;
  outcome.kind = PassOutcome::kRunning;
  outcome.failedType = outcome.errorCode = 0;
  outcome.errorMessage.clear();
  outcome.errorDetail.clear();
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
  std::lock_guard<std::mutex> hold(outcomeLock);
  PassOutcome& outcome = Outcome();
  outcome.launcherFailedType = failed.TypeId();
  outcome.launcherFailure = failed.errorMessage.empty() ? "failed" : failed.errorMessage;
  if (!failed.errorDetail.empty()) outcome.launcherFailure += " (" + failed.errorDetail + ")";
}

void InstallPipeline() {
  auto& ctx = core::LauncherContext::Instance();
  ctx.makePrepareState = [](int pass) -> core::State* { return new PrepareState(pass); };
  ctx.pollDownloads = [] { download::DownloadManager::Instance().Poll(); };
  ctx.downloadsBusy = [] { return download::DownloadManager::Instance().Busy(); };
}

}  // namespace vlm::pipeline

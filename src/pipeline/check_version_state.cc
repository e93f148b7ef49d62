#include "pipeline/check_version_state.h"

#include <algorithm>

#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/version_map.h"
#include "pipeline/apply_update_state.h"
#include "pipeline/download_files_state.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/exception_state.h"
#include "pipeline/pipeline.h"
#include "pipeline/request_patch_state.h"
#include "pipeline/update_paths.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {

std::unique_ptr<core::State> NextAfterCheck(int pass) {
  auto& ctx = core::LauncherContext::Instance();
  const std::string& installed =
      pass == core::State::kLauncherPass ? ctx.localLauncherVersion : ctx.localGameVersion;
  if (ctx.runtime.patchOption > 0 && !installed.empty()) return std::make_unique<RequestPatchState>(pass);
  return std::make_unique<DownloadFilesState>(pass);
}

void CheckVersionState::Enter(core::State* previous) {
  auto& ctx = context();
  NoteStateEntered();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  const PassFiles files = FilesOf(pass);
  localSlot = files.localSlot;
  remoteSlot = files.remoteSlot;
  updateSlot = files.updateSlot;
  tmpMapPath = files.tmpMapPath;
  mapPath = files.mapPath;
  removedFiles.clear();
  if (IsGamePass()) {
    // A run that ended while removing what the installed version dropped left the names
    // in the apply list; they go before anything else reads that list.
    FinishDroppedFiles(ctx.Slot(localSlot), ctx.localGameVersion);
    MeasureAbandonedApply();
  }
  core::VersionMap& local = ctx.Slot(localSlot);
  core::VersionMap& remote = ctx.Slot(remoteSlot);
  if (local.empty()) {
    // Everything is wanted: the received map becomes the plan as it is, not as a copy
    // (a map of a million files costs a hundred megabytes and more).
    core::VersionMap& update = ctx.Slot(updateSlot);
    update = std::move(remote);
    remote.clear();
    update.erase(core::kVersionEntryName);
  } else {
    core::DiffVersionMaps(local, remote, ctx.Slot(updateSlot), removedFiles);
  }
  // Only files a map listed are the game's to drop; a measured folder holds the player's.
  if (IsGamePass()) {
    DroppedGameFiles& dropped = GameDroppedFiles();
    dropped.names.clear();
    if (dropped.listed) dropped.names = removedFiles;
  }
  ctx.PostToUi(core::kMsgCheckProgress, 0, 100);
  status = kStatusDone;
}

void CheckVersionState::Update() {
  auto& ctx = context();
  if (status == kStatusWaiting) return;
  if (IsGamePass()) SkipApplied();
  if (!IsGamePass()) {
    auto stale = std::find(removedFiles.begin(), removedFiles.end(), "resources.zip");
    if (stale != removedFiles.end()) {
      removedFiles.erase(stale);
      const std::string skin = ctx.LauncherPath("resources.zip");
      if (util::FileExists(skin)) {
        util::RemoveFile(skin);
        ctx.skinPackageChanged = -1;
      }
    }
  }
  core::VersionMap& update = ctx.Slot(updateSlot);
  if (update.empty()) {
    FinishUpToDate();
    return;
  }
  ctx.ClearSlot(FilesOf(pass).patchSlot);
  if (!IsGamePass()) {
    ctx.ChangeState(NextAfterCheck(pass));
    return;
  }
  const int gamePass = pass;
  static uint64_t lastWaitToken = 0;
  const uint64_t token = ++lastWaitToken;
  const bool enough = ctx.CheckDiskSpaceForDownload([gamePass, token](int choice) {
    if (choice != 1) return;  // cancelled: the machine stays parked
    base::ThreadRegistry::PostTask(base::kWorkerThread, [gamePass, token] {
      auto& context = core::LauncherContext::Instance();
      // The answer belongs to the pass that asked; another pass may be running by now.
      auto* parked = dynamic_cast<ExceptionState*>(context.CurrentState());
      if (!parked || parked->waitToken != token) return;
      context.errorShown = false;
      context.ChangeState(NextAfterCheck(gamePass));
    });
  });
  if (enough) {
    ctx.ChangeState(NextAfterCheck(pass));
  } else {
    std::unique_ptr<ExceptionState> parked = ExceptionState::From(*this, false);
    parked->waitToken = token;
    ctx.ChangeState(std::move(parked));
  }
}

// An apply of another version that never finished left its files in the game folder:
// the installed map no longer tells what they hold, so they are measured before the
// difference is taken. Its list is then of no further use.
void CheckVersionState::MeasureAbandonedApply() {
  auto& ctx = context();
  ApplyList list;
  if (!ReadApplyList(ApplyListPath(), list) || list.version == ctx.remoteMapVersion) return;
  core::VersionMap& local = ctx.Slot(localSlot);
  for (const std::string& name : list.applied) {
    auto entry = local.find(name);
    if (entry == local.end()) continue;
    std::string md5;
    int64_t size = 0;
    if (HashFile(FileBelow(ctx.GameDir(), name), md5, size))
      entry->second = core::FileEntry{md5, size};
    else
      local.erase(entry);
  }
  util::RemoveFile(ApplyListPath());
}

// An interrupted apply of the same version goes on where it stopped: what it applied is
// in place already.
void CheckVersionState::SkipApplied() {
  auto& ctx = context();
  const std::string listPath = ApplyListPath();
  ApplyList list;
  if (!ReadApplyList(listPath, list)) return;
  if (list.version != ctx.remoteMapVersion) {
    util::RemoveFile(listPath);
    return;
  }
  core::VersionMap& update = ctx.Slot(updateSlot);
  for (const std::string& name : list.applied) update.erase(name);
}

void CheckVersionState::FinishUpToDate() {
  auto& ctx = context();
  if (util::FileExists(tmpMapPath)) {
    if (IsGamePass()) {
      // A version may only drop files: it goes live here, without an apply.
      PromoteGameMap(GameDroppedFiles().names, ctx.remoteMapVersion);
      ctx.LoadLocalGameVersion();
      if (util::FileExists(ApplyListPath())) util::RemoveFile(ApplyListPath());
    } else {
      PromoteMapFile(tmpMapPath, mapPath);
      ctx.LoadLocalLauncherVersion();
    }
    util::RemoveFile(tmpMapPath);
  }
  if (ctx.skinPackageChanged != 0) {
    status = kStatusWaiting;
    ReloadSkinThenEnterGame();
    return;
  }
  ctx.ChangeState(std::make_unique<EnterGameState>());
}

}  // namespace vlm::pipeline

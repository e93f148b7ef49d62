/*
 * Fetches the patch list published for the installed version, checks it against its detached
 * signature and keeps it in the pass's patch slot, then hands over to DownloadFilesState. Enter
 * clears the slot and fetches the signature before it requests the list, because OnMemoryDone
 * needs that signature to check the text. Update treats a failed request like a finished one, so a
 * missing, unreadable or refused list only means that no patches are used and the pass goes on.
 */
#include "pipeline/request_patch_state.h"

#include "core/launcher_context.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "pipeline/check_version_state.h"
#include "pipeline/download_files_state.h"
#include "pipeline/pipeline.h"
#include "pipeline/release_trust.h"
#include "pipeline/routing.h"
#include "pipeline/update_paths.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {

void RequestPatchState::Enter(core::State* previous) {
  auto& ctx = context();
  NoteStateEntered();
  patchSlot = FilesOf(pass).patchSlot;
  // Clearing first means that any outcome other than an accepted list leaves the slot empty, which
  // is read as no patches.
  ctx.ClearSlot(patchSlot);
  status = kStatusWaiting;
  auto& manager = download::DownloadManager::Instance();
  manager.UseCdnServers();
  const std::string path = PatchPath(pass, "patch_list.txt");
  // This fetch blocks until it finishes, so the signature is in hand before the list request below
  // can complete. Without a publisher key it stays empty, which CheckSignature accepts.
  signature = SignaturesRequired() ? FetchSignature(path) : std::string();
  manager.DownloadMemory(path, "", RouteMemoryDone, kRequestPatch);
}

void RequestPatchState::OnMemoryDone(int code, std::string url, const char* data, int size,
                                     std::string message) {
  status = kStatusFailed;
  // A transport error keeps the failed status, and Update moves on anyway with an empty patch
  // slot.
  if (code < 0) return;
  // A list that does not parse (or names a path outside the folder) means no patches.
  core::VersionMap parsed;
  std::string error;
  const std::string text = data && size > 0 ? std::string(data, size) : std::string();
  if (!text.empty() && core::ParseVersionMap(text, parsed, error)) {
    // An unsigned list is refused like an unreadable one: every file then comes whole and
    // is checked against the signed map.
    const std::string refused = CheckSignature(signature, text, core::kSignedPatchList,
                                               core::MapVersionOf(parsed, text));
    if (refused.empty())
      context().Slot(patchSlot) = std::move(parsed);
    else
      download::DownloadManager::Instance().Trace("patch list refused:" + refused + "\n");
  }
  status = kStatusDone;
}

void RequestPatchState::Update() {
  if (status == kStatusWaiting) return;
  const int passOf = pass;
  auto next = [passOf]() -> std::unique_ptr<core::State> {
    return std::make_unique<DownloadFilesState>(passOf);
  };
  // The launcher pass moves on without a check of free room; the game pass moves on only when its
  // planned writes fit.
  if (!IsGamePass()) {
    context().ChangeState(next());
    return;
  }
  GoOnIfRoom(*this, PlannedWrites(pass), next);
}

}  // namespace vlm::pipeline

/*
 * Downloads the files of a newer game version into a folder of its own, one step per tick. Update
 * calls RunStep whenever status is positive, and RunStep sends one request and parks status at
 * waiting. The callbacks choose the next step by writing it into both step and status, so a
 * positive status means the next step is ready to run. The steps are: service addresses (the gate
 * on failure), version map, an optional patch list, a patch-format probe, the transfers, then
 * Finish. Fail marks kFailed, and Update then ends the state, either silently or behind an error
 * box.
 */
#include "pipeline/pre_download_state.h"

#include <climits>
#include <vector>

#include "core/address_lists.h"
#include "core/game_client.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/routing.h"
#include "pipeline/show_error.h"
#include "pipeline/update_paths.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {

using download::DownloadManager;

namespace {

void Fetch(const std::string& path) {
  DownloadManager::Instance().DownloadMemory(path, "", PreDownloadMemoryDone,
                                             core::State::kPreDownload);
}

// Carries the numeric value of kFailed, so a message "timeout" becomes "PreDlc Request:7
// Failed:timeout".
std::string FailedRequestText(const std::string& message) {
  return "PreDlc Request:" + std::to_string(PreDownloadState::kFailed) + " Failed:" + message;
}

}  // namespace

std::string PreDownloadState::VersionFolder() const {
  auto& ctx = context();
  return util::JoinPath(ctx.PredownloadDir(), ctx.predownloadVersion);
}

// Step and status both start at kAskService, so the first tick after Enter sends the service
// request.
void PreDownloadState::Enter(core::State* previous) {
  auto& ctx = context();
  pass = kGamePass;
  ctx.predownloadRequested = true;
  util::MakeDirsBelow(ctx.LauncherDir(), ctx.PredownloadDir());
  step = kAskService;
  status = kAskService;
  ctx.PostToUi(core::kMsgPreDlcTab, 2, 0);
}

void PreDownloadState::Update() {
  auto& ctx = context();
  if (status > 0) {
    RunStep();
    return;
  }
  // Failure path. Transfers queued before the failure are cancelled here rather than in Fail, and
  // the request flag is cleared. An empty error message, as when the gate offers nothing, ends the
  // state without any box.
  if (status < 0 && step == kFailed) {
    if (dropTransfers_) DownloadManager::Instance().CancelAll(1);
    dropTransfers_ = false;
    step = kIdle;
    ctx.PostToUi(core::kMsgPreDlcTab, 0, 0);
    ctx.predownloadRequested = false;
    // EndNow destroys this state, so nothing may follow it.
    if (errorMessage.empty()) {
      EndNow();
      return;
    }
    // The state stays until the box is closed, so its error stays readable meanwhile.
    ShowError(*this, "", "STRING_CONFIRM",
              [](bool) { core::LauncherContext::Instance().StopPreDownload(false); });
    return;
  }
  // Every queued file has counted down remaining. Setting kFinish on both fields makes the next
  // tick run Finish.
  if (status == kStatusWaiting && step == kTransfer && remaining <= 0) {
    step = status = kFinish;
    if (reports().speed) reports().speed("done");
  }
}

// Zero asks for an immediate tick. Every other combination waits for a callback.
uint32_t PreDownloadState::IdleMs() const {
  // The cases Update acts on; otherwise the file callbacks move the state on.
  const bool acts = status > 0 || (status < 0 && step == kFailed) ||
                    (status == kStatusWaiting && step == kTransfer && remaining <= 0);
  return acts ? 0 : kNoDeadline;
}

// Waiting is set before each request, so whatever status a callback writes is the one that stays.
// The service and gate documents come from the gate servers. The map, the patch list and the files
// come from the CDN list that an earlier step stored.
void PreDownloadState::RunStep() {
  auto& manager = DownloadManager::Instance();
  switch (step) {
    case kAskService:
      status = kStatusWaiting;
      manager.UseGateServers();
      Fetch(PreDownloadPath());
      break;
    case kAskGate:
      status = kStatusWaiting;
      manager.UseGateServers();
      Fetch(GatePath());
      break;
    case kFetchMap:
      status = kStatusWaiting;
      manager.UseCdnServers();
      Fetch("version_map.txt");
      break;
    case kFetchPatchList:
      status = kStatusWaiting;
      manager.UseCdnServers();
      Fetch(PatchPath(kGamePass, "patch_list.txt"));
      break;
    case kTransfer:
      manager.UseCdnServers();
      // The probe answers before it returns and moves `status` either way.
      if (!manager.CheckRemoteFile(PatchPath(kGamePass, GameProgramName() + ".patch"), "",
                                   PreDownloadProbeDone, kPreDownload) &&
          status > 0) {
        Fail(-1, "CheckRemoteFile URL is empty", "");
      }
      break;
    case kFinish:
      Finish();
      break;
    // kIdle, kFailed and unknown steps send nothing and only park the state.
    default:
      status = kStatusWaiting;
      break;
  }
}

// dropTransfers_ stays true once a failure hits during kTransfer, and only Update clears it after
// cancelling.
void PreDownloadState::Fail(int code, std::string message, std::string detail) {
  pipeline::Fail(*this, code, std::move(message), std::move(detail));
  dropTransfers_ = dropTransfers_ || step == kTransfer;
  step = kFailed;
}

// Every answer first marks status failed. Only the branches that move to a next step overwrite it.
void PreDownloadState::OnMemoryDone(int code, std::string url, const char* data, int size,
                                    std::string message) {
  auto& ctx = context();
  status = kStatusFailed;
  if (code < 0) {
    // Transport errors fall back instead of failing: a missing patch list means whole files are
    // fetched, and a failed service request means the gate is asked.
    if (step == kFetchPatchList) {
      step = status = kTransfer;  // patches are optional: whole files then
    } else if (step == kAskService) {
      step = status = kAskGate;
    } else {
      Fail(code, FailedRequestText(message), url);
    }
    return;
  }
  const std::string body = data ? std::string(data, static_cast<size_t>(size)) : std::string();
  switch (step) {
    case kAskService: {
      std::vector<std::string> servers;
      std::string error;
      // The service answer counts only if it parses and names at least one server. Otherwise the
      // gate is tried.
      if (core::ParseJapanPcAddresses(body, servers, error) && !servers.empty()) {
        DownloadManager::Instance().SetCdnServers(servers);
        step = status = kFetchMap;
      } else {
        step = status = kAskGate;
      }
      break;
    }
    case kAskGate: {
      std::vector<std::string> dlc, preDlc;
      std::string error;
      if (!core::ParseDlcAddresses(body, dlc, preDlc, error, true)) {
        Fail(0, "PreDlc parse gate dlcAddr Failed:" + error, body);
      } else if (preDlc.empty()) {
        // An empty message sends Update down the silent path.
        Fail(0, "", "");  // no pre-download offered: end without a word
      } else {
        DownloadManager::Instance().SetCdnServers(preDlc);
        step = status = kFetchMap;
      }
      break;
    }
    case kFetchMap:
      OnPredownloadMap(body);
      break;
    case kFetchPatchList: {
      std::string error;
      core::VersionMap& slot = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kPatch);
      // An unparsable patch list leaves the slot empty, so StartTransfers fetches whole files.
      if (!core::ParseVersionMap(body, slot, error)) slot.clear();
      step = status = kTransfer;
      break;
    }
    default:
      Fail(0, FailedRequestText(" unknown"), url);
      break;
  }
}

void PreDownloadState::OnPredownloadMap(const std::string& body) {
  auto& ctx = context();
  core::VersionMap& remote = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kRemote);
  std::string error;
  // The map is parsed straight into the pre-download remote slot that later steps read.
  if (!core::ParseVersionMap(body, remote, error)) {
    Fail(0, "PreDlc parse remote Failed: :" + error, body);
    return;
  }
  const std::string version = core::MapVersionOf(remote, body);
  const int r = core::CompareVersions(version, ctx.localGameVersion, ctx.remoteMapVersion);
  // Only a result of 1 goes on. -7, -6 and -5 show their own strings, and any other code is
  // reported by number, for example "PreDlc check failed:-2".
  if (r != 1) {
    switch (r) {
      case -7: Fail(0, ctx.GetString("STRING_ERROR_DLC_OUTDATED"), ""); break;
      case -6: Fail(0, ctx.GetString("STRING_ERROR_DLC_LAST"), ""); break;
      case -5: Fail(0, ctx.GetString("STRING_ERROR_DLC_FIRST"), ""); break;
      default: Fail(0, "PreDlc check failed:" + std::to_string(r), ""); break;
    }
    return;
  }
  // A version that compares as newer is three decimal numbers, so it is a safe folder name.
  ctx.predownloadVersion = version;
  const std::string folder = VersionFolder();
  if (!util::MakeDirsBelow(ctx.LauncherDir(), folder)) {
    Fail(-1, "PreDlc Create Folder Failed:", folder);
    return;
  }
  // The map is kept under a temporary name. Finish renames it, and the final name marks the folder
  // complete.
  util::WriteFileAtomic(util::JoinPath(folder, "tmp_predownload_version_map.txt"), body);

  core::VersionMap& update = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kUpdate);
  update.clear();
  // With an installed map, update holds what DiffVersionMaps puts there from comparing the
  // installed map with the remote one.
  if (ctx.LoadLocalGameVersionMap()) {
    core::VersionMap local = ctx.Slot(core::SlotPass::kGame, core::SlotKind::kLocal);
    std::vector<std::string> removed;
    core::DiffVersionMaps(local, remote, update, removed);
  } else {
    // Nothing installed to compare with: every file of the version is needed.
    update = remote;
    update.erase(core::kVersionEntryName);
  }
  // Nothing to fetch still goes through Finish, so the folder gets its map.
  if (update.empty()) {
    step = status = kFinish;
    return;
  }
  // Patch entries from an earlier run are dropped. The patch list is fetched only when the gate
  // enabled patches and a local version is known to patch from.
  ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kPatch).clear();
  step = status = ctx.runtime.patchOption > 0 && !ctx.localGameVersion.empty() ? kFetchPatchList : kTransfer;
}

void PreDownloadState::OnProbeDone(int code, std::string url, bool found, std::string message) {
  if (code >= 0) {
    // A probed ".patch" file that exists selects ".patch"; otherwise PatchSuffix gives ".kvdiff".
    context().runtime.patchSuffixKvdiff = !found;
    StartTransfers();
    return;
  }
  // Once status is negative, a late probe error does not fail the state again.
  if (status >= 0) Fail(code, message, url);
}

void PreDownloadState::StartTransfers() {
  auto& ctx = context();
  auto& manager = DownloadManager::Instance();
  manager.UseCdnServers();
  // Mode 1: the pre-download's own speed limit applies to these transfers.
  manager.CancelAll(1);
  status = kStatusWaiting;
  manager.ResetSpeedStats();
  // Read in place: a copy of a long map would double what the pass holds.
  const core::VersionMap& update = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kUpdate);
  const core::VersionMap& patches = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kPatch);
  const bool usePatches = ctx.runtime.patchOption > 0 && !patches.empty();
  // remaining counts every queued file, and each successful OnFileDone lowers it by one.
  remaining = static_cast<int32_t>(update.size());
  const std::string folder = VersionFolder();
  int64_t total = 0;
  // A file with a patch entry is fetched as the patch, checked against the patch's md5 and size.
  // With sizes 10 and 5 fetched whole and one patch of 2, total is 17.
  for (const auto& [name, entry] : update) {
    std::string localFile = FileBelow(folder, name);
    std::string remotePath = name;
    core::FileEntry wanted = entry;
    if (usePatches) {
      auto patch = patches.find(name);
      if (patch != patches.end()) {
        const std::string patchName = name + PatchSuffix();
        localFile = FileBelow(folder, patchName);
        remotePath = PatchPath(kGamePass, patchName);
        wanted = patch->second;
      }
    }
    total += wanted.size;
    manager.DownloadFile(remotePath, localFile, wanted.md5, wanted.size,
                         PreDownloadFileDone, PreDownloadSpeed, kPreDownload, 0, 0);
  }
  manager.StartJob(total);
  ctx.PostToUi(core::kMsgPreDlcTab, 2, 1);
  ctx.PostToGameWindows(core::kMsgPreDlcState, 0, core::kPreDlcRunning);
}

void PreDownloadState::OnFileDone(int code, std::string path, std::string message) {
  if (code >= 0) {
    --remaining;
    return;
  }
  // Errors that arrive after status has gone negative do not call Fail again, so the first error
  // is the one kept.
  if (status >= 0) Fail(code, message, path);
}

void PreDownloadState::OnSpeedSample(double bytesPerSecond) {
  DownloadManager::Instance().AddSpeedSample(bytesPerSecond);
}

void PreDownloadState::Finish() {
  auto& ctx = context();
  // Also when nothing had to be fetched: the map marks the folder as complete, and a
  // folder reported complete without it would be offered and warned about again.
  std::string folder = VersionFolder();
  std::string tmp = util::JoinPath(folder, "tmp_predownload_version_map.txt");
  if (util::FileExists(tmp))
    util::MoveFile(tmp, util::JoinPath(folder, "predownload_version_map.txt"));
  // Parking both fields first keeps any later tick from acting.
  step = status = kStatusWaiting;
  bool known = false;
  // Each version folder is listed at most once, even if it is downloaded again.
  for (const auto& name : ctx.predownloadFolders) known = known || name == ctx.predownloadVersion;
  if (!known) ctx.predownloadFolders.push_back(ctx.predownloadVersion);
  ctx.PostToUi(core::kMsgPreDlcTab, 3, 0);
  ctx.PostToGameWindows(core::kMsgPreDlcState, 0, core::kPreDlcFinished);
  ctx.predownloadRequested = false;
  EndNow();
}

void PreDownloadState::EndNow() {
  auto& ctx = context();
  // Only the state the context holds may end itself this way.
  if (ctx.PreDownload() != this) return;
  ctx.ChangePreDownload(nullptr);  // destroys this
}

// Clearing remaining and step keeps the finish condition in Update from matching a later reuse.
void PreDownloadState::Exit(core::State* next) {
  // The transfers stop; their resume records stay, so a later start goes on from them.
  if (step == kTransfer) DownloadManager::Instance().CancelAll(1);
  step = remaining = 0;
  status = kStatusWaiting;
}

}  // namespace vlm::pipeline

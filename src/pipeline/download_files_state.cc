#include "pipeline/download_files_state.h"

#include <climits>

#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "pipeline/apply_update_state.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/exception_state.h"
#include "pipeline/pipeline.h"
#include "pipeline/routing.h"
#include "pipeline/update_paths.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {
namespace {

using download::DownloadManager;

std::string RecordOf(const std::string& file) { return file + ".cfg"; }

// A transfer is complete when no resume record lies beside it.
bool IsComplete(const std::string& file) { return !util::FileExists(RecordOf(file)); }

bool MoveOrCopy(const std::string& from, const std::string& to) {
  if (util::MoveFile(from, to)) return true;
  if (!util::CopyFile(from, to)) return false;
  util::RemoveFile(from);
  return true;
}

bool Matches(const std::string& file, const std::string& md5) {
  std::string actual;
  int64_t size = 0;
  return HashFile(file, actual, size) && actual == md5;
}

// A file already in the game folder with the wanted content: the unrecorded part of an
// interrupted apply. Only trusted after measuring it.
bool AlreadyInPlace(const std::string& name, const core::FileEntry& entry) {
  const std::string target = FileBelow(core::LauncherContext::Instance().GameDir(), name);
  return util::FileSize(target) == entry.size && Matches(target, entry.md5);
}

}  // namespace

bool TakeFromPredownload(const std::string& predownloadFolder, const std::string& updateFolder,
                         const std::string& name, const std::string& md5) {
  const bool check = core::LauncherContext::Instance().runtime.preDlcCheck;
  const std::string src = FileBelow(predownloadFolder, name);
  const std::string dst = FileBelow(updateFolder, name);
  if (!util::FileExists(src)) return false;
  const bool srcComplete = IsComplete(src);
  auto verified = [&] { return !check || Matches(dst, md5); };
  if (!util::FileExists(dst)) {
    std::string folder, file;
    // The update folder itself was made a real folder when the pass was planned.
    if (util::SplitPath(dst, folder, file) && !util::MakeDirsBelow(updateFolder, folder)) {
      return false;
    }
    util::RemoveFile(RecordOf(dst));
    MoveOrCopy(src, dst);
    if (srcComplete) return verified();
    MoveOrCopy(RecordOf(src), RecordOf(dst));
    return false;
  }
  if (DownloadManager::Instance().ResumeRecordMatches(dst, md5)) {
    if (!srcComplete) return false;
    util::RemoveFile(dst);
    util::RemoveFile(RecordOf(dst));
    MoveOrCopy(src, dst);
    return verified();
  }
  if (!util::FileExists(RecordOf(dst))) return false;
  util::RemoveFile(dst);
  util::RemoveFile(RecordOf(dst));
  MoveOrCopy(src, dst);
  if (!srcComplete) {
    MoveOrCopy(RecordOf(src), RecordOf(dst));
    return false;
  }
  return verified();
}

void DownloadFilesState::Enter(core::State* previous) {
  NoteStateEntered();
  planned_ = false;
  if (!IsGamePass()) {
    Plan();
    return;
  }
  auto& manager = DownloadManager::Instance();
  manager.UseCdnServers();
  // A patch of the main program under this name means the ".patch" family.
  if (!manager.CheckRemoteFile(PatchPath(pass, GameProgramName() + ".patch"), "",
                               RouteProbeDone, kDownloadFiles)) {
    Fail(*this, -1, "CheckRemoteFile URL is empty", PatchPath(pass, GameProgramName() + ".patch"));
  }
}

void DownloadFilesState::OnProbeDone(int code, std::string url, bool found,
                                     std::string message) {
  if (code < 0) {
    Fail(*this, code, message, url);
    return;
  }
  context().runtime.patchSuffixKvdiff = !found;
  Plan();
}

void DownloadFilesState::Plan() {
  auto& ctx = context();
  auto& manager = DownloadManager::Instance();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  const PassFiles files = FilesOf(pass);
  // Read in place: a copy of a long map would double what the pass holds.
  const core::VersionMap& update = ctx.Slot(files.updateSlot);
  const core::VersionMap& patches = ctx.Slot(files.patchSlot);
  status = kStatusWaiting;
  manager.UseCdnServers();
  manager.CancelAll(0);
  // Everything of the pass is staged below it: a link there would take it elsewhere.
  if (!util::MakeDirsBelow(ctx.LauncherDir(), ctx.UpdateDir())) {
    Fail(*this, -1, "Create Folder Failed:", ctx.UpdateDir());
    return;
  }

  bool fromPredownload = false;
  const std::string predownloadFolder = util::JoinPath(ctx.PredownloadDir(), ctx.remoteMapVersion);
  bool resumingApply = false;
  if (IsGamePass()) {
    fromPredownload = !ctx.remoteMapVersion.empty() && util::DirExists(predownloadFolder);
    if (fromPredownload &&
        util::FileExists(util::JoinPath(predownloadFolder, "tmp_predownload_version_map.txt"))) {
      ctx.ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_DLC_CLOSE", "", "STRING_CONFIRM",
                         [](int) {
                           core::LauncherContext::Instance().PostToUi(core::kMsgPreDlcTab, 0, 0);
                         });
    }
    ApplyList list;
    resumingApply = !ctx.remoteMapVersion.empty() && ReadApplyList(ApplyListPath(), list) &&
                    list.version == ctx.remoteMapVersion;
  }

  manager.ResetSpeedStats();
  plannedCount = doneCount = 0;
  const bool usePatches = ctx.runtime.patchOption > 0 && !patches.empty();
  int64_t total = 0;
  planned_ = true;
  for (const auto& [name, entry] : update) {
    std::string downloadName = name;
    std::string remotePath = name;
    core::FileEntry wanted = entry;
    if (usePatches) {
      auto patch = patches.find(name);
      if (patch != patches.end()) {
        downloadName = name + PatchSuffix();
        remotePath = PatchPath(pass, downloadName);
        wanted = patch->second;
      }
    }
    const std::string localFile = UpdateFile(downloadName);
    if (fromPredownload &&
        TakeFromPredownload(predownloadFolder, ctx.UpdateDir(), downloadName, wanted.md5)) {
      continue;
    }
    // After a crash in the middle of an apply, what it moved but had not yet recorded is
    // in the game folder already; fetching it again would only repeat the work.
    if (resumingApply && !util::FileExists(localFile) && !util::FileExists(RecordOf(localFile)) &&
        !util::FileExists(UpdateFile(name)) && AlreadyInPlace(name, entry)) {
      continue;
    }
    plannedCount += 1;
    total += wanted.size;
    manager.DownloadFile(remotePath, localFile, wanted.md5, wanted.size,
                         RouteFileDone, RouteSpeed, kDownloadFiles, 0, 0);
  }
  manager.StartJob(total);
}

void DownloadFilesState::OnFileDone(int code, std::string path, std::string message) {
  if (code < 0) {
    Fail(*this, code, message, path);
    return;
  }
  doneCount += 1;
}

void DownloadFilesState::Update() {
  auto& ctx = context();
  if (status < 0) {
    // The pass has failed: the files still queued would only repeat the failure, for as
    // long as the map is long. Their records stay for the next attempt.
    DownloadManager::Instance().CancelAll(0);
    if (IsGamePass()) {
      ctx.ChangeState(ExceptionState::From(*this, true));
    } else {
      NoteLauncherFailure(*this);
      ctx.ChangeState(std::make_unique<EnterGameState>());
    }
    return;
  }
  if (!planned_ || doneCount < plannedCount) return;
  if (reports().speed) reports().speed("done");
  if (IsGamePass() && reports().downloadStats) {
    if (ctx.downloadRecord.firstInstall)
      reports().downloadStats("17", "download_game_finish", true);
    else
      reports().downloadStats("22", "update_game_finish", true);
  }
  ctx.ChangeState(std::make_unique<ApplyUpdateState>(pass));
}

void DownloadFilesState::Exit(core::State* next) { plannedCount = doneCount = 0; }

}  // namespace vlm::pipeline

#include "pipeline/apply_update_state.h"

#include <algorithm>
#include <cstdio>

#include <json/json.h>

#include "base/tick.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/release_rules.h"
#include "core/version_map.h"
#include "patch/patch_applier.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/exception_state.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/update_paths.h"
#include "util/disk_space.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {
namespace {

// Work per tick before the worker gets its other duties back.
constexpr uint32_t kSliceMs = 1000;
// How often the apply list is rewritten within a slice.
constexpr uint32_t kRecordIntervalMs = 100;
// What a failure of the in-memory applier is recorded as.
constexpr int kInMemoryFailure = 10000;

std::string StreamJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return Json::writeString(builder, value);
}

bool WriteNameList(const std::string& path, const std::vector<std::string>& names) {
  Json::Value list(Json::arrayValue);
  for (const std::string& name : names) list.append(name);
  return util::WriteFileAtomic(path, StreamJson(list));
}

// The folders of `path` below `root`, none of them a link: a file put in place must not
// land outside the folder it belongs to.
bool MakeParentBelow(const std::string& root, const std::string& path) {
  std::string folder, name;
  return !util::SplitPath(path, folder, name) || folder.empty() ||
         util::MakeDirsBelow(root, folder);
}

bool Matches(const std::string& file, const std::string& md5) {
  std::string actual;
  int64_t size = 0;
  return HashFile(file, actual, size) && actual == md5;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  if (util::MoveFile(from, to)) return true;
  if (!util::CopyFile(from, to)) return false;
  util::RemoveFile(from);
  return true;
}

// A move into the game folder falls back to a copy across volumes; when that fails for
// want of room the failure says so, with the folder, rather than naming the file only.
std::string NoRoomNote(const std::string& target, int64_t size) {
  std::string folder, name;
  uint64_t total = 0, free = 0;
  if (!util::SplitPath(target, folder, name) || !util::DiskSpace(folder, total, free) ||
      free >= static_cast<uint64_t>(std::max<int64_t>(size, 1))) {
    return {};
  }
  return "(disk full:" + folder + ")";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string ApplyListPath() { return UpdateFile("apply_list.txt"); }

bool ReadApplyList(const std::string& path, ApplyList& out) {
  std::string text;
  Json::Value root;
  if (!util::ReadFileToString(path, text) || !util::ParseJson(text, root) || !root.isObject())
    return false;
  const Json::Value& version = root["version"];
  const Json::Value& names = root["fileList"];
  if (!version.isString() || !names.isArray()) return false;
  out.version = version.asString();
  out.applied.clear();
  for (const Json::Value& name : names) out.applied.push_back(ScalarText(name));
  out.dropped.clear();
  const Json::Value& dropped = root["removeList"];
  if (dropped.isArray()) {
    for (const Json::Value& name : dropped) {
      if (name.isString()) out.dropped.push_back(name.asString());
    }
  }
  return true;
}

bool WriteApplyList(const std::string& path, const ApplyList& list) {
  if (list.version.empty() || (list.applied.empty() && list.dropped.empty())) return false;
  Json::Value root(Json::objectValue);
  root["version"] = list.version;
  Json::Value& names = root["fileList"] = Json::Value(Json::arrayValue);
  for (const std::string& name : list.applied) names.append(name);
  if (!list.dropped.empty()) {
    Json::Value& dropped = root["removeList"] = Json::Value(Json::arrayValue);
    for (const std::string& name : list.dropped) dropped.append(name);
  }
  // A crash while writing must leave the old list, never half of one.
  return util::WriteFileAtomic(path, StreamJson(root));
}

namespace {

void RemoveDropped(const std::vector<std::string>& names, const core::VersionMap& keep) {
  const std::string gameDir = core::LauncherContext::Instance().GameDir();
  for (const std::string& name : names) {
    // A name the live map lists is a file of the game; a name that could leave the game
    // folder is nobody's to remove.
    if (keep.count(name) || name == core::kVersionEntryName || !core::IsSafeMapPath(name))
      continue;
    util::RemoveFileBelow(gameDir, name);
  }
}

}  // namespace

DroppedGameFiles& GameDroppedFiles() {
  static DroppedGameFiles files;
  return files;
}

bool PromoteGameMap(const std::vector<std::string>& dropped, const std::string& version) {
  const PassFiles files = FilesOf(core::State::kGamePass);
  const std::string listPath = ApplyListPath();
  ApplyList list;
  if (!ReadApplyList(listPath, list) || list.version != version) list = ApplyList{version, {}, {}};
  list.dropped = dropped;
  if (!list.dropped.empty() && !WriteApplyList(listPath, list)) return false;
  if (!PromoteMapFile(files.tmpMapPath, files.mapPath)) return false;
  RemoveDropped(list.dropped, core::VersionMap{});
  util::RemoveFile(listPath);
  util::RemoveFile(files.tmpMapPath);
  return true;
}

void FinishDroppedFiles(const core::VersionMap& installed, const std::string& installedVersion) {
  ApplyList list;
  if (installedVersion.empty() || !ReadApplyList(ApplyListPath(), list) || list.dropped.empty() ||
      list.version != installedVersion) {
    return;
  }
  RemoveDropped(list.dropped, installed);
  util::RemoveFile(ApplyListPath());
}

int ApplyPatchFile(const std::string& oldFile, const std::string& newFile,
                   const std::string& patchFile) {
  if (core::LauncherContext::Instance().runtime.patchOption == 1) {
    const InMemoryPatchResult applied = ApplyPatchInMemory(oldFile, newFile, patchFile);
    // Standard output is the appliers' diagnostic channel; there is no general log.
    if (!applied.report.empty()) std::fputs(applied.report.c_str(), stdout);
    return applied.code == 0 ? 0 : kInMemoryFailure;
  }
  int detail = 0;
  PatchApplyOptions options;
  options.abort_requested = &core::LauncherContext::Instance().runtime.patchAbortRequested;
  int result = ApplyPatchStreaming(oldFile, newFile, patchFile, detail, options);
  if (result == 0) return 0;
  // A failure always shows a code, also when the applier had no detail to add.
  return detail != 0 ? detail : result;
}

void ApplyUpdateState::Enter(core::State* previous) {
  auto& ctx = context();
  NoteStateEntered();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  status = kStatusWaiting;
  ctx.runtime.patchAbortRequested = false;
  if (!IsGamePass()) {
    ApplyLauncherUpdate();
    return;
  }
  const bool listed = ReadApplyList(ApplyListPath(), applyList);
  if (listed && applyList.version != ctx.remoteMapVersion) applyList.applied.clear();
  if (!listed || applyList.version != ctx.remoteMapVersion) {
    // Written before the first file moves: a run that ends before the first record must
    // still tell the next one that files of this version may be in the game folder (it
    // measures them instead of fetching them again).
    Json::Value started(Json::objectValue);
    started["version"] = ctx.remoteMapVersion;
    started["fileList"] = Json::Value(Json::arrayValue);
    util::WriteFileAtomic(ApplyListPath(), StreamJson(started));
  }
  applyList.version = ctx.remoteMapVersion;
  pending.clear();
  for (const auto& [name, entry] : ctx.Slot(FilesOf(pass).updateSlot)) {
    if (name != LauncherProgramName()) pending.push_back(name);
  }
  applyTotal = static_cast<int32_t>(pending.size());
  failed.clear();
  ctx.PostToUi(core::kMsgCheckProgress, 0, 0);
}

void ApplyUpdateState::Update() {
  auto& ctx = context();
  if (IsGamePass()) {
    if (status == kStatusWaiting)
      ApplyGameStep();
    else if (status < 0)
      ctx.ChangeState(ExceptionState::From(*this, true));
    else
      ctx.ChangeState(std::make_unique<EnterGameState>());
    return;
  }
  if (status == kStatusWaiting) return;
  if (status < 0) NoteLauncherFailure(*this);
  if (ctx.skinPackageChanged != 0) {
    status = kStatusWaiting;
    ReloadSkinThenEnterGame();
    return;
  }
  ctx.ChangeState(std::make_unique<EnterGameState>());
}

void ApplyUpdateState::Exit(core::State* next) {
  applyTotal = 0;
  pending.clear();
}

void ApplyUpdateState::ApplyGameStep() {
  auto& ctx = context();
  const uint32_t start = base::TickCount();
  const PassFiles files = FilesOf(pass);
  const bool usePatches = ctx.runtime.patchOption > 0 && !ctx.Slot(files.patchSlot).empty();
  const std::string listPath = ApplyListPath();
  bool recorded = false;
  uint32_t lastRecord = start;
  while (!pending.empty() && base::TickDiff(base::TickCount(), start) < kSliceMs) {
    const std::string name = pending.front();
    pending.pop_front();
    if (!ApplyOneGameFile(name, usePatches)) continue;
    applyList.applied.push_back(name);
    // A record soon after the first file, and then a few times a second, keeps the work
    // a crash repeats small (re-checking a moved file costs a hash of it).
    if (!recorded || base::TickDiff(base::TickCount(), lastRecord) >= kRecordIntervalMs) {
      recorded = WriteApplyList(listPath, applyList);
      lastRecord = base::TickCount();
    }
    const float left = static_cast<float>(pending.size()) * 100.0f / static_cast<float>(applyTotal);
    ctx.PostToUi(core::kMsgCheckProgress, 0, static_cast<int64_t>(100.0f - left));
  }
  WriteApplyList(listPath, applyList);
  if (usePatches) {
    const core::VersionMap& patches = ctx.Slot(files.patchSlot);
    for (const std::string& name : applyList.applied) {
      if (patches.count(name)) util::RemoveFile(UpdateFile(name + PatchSuffix()));
    }
  }
  if (!pending.empty()) return;
  if (!failed.empty()) {
    std::string detail = " ";
    for (const std::string& entry : failed) detail += entry + " ";
    Fail(*this, 0, "Apply Failed", detail);
    return;
  }
  if (PromoteGameMap(GameDroppedFiles().names, ctx.remoteMapVersion)) {
    ctx.LoadLocalGameVersion();
    if (!ctx.downloadRecord.firstInstall && reports().downloadStats)
      reports().downloadStats("23", "apply_update_game_success", false);
  }
  status = kStatusDone;
}

// One file of the game pass; false (with an entry in `failed`) when it could not be put
// in place. Every step can be repeated after a crash: a file that is in place already
// is recognised by its content.
bool ApplyUpdateState::ApplyOneGameFile(const std::string& name, bool usePatches) {
  auto& ctx = context();
  const PassFiles files = FilesOf(pass);
  const core::VersionMap& update = ctx.Slot(files.updateSlot);
  const auto wanted = update.find(name);
  const std::string md5 = wanted != update.end() ? wanted->second.md5 : std::string();
  const std::string src = UpdateFile(name);
  const std::string gameDir = ctx.GameDir();
  const std::string dst = FileBelow(gameDir, name);
  const auto alias = ctx.fileNameAliases.find(name);
  const std::string clientCopy =
      alias != ctx.fileNameAliases.end() ? FileBelow(gameDir, alias->second) : std::string();
  if (!MakeParentBelow(gameDir, dst) ||
      (!clientCopy.empty() && !MakeParentBelow(gameDir, clientCopy))) {
    failed.push_back(name);
    return false;
  }
  auto inPlace = [&] { return !md5.empty() && Matches(dst, md5); };

  bool placed = false;
  if (usePatches && ctx.Slot(files.patchSlot).count(name)) {
    const std::string patchFile = src + PatchSuffix();
    const std::string base = clientCopy.empty() ? dst : clientCopy;
    int code = util::FileExists(patchFile) ? ApplyPatchFile(base, src, patchFile)
                                           : (util::FileExists(src) ? 0 : kPatchUnreadable);
    // The applier cannot tell a wrong base from the right one: the result is measured
    // against the map before it replaces anything.
    if (code == 0 && !md5.empty() && !Matches(src, md5)) code = kPatchApplyFailed;
    if (code != 0) {
      if (!inPlace()) {
        util::RemoveFile(src);
        failed.push_back(name + "(" + std::to_string(code) + ")");
        return false;
      }
      util::RemoveFile(src);  // applied before a crash; the patch met its own output
      placed = true;
    }
  } else if (!util::FileExists(src) && inPlace()) {
    placed = true;  // moved before a crash, not yet recorded
  }
  const int64_t size = wanted != update.end() ? wanted->second.size : 0;
  if (!placed && !MoveReplacing(src, dst)) {
    failed.push_back(name + NoRoomNote(dst, size));
    return false;
  }
  if (!clientCopy.empty() && !util::CopyFile(dst, clientCopy)) {
    failed.push_back(name + NoRoomNote(clientCopy, size));
    return false;
  }
  return true;
}

void ApplyUpdateState::ApplyLauncherUpdate() {
  auto& ctx = context();
  ctx.launcherReplacePending = ctx.webRuntimeUpdatePending = ctx.fontUpdatePending = false;
  const std::string webRuntimeList = UpdateFile("cef_update.txt");
  const std::string fontList = UpdateFile("font_update.txt");
  util::RemoveFile(webRuntimeList);
  util::RemoveFile(fontList);
  const PassFiles files = FilesOf(pass);
  const core::VersionMap& patches = ctx.Slot(files.patchSlot);
  const bool usePatches = ctx.runtime.patchOption > 0 && !patches.empty();
  std::string errorText;
  std::vector<std::string> webRuntime, fonts, usedPatches;
  for (const auto& [name, entry] : ctx.Slot(files.updateSlot)) {
    const std::string src = UpdateFile(name);
    const std::string dst = FileBelow(ctx.LauncherDir(), name);
    if (!MakeParentBelow(ctx.LauncherDir(), dst)) {
      errorText += " " + name;
      continue;
    }
    if (usePatches && patches.count(name)) {
      const std::string patchFile = src + PatchSuffix();
      int code = ApplyPatchFile(dst, src, patchFile);
      if (code == 0 && !entry.md5.empty() && !Matches(src, entry.md5)) code = kPatchApplyFailed;
      if (code != 0) {
        errorText += " " + name + "(" + std::to_string(code) + ")";
        continue;
      }
      usedPatches.push_back(patchFile);
    }
    if (name == LauncherProgramName()) {
      ctx.launcherReplacePending = true;
      ctx.launcherPromptPending = true;
    } else if (StartsWith(name, "cef")) {
      webRuntime.push_back(name);
      ctx.webRuntimeUpdatePending = true;
    } else if (EndsWith(name, ".ttf")) {
      fonts.push_back(name);
      ctx.fontUpdatePending = true;
    } else if (util::CopyFile(src, dst)) {
      util::RemoveFile(src);
      if (name == "resources.zip") ctx.skinPackageChanged = 1;
    } else {
      errorText += " " + name;
    }
  }
  if (!errorText.empty()) {
    Fail(*this, 0, "Apply Failed", errorText);
    return;
  }
  // The lists go first: a promoted map says the runtime and fonts are current, so without
  // their lists they would never be put in place.
  for (const auto& [list, names] : {std::pair{&webRuntimeList, &webRuntime}, {&fontList, &fonts}}) {
    if (names->empty() || WriteNameList(*list, *names)) continue;
    ctx.launcherReplacePending = ctx.webRuntimeUpdatePending = ctx.fontUpdatePending = false;
    Fail(*this, 0, "Write Failed:", *list);
    return;
  }
  if (PromoteMapFile(files.tmpMapPath, files.mapPath)) {
    util::RemoveFile(files.tmpMapPath);
    ctx.LoadLocalLauncherVersion();
  }
  for (const std::string& patchFile : usedPatches) util::RemoveFile(patchFile);
  status = kStatusDone;
}

}  // namespace vlm::pipeline

/*
 * Fetches the pass's version map, accepts it only when it parses and states a usable version, and
 * writes it to the temporary map file. From that map it records the remote versions in the
 * launcher context. Update then moves to CheckVersionState when this succeeds. On failure the game
 * pass goes to ExceptionState, while the launcher pass records the failure and goes on to
 * EnterGameState.
 */
#include "pipeline/request_remote_state.h"

#include <json/json.h>

#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/release_rules.h"
#include "download/download_manager.h"
#include "pipeline/check_version_state.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/exception_state.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/routing.h"
#include "pipeline/update_paths.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {

void NoteRemoteMapVersion(const core::VersionMap& remote, const core::MapFacts& facts) {
  auto& ctx = core::LauncherContext::Instance();
  // The older layout carries the version as an entry; the current one beside the list.
  ctx.remoteMapVersion = core::MapVersionOf(remote, facts);
}

bool MapVersionUsable(int pass, const std::string& version) {
  // An empty version is accepted here, since only a stated version is used to name folders.
  if (version.empty()) return true;  // nothing to name a folder with
  return core::IsAcceptedVersion(
      pass == core::State::kGamePass ? core::ReleaseKind::kGame : core::ReleaseKind::kLauncher,
      version);
}

void NoteRemoteVersionText(const std::string& tmpMapPath, const core::MapFacts& facts) {
  auto& ctx = core::LauncherContext::Instance();
  // Cleared first, so a map without a readable version leaves it empty rather than holding the
  // previous map's value.
  ctx.remoteGameVersion.clear();
  // Without arrays at the root the first "version" of the document is the root's own,
  // which the reading of the map already found; reading the whole document again is
  // left to the unusual rest.
  if (facts.wellFormed && !facts.rootHasArray && !facts.rootVersion.empty()) {
    ctx.remoteGameVersion = facts.rootVersion;
    return;
  }
  std::string text;
  Json::Value root;
  // This rereads the file that OnMemoryDone has just written, so that file must exist before this
  // call. A version given as an object yields its "md5" member instead.
  if (util::ReadFileToString(tmpMapPath, text) && util::ParseJson(text, root)) {
    if (const Json::Value* version = FindGateKey(root, "version")) {
      if (version->isString()) {
        ctx.remoteGameVersion = version->asString();
      } else if (version->isObject() && version->isMember("md5")) {
        ctx.remoteGameVersion = ScalarText((*version)["md5"]);
      }
    }
  }
}

void RequestRemoteState::Enter(core::State* previous) {
  auto& ctx = context();
  NoteStateEntered();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  const PassFiles files = FilesOf(pass);
  remoteSlot = files.remoteSlot;
  tmpMapPath = files.tmpMapPath;
  status = kStatusWaiting;
  auto& manager = download::DownloadManager::Instance();
  manager.UseCdnServers();
  manager.DownloadMemory(files.remoteMapName, "", RouteMemoryDone, kRequestRemote);
  // The check progress is set to 95 once the map request has been issued.
  ctx.PostToUi(core::kMsgCheckProgress, 0, 95);
}

void RequestRemoteState::OnMemoryDone(int code, std::string url, const char* data, int size,
                                      std::string message) {
  auto& ctx = context();
  status = kStatusFailed;
  if (code < 0) {
    RecordRequestFailure(code, url, message);
    return;
  }
  const std::string body = data && size > 0 ? std::string(data, size) : std::string();
  core::VersionMap& slot = ctx.Slot(remoteSlot);
  // Cleared before parsing, so no map from an earlier request can stay in the slot after a
  // failure.
  slot.clear();
  std::string error;
  core::MapFacts facts;
  if (!core::ParseVersionMap(body, slot, error, &facts)) {
    Fail(*this, 0, "Load Failed:" + error, body);
    return;
  }
  if (const std::string version = core::MapVersionOf(slot, facts);
      !MapVersionUsable(pass, version)) {
    // The parsed map is dropped, so a map whose version is refused is never used by a later state.
    slot.clear();
    Fail(*this, 0, "Load Failed:version", version);
    return;
  }
  // The file is written before the versions are noted, because NoteRemoteVersionText may read it
  // back.
  if (!WriteMapFile(tmpMapPath, body)) {
    Fail(*this, 0, "Write Failed:", tmpMapPath);
    return;
  }
  // Only the game pass records remoteMapVersion; both passes record remoteGameVersion.
  if (IsGamePass()) NoteRemoteMapVersion(slot, facts);
  NoteRemoteVersionText(tmpMapPath, facts);
  status = kStatusDone;
}

void RequestRemoteState::Update() {
  auto& ctx = context();
  if (status == kStatusWaiting) return;
  if (status > 0) {
    ctx.ChangeState(std::make_unique<CheckVersionState>(pass));
  } else if (IsGamePass()) {
    ctx.ChangeState(ExceptionState::From(*this, true));
  } else {
    NoteLauncherFailure(*this);
    ctx.ChangeState(std::make_unique<EnterGameState>());
  }
}

}  // namespace vlm::pipeline

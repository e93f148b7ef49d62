/*
 * Opens each pass. Enter records the pass, looks up the public address once in the launcher pass,
 * ends any pre-download and takes an inventory of the installed files. It then asks the gate for
 * the content servers and options. Files that have no usable version map are queued for hashing.
 * Update hashes the whole queue, then routes on status. On success it goes to version checking
 * when the gate's answer already carried a usable map, and to the remote-map request otherwise. On
 * failure the game pass goes to the exception state, while the launcher pass records the failure
 * and enters the game.
 */
#include "pipeline/prepare_state.h"

#include <json/json.h>

#include <cctype>
#include <sstream>
#include <vector>

#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/game_client.h"
#include "core/game_control.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "platform/platform.h"
#include "pipeline/apply_update_state.h"
#include "pipeline/check_version_state.h"
#include "pipeline/enter_game_state.h"
#include "pipeline/exception_state.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/pre_download_state.h"
#include "pipeline/request_remote_state.h"
#include "pipeline/routing.h"
#include "pipeline/update_paths.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {
namespace {

using download::DownloadManager;

// Answers longer than this are saved to a file instead of being shown in the dialog.
constexpr size_t kShownAnswerLimit = 128;

// Why "setting.json" was present but not used, so that the built-in gates were asked
// instead; empty when it was usable or absent.
std::string SettingsProblem() {
  std::string text, error;
  Json::Value root;
  const auto& ctx = core::LauncherContext::Instance();
  // An unreadable or missing file is no problem to report, and neither is a file that parses as a
  // JSON object.
  if (!util::ReadFileToString(util::JoinPath(ctx.SaveDir(), "setting.json"), text)) return {};
  if (util::ParseJson(text, root, &error) && root.isObject()) return {};
  return "save/setting.json is not a JSON object" + (error.empty() ? "" : ": " + error);
}

std::string StreamJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return Json::writeString(builder, value);
}

// The file's name relative to `root`, with "/" separators.
std::string RelativeName(const std::string& root, const std::string& path) {
  // A path under the normalized root loses that prefix. Otherwise root.size()+1 characters are
  // cut, which drops the root and one separator. Backslashes then become "/".
  const std::string prefix = util::NormalizePath(root, true);
  const std::string full = util::NormalizePath(path, false);
  std::string name = full.compare(0, prefix.size(), prefix) == 0 ? full.substr(prefix.size())
                                                                  : full.substr(root.size() + 1);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

void OnPublicAddress(int id, int code, const std::string& url, const char* data, size_t size,
                     const std::string& message) {
  auto& ctx = core::LauncherContext::Instance();
  // Whitespace, including a trailing newline, is stripped from the echo. A failed or blank answer
  // falls back to the host's own IPv4 address.
  std::string body = code >= 0 && data ? std::string(data, size) : std::string();
  std::string address;
  for (char c : body) {
    if (!std::isspace(static_cast<unsigned char>(c))) address += c;
  }
  ctx.publicIp = address.empty() ? platform::HostIpv4Address() : address;
}

}  // namespace

void LookupPublicAddress() {
  auto& ctx = core::LauncherContext::Instance();
  const std::string& service = ctx.baseConfig.services.ipEchoUrl;
  // If no service is configured or the request cannot be started, the host address is used at
  // once. The start-up reports are triggered in every case.
  if (service.empty() ||
      !DownloadManager::Instance().DownloadUrlToMemory(service, "", OnPublicAddress, 0)) {
    ctx.publicIp = platform::HostIpv4Address();
  }
  if (reports().startup) reports().startup();
}

void PrepareState::Enter(core::State* previous) {
  auto& ctx = context();
  NotePassStarted(pass);
  NoteStateEntered();
  // publicIp is filled only in the launcher pass, so later passes reuse it.
  if (!IsGamePass() && ctx.publicIp.empty()) LookupPublicAddress();
  StopPreDownload();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  core::FindGameWindows();
  hashQueue.clear();
  hashTotal = 0;
  if (IsGamePass())
    TakeGameInventory();
  else
    TakeLauncherInventory();
  status = kStatusWaiting;
  auto& manager = DownloadManager::Instance();
  manager.UseGateServers();
  manager.DownloadMemory(GatePath(), "", RouteMemoryDone, kPrepare);
}

void PrepareState::StopPreDownload() {
  auto& ctx = context();
  auto* running = dynamic_cast<PreDownloadState*>(ctx.PreDownload());
  if (!running) return;
  if (running->transferring()) {
    if (reports().speed) reports().speed("pause");
    DownloadManager::Instance().CancelAll(0);
    // The request flag survives the stop unless the user paused, so the pre-download can be asked
    // for again. The context then drops the state even when it was not transferring.
    ctx.predownloadRequested = !ctx.predownloadPaused;
    ctx.PostToUi(core::kMsgPreDlcTab, static_cast<uint64_t>(-1), -1);
    ctx.PostToGameWindows(core::kMsgPreDlcState, 0, core::kPreDlcPaused);
  }
  ctx.ChangePreDownload(nullptr);
}

void PrepareState::TakeLauncherInventory() {
  auto& ctx = context();
  util::MakeDirs(ctx.UpdateDir());
  util::MakeDirs(ctx.ExceptionDir());
  const PassFiles files = FilesOf(pass);
  localSlot = files.localSlot;
  remoteSlot = files.remoteSlot;
  mapPath = files.mapPath;
  tmpMapPath = files.tmpMapPath;
  rootPath = files.rootPath;
  ctx.skinPackageChanged = 0;
  core::VersionMap& slot = ctx.Slot(localSlot);
  std::string error;
  // Without a readable map, a fixed set of launcher files and everything under "cef" are queued
  // for hashing. Their entries are added to the same slot by HashNext.
  if (!core::ReadVersionMap(mapPath, slot, error)) {
    for (const char* name : {"resources.zip", "SourceHanSansCNRegular.ttf",
                             "SourceHanSansCNBold.ttf", "LomaN.ttf", "LomaB.ttf"}) {
      hashQueue.push_back(ctx.LauncherPath(name));
    }
    std::vector<std::string> webRuntime;
    util::ListFilesRecursive(ctx.LauncherPath("cef"), {}, webRuntime);
    hashQueue.insert(hashQueue.end(), webRuntime.begin(), webRuntime.end());
    hashTotal = static_cast<int32_t>(hashQueue.size());
  }
  // The program itself is always measured: the map may be older than the file.
  std::string md5;
  int64_t size = 0;
  if (HashFile(ctx.LauncherPath(LauncherProgramName()), md5, size))
    slot[LauncherProgramName()] = core::FileEntry{md5, size};
}

void PrepareState::TakeGameInventory() {
  auto& ctx = context();
  // A file present under its published name but missing under the client's name is copied across.
  // Existing client files are never overwritten.
  for (const auto& [published, client] : ctx.fileNameAliases) {
    const std::string from = FileBelow(ctx.GameDir(), published);
    const std::string to = FileBelow(ctx.GameDir(), client);
    if (util::FileExists(from) && !util::FileExists(to)) util::CopyFile(from, to);
  }
  const PassFiles files = FilesOf(pass);
  localSlot = files.localSlot;
  remoteSlot = files.remoteSlot;
  mapPath = files.mapPath;
  tmpMapPath = files.tmpMapPath;
  rootPath = files.rootPath;
  core::VersionMap& slot = ctx.Slot(localSlot);
  slot.clear();
  bool usable = false;
  std::string text, error;
  if (util::FileExists(mapPath) && util::ReadFileToString(mapPath, text))
    usable = core::ParseVersionMap(text, slot, error);
  // Whether the installed game map was readable is recorded for GameDroppedFiles users. Without
  // it, the whole tree except save, update, exception and cef_temp is hashed.
  GameDroppedFiles().listed = usable;
  if (!usable) {
    slot.clear();
    std::vector<std::string> found;
    util::ListFilesRecursive(rootPath, {"save", "update", "exception", "cef_temp"}, found);
    hashQueue.assign(found.begin(), found.end());
    hashTotal = static_cast<int32_t>(hashQueue.size());
  }
  skipRemoteMap = false;
}

void PrepareState::Update() {
  auto& ctx = context();
  while (!hashQueue.empty()) HashNext();
  if (status == kStatusWaiting) return;
  if (status > 0) {
    if (IsGamePass() && skipRemoteMap)
      ctx.ChangeState(std::make_unique<CheckVersionState>(pass));
    else
      ctx.ChangeState(std::make_unique<RequestRemoteState>(pass));
    return;
  }
  // Any status below zero ends here.
  if (IsGamePass()) {
    ctx.ChangeState(ExceptionState::From(*this, true));
  } else {
    NoteLauncherFailure(*this);
    ctx.ChangeState(std::make_unique<EnterGameState>());
  }
}

void PrepareState::HashNext() {
  auto& ctx = context();
  const std::string path = hashQueue.front();
  hashQueue.pop_front();
  std::string md5;
  int64_t size = 0;
  // A file that cannot be hashed is left out of the slot. It still counts toward progress.
  if (!HashFile(path, md5, size)) return;
  ctx.Slot(localSlot)[RelativeName(rootPath, path)] = core::FileEntry{md5, size};
  // Progress fills the first 90 percent. With hashTotal 10 and 4 files left, done is 0.6 and 54 is
  // posted.
  const float done = 1.0f - static_cast<float>(hashQueue.size()) / static_cast<float>(hashTotal);
  ctx.PostToUi(core::kMsgCheckProgress, 0, static_cast<int64_t>(done * 90.0f));
}

void PrepareState::Exit(core::State* next) {
  hashQueue.clear();
  hashTotal = 0;
}

void PrepareState::OnMemoryDone(int code, std::string url, const char* data, int size,
                                std::string message) {
  if (code < 0) {
    // A host name that does not resolve says little when the configured gates were never
    // read: name the file.
    const std::string problem = SettingsProblem();
    // The settings problem is appended in parentheses after the transport message.
    RecordRequestFailure(code, url, problem.empty() ? message : message + " (" + problem + ")");
    return;
  }
  const std::string body = data && size > 0 ? std::string(data, size) : std::string();
  if (IsGamePass())
    OnGameGateAnswer(body);
  else
    OnLauncherGateAnswer(body);
}

void PrepareState::OnLauncherGateAnswer(const std::string& body) {
  auto& ctx = context();
  // Status stays failed on every early return. The options read before a missing DlcAddr are still
  // applied.
  status = kStatusFailed;
  // The launcher pass shows nothing; the texts only tell observers why it went on.
  Json::Value root;
  std::string parseError;
  if (!util::ParseJson(body, root, &parseError)) {
    Fail(*this, 0, "Parse Failed:" + parseError, "");
    return;
  }
  const Json::Value* others = FindGateKey(root, "Others");
  if (!others || !others->isString()) {
    Fail(*this, 0, "Invalid Others", "");
    return;
  }
  Json::Value options;
  std::string error;
  // Others is a string that holds a second JSON document with the options.
  if (!util::ParseJson(others->asString(), options, &error)) {
    Fail(*this, 0, "Parse Failed:" + error, "");
    return;
  }
  // Each option is taken only when its value has the expected type. Otherwise the earlier value is
  // kept.
  if (const Json::Value* v = FindGateKey(options, "PatchOption"); v && v->isInt())
    ctx.runtime.patchOption = v->asInt();
  if (const Json::Value* v = FindGateKey(options, "UseWebExtraParam"); v && v->isBool())
    ctx.runtime.useWebExtraParam = v->asBool();
  if (const Json::Value* v = FindGateKey(options, "DeleteLogTXT"); v && v->isBool())
    ctx.runtime.deleteLogTxt = v->asBool();
  if (const Json::Value* v = FindGateKey(options, "PreDlcCheck"); v && v->isBool())
    ctx.runtime.preDlcCheck = v->asBool();
  // TransToGame is saved as tab-indented JSON for whatever reads it from the save folder.
  if (const Json::Value* v = FindGateKey(options, "TransToGame"))
    util::WriteStringToFile(util::JoinPath(ctx.SaveDir(), "TransToGame"), StreamJson(*v));
  const Json::Value* servers = FindGateKey(options, "DlcAddr");
  if (!servers) {
    Fail(*this, 0, "Invalid DlcAddr", "");
    return;
  }
  // ForceUpdateLauncher is reset first, so an answer without the key turns it off. Any non-empty
  // scalar turns it on.
  ctx.runtime.forceUpdateLauncher = false;
  DownloadManager::Instance().SetCdnServers(GateStringList(*servers));
  if (const Json::Value* v = FindGateKey(options, "ActivityAddr"); v && v->isString())
    ctx.runtime.SetActivityAddr(v->asString());
  if (const Json::Value* v = FindGateKey(options, "ForceUpdateLauncher"))
    ctx.runtime.forceUpdateLauncher = !ScalarText(*v).empty();
  status = kStatusDone;
}

void PrepareState::OnGameGateAnswer(const std::string& body) {
  auto& ctx = context();
  status = kStatusFailed;
  Json::Value root;
  std::string error;
  const Json::Value* servers = nullptr;
  std::string failure;
  if (!util::ParseJson(body, root, &error)) {
    failure = "Parse Failed:" + error;
  } else if (!(servers = FindGateKey(root, "DlcAddr"))) {
    failure = "Invalid DlcAddr";
  }
  if (!servers) {
    std::string detail = body;
    // Answers over 128 bytes go to exception/response.txt, and the dialog shows only a pointer to
    // that file.
    if (body.size() > kShownAnswerLimit) {
      util::MakeDirs(ctx.ExceptionDir());
      util::WriteStringToFile(util::JoinPath(ctx.ExceptionDir(), "response.txt"), body);
      detail = "The information has been saved to file:exception/response.txt";
    }
    Fail(*this, 0, failure, detail);
    return;
  }
  DownloadManager::Instance().SetCdnServers(GateStringList(*servers));
  // An inline CDN map is used only if it parses, has a version this pass accepts and can be
  // written to the temporary map path. Otherwise the remote map is requested later, and the pass
  // does not fail.
  if (const Json::Value* map = FindGateKey(root, "CDN"); map && map->isString()) {
    const std::string text = map->asString();
    core::VersionMap parsed;
    std::string mapError;
    core::MapFacts facts;
    if (core::ParseVersionMap(text, parsed, mapError, &facts) &&
        MapVersionUsable(pass, core::MapVersionOf(parsed, facts)) &&
        WriteMapFile(tmpMapPath, text)) {
      ctx.Slot(remoteSlot) = std::move(parsed);
      // The version being installed comes with the map, whichever way it arrived: an
      // apply list or pre-download of another version must not be taken for this one.
      NoteRemoteMapVersion(ctx.Slot(remoteSlot), facts);
      NoteRemoteVersionText(tmpMapPath, facts);
      skipRemoteMap = true;
    }
  }
  status = kStatusDone;
}

}  // namespace vlm::pipeline

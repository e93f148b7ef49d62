/*
 * Answers the read-only questions of --check and --verify. CheckForUpdate uses blocking
 * download-engine requests: Ask points a thread-local slot at a local Answer, which the engine's
 * callback fills before DownloadMemory returns. It takes the version map from the gate or the
 * content servers and compares its version with the installed one. VerifyInstalledGame checks each
 * file of the installed map by existence, size and then MD5.
 */
#include "installed_checks.h"

#include <json/json.h>

#include "core/launcher_context.h"
#include "core/release_rules.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "headless_options.h"
#include "pipeline/gate_document.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::headless {
namespace {

// The engine calls back before DownloadMemory returns, on the same thread.
struct Answer {
  int code = 0;
  std::string body;
  std::string url;
  std::string message;
};
// Set only for the length of one Ask on this thread; callbacks outside it are dropped.
thread_local Answer* g_answer = nullptr;

void TakeAnswer(int, int code, const std::string& url, const char* data, size_t size,
                const std::string& message) {
  if (!g_answer) return;
  g_answer->code = code;
  g_answer->url = url;
  g_answer->body.assign(data ? data : "", data ? size : 0);
  g_answer->message = message;
}

Answer Ask(const std::string& path) {
  Answer answer;
  g_answer = &answer;
  // A refused request whose callback set no code becomes -1, which callers treat as failure.
  if (!download::DownloadManager::Instance().DownloadMemory(path, "", TakeAnswer, 0) &&
      answer.code == 0) {
    answer.code = -1;
    answer.message = "no server to ask";
  }
  g_answer = nullptr;
  return answer;
}

}  // namespace

UpdateCheck CheckForUpdate() {
  auto& ctx = core::LauncherContext::Instance();
  auto& manager = download::DownloadManager::Instance();
  UpdateCheck check;
  ctx.LoadLocalGameVersion();
  check.installed = ctx.localGameVersion;

  manager.UseGateServers();
  const Answer gate = Ask(pipeline::GatePath());
  Json::Value root;
  const Json::Value* servers = nullptr;
  // Only negative codes fail here; other codes go on to parsing the body.
  if (gate.code < 0) {
    check.exitCode = kExitGateFailed;
    check.failure = "gate request failed: " + gate.message + " (" + gate.url + ")";
    return check;
  }
  if (!util::ParseJson(gate.body, root) || !(servers = pipeline::FindGateKey(root, "DlcAddr"))) {
    check.exitCode = kExitGateFailed;
    check.failure = "the gate's answer names no content server";
    return check;
  }
  manager.SetCdnServers(pipeline::GateStringList(*servers));
  std::string mapText;
  // A string CDN member is the map text itself, so no second request is made.
  if (const Json::Value* map = pipeline::FindGateKey(root, "CDN"); map && map->isString()) {
    mapText = map->asString();
  } else {
    manager.UseCdnServers();
    const Answer remote = Ask("version_map.txt");
    if (remote.code < 0) {
      check.exitCode = kExitRemoteMapFailed;
      check.failure = "version map request failed: " + remote.message + " (" + remote.url + ")";
      return check;
    }
    mapText = remote.body;
  }
  core::VersionMap map;
  std::string error;
  if (!core::ParseVersionMap(mapText, map, error)) {
    check.exitCode = kExitRemoteMapFailed;
    check.failure = "the servers' version map is unusable: " + error;
    return check;
  }
  check.offered = core::MapVersionOf(map, mapText);
  // The offered version must pass the release rules, otherwise code 12.
  if (!core::IsAcceptedVersion(core::ReleaseKind::kGame, check.offered)) {
    check.exitCode = kExitRemoteMapFailed;
    check.failure = "the servers' version \"" + check.offered + "\" is unusable";
    return check;
  }
  // Plain string equality: any difference, including no installed version, gives 10.
  check.exitCode = check.offered == check.installed ? kExitOk : kExitUpdateAvailable;
  return check;
}

InstalledCheck VerifyInstalledGame(const std::string& gameFolder) {
  InstalledCheck check;
  check.folder = gameFolder;
  const std::string mapPath = util::JoinPath(gameFolder, "version_map.txt");
  std::string text, error;
  core::VersionMap map;
  if (!util::ReadFileToString(mapPath, text) || !core::ParseVersionMap(text, map, error)) {
    check.exitCode = kExitNotInstalled;
    check.differences.push_back("version_map.txt: " +
                                (error.empty() ? std::string("missing") : error));
    return check;
  }
  check.version = core::MapVersionOf(map, text);
  // Removed so the version entry is not checked as a file.
  map.erase(core::kVersionEntryName);
  for (const auto& [name, entry] : map) {
    ++check.checked;
    std::string native = name;
    for (char& c : native) {
      if (c == '/') c = platform::kPathSeparator;
    }
    const std::string path = util::JoinPath(gameFolder, native);
    const int64_t size = util::FileSize(path);
    std::string md5;
    int64_t hashed = 0;
    // Size comes first, so only files of the right size are hashed.
    if (size < 0) {
      check.differences.push_back(name + ": missing");
    } else if (size != entry.size) {
      check.differences.push_back(name + ": size " + std::to_string(size) + ", the map says " +
                                  std::to_string(entry.size));
    } else if (!util::Md5OfFile(path, entry.md5, md5, hashed) || md5 != entry.md5) {
      check.differences.push_back(name + ": MD5 " + md5 + ", the map says " + entry.md5);
    }
  }
  check.exitCode = check.differences.empty() ? kExitOk : kExitGameDiffers;
  return check;
}

}  // namespace vlm::headless

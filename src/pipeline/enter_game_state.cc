/*
 * Runs the resting state between update passes: on entry it resets the background check, derives
 * three periods from the base config, and either asks for a launcher restart or starts the game.
 * Update measures tick differences against those periods to reload the main window's content,
 * restart the whole update, or start the background check, and IdleMs reports the time left until
 * the nearest one. The background check is a chain of blocking memory downloads: a handler sets
 * checkStep and fetches, OnMemoryDone hands the body to the handler for that step, and that
 * handler either sets the next step and fetches again or stops at idle. The tick fields are
 * static, so every instance shares them, and LookAtInstallSize runs the same chain with its own
 * two steps.
 */
#include "pipeline/enter_game_state.h"

#include <json/value.h>

#include <algorithm>
#include <list>

#include "base/tick.h"
#include "core/address_lists.h"
#include "core/disk_need.h"
#include "core/game_control.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/release_trust.h"
#include "pipeline/request_remote_state.h"
#include "pipeline/routing.h"
#include "pipeline/update_paths.h"
#include "util/file_util.h"
#include "pipeline/state_status.h"

namespace vlm::pipeline {

using download::DownloadManager;

// These ticks outlive any one state. Each Enter resets the recheck and pre-download ticks, but the
// refresh tick is set only on the first entering, which refreshCounting_ guards.
uint32_t EnterGameState::lastRefreshTick = 0;
uint32_t EnterGameState::lastRecheckTick = 0;
uint32_t EnterGameState::lastPredownloadCheckTick = 0;
bool EnterGameState::refreshCounting_ = false;

namespace {

// Ticks count milliseconds, so the configured minutes are multiplied by this.
constexpr uint32_t kMinute = 60 * 1000;

// Only 1 to 99 minutes are taken from the config; 0, a negative value or 100 make the *PeriodFor
// functions fall back to their defaults.
bool InMinuteRange(int32_t minutes) { return minutes >= 1 && minutes <= 99; }

// The background check borrows the engine's server lists for its blocking requests. A
// pre-download may be transferring beside it, and its next segments must keep going to
// its own servers, so the lists are put back once the check has run.
class ServerListsKept {
 public:
  // Both lists are copied now and written back by the destructor, so every return out of the
  // nested check chain, early ones included, restores them.
  ServerListsKept()
      : active_(DownloadManager::Instance().activeServers),
        cdn_(DownloadManager::Instance().cdnServers) {}
  ~ServerListsKept() {
    DownloadManager::Instance().activeServers = active_;
    DownloadManager::Instance().cdnServers = cdn_;
  }

 private:
  std::vector<std::string> active_;
  std::vector<std::string> cdn_;
};

// The state type passed as the last argument tags the answer for RouteMemoryDone.
void Fetch(const std::string& path) {
  DownloadManager::Instance().DownloadMemory(path, "", RouteMemoryDone, core::State::kEnterGame);
}

// Copies a start-up file of the launcher's save folder into the game's; the source
// goes only once the copy is there, so a failed copy is tried at the next start.
void HandOver(const std::string& name) {
  auto& ctx = core::LauncherContext::Instance();
  std::string source = util::JoinPath(ctx.SaveDir(), name);
  // A missing source is the normal case after an earlier handover succeeded.
  if (!util::FileExists(source)) return;
  // The game's save folder is made a real folder first: through a link there the copy
  // would land outside the game.
  const std::string gameDir = ctx.GameDir();
  const std::string saveDir = util::JoinPath(gameDir, "save");
  // If either the folder or the copy fails, the source stays where it is.
  if (util::MakeDirsBelow(gameDir, saveDir) &&
      util::CopyFile(source, util::JoinPath(saveDir, name)))
    util::RemoveFile(source);
}

}  // namespace

// Example: an interval of 5 gives 300000 ms; an interval of 0 or 120 gives the 8-hour default of
// 28800000 ms.
uint32_t EnterGameState::RefreshPeriodFor(int32_t refreshInterval) {
  return InMinuteRange(refreshInterval) ? refreshInterval * kMinute : 8 * 60 * kMinute;
}

// Example: 30 gives 1800000 ms; an interval out of range gives 12 hours, 43200000 ms.
uint32_t EnterGameState::RecheckPeriodFor(int32_t updateInterval) {
  return InMinuteRange(updateInterval) ? updateInterval * kMinute : 12 * 60 * kMinute;
}

// One minute is added in every case: an interval of 10 gives 660000 ms, and one out of range gives
// 31 minutes, 1860000 ms.
uint32_t EnterGameState::PredownloadCheckPeriodFor(int32_t updateInterval) {
  return (InMinuteRange(updateInterval) ? updateInterval * kMinute : 30 * kMinute) + kMinute;
}

void EnterGameState::Enter(core::State* previous) {
  auto& ctx = context();
  NoteStateEntered();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  // Any check left unfinished by an earlier stay is dropped, together with its server lists.
  status = kStatusWaiting;
  checkStep = kCheckIdle;
  checkCdnServers.clear();
  predownloadServers.clear();
  // The periods are read again on each entry, so a changed config takes effect at the next pass
  // end.
  refreshPeriod = RefreshPeriodFor(ctx.baseConfig.refreshInterval);
  recheckPeriod = RecheckPeriodFor(ctx.baseConfig.updateInterval);
  predownloadCheckPeriod = PredownloadCheckPeriodFor(ctx.baseConfig.updateInterval);
  const uint32_t now = clock_.Now();
  lastRecheckTick = now;
  // The last check is set back by the period minus the delay, so Update finds the period passed
  // kFirstCheckDelayMs after now. The min keeps the subtraction from going below zero if a period
  // were ever shorter than the delay.
  lastPredownloadCheckTick =
      base::TickBefore(now, predownloadCheckPeriod - std::min(kFirstCheckDelayMs, predownloadCheckPeriod));
  if (!refreshCounting_) {
    refreshCounting_ = true;
    lastRefreshTick = now;
  }

  // The restart question takes precedence: when it is asked, the game is not started
  // automatically.
  if ((ctx.launcherReplacePending || ctx.webRuntimeUpdatePending || ctx.fontUpdatePending) &&
      ctx.launcherPromptPending) {
    AskForLauncherRestart();
  } else if (ctx.autoEnterGame) {
    StartGame();
  }
  // The pass is recorded as done whether or not the game started or an error box was shown.
  NotePassEnded(PassOutcome::kDone, 0, nullptr);
}

void EnterGameState::AskForLauncherRestart() {
  auto& ctx = context();
  // Cleared before the box is shown, so a later entry does not ask again.
  ctx.launcherPromptPending = false;
  ctx.PostToUi(core::kMsgShowMainWindow, 0, 0);
  const bool forced = ctx.runtime.forceUpdateLauncher;
  // Yes ends the launcher; its shutdown starts the one replace process, with every
  // pending flag still set. Starting another one here as well would let two copies
  // race over the same staged files.
  auto onClose = [forced](int choice) {
    // When the update is forced, every answer ends the launcher; otherwise only choice 1 does.
    if (choice != 1 && !forced) return;
    auto& c = core::LauncherContext::Instance();
    // wParam 1: the window starts the updated launcher again once this one has ended.
    if (auto* window = c.mainWindowSink()) window->Send(core::kMsgExitLauncher, 1, 0);
  };
  // When forced, the cancel label is passed empty.
  ctx.ShowMessageBox(0, "STRING_UPDATE_NOTICE", "STRING_UPDATE_LAUNCHER",
                     forced ? "" : "STRING_CANCEL", "STRING_CONFIRM", onClose);
}

void EnterGameState::StartGame() {
  auto& ctx = context();
  std::string md5;
  int64_t size = 0;
  // The hash of the local version_map.txt is passed on to RunGame; if the file cannot be hashed,
  // the game is not started.
  if (!HashFile(ctx.GamePath("version_map.txt"), md5, size)) {
    ctx.ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_CHECK_GAME_FAILED", "",
                       "STRING_CONFIRM", nullptr);
    return;
  }
  // The download figures are zeroed before the launch.
  ctx.downloadRecord.downloadSize = 0;
  ctx.downloadRecord.downloadSpeed = 0;
  ctx.downloadRecord.downloadTime = 0;
  // The handovers come before the launch, so the game finds the files in its own save folder.
  HandOver("gid.txt");
  HandOver("TransToGame");

  std::list<int> free;
  // Fills the list with free instance slots; the first one is used. An empty list means the
  // instance limit is reached.
  core::FreeGameInstanceSlots(free);
  if (free.empty()) {
    ctx.ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", "",
                       "STRING_CONFIRM", nullptr);
    return;
  }
  ctx.PostToUi(core::kMsgHideToTray, 0, 0);
  core::RunGame(md5, free.front());
  // The first-install flag is cleared and saved only once RunGame has been called.
  if (ctx.downloadRecord.firstInstall) {
    ctx.downloadRecord.firstInstall = false;
    ctx.SaveDownloadRecord();
  }
}

void EnterGameState::Update() {
  auto& ctx = context();
  const uint32_t now = clock_.Now();
  // The content refresh runs whatever the check is doing.
  if (base::TickDiff(now, lastRefreshTick) >= refreshPeriod) {
    lastRefreshTick = now;
    ctx.PostToUi(core::kMsgReloadContent, 0, 0);
  }
  if (checkStep != kCheckIdle) return;
  DownloadManager::Instance().FlushQueuedReport();
  // Read again because the flush runs engine code between the two reads.
  if (checkStep != kCheckIdle) return;
  // A recheck restarts the whole update and returns, so the pre-download check waits for a later
  // call.
  if (base::TickDiff(now, lastRecheckTick) >= recheckPeriod) {
    lastRecheckTick = now;
    ctx.RestartUpdate();
    return;
  }
  // Without a local game version the tick is not advanced, so the check runs as soon as a version
  // becomes known.
  if (base::TickDiff(now, lastPredownloadCheckTick) >= predownloadCheckPeriod &&
      !ctx.localGameVersion.empty()) {
    lastPredownloadCheckTick = now;
    StartBackgroundCheck();
  }
}

uint32_t EnterGameState::IdleMs() const {
  // Zero asks for Update again at once: a check is between steps or reports are waiting to be
  // flushed.
  if (checkStep != kCheckIdle || DownloadManager::Instance().HasQueuedReports()) return 0;
  // Time left until the nearest of Update's periods; the same sums Update makes.
  const uint32_t now = clock_.Now();
  auto left = [now](uint32_t last, uint32_t period) -> uint32_t {
    const uint32_t passed = base::TickDiff(now, last);
    // Example: with a period of 300000 and 120000 passed, 180000 is left.
    return passed >= period ? 0 : period - passed;
  };
  uint32_t idle = std::min(left(lastRefreshTick, refreshPeriod), left(lastRecheckTick, recheckPeriod));
  // This mirrors Update, which skips the pre-download check when there is no local version.
  if (!context().localGameVersion.empty())
    idle = std::min(idle, left(lastPredownloadCheckTick, predownloadCheckPeriod));
  return idle;
}

void EnterGameState::StartBackgroundCheck() {
  // Every step's request answers before it returns, so the whole check runs inside
  // this call.
  ServerListsKept kept;
  // The whole chain runs nested inside this call, so the servers kept above are restored when it
  // returns.
  checkStep = kCheckPredownloadService;
  DownloadManager::Instance().UseGateServers();
  Fetch(PreDownloadPath());
}

void EnterGameState::OnMemoryDone(int code, std::string url, const char* data, int size,
                                  std::string message) {
  // The body is empty for a negative code or missing data.
  std::string body = code >= 0 && data ? std::string(data, static_cast<size_t>(size)) : "";
  if (code < 0) {
    // Without the pre-download service the gate may still name servers; the patch list
    // is optional. Anything else ends the check until its next period.
    if (checkStep == kCheckPredownloadService || checkStep == kCheckPredownloadPatches) {
      // An empty object lets the step's handler run anyway, leaving an empty server list or patch
      // slot, and the chain goes on.
      body = "{}";
    } else {
      checkStep = kCheckIdle;
      return;
    }
  }
  switch (checkStep) {
    case kCheckPredownloadService: OnPredownloadAnswer(body); break;
    case kCheckGate: OnGateAnswer(body); break;
    case kCheckGameMap: OnRemoteGameMap(body); break;
    case kCheckPredownloadMap: OnPredownloadMap(body); break;
    case kCheckPredownloadPatches: OnPredownloadPatchList(body); break;
    case kCheckInstallGate: OnInstallGate(body); break;
    case kCheckInstallMap: OnInstallMap(body, installMapSignature_); break;
    // An unknown step just returns the check to idle.
    default: checkStep = kCheckIdle; break;
  }
}

void EnterGameState::OnPredownloadAnswer(const std::string& body) {
  // Idle is set first so that any early return leaves the check finished; the other handlers
  // follow the same pattern.
  checkStep = kCheckIdle;
  std::string error;
  predownloadServers.clear();
  // A failed parse may leave partial entries, so the list is emptied and the gate's list is used
  // instead.
  if (!core::ParseJapanPcAddresses(body, predownloadServers, error)) predownloadServers.clear();
  checkStep = kCheckGate;
  DownloadManager::Instance().UseGateServers();
  Fetch(GatePath());
}

void EnterGameState::OnGateAnswer(const std::string& body) {
  checkStep = kCheckIdle;
  // The gate's pre-download list is wanted only when the pre-download service gave none.
  const bool wantPreDlc = predownloadServers.empty();
  std::vector<std::string> preDlc;
  std::string error;
  // A parse failure ends the check, since checkStep is already idle.
  if (!core::ParseDlcAddresses(body, checkCdnServers, preDlc, error, wantPreDlc)) return;
  if (wantPreDlc) predownloadServers = preDlc;
  // A background look only: servers that may not be reached end it without a word.
  if (!RefusedServer(predownloadServers).empty()) predownloadServers.clear();
  if (!RefusedServer(checkCdnServers).empty()) return;
  auto& manager = DownloadManager::Instance();
  manager.SetCdnServers(checkCdnServers);
  checkStep = kCheckGameMap;
  manager.UseCdnServers();
  Fetch("version_map.txt");
}

void EnterGameState::OnRemoteGameMap(const std::string& body) {
  auto& ctx = context();
  checkStep = kCheckIdle;
  core::VersionMap parsed;
  std::string error;
  if (!core::ParseVersionMap(body, parsed, error)) return;
  // A map without a version, or with one that is no game version, says nothing we can
  // compare; the check ends.
  const std::string text = core::MapVersionOf(parsed, body);
  // The version must be one that MapVersionUsable accepts for the game pass.
  if (text.empty() || !MapVersionUsable(kGamePass, text)) return;
  ctx.remoteMapVersion = text;
  if (ctx.GameVersionChanged()) ctx.PostToUi(core::kMsgRefreshGameButton, 0, 0);
  // While a pre-download is running or paused, nothing further is offered.
  if (ctx.PreDownload() || ctx.predownloadPaused) return;
  // Pre-download folders that pruning leaves at zero or fewer refresh the tab; the check then goes
  // on.
  if (!ctx.predownloadFolders.empty() && ctx.PrunePredownloads() <= 0)
    ctx.PostToUi(core::kMsgPreDlcTab, 0, 0);
  if (predownloadServers.empty()) {
    ctx.PostToUi(core::kMsgPreDlcTab, 0, 0);
    return;
  }
  auto& manager = DownloadManager::Instance();
  manager.SetCdnServers(predownloadServers);
  checkStep = kCheckPredownloadMap;
  manager.UseCdnServers();
  Fetch("version_map.txt");
}

void EnterGameState::OnPredownloadMap(const std::string& body) {
  auto& ctx = context();
  checkStep = kCheckIdle;
  // Parsed straight into the shared pre-download remote slot, which EvaluatePredownload diffs
  // later.
  core::VersionMap& slot = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kRemote);
  std::string error;
  if (!core::ParseVersionMap(body, slot, error)) return;
  std::string version = core::MapVersionOf(slot, body);
  if (version.empty()) return;
  ctx.predownloadVersion = version;
  // Only a comparison result of 1 goes on; any other result sets the tab with 0 and ends the
  // check.
  if (core::CompareVersions(ctx.predownloadVersion, ctx.localGameVersion, ctx.remoteMapVersion) != 1) {
    ctx.PostToUi(core::kMsgPreDlcTab, 0, 0);
    return;
  }
  // The patch list is fetched only when patchOption is positive, from the pre-download servers.
  if (ctx.runtime.patchOption > 0) {
    auto& manager = DownloadManager::Instance();
    manager.SetCdnServers(predownloadServers);
    checkStep = kCheckPredownloadPatches;
    manager.UseCdnServers();
    Fetch(PatchPath(kGamePass, "patch_list.txt"));
    return;
  }
  EvaluatePredownload();
}

void EnterGameState::OnPredownloadPatchList(const std::string& body) {
  checkStep = kCheckIdle;
  std::string error;
  core::VersionMap& slot = context().Slot(core::SlotPass::kPredownload, core::SlotKind::kPatch);
  // A failed parse clears the slot, so no patch sizes from an earlier list are summed; the full
  // sizes are used instead.
  if (!core::ParseVersionMap(body, slot, error)) slot.clear();
  EvaluatePredownload();
}

void EnterGameState::LookAtInstallSize() {
  // Not run while a background check is between steps.
  if (checkStep != kCheckIdle) return;
  ServerListsKept kept;
  // Only a figure for a dialog: one short try per server, so that a player without a
  // network who presses INSTALL meanwhile does not wait behind it.
  auto& manager = DownloadManager::Instance();
  // The limits and retries are saved here and restored below; ServerListsKept restores the server
  // lists.
  const DownloadManager::RequestLimits limits = manager.requestLimits;
  const int retries = manager.retriesPerServer;
  manager.requestLimits = {3000, 5000, 20000};
  manager.retriesPerServer = 1;
  checkStep = kCheckInstallGate;
  manager.UseGateServers();
  Fetch(GatePath());
  // Set to idle after the nested chain returns, whichever step it ended at.
  checkStep = kCheckIdle;
  manager.requestLimits = limits;
  manager.retriesPerServer = retries;
}

void EnterGameState::OnInstallGate(const std::string& body) {
  checkStep = kCheckIdle;
  Json::Value root;
  // An unparsable answer, a missing "DlcAddr", or an empty or refused list ends silently.
  if (!util::ParseJson(body, root)) return;
  const Json::Value* servers = FindGateKey(root, "DlcAddr");
  if (!servers) return;
  const std::vector<std::string> list = GateStringList(*servers);
  if (list.empty() || !RefusedServer(list).empty()) return;
  // A gate that carries the map itself under "CDN" is used directly with "CDNSig", without a
  // fetch.
  if (const Json::Value* map = FindGateKey(root, "CDN"); map && map->isString()) {
    const Json::Value* signature = FindGateKey(root, "CDNSig");
    OnInstallMap(map->asString(), signature && signature->isString() ? signature->asString() : "");
    return;
  }
  auto& manager = DownloadManager::Instance();
  manager.SetCdnServers(list);
  manager.UseCdnServers();
  // The signature is fetched before the map and kept, because OnMemoryDone passes it to
  // OnInstallMap; it is empty when signatures are not required.
  installMapSignature_ = SignaturesRequired() ? FetchSignature("version_map.txt") : std::string();
  // Set only after FetchSignature returns, so this step names the map fetch alone.
  checkStep = kCheckInstallMap;
  Fetch("version_map.txt");
}

void EnterGameState::OnInstallMap(const std::string& body, const std::string& signature) {
  auto& ctx = context();
  checkStep = kCheckIdle;
  core::VersionMap parsed;
  core::MapFacts facts;
  std::string error;
  if (!core::ParseVersionMap(body, parsed, error, &facts)) return;
  // Only a map the install itself would take gives the figure.
  const std::string version = core::MapVersionOf(parsed, facts);
  // The map must pass three checks: version, entries, and signature, where an empty result from
  // CheckSignature means it passed.
  if (!MapVersionUsable(kGamePass, version) || !MapEntriesUsable(kGamePass, parsed, error) ||
      !CheckSignature(signature, body, core::kSignedGameMap, version).empty())
    return;
  // Planned without a local map, so the figure covers writing the whole release.
  ctx.PublishInstallWrites(core::PlanWrites(parsed, nullptr, "", ctx.fileNameAliases, nullptr));
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
}

void EnterGameState::EvaluatePredownload() {
  auto& ctx = core::LauncherContext::Instance();
  const int ready = ctx.CheckPredownloadReady();
  // A negative result sets the tab with 0 and zero sets it with 3; only a positive result goes on.
  if (ready < 0) {
    ctx.PostToUi(core::kMsgPreDlcTab, 0, 0);
    return;
  }
  if (ready == 0) {
    ctx.PostToUi(core::kMsgPreDlcTab, 3, 0);
    return;
  }
  // When the user has asked for the pre-download, it starts instead of a size being shown.
  if (ctx.predownloadRequested) {
    ctx.StartPreDownload();
    return;
  }
  if (!ctx.LoadLocalGameVersionMap()) {
    ctx.PostToUi(core::kMsgPreDlcTab, 0, 0);
    return;
  }
  // The local map is copied, while update refers into the context and is refilled by the diff.
  core::VersionMap local = ctx.Slot(core::SlotPass::kGame, core::SlotKind::kLocal);
  core::VersionMap& update = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kUpdate);
  update.clear();
  std::vector<std::string> removed;
  core::DiffVersionMaps(local, ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kRemote), update, removed);
  // Nothing differs: the tab is set with 3, as when ready is 0.
  if (update.empty()) {
    ctx.PostToUi(core::kMsgPreDlcTab, 3, 0);
    return;
  }
  const core::VersionMap& patches = ctx.Slot(core::SlotPass::kPredownload, core::SlotKind::kPatch);
  const bool usePatches = ctx.runtime.patchOption > 0 && !patches.empty();
  uint64_t total = 0;
  for (const auto& [name, entry] : update) {
    auto patch = usePatches ? patches.find(name) : patches.end();
    // Each file counts its patch size when patches are in use and it has one, otherwise its full
    // size. Example: files of 100 and 200 with a patch of 30 for the second give 130.
    total += static_cast<uint64_t>(patch != patches.end() ? patch->second.size : entry.size);
  }
  // The total is published before the tab is set with 1, so the tab can show it.
  ctx.predownloadSize = total;
  ctx.PostToUi(core::kMsgPreDlcTab, 1, 0);
}

}  // namespace vlm::pipeline

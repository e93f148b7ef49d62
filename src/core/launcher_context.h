#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_checker.h"
#include "core/dialog_presenter.h"
#include "core/disk_need.h"
#include "core/message_sink.h"
#include "core/pipeline_runtime.h"
#include "core/state.h"
#include "core/string_table.h"
#include "core/version_map.h"
#include "platform/platform.h"

namespace vlm::core {

inline constexpr int kLanguageCount = 18;
struct LanguageRow {
  const char* code;
  const char* nameKey;
};
extern const LanguageRow kLanguageTable[kLanguageCount];
// The table code of `index`; "en" when out of range.
const char* LanguageCode(int index);
// Index of `code` (exact, case-sensitive); -1 when absent.
int LanguageIndex(const std::string& code);
int LanguageFromLocale(uint32_t lcid);

// The user's settings ("EnvConfig.json"), also what the settings window hands over.
// Owned by the UI thread: read at Init, changed only through ApplySettings, which writes
// under the context's settings lock. Other threads take copies under that lock:
// LauncherContext::SettingsSnapshot(), GameDir(), LanguageCodeSnapshot().
struct Settings {
  int32_t languageType = 0;
  std::string gamePath;
  bool closeToHide = false;
  bool autoUpdate = false;
  bool downloadLimit = false;
  int32_t downloadSpeed = 0;
  bool predlcLimit = false;
  int32_t predlcSpeed = 0;
  bool automaticStart = false;
  bool operator==(const Settings&) const = default;
};

struct DownloadRecord {
  bool firstInstall = true;
  uint64_t downloadSize = 0;
  uint64_t downloadSpeed = 0;
  uint64_t downloadTime = 0;
  std::string downloadVersion;
};

struct MenuLink {
  std::string normalImage;
  std::string hotImage;
  std::string tooltip;
  std::string linkKey;
};

// Values filled from the command line before anything else runs (at most 31 characters).
struct CommandLineOverrides {
  std::string languageOverride;
  bool languageGiven = false;
  std::string platformOverride;
  bool platformGiven = false;
  std::string renderOption;
  bool renderGiven = false;
};
inline constexpr size_t kMaxOverrideLength = 31;

// Built-in addresses of the publisher's services. They are settings: "setting.json" may
// replace each one (keys in BaseConfig::Load), so no host name is baked into code paths.
struct ServiceDefaults {
  std::vector<std::string> gateUrls{"https://gate.velmora.example/", "https://gate.velmora.example/",
                                    "https://gate-global.velmora.example/"};
  std::string trackUrl{"https://track.velmora.example/track/json_track?token="};
  std::string trackToken{"f41d90a3c7b55e08d2c96af3"};
  std::string attributionUrl{"https://attribution.velmora.example"};
  std::string ipEchoUrl{"https://ip.velmora.example/"};
};

// The base configuration "setting.json": written by the installer, read only.
struct BaseConfig {
  std::string gateKey;
  std::vector<std::string> gateUrls;
  bool qaGate = false;
  bool disableAutoEnterGame = false;
  std::vector<std::string> dlcUrls;
  std::string activityUrl;
  int32_t refreshInterval = 0;
  int32_t updateInterval = 0;
  std::string trackUrl;
  // File transfers running side by side ("MaxTransfers", 1 to 32).
  int32_t maxTransfers = 5;
  // Our own additions: trusted CAs for private content servers (empty: system store),
  // and the service addresses that would otherwise be built in.
  std::string caBundle;
  ServiceDefaults services;
  // Plain http to this machine's own servers ("AllowLoopbackHttp"): for the demo and tests.
  bool allowLoopbackHttp = false;
  // The publisher's Ed25519 public key ("PublisherKey", base64). When set, maps, patch lists
  // and the gate's options must carry its signature. It is only ever read from here.
  std::string publisherKey;
};

// The launcher's shared state. Who owns what (the thread that may write it):
// - `settings`: the UI thread; any thread reads the game folder through GameDir().
// - the current state, the pre-download, `versionSlots`, `runtime`: the worker, which
//   runs the pipeline; ChangeState, ChangePreDownload and UpdateStates assert it.
//   `runtime.patchAbortRequested` (atomic) and the activity address (locked) cross.
// - `published*`, `autoEnterGame`, `predownloadRequested`, `predownloadPaused`,
//   `errorShown`: atomics, for the flags both threads touch.
// - `gameWindows`: under game control's lock (game_control.h).
// - folders, `baseConfig`, `overrides`, hooks and interfaces: set before the worker
//   starts, read-only afterwards.
class LauncherContext {
 public:
  static LauncherContext& Instance();

  // ---- Lifecycle --------------------------------------------------------------------
  void Init();          // UI thread, once
  void StartWorker();   // worker thread, once
  void ResetWorker();   // worker thread, at worker shutdown

  // Folders. The launcher folder is where the executable lies (the entry makes it the
  // current directory); tests point it at a temporary folder.
  std::string launcherDir;
  std::string LauncherDir() const;           // with trailing separator
  std::string LauncherPath(const std::string& name) const;
  std::string SaveDir() const { return LauncherPath("save"); }
  std::string UpdateDir() const { return LauncherPath("update"); }
  std::string ExceptionDir() const { return LauncherPath("exception"); }
  std::string PredownloadDir() const;        // update/predownload
  std::string DefaultGamePath() const;
  // The game folder, for any thread: a copy of settings.gamePath.
  std::string GameDir() const;
  // The settings and the language code they select, copied for any thread.
  Settings SettingsSnapshot() const;
  std::string LanguageCodeSnapshot() const;
  // Changes the game folder (UI thread; the worker may be reading it).
  void SetGameDir(const std::string& path);
  std::string GamePath(const std::string& name) const;  // below the game folder
  std::string LauncherExecutable() const;    // "launcher" with the platform suffix
  static std::string GameExecutableName();   // "KORV" with the platform suffix

  // ---- Windows and cross-thread operations ------------------------------------------
  void SetMainWindow(MessageSink* window, platform::WindowHandle handle = 0);
  // The main window, for any thread: set on the UI thread as it opens and closes while
  // the worker may be asking for a message box.
  MessageSink* mainWindowSink() const { return mainWindow_.load(); }
  void SetDialogPresenter(DialogPresenter* presenter) { dialogs = presenter; }
  void SetStringTable(StringTable* table) { strings = table; }
  std::string GetString(const std::string& id) const;

  void PostToUi(uint32_t message, uint64_t wparam, int64_t lparam);
  // UI thread. Starts the UI tick (message 2425 every 500 ms) unless it runs; it stops
  // after a tick the main window answers with 0, so it runs only while something on
  // screen moves. Whatever starts moving calls this again.
  void WantUiTicks();
  void PostToGameWindows(uint32_t message, uint64_t wparam, int64_t lparam);
  void RestartUpdate();
  void RestartGameUpdate(bool autoEnter, bool respectDisable);
  void StartPreDownload();
  void StopPreDownload(bool immediately);
  void ReloadSkin(std::function<void()> then);

  void ShowMessageBox(uint64_t owner, const std::string& titleKey, const std::string& textKey,
                      const std::string& noButtonKey, const std::string& yesButtonKey,
                      std::function<void(int)> onClose, bool swapEmphasis = false);
  // Key or literal for each text; does not mark msgBoxOpen/msgBoxShown.
  void ShowMessageBoxEx(const MessageBoxRequest& request);
  void ShowOptionsBox(const std::string& contentKey, const std::string& groupName,
                      const std::vector<std::string>& optionKeys, const std::string& buttonKey,
                      std::function<void(int)> onClose);
  void OpenLink(const std::string& textOrKey, bool byKey);

  // False, with a box of `text` and the two buttons, when the volume of `path` has less
  // than `needBytes` free; a volume whose space cannot be read only gets the notice.
  bool CheckDiskSpace(const std::string& path, uint64_t needBytes, const std::string& text,
                      const std::string& noButtonKey, const std::string& yesButtonKey,
                      std::function<void(int)> onClose);
  // The game pass's check of what its plan writes, on the game's volume and, when that is
  // another one, on the launcher's.
  bool CheckDiskSpaceForDownload(const PassWrites& writes, std::function<void(int)> onClose);
  // Before an install: what installing the release writes into the chosen folder, as the
  // last look at the servers found it; without one only an unreadable volume is told.
  bool CheckDiskSpaceForInstall(std::function<void(int)> onClose);
  // Free space the game pass needs on the game folder's volume (and the staging volume)
  // for `writes`, with the game folder `gameDir`.
  DiskNeed NeedFor(const PassWrites& writes, const std::string& gameDir) const;
  // What installing the servers' current release writes (any thread): published by the
  // worker when it has looked, read by the install dialog and the install check.
  void PublishInstallWrites(const PassWrites& writes);
  PassWrites InstallWrites() const;
  // Any thread: asks the worker to look at the servers' release again (between passes).
  void RequestInstallWrites();

  // ---- Update pipeline (worker thread) --------------------------------------------------
  // The only way the current state is replaced: the old one is left, the transition is
  // told to the observer, the new one is entered. Null leaves the machine without a state.
  void ChangeState(std::unique_ptr<State> next);
  // The only way the pre-download beside the current state starts or ends. A start is
  // refused while a pass runs (it would take over the engine's server lists and cancel the
  // pass's transfers) or while a pre-download exists. Returns whether `next` was taken.
  bool ChangePreDownload(std::unique_ptr<State> next);
  State* CurrentState() const { return currentState_.get(); }
  State* PreDownload() const { return preDownloadState_.get(); }
  // A step of a pass (prepare to apply) is current; the resting states are not.
  bool PassRunning() const;
  // Grows with every change of the current state. A continuation that comes back later
  // compares it to act only on the state that asked.
  uint64_t StateSerial() const { return stateSerial_; }
  // The launcher pass the worker begins with, started in place (worker thread).
  void StartLauncherPass();
  // One worker tick of the machine: the current state, then the pre-download.
  void UpdateStates();
  void SetStateFactory(StateFactory* factory) { stateFactory_ = factory; }
  void SetStateObserver(StateObserver* observer) { stateObserver_ = observer; }
  // Published for the other threads: type and pass of the current state as one value,
  // so a reader never pairs the type of one state with the pass of another.
  struct StateSnapshot {
    int type = 0;   // 0: no state
    int pass = -1;
    bool launcherPass() const { return type != 0 && pass == State::kLauncherPass; }
    bool gamePass() const { return type != 0 && pass == State::kGamePass; }
    // A step that checks, downloads or applies (prepare to apply) is current.
    bool passStep() const { return type >= State::kPrepare && type <= State::kApplyUpdate; }
    // No pass running, or a game pass past its download and apply steps.
    bool pipelineIdle() const { return type == 0 || (!launcherPass() && !passStep()); }
  };
  StateSnapshot PublishedState() const;
  void PublishState(int type, int pass);
  // Whether a pre-download state exists, and whether its files are transferring (the
  // engine's progress is then the pre-download's), refreshed by the worker every tick.
  std::atomic<bool> publishedPreDownload{false};
  std::atomic<bool> publishedPreDownloadTransferring{false};

  // ---- Settings and persisted state -----------------------------------------------------
  bool LoadSettings();
  void SaveSettings();
  // The one way the settings change (UI thread): stores what differs, tells the download
  // limits, and reports the change unless `report` says kQuiet (choices made outside the
  // settings window: the install folder, the close action).
  enum class SettingsReport { kSend, kQuiet };
  void ApplySettings(const Settings& record, SettingsReport report = SettingsReport::kSend);
  // A game folder picked in a window (UI thread): stored at once, quietly; the worker then
  // reads the version installed there and the main window refreshes.
  void ChangeGameFolder(const std::string& folder);
  bool LoadDownloadRecord();
  void SaveDownloadRecord();
  bool LoadExtraConfig();
  void LoadGid();
  void LoadBaseConfig();
  bool LoadDisplayConfig();
  // Hooks for what the settings change in other modules (download limits, reports).
  std::function<void(int mode)> onDownloadLimitChanged;
  std::function<void(const std::string& autostart, const std::string& close, int downLimit,
                     int predlcLimit)>
      onSettingsReport;

  // ---- Versions -------------------------------------------------------------------------
  void LoadLocalLauncherVersion();
  void LoadLocalGameVersion();
  bool GameVersionChanged() const;
  bool LoadLocalGameVersionMap();
  bool TmpGameVersionMapExists() const;
  bool TmpPredownloadMapExists() const;
  int CheckPredownloadReady();
  int PrunePredownloads();
  void ClearSlot(SlotId id) { versionSlots[id].clear(); }
  VersionMap& Slot(SlotId id) { return versionSlots[id]; }
  VersionMap& Slot(SlotPass pass, SlotKind kind) { return versionSlots[SlotId{pass, kind}]; }
  void ClearSlot(SlotPass pass, SlotKind kind) { Slot(pass, kind).clear(); }

  // ---- Hooks other modules install (the core depends on none of them) -----------------
  std::function<void()> installFonts;          // Init, after the base configuration
  std::function<void()> startDownloadEngine;   // StartWorker step 1
  std::function<void()> stopDownloadEngine;    // ResetWorker step 1
  std::function<void()> pollDownloads;         // every worker tick, after the states
  std::function<bool()> downloadsBusy;         // transfers queued, running or verifying
  std::function<void()> lookAtInstallSize;     // worker: publishes InstallWrites()
  std::function<void()> stopAcceptingData;     // shutdown, before the worker stops
  std::function<void()> uninstallFonts;        // shutdown, when a font update is pending
  std::function<void(bool replaceLauncher)> startReplaceProcess;  // shutdown
  std::function<bool()> reopenSkinPackage;     // ReloadSkin, UI thread
  std::function<bool(const std::string& name, std::string& out)> readSkinFile;
  // What the UI kit is told at Init: platform tag and image language.
  std::string platformTag = "JP";
  std::string imageLanguage = "ja";

  // ---- Data ----------------------------------------------------------------------------
  CommandLineOverrides overrides;
  BaseConfig baseConfig;

  Settings settings;
  std::string languageCode = "en";

  DownloadRecord downloadRecord;
  std::string gid;
  std::string installPackageType;

  platform::WindowHandle mainWindowHandle = 0;
  bool uiTicking = false;  // UI thread
  // Both threads touch it: go through game_control.h (FindGameWindows, AddGameWindow,
  // GameWindowsSnapshot), which hold its lock.
  std::vector<platform::WindowHandle> gameWindows;

  bool updateStarted = false;
  VersionSlots versionSlots;  // worker thread
  std::map<std::string, std::string> fileNameAliases;

  bool launcherReplacePending = false;
  bool launcherPromptPending = true;
  // Set by the window when the player answers "restart now"; read at shutdown, after the
  // worker is joined, so the replace process starts the updated launcher again.
  std::atomic<bool> restartAfterReplace{false};
  // A repair the player asked for: 1 asked, 2 its pass is working; 0 otherwise. The
  // window tells a repair's progress and end from a plain update's by it.
  std::atomic<int> repairStage{0};
  bool webRuntimeUpdatePending = false;
  bool fontUpdatePending = false;
  // Written by the worker's pass, reset by the UI once the skin is reopened.
  std::atomic<int32_t> skinPackageChanged{0};
  // Set by the settings (UI), cleared by the main window; the worker clears it at start.
  std::atomic<bool> languageChanged{false};
  // Set by the UI when it asks for a pass, read by the worker when the pass ends.
  std::atomic<bool> autoEnterGame{false};
  bool settingsCreated = false;
  bool settingsCreatedNotice = false;
  std::atomic<bool> errorShown{false};
  // Set where a box is asked for (either thread), cleared on the UI when it closes.
  std::atomic<bool> msgBoxOpen{false};
  std::atomic<bool> msgBoxShown{false};

  std::string localLauncherVersion = "1.0.0";
  std::string localGameVersion;
  std::string remoteGameVersion;
  std::string remoteMapVersion;
  // The installed versions as the windows show them ("1.0.77.2.3"): a copy for any
  // thread, refreshed by the worker whenever it reads an installed version.
  struct ShownVersions {
    std::string launcher;
    std::string game;
  };
  ShownVersions VersionsShown() const;
  void PublishShownVersions();  // worker: from localLauncherVersion and localGameVersion

  std::vector<std::string> predownloadFolders;
  std::string predownloadVersion;
  uint64_t predownloadSize = 0;
  // Both threads: the corner asks, the pre-download state answers.
  std::atomic<bool> predownloadRequested{false};
  std::atomic<bool> predownloadPaused{false};

  PipelineRuntime runtime;
  std::string publicIp;

  std::map<std::string, std::string> titles;
  std::map<std::string, std::string> links;
  std::vector<MenuLink> menuLinks;

  DialogPresenter* dialogs = nullptr;
  StringTable* strings = nullptr;

 private:
  LauncherContext() = default;
  std::atomic<int> publishedStateWord_{0};
  std::atomic<MessageSink*> mainWindow_{nullptr};
  void TellTransition(const std::string& line);
  bool PreDownloadRefused();

  // Bound at Init (UI) and StartWorker (worker); tests bind them to the test thread.
  base::ThreadChecker uiThread_;
  base::ThreadChecker workerThread_;

  // `settings` and `languageCode`: written on the UI thread under it, copied under it by
  // the other threads.
  mutable std::mutex settingsLock_;
  mutable std::mutex shownVersionsLock_;
  mutable std::mutex installWritesLock_;
  PassWrites installWrites_;  // under installWritesLock_
  ShownVersions shownVersions_{"1.0.0", ""};  // under shownVersionsLock_

  // Worker thread.
  std::unique_ptr<State> currentState_;
  std::unique_ptr<State> preDownloadState_;
  uint64_t stateSerial_ = 0;
  StateFactory* stateFactory_ = nullptr;
  StateObserver* stateObserver_ = nullptr;
};

}  // namespace vlm::core

/*
 * Implements the launcher's one shared context: folder and settings accessors, setup on the UI
 * thread (Init) and on the worker (StartWorker, ResetWorker), hops between threads through posted
 * tasks, message boxes and disk-space checks, and the worker's state machine. Settings and the
 * language code are copied under settingsLock_, so any thread may read them while the UI thread
 * changes them. The current state and the pre-download change only on the worker, through
 * ChangeState and ChangePreDownload. Type and pass of the current state are packed into one atomic
 * word, so other threads read them through PublishedState as a consistent pair.
 */
#include "core/launcher_context.h"

#include "base/thread_registry.h"
#include "core/game_client.h"
#include "core/game_control.h"
#include "core/messages.h"
#include "util/disk_space.h"
#include "util/file_util.h"
#include "util/format.h"
#include "util/shown_numbers.h"

namespace vlm::core {

using base::ThreadRegistry::PostTask;

LauncherContext& LauncherContext::Instance() {
  // Never deleted, so no static destructor tears it down while other threads may still reach it
  // during exit.
  static LauncherContext* context = new LauncherContext();  // lives until process exit
  return *context;
}

// ---- Folders ---------------------------------------------------------------------------

std::string LauncherContext::LauncherDir() const {
  // An empty launcherDir gives the current directory, "." plus the separator, so callers can
  // always append a name.
  return launcherDir.empty() ? std::string(".") + platform::kPathSeparator
                             : util::NormalizePath(launcherDir, true);
}

std::string LauncherContext::LauncherPath(const std::string& name) const {
  return util::JoinPath(LauncherDir(), name);
}

std::string LauncherContext::PredownloadDir() const {
  return util::JoinPath(UpdateDir(), "predownload");
}

// LauncherDir ends with a separator, so plain concatenation gives a folder beside the launcher.
std::string LauncherContext::DefaultGamePath() const { return LauncherDir() + "Velmora Game"; }

std::string LauncherContext::GameDir() const {
  // Copied under the lock because SetGameDir on the UI thread may replace the string while the
  // worker reads it.
  std::lock_guard<std::mutex> hold(settingsLock_);
  return settings.gamePath;
}

void LauncherContext::SetGameDir(const std::string& path) {
  std::lock_guard<std::mutex> hold(settingsLock_);
  settings.gamePath = path;
}

Settings LauncherContext::SettingsSnapshot() const {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return settings;
}

std::string LauncherContext::LanguageCodeSnapshot() const {
  std::lock_guard<std::mutex> hold(settingsLock_);
  return languageCode;
}

std::string LauncherContext::GamePath(const std::string& name) const {
  return util::JoinPath(GameDir(), name);
}

std::string LauncherContext::LauncherExecutable() const {
  return LauncherPath(std::string("launcher") + platform::kExecutableSuffix);
}

std::string LauncherContext::GameExecutableName() {
  return std::string("KORV") + platform::kExecutableSuffix;
}

// ---- Lifecycle -------------------------------------------------------------------------

void LauncherContext::Init() {
  // Detaching and then checking binds uiThread_ to the thread calling Init; later checks on it
  // assert that thread.
  uiThread_.Detach();
  VLM_CHECK_THREAD(uiThread_);
  if (!util::DirExists(SaveDir())) util::MakeDirs(SaveDir());
  settingsCreated = settingsCreatedNotice = false;
  // A missing or unreadable extra configuration leaves no install package type.
  if (!LoadExtraConfig()) installPackageType.clear();
  // No settings file: the language follows the user's locale, and the game folder is the
  // launcher's own folder when the game program lies beside it, else the default folder; the new
  // file is written at once and both flags mark the first run.
  if (!LoadSettings()) {
    settingsCreated = settingsCreatedNotice = true;
    settings.languageType = LanguageFromLocale(platform::UserLocaleId());
    SetGameDir(util::FileExists(LauncherPath(GameExecutableName()))
                   ? util::NormalizePath(LauncherDir(), false)
                   : DefaultGamePath());
    SaveSettings();
  }
  // An unreadable download record is replaced by a fresh one (firstInstall true) and written back.
  if (!LoadDownloadRecord()) {
    downloadRecord = DownloadRecord{};
    SaveDownloadRecord();
  }
  LoadGid();
  // Covers a settings file that loaded but names no game folder.
  if (settings.gamePath.empty()) SetGameDir(DefaultGamePath());
  // A command-line language is taken only when the table knows its exact code; an unknown code
  // keeps the stored choice.
  if (overrides.languageGiven) {
    int index = LanguageIndex(overrides.languageOverride);
    if (index >= 0) settings.languageType = index;
  }
  platformTag = "JP";
  // Korean is served in Japanese in this edition, whatever the file or override says.
  if (settings.languageType == 3) settings.languageType = 2;
  // Images always use table entry 2's language, whatever text language is chosen.
  imageLanguage = LanguageCode(2);
  languageCode = LanguageCode(settings.languageType);
  LoadBaseConfig();
  if (installFonts) installFonts();
  // Each pair maps a published file name to the name the game expects on disk (underscores against
  // blanks); RepairGame deletes the expected names so the next game pass fetches them again.
  fileNameAliases = {
      {"KORV_Data/Resources/unity_default_resources",
       "KORV_Data/Resources/unity default resources"},
      {"KORV_Data/Plugins/x86_64/VuplexWebViewChromium/Vuplex_WebView.vuplex",
       "KORV_Data/Plugins/x86_64/VuplexWebViewChromium/Vuplex WebView.vuplex"},
  };
}

void LauncherContext::StartWorker() {
  // Same binding as in Init, here for the worker: ChangeState, ChangePreDownload and UpdateStates
  // assert this thread afterwards.
  workerThread_.Detach();
  VLM_CHECK_THREAD(workerThread_);
  if (startDownloadEngine) startDownloadEngine();
  launcherReplacePending = webRuntimeUpdatePending = fontUpdatePending = false;
  launcherPromptPending = true;
  skinPackageChanged = 0;
  languageChanged = autoEnterGame = false;
  versionSlots.ClearAll();
  util::ListSubdirs(PredownloadDir(), predownloadFolders);
  LoadLocalLauncherVersion();
  LoadLocalGameVersion();
}

void LauncherContext::ResetWorker() {
  VLM_CHECK_THREAD(workerThread_);
  if (stopDownloadEngine) stopDownloadEngine();
  // The current state is left with no successor before it is dropped.
  if (currentState_) {
    currentState_->Exit(nullptr);
    currentState_.reset();
  }
  preDownloadState_.reset();
  publishedPreDownload = false;
  publishedPreDownloadTransferring = false;
  // Type 0 publishes the word 0, which PublishedState reads as no state.
  PublishState(0, -1);
  versionSlots.ClearAll();
  // The next worker (another start, the next test) owns the machine anew.
  workerThread_.Detach();
}

// ---- Windows and cross-thread operations -------------------------------------------------

void LauncherContext::SetMainWindow(MessageSink* window, platform::WindowHandle handle) {
  mainWindow_ = window;
  // The handle is cleared together with the window, so a closed window leaves no stale handle.
  mainWindowHandle = window ? handle : 0;
}

std::string LauncherContext::GetString(const std::string& id) const {
  // Without a language table (headless, tests) the identifier is the best text there is.
  return strings ? strings->Get(id) : id;
}

void LauncherContext::PostToUi(uint32_t message, uint64_t wparam, int64_t lparam) {
  PostTask(base::kUiThread, [this, message, wparam, lparam] {
    // The window is looked up when the task runs on the UI thread, so a message posted after the
    // window closed is dropped.
    if (MessageSink* window = mainWindowSink()) window->Send(message, wparam, lparam);
  });
}

void LauncherContext::WantUiTicks() {
  // uiTicking keeps a single tick chain: calls while a tick is pending post nothing more.
  if (uiTicking) return;
  uiTicking = true;
  base::ThreadRegistry::PostDelayedTask(
      base::kUiThread,
      [this] {
        uiTicking = false;
        MessageSink* window = mainWindowSink();
        // A nonzero answer schedules the next tick 500 ms later; 0 ends the chain until something
        // calls WantUiTicks again.
        if (window && window->Send(kMsgUiTick, 0, 0) != 0) WantUiTicks();
      },
      std::chrono::milliseconds(500));
}

void LauncherContext::PostToGameWindows(uint32_t message, uint64_t wparam, int64_t lparam) {
  // Posted to the worker, so the window lookup and posting run there whichever thread asks.
  PostTask(base::kWorkerThread, [message, wparam, lparam] {
    platform::WindowMessage m{message, wparam, lparam, {}};
    // The UI thread adds windows as games announce themselves; work on a copy.
    auto windows = GameWindowsSnapshot();
    // Fallbacks in order: the registered list, then a fresh search by marker, then the first
    // window found for the game's window class name.
    if (windows.empty()) {
      FindGameWindows();
      windows = GameWindowsSnapshot();
    }
    if (windows.empty()) {
      auto byClass = platform::FindMarkedWindows(kGameWindowClass);
      if (!byClass.empty()) platform::PostWindowMessage(byClass.front(), m);
      return;
    }
    // Handles that have gone are skipped here, not removed from the list.
    for (auto window : windows)
      if (platform::IsWindowAlive(window)) platform::PostWindowMessage(window, m);
  });
}

void LauncherContext::RestartUpdate() {
  // A launcher pass requested here never enters the game afterwards.
  autoEnterGame = false;
  // Seen as busy at once: a refresh before the worker runs must not ask a second time.
  if (stateFactory_) PublishState(State::kPrepare, State::kLauncherPass);
  PostTask(base::kWorkerThread, [this] {
    // The machine changes only on the worker; ChangeState ignores the same step of the same pass,
    // so repeated requests do not restart a preparing pass.
    if (stateFactory_) ChangeState(stateFactory_->MakePrepare(State::kLauncherPass));
  });
}

void LauncherContext::RestartGameUpdate(bool autoEnter, bool respectDisable) {
  // For example autoEnter true with respectDisable true and disableAutoEnterGame set gives false;
  // with respectDisable false the setting is ignored.
  autoEnterGame = autoEnter && !(respectDisable && baseConfig.disableAutoEnterGame);
  // While a launcher pass is published its word is left as is until the worker actually changes
  // the state.
  if (stateFactory_ && !PublishedState().launcherPass())
    PublishState(State::kPrepare, State::kGamePass);
  PostTask(base::kWorkerThread, [this] {
    if (stateFactory_) ChangeState(stateFactory_->MakePrepare(State::kGamePass));
  });
}

void LauncherContext::StartPreDownload() {
  // Posted: by the time it runs a pass may have started, which ChangePreDownload refuses.
  PostTask(base::kWorkerThread, [this] {
    // Checked before making it: constructing a state clears errorShown.
    if (stateFactory_ && !PreDownloadRefused())
      ChangePreDownload(stateFactory_->MakePreDownload());
  });
}

void LauncherContext::StopPreDownload(bool immediately) {
  // Run in place, the call must come from the worker, since ChangePreDownload asserts that thread.
  auto stop = [this] { ChangePreDownload(nullptr); };
  if (immediately)
    stop();
  else
    PostTask(base::kWorkerThread, stop);
}

void LauncherContext::ReloadSkin(std::function<void()> then) {
  // On the UI thread the skin package is reopened and the display configuration reloaded; `then`
  // is posted back to the worker even when the reload fails.
  PostTask(base::kUiThread, [this, then = std::move(then)] {
    if (reopenSkinPackage) reopenSkinPackage();
    skinPackageChanged = 0;
    if (LoadDisplayConfig()) PostToUi(kMsgReloadAll, 0, 0);
    if (then) PostTask(base::kWorkerThread, then);
  });
}

void LauncherContext::ShowMessageBox(uint64_t owner, const std::string& titleKey,
                                     const std::string& textKey, const std::string& noButtonKey,
                                     const std::string& yesButtonKey,
                                     std::function<void(int)> onClose, bool swapEmphasis) {
  MessageBoxRequest request;
  request.owner = owner;
  request.title.key = titleKey;
  request.content.key = textKey;
  request.noButton.key = noButtonKey;
  request.yesButton.key = yesButtonKey;
  request.onClose = std::move(onClose);
  request.swapEmphasis = swapEmphasis;
  // A box without an owner needs the main window; without it nothing is shown and the open flags
  // are left as they were.
  if (owner == 0 && mainWindowSink() == nullptr) return;
  // Set before posting so both threads see a box pending at once; the posted task clears
  // msgBoxOpen when it cannot show the box or when the box closes.
  msgBoxOpen = msgBoxShown = true;
  ShowMessageBoxEx(request);
}

void LauncherContext::ShowMessageBoxEx(const MessageBoxRequest& request) {
  PostTask(base::kUiThread, [this, request] {
    if (!dialogs || (request.owner == 0 && mainWindowSink() == nullptr)) {
      msgBoxOpen = false;
      return;
    }
    MessageBoxRequest shown = request;
    auto onClose = request.onClose;
    // Wrapped so that msgBoxOpen is cleared before the caller's callback runs.
    shown.onClose = [this, onClose](int choice) {
      msgBoxOpen = false;
      if (onClose) onClose(choice);
    };
    dialogs->ShowMessageBox(shown);
  });
}

void LauncherContext::ShowOptionsBox(const std::string& contentKey, const std::string& groupName,
                                     const std::vector<std::string>& optionKeys,
                                     const std::string& buttonKey,
                                     std::function<void(int)> onClose) {
  OptionsBoxRequest request{contentKey, groupName, optionKeys, buttonKey, std::move(onClose)};
  PostTask(base::kUiThread, [this, request] {
    // Without a presenter or main window the box is dropped silently and onClose never runs.
    if (dialogs && mainWindowSink()) dialogs->ShowOptionsBox(request);
  });
}

void LauncherContext::OpenLink(const std::string& textOrKey, bool byKey) {
  if (!mainWindowSink() || textOrKey.empty()) return;
  std::string url = textOrKey;
  if (byKey) {
    auto it = links.find(textOrKey);
    // A key missing from links opens nothing.
    if (it == links.end()) return;
    url = it->second;
  }
  platform::OpenUrl(url);
}

// ---- Disk space --------------------------------------------------------------------------

bool LauncherContext::CheckDiskSpace(const std::string& path, const std::string& text,
                                     const std::string& noButtonKey,
                                     const std::string& yesButtonKey,
                                     std::function<void(int)> onClose) {
  uint64_t total = 0, free = 0;
  // Space that cannot be read gets only a notice and counts as enough, so the caller goes on.
  if (!util::DiskSpace(path, total, free)) {
    ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_INVALID_DISKSPACE", "", "STRING_CONFIRM",
                   nullptr);
    return true;
  }
  // Every path is measured against the same fixed kRequiredFreeBytes; on a shortage the box's
  // onClose carries the caller's next step.
  if (free >= util::kRequiredFreeBytes) return true;
  MessageBoxRequest request;
  request.title.key = "STRING_ERROR_NOTICE";
  request.content.literal = text;
  request.noButton.key = noButtonKey;
  request.yesButton.key = yesButtonKey;
  request.onClose = std::move(onClose);
  ShowMessageBoxEx(request);
  return false;
}

namespace {
// Asked from either thread: the language comes through its snapshot.
std::string RequiredAmountText(const LauncherContext& ctx) {
  return util::ShownSize(util::kRequiredFreeBytes, util::NumberStyleFor(ctx.LanguageCodeSnapshot()));
}
}  // namespace

bool LauncherContext::CheckDiskSpaceForDownload(std::function<void(int)> onClose) {
  const std::string pattern = GetString("STRING_ERROR_NEED_DISKSPACE_R");
  const std::string amount = RequiredAmountText(*this);
  const std::string gamePath = GameDir();
  // One template is filled twice, with the drive of the game folder and with the launcher's, so
  // each box names the volume that is short.
  std::string gameText = util::FillTemplate(
      pattern, {{"{p2}", amount}, {"{p1}", util::DriveLetter(gamePath)}});
  std::string launcherText = util::FillTemplate(
      pattern, {{"{p2}", amount}, {"{p1}", util::DriveLetter(LauncherExecutable())}});
  // A shortage on the game volume returns before the launcher volume is checked, so that case
  // opens one box.
  if (!CheckDiskSpace(gamePath, gameText, "STRING_CANCEL", "STRING_DOWNLOAD_CONTINUE", onClose))
    return false;
  return CheckDiskSpace(LauncherExecutable(), launcherText, "STRING_CANCEL",
                        "STRING_DOWNLOAD_CONTINUE", onClose);
}

bool LauncherContext::CheckDiskSpaceForInstall(std::function<void(int)> onClose) {
  std::string text =
      util::FillTemplate(GetString("STRING_ERROR_NEED_DISKSPACE"), {{"%ls", RequiredAmountText(*this)}});
  if (!CheckDiskSpace(GameDir(), text, "", "STRING_CONFIRM", onClose)) return false;
  return CheckDiskSpace(LauncherExecutable(), text, "", "STRING_CONFIRM", onClose);
}

// ---- State machine -------------------------------------------------------------------------

namespace {

std::string Describe(const State* state) {
  // For example a state in a game pass reads as its type name followed by "(game)"; null reads
  // "none".
  if (!state) return "none";
  return std::string(State::TypeName(state->TypeId())) +
         (state->IsGamePass() ? "(game)" : "(launcher)");
}

}  // namespace

void LauncherContext::TellTransition(const std::string& line) {
  if (stateObserver_) stateObserver_->OnTransition(line);
}

bool LauncherContext::PassRunning() const {
  const int type = currentState_ ? currentState_->TypeId() : 0;
  // Relies on the pass steps having consecutive type ids from kPrepare to kApplyUpdate; no state
  // counts as type 0, outside that range.
  return type >= State::kPrepare && type <= State::kApplyUpdate;
}

void LauncherContext::ChangeState(std::unique_ptr<State> next) {
  VLM_CHECK_THREAD(workerThread_);
  // -1 stands for no state on either side, so changing from no state to no state does nothing.
  int currentType = currentState_ ? currentState_->TypeId() : -1;
  int nextType = next ? next->TypeId() : -1;
  if (currentType == nextType) {
    // Same step of the same pass group is already running: keep it (a double click on
    // retry must not restart a pass that is preparing).
    if (!currentState_ || !next || currentState_->IsGamePass() == next->IsGamePass()) return;
  }
  // The context is set before Enter so the new state can reach it; the old state's Exit sees its
  // successor, and the new state's Enter sees its predecessor, which is destroyed only when this
  // call returns.
  if (next) next->context_ = this;
  if (currentState_) currentState_->Exit(next.get());
  std::unique_ptr<State> previous = std::move(currentState_);
  currentState_ = std::move(next);
  // Bumped before the new state runs, so continuations started by the old state see a changed
  // serial.
  ++stateSerial_;
  // Published before Enter, so other threads already see the new step while Enter runs.
  PublishState(currentState_ ? currentState_->TypeId() : 0, currentState_ ? currentState_->pass : -1);
  TellTransition("state " + Describe(previous.get()) + " -> " + Describe(currentState_.get()));
  if (currentState_) currentState_->Enter(previous.get());
}

bool LauncherContext::PreDownloadRefused() {
  // A start is allowed only with no pre-download and no pass step current; a refusal is told to
  // the observer with the state that is running.
  if (!preDownloadState_ && !PassRunning()) return false;
  const State* busy = preDownloadState_ ? preDownloadState_.get() : currentState_.get();
  TellTransition("pre-download refused while " + Describe(busy) + " runs");
  return true;
}

bool LauncherContext::ChangePreDownload(std::unique_ptr<State> next) {
  VLM_CHECK_THREAD(workerThread_);
  if (next) {
    if (PreDownloadRefused()) return false;
    next->context_ = this;
    preDownloadState_ = std::move(next);
    publishedPreDownload = true;
    TellTransition("pre-download none -> " + Describe(preDownloadState_.get()));
    preDownloadState_->Enter(nullptr);
    return true;
  }
  if (!preDownloadState_) return false;
  // Forgotten before it is destroyed: its Exit may end up asking for this again.
  std::unique_ptr<State> leaving = std::move(preDownloadState_);
  leaving->Exit(nullptr);
  publishedPreDownload = false;
  publishedPreDownloadTransferring = false;
  TellTransition("pre-download " + Describe(leaving.get()) + " -> none");
  return true;
}

void LauncherContext::StartLauncherPass() {
  // Unlike RestartUpdate this changes state in place, so it must be called on the worker.
  if (stateFactory_) ChangeState(stateFactory_->MakePrepare(State::kLauncherPass));
}

void LauncherContext::UpdateStates() {
  VLM_CHECK_THREAD(workerThread_);
  if (currentState_) currentState_->Update();
  if (preDownloadState_) preDownloadState_->Update();
}

void LauncherContext::PublishState(int type, int pass) {
  // Packs type and pass into one int, with pass + 1 in the low two bits (valid for pass -1 to 2):
  // type 5 with pass 0 gives 5*4+1 = 21; type 0 always gives 0, whatever the pass.
  publishedStateWord_ = type == 0 ? 0 : type * 4 + (pass + 1);
}

LauncherContext::StateSnapshot LauncherContext::PublishedState() const {
  int word = publishedStateWord_.load();
  if (word == 0) return {};
  // Decoding 21 gives 21/4 = 5 and 21%4-1 = 0.
  return {word / 4, word % 4 - 1};
}

}  // namespace vlm::core

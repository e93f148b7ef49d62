/*
 * The launcher's main window: InitWindow looks up its named controls, builds the four pages of the
 * asset strip and of the pre-download corner, registers the form as the context's main window and
 * starts the tray icon and a cross-process message port. Messages from the port's thread, the tray
 * and the rest of the launcher reach HandleMessage on the UI thread, which routes them to progress
 * display, button refresh, corner tabs or answers to the game. Download progress, speed and pause
 * go to the corner's download page while a pre-download is transferring, and otherwise to the
 * asset strip's download page. The game button's text id also serves as its state, and
 * OnGameButtonClick chooses its action from it.
 */
#include "ui/main_form.h"

#include <list>

#include "base/thread_registry.h"
#include "core/game_client.h"
#include "core/game_control.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/state.h"
#include "kit/box.h"
#include "kit/button.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/native_window.h"
#include "kit/tab_box.h"
#include "kit/tray_icon.h"
#include "base/utf.h"
#include "download/download_manager.h"
#include "telemetry/telemetry.h"
#include "ui/window_openers.h"
#include "util/file_util.h"
#include "ui/activity_view.h"
#include "ui/qt_dialog_presenter.h"
#include "ui/setting_form.h"
#include "ui/ui_fonts.h"

namespace vlm::ui {
namespace {

// Pairs a text id the game button can show with the action name reported to telemetry when a click
// on that text starts work.
struct MainAction {
  const char* textId;
  const char* action;
};
// OnGameButtonClick looks the button's current text id up here; a click on any id missing from
// this table does nothing.
constexpr MainAction kMainActions[] = {
    {"STRING_GET_GAME", "install"},
    {"STRING_START_GAME", "play"},
    {"STRING_DOWNLOAD_CONTINUE", "continue"},
    {"STRING_UPDATE_GAME", "update"},
};

// What the button shows while the game's download waits for the player.
constexpr const char* kResumeTextId = "STRING_DLC_RESUME";
// What it shows while the game runs; a click brings the game forward.
constexpr const char* kRunningTextId = "STRING_GAME_RUNNING";

// An absent key gives an empty string, so a missing title blanks its label instead of keeping the
// old text.
std::string ForLanguage(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

// Only references are kept, so the context and the download manager must outlive the form.
MainForm::MainForm(core::LauncherContext& ctx, download::DownloadManager& downloads)
    : ctx_(ctx), downloads_(downloads) {}

// Read atomically because the download engine changes the flag off the UI thread.
bool MainForm::EnginePaused() const { return downloads_.isPaused.load(); }

// Decides which strip receives the engine's speed, progress and pause messages.
bool MainForm::PreDownloadTransferring() const {
  return ctx_.publishedPreDownloadTransferring.load();
}

// Clears the context's main window only if it still names this form, so a window registered later
// stays registered.
MainForm::~MainForm() {
  if (ctx_.mainWindowSink() == this) ctx_.SetMainWindow(nullptr);
}

std::string MainForm::GetWindowClassName() const { return core::kLauncherWindowClass; }

// Layouts naming "CefControl" get the activity view's control; this form builds no other type and
// returns null for the rest.
std::unique_ptr<kit::Control> MainForm::CreateControl(const std::string& type) {
  if (type == "CefControl") return ActivityView::CreateControl();
  return nullptr;
}

void MainForm::InitWindow() {
  // One click handler for the whole window, matched on the sender's name; it claims every click,
  // including those on other controls.
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    if (e.sender->name() == "btn_settings") OpenSettings();
    else if (e.sender->name() == "btn_close") RequestClose();
    return true;
  });
  title_ = FindControlAs<kit::Label>("wnd_title");
  version_ = FindControlAs<kit::Label>("text_version");
  titleMain_ = FindControlAs<kit::Label>("text_title_main");
  titleSub_ = FindControlAs<kit::Label>("text_title_sub");
  RefreshTitles();

  gameButton_ = FindControlAs<kit::Button>("btn_game");
  assets_ = FindControlAs<kit::TabBox>("tab_assets");
  // Both controls are needed: RefreshGameButton returns early without either, so the pages are
  // built only when both exist.
  if (gameButton_ && assets_) {
    CreateAssetPages();
    gameButton_->AttachClick([this](const kit::EventArgs&) {
      OnGameButtonClick();
      return true;
    });
    // Disabled until RefreshGameButton decides what the button really offers.
    gameButton_->SetTextId("STRING_START_GAME");
    gameButton_->SetEnabled(false);
    assets_->SelectItem(0);
  }
  corner_ = FindControlAs<kit::TabBox>("tab_predlc");
  if (corner_) {
    CreateCornerPages();
    corner_->SelectItem(0);
  }
  telemetry::SetUiLanguage(kit::GlobalManager::Instance().language());
  links_ = FindControlAs<kit::Box>("jump_links");
  RebuildLinkBar();
  OpenPort();
  // The port's tasks find the form through mainWindowSink, so anything they receive before this
  // registration is dropped.
  ctx_.SetMainWindow(this, handle());
  QtDialogPresenter::RegisterOwner(handle(), this);

  // The tray's texts are taken once, as the window is made.
  auto& gm = kit::GlobalManager::Instance();
  const kit::Image* icon = gm.GetImage(gm.ThemePath("main/img_icon_24x24.png"));
  if (icon) SetIcon(*icon);
  tray_ = std::make_unique<kit::TrayIcon>();
  if (icon) tray_->SetIcon(*icon);
  tray_->AddMenuItem(core::kMsgShowMainWindow, ctx_.GetString("STRING_NOTIFYTRAY_OPEN"));
  tray_->AddMenuItem(core::kMsgExitLauncher, ctx_.GetString("STRING_NOTIFYTRAY_EXIT"));
  // Each tray callback checks this flag first; once the form is gone the flag expires and the
  // callbacks do nothing.
  std::weak_ptr<bool> alive = GetWeakFlag();
  tray_->onCommand = [this, alive](int command) {
    if (!alive.expired()) Send(static_cast<uint32_t>(command), 0, 0);
  };
  tray_->onDoubleClick = [this, alive]() {
    // A wparam of 2 makes ShowMainWindow also call RestartUpdate when the pipeline is idle.
    if (!alive.expired()) Send(core::kMsgShowMainWindow, 2, 0);
  };
  tray_->Show();
  activity_.Setup(*this);
}

void MainForm::OpenSettings() {
  auto& ctx = ctx_;
  // Whether a changed version could update automatically now; the same test RefreshGameButton uses
  // for "update".
  auto ready = [&ctx]() { return ctx.settings.autoUpdate && !ctx.errorShown && !ctx.msgBoxOpen && !core::IsGameRunning(); };
  // Sampled before the dialog so the callback can tell whether its settings made automatic
  // updating possible.
  bool readyBefore = ready();
  std::weak_ptr<bool> alive = GetWeakFlag();
  ShowSettingForm(ctx_, this, [this, alive, readyBefore, ready](int result) {
    // Turning automatic updates on lets a waiting update start now.
    if (result == 1 && !alive.expired() && !readyBefore && ready()) RefreshGameButton();
  });
}

void MainForm::ShowGameNotification(const core::GameNotification& n) {
  // Each field is cut to its limit before conversion; a shorter field is kept whole because substr
  // stops at the end.
  std::u16string title = n.title.substr(0, core::GameNotification::kTitleChars);
  std::u16string text = n.text.substr(0, core::GameNotification::kTextChars);
  if (tray_) tray_->ShowBalloon(base::Utf16ToUtf8(title), base::Utf16ToUtf8(text));
  // The flash and the sound do not wait for the balloon: a desktop without a
  // notification area would otherwise leave the player with no sign at all. The window
  // flashed is the game's, the one the record names; ours is hidden while it plays.
  platform::FlashWindow(n.flashWindow);
  std::u16string sound = n.soundPath.substr(0, core::GameNotification::kSoundChars);
  if (!sound.empty()) platform::PlaySoundFile(base::Utf16ToUtf8(sound));
}

void MainForm::OpenPort() {
  std::weak_ptr<bool> alive = GetWeakFlag();
  // The port thread gets its own copy of the visibility handle and the context pointer, so it
  // never touches the form itself.
  auto visible = visible_;
  core::LauncherContext* ctx = &ctx_;
  port_ = platform::MessagePort::Open(
      {core::kLauncherMarker, core::kLauncherWindowClass},
      [alive, visible, ctx](const platform::WindowMessage& m) -> int64_t {
        // The port's own thread: answer what needs no window, hand the rest to thread 0.
        if (m.msg == platform::kMsgQueryVisible) return visible->load() ? 1 : 0;
        // Only the flash and notification records are answered with 1; forwarded messages answer 0
        // without waiting for the UI thread.
        if (m.msg == platform::kMsgFlash) {
          base::ThreadRegistry::PostTask(base::kUiThread, [alive, ctx]() {
            auto* form = dynamic_cast<MainForm*>(ctx->mainWindowSink());
            if (!alive.expired() && form) form->Alert();
          });
          return 1;
        }
        if (m.msg == platform::kMsgCopyData) {
          // The record's kind travels in lparam (wparam names the sender); kind 0 is a
          // game notification, anything else is not ours.
          auto notification = m.lparam == 0 ? core::GameNotification::Parse(m.payload) : std::nullopt;
          if (!notification) return 0;
          // The parsed record is copied into the task, so the payload need not outlive this call.
          base::ThreadRegistry::PostTask(base::kUiThread, [alive, ctx, n = *notification]() {
            auto* form = dynamic_cast<MainForm*>(ctx->mainWindowSink());
            if (!alive.expired() && form) form->ShowGameNotification(n);
          });
          return 1;
        }
        // An activation becomes code 0, which the task turns into kMsgShowMainWindow with wparam
        // 0: shown, with no update restarted.
        uint32_t msg = m.msg == platform::kMsgActivate ? 0 : m.msg;
        base::ThreadRegistry::PostTask(base::kUiThread, [alive, ctx, m, msg]() {
          core::MessageSink* window = ctx->mainWindowSink();
          if (alive.expired() || !window) return;
          if (msg == 0) window->Send(core::kMsgShowMainWindow, 0, 0);
          else window->Send(m.msg, m.wparam, m.lparam);
        });
        return 0;
      });
}

// Synchronous: returns only after HandleMessage has run on this window.
int64_t MainForm::Send(uint32_t message, uint64_t wparam, int64_t lparam) {
  return SendMessage(message, wparam, lparam);
}

int64_t MainForm::HandleMessage(uint32_t msg, uint64_t wparam, int64_t lparam, bool& handled) {
  // Assumed handled; only the default branch clears it and passes the message to the base window.
  handled = true;
  switch (msg) {
    case core::kMsgShowMainWindow:
      ShowMainWindow(wparam, lparam);
      return 0;
    case core::kMsgHideToTray:
      // The settings window is closed first so it is not left open without the main window.
      if (kit::Window* settings = kit::GlobalManager::Instance().FindWindowByClass("SettingForm")) settings->SystemClose();
      // Without a usable tray a hidden window could not be brought back, so it is minimized
      // instead.
      if (trayAvailable_()) ShowWindow(false);
      else Minimize();
      return 0;
    case core::kMsgExitLauncher:
      // wparam 1 marks the exit as a restart after replacement; the flag is set before Close so it
      // is in place as the window goes.
      if (wparam == 1) ctx_.restartAfterReplace = true;
      Close(0);
      return 0;
    case core::kMsgRefreshMain:
      RefreshTitles();
      RefreshGameButton();
      RefreshSettingForm();
      return 0;
    case core::kMsgRefreshGameButton:
      RefreshTitles();
      RefreshGameButton();
      return 0;
    case core::kMsgCheckProgress:
      OnCheckProgress(wparam, lparam);
      return 0;
    case core::kMsgDownloadSpeed:
      OnDownloadSpeed(wparam, lparam);
      return 0;
    case core::kMsgDownloadProgress:
      OnDownloadProgress(wparam, lparam);
      return 0;
    case core::kMsgDownloadPaused:
      OnDownloadPaused(lparam == 1);
      return 0;
    case core::kMsgReloadAll:
      RefreshTitles();
      RefreshGameButton();
      // On a full reload the current corner page refreshes with its own code, then links and the
      // activity page are rebuilt.
      if (auto* page = currentCornerPage()) page->Refresh(-11);
      RebuildLinkBar();
      activity_.LoadActivityPage();
      return 0;
    case core::kMsgReloadContent:
      activity_.LoadActivityPage();
      return 0;
    case core::kMsgPreDlcTab:
      OnPreDlcTab(wparam, lparam);
      return 0;
    case core::kMsgUiTick: {
      auto* download = cornerDownloadPage();
      // Index 2 of the corner is the pre-download page; only while it is shown does it animate.
      const bool animating = download && corner_ && corner_->currentIndex() == 2;
      // A tick that finds another corner page shown closes the download page's popup.
      if (animating) download->Tick();
      else if (download) download->ClosePopup();
      // The game may end at any time; nothing else tells the window.
      const bool watching = RefreshRunningGame();
      // Non-zero keeps the tick going: the waiting animation and a running game need it.
      return animating || watching ? 1 : 0;
    }
    case core::kMsgGameRegister:
      core::AddLiveGameWindow(static_cast<platform::WindowHandle>(lparam));
      // A newly registered game window may turn "start" into "running"; ticks then watch for the
      // game to end.
      if (RefreshRunningGame()) ctx_.WantUiTicks();
      return 0;
    case core::kMsgGameQueryPreDlcState:
    case core::kMsgGameQueryPreDlcProgress:
    case core::kMsgGameQueryPreDlcSpeed:
    case core::kMsgGamePing:
      AnswerGameQuery(msg);
      return 0;
    case core::kMsgWindowActivated: {
      auto& ctx = ctx_;
      // exchange clears the flag, so only the first activation after a language change applies it.
      if (!ctx.languageChanged.exchange(false)) return 0;
      std::weak_ptr<bool> alive = GetWeakFlag();
      // Copied so the posted task does not read the context's code later, when it may have changed
      // again.
      std::string code = ctx.languageCode;
      // A task of its own, after the message that triggered it has returned.
      base::ThreadRegistry::PostTask(base::kUiThread, [this, alive, code]() {
        if (!alive.expired()) ApplyLanguageSwitch(code);
      });
      return 0;
    }
    default:
      handled = false;
      return kit::WindowImplBase::HandleMessage(msg, wparam, lparam, handled);
  }
}

// ---- Pages ---------------------------------------------------------------------------------

void MainForm::CreateAssetPages() {
  using namespace MainComponents;
  // A row's index is its page index: 0 none, 1 setup, 2 download, 3 check, the numbers
  // ShowAssetPage and the progress handlers use.
  struct Row {
    const char* layout;
    std::unique_ptr<TabAsset> (*make)();
  };
  const Row rows[] = {
      {"tab_asset_none.xml", [] { return std::unique_ptr<TabAsset>(new TabAsset()); }},
      {"tab_asset_setup.xml", [] { return std::unique_ptr<TabAsset>(new TabAssetSetup()); }},
      {"tab_asset_download.xml", [] { return std::unique_ptr<TabAsset>(new TabAssetDownload()); }},
      {"tab_asset_check.xml", [] { return std::unique_ptr<TabAsset>(new TabAssetCheck()); }},
  };
  for (size_t i = 0; i < 4; ++i) {
    // Bound before Load so the context and engine are set when InitControls runs.
    auto page = rows[i].make();
    page->Bind(ctx_, downloads_);
    page->Load(rows[i].layout);
    // The raw pointer is kept before ownership moves to the tab box; it stays valid until
    // ReleasePages empties the box.
    assetPages_[i] = page.get();
    assets_->AddAt(std::move(page), i);
    // Controls are looked up after the page has joined the strip, from the layout Load built.
    assetPages_[i]->InitControls();
  }
}

void MainForm::CreateCornerPages() {
  using namespace MainComponents;
  // Corner indexes: 0 none, 1 before, 2 download, 3 finish; the download page at 2 is the one
  // ticks, progress and game queries look for.
  const char* layouts[] = {"tab_predlc_none.xml", "tab_predlc_before.xml", "tab_predlc_download.xml",
                           "tab_predlc_finish.xml"};
  for (size_t i = 0; i < 4; ++i) {
    std::unique_ptr<TabPreDlc> page;
    switch (i) {
      // Every page gets the corner so it can switch the corner's tabs itself.
      case 0: page = std::make_unique<TabPreDlc>(corner_); break;
      case 1: page = std::make_unique<TabPreDlcBefore>(corner_); break;
      case 2: page = std::make_unique<TabPreDlcDownload>(corner_); break;
      default: page = std::make_unique<TabPreDlcFinish>(corner_); break;
    }
    page->Bind(ctx_, downloads_);
    page->Load(layouts[i]);
    cornerPages_[i] = page.get();
    corner_->AddAt(std::move(page), i);
    cornerPages_[i]->InitControls();
  }
}

void MainForm::ReleasePages() {
  // Pages drop their control pointers while the controls still exist; the stored pointers are
  // cleared before RemoveAll destroys the pages.
  for (auto*& page : assetPages_) {
    if (page) page->ReleaseControls();
    page = nullptr;
  }
  for (auto*& page : cornerPages_) {
    if (page) page->ReleaseControls();
    page = nullptr;
  }
  if (assets_) assets_->RemoveAll();
  if (corner_) corner_->RemoveAll();
}

// Null without a corner; otherwise whatever page sits at the shown index.
MainComponents::TabPreDlc* MainForm::currentCornerPage() const {
  return corner_ ? cornerPage(corner_->currentIndex()) : nullptr;
}

MainComponents::TabAssetDownload* MainForm::assetDownloadPage() const {
  // Null if slot 2 is empty or holds another type, so each caller checks before use.
  return dynamic_cast<MainComponents::TabAssetDownload*>(assetPage(2));
}

MainComponents::TabPreDlcDownload* MainForm::cornerDownloadPage() const {
  return dynamic_cast<MainComponents::TabPreDlcDownload*>(cornerPage(2));
}

void MainForm::ShowAssetPage(int index) {
  assets_->SelectItem(index);
  // Every switch refreshes, even to the page already shown.
  if (auto* page = assetPage(index)) page->Refresh();
}

// ---- Progress -----------------------------------------------------------------------------

void MainForm::OnCheckProgress(uint64_t counts, int64_t percent) {
  // Progress reaches only the page on screen: the check page gets percent and file count, the
  // download page the percent alone, others nothing.
  if (!assets_) return;
  if (assets_->currentIndex() == 3) {
    if (auto* check = dynamic_cast<MainComponents::TabAssetCheck*>(assetPage(3)))
      check->SetCheckProgress(static_cast<int>(percent), static_cast<uint32_t>(counts));
  } else if (assets_->currentIndex() == 2) {
    if (auto* download = assetDownloadPage()) download->SetCheckProgress(static_cast<int>(percent));
  }
}

void MainForm::OnDownloadSpeed(uint64_t seconds, int64_t bytesPerSecond) {
  if (PreDownloadTransferring()) {
    // The corner page stores speed as 32-bit, so the engine's value is narrowed here; the asset
    // page keeps 64-bit.
    if (auto* corner = cornerDownloadPage()) corner->SetSpeed(static_cast<int32_t>(seconds), static_cast<int32_t>(bytesPerSecond));
    return;
  }
  if (auto* download = assetDownloadPage()) download->SetSpeed(static_cast<int32_t>(seconds), bytesPerSecond);
}

void MainForm::OnDownloadProgress(uint64_t total, int64_t downloaded) {
  if (PreDownloadTransferring()) {
    // wparam carries the total and lparam the downloaded bytes, in that order, matching SetBytes.
    if (auto* corner = cornerDownloadPage()) corner->SetBytes(static_cast<int64_t>(total), downloaded);
    return;
  }
  if (auto* download = assetDownloadPage()) download->SetBytes(static_cast<int64_t>(total), downloaded);
}

void MainForm::OnDownloadPaused(bool paused) {
  if (PreDownloadTransferring()) {
    if (auto* corner = cornerDownloadPage()) corner->SetPaused(paused);
    return;
  }
  if (auto* download = assetDownloadPage()) download->SetPaused(paused);
  if (!gameButton_) return;
  if (paused) {
    // Saved only when resume is not already shown, so a second pause does not save resume as the
    // text to restore.
    if (gameButton_->textId() != kResumeTextId) savedGameButtonTextId_ = gameButton_->textId();
    // The big button is where the player looks: it resumes.
    gameButton_->SetTextId(kResumeTextId);
    gameButton_->SetEnabled(true);
  } else {
    if (!savedGameButtonTextId_.empty()) gameButton_->SetTextId(savedGameButtonTextId_);
    // After a resume the button stays disabled while the pipeline works, and is clickable again
    // only once it is idle.
    gameButton_->SetEnabled(ctx_.PublishedState().pipelineIdle());
  }
}

void MainForm::OnPreDlcTab(uint64_t page, int64_t code) {
  if (!corner_) return;
  // An index above 3 keeps the current tab, but the shown page still refreshes with the code.
  if (page <= 3) corner_->SelectItem(static_cast<int>(page));
  if (auto* current = currentCornerPage()) current->Refresh(static_cast<int>(code));
  // The download page animates; leaving it, one more tick closes its popup.
  ctx_.WantUiTicks();
}

// ---- Game protocol -----------------------------------------------------------------------

void MainForm::AnswerGameQuery(uint32_t msg) {
  auto& ctx = ctx_;
  // Answers go back by posting to the game's windows, not as return values; the download page is
  // null when another corner page is shown.
  auto* current = currentCornerPage();
  auto* download = dynamic_cast<MainComponents::TabPreDlcDownload*>(current);
  switch (msg) {
    case core::kMsgGameQueryPreDlcState:
      if (current) current->ReportState();
      else ctx.PostToGameWindows(core::kMsgPreDlcState, 0, core::kPreDlcNone);
      return;
    case core::kMsgGameQueryPreDlcProgress:
      if (download)
        ctx.PostToGameWindows(core::kMsgPreDlcProgress, static_cast<uint64_t>(download->totalBytes), download->downloadedBytes);
      else
        ctx.PostToGameWindows(core::kMsgPreDlcProgress, 0, 0);
      return;
    case core::kMsgGameQueryPreDlcSpeed:
      // Nothing moves while the pipeline holds the engine or the pre-download is paused.
      if (download && !download->Held())
        ctx.PostToGameWindows(core::kMsgPreDlcSpeed, static_cast<uint64_t>(download->remainingSeconds), download->speed);
      else
        ctx.PostToGameWindows(core::kMsgPreDlcSpeed, 0, 0);
      return;
    case core::kMsgGamePing:
      ctx.PostToGameWindows(core::kMsgGamePing, 0, 0);
      return;
    default:
      return;
  }
}

void MainForm::ApplyLanguageSwitch(const std::string& code) {
  auto& gm = kit::GlobalManager::Instance();
  // Switching to the language already set does nothing, so reloads are not repeated.
  if (gm.language() == code) return;
  // Order matters: language set, fonts for it applied, strings reloaded, then every window redrawn
  // with them.
  gm.SetLanguage(code);
  telemetry::SetUiLanguage(code);
  ApplyUiFonts();
  gm.ReloadLanguage();
  gm.RefreshAllWindows();
  // A full reload follows only when the display configuration for the new language loads.
  if (ctx_.LoadDisplayConfig()) Send(core::kMsgReloadAll, 0, 0);
}

void MainForm::RefreshTitles() {
  if (title_) title_->SetTextId("STRING_GAME_TITLE");
  if (version_) version_->SetText(ctx_.VersionsShown().game);
  if (titleMain_) titleMain_->SetText(ForLanguage(ctx_.titles, "title_main"));
  if (titleSub_) {
    // The sub-title is set before its visibility is decided from the label's own text.
    titleSub_->SetText(ForLanguage(ctx_.titles, "title_sub"));
    // An empty second line takes no room from the slogan above it.
    titleSub_->SetVisible(!titleSub_->GetText().empty());
  }
}

void MainForm::RefreshGameButton() {
  if (!gameButton_ || !assets_) return;
  auto& ctx = ctx_;
  auto state = ctx.PublishedState();
  // While the pipeline works the button is enabled only when paused, to resume; the strip shows
  // the check page for state types up to 3, otherwise the download page.
  if (!state.pipelineIdle()) {
    // A repair in stage 1 that reaches a game pass moves to stage 2, which the idle branch below
    // reports once.
    if (state.gamePass() && ctx.repairStage.load() == 1) ctx.repairStage = 2;
    // A working pass: the button waits, or resumes a paused download; the strip shows
    // the check or the download.
    const bool paused = EnginePaused();
    if (paused) {
      // For a game pass the text to restore after a resume is always start game; a launcher pass
      // keeps what the button showed.
      if (gameButton_->textId() != kResumeTextId) savedGameButtonTextId_ = state.launcherPass() ? gameButton_->textId() : "STRING_START_GAME";
      gameButton_->SetTextId(kResumeTextId);
    } else if (!state.launcherPass()) {
      gameButton_->SetTextId("STRING_START_GAME");
    } else if (gameButton_->textId() == kResumeTextId) {
      gameButton_->SetTextId(savedGameButtonTextId_);
    }
    gameButton_->SetEnabled(paused);
    ShowAssetPage(state.type <= 3 ? 3 : 2);
    return;
  }
  // Stage 2 is cleared before the box, so the completion notice is shown once at most.
  if (ctx.repairStage.load() == 2) {
    ctx.repairStage = 0;
    // A failed repair has shown its own box; a finished one says so.
    if (state.type == core::State::kEnterGame)
      ctx.ShowMessageBox(0, "STRING_NOTICE", "STRING_REPAIR_COMPLETE", "", "STRING_CONFIRM", nullptr);
  }
  std::string id = "STRING_START_GAME";
  int page = 0;
  const char* automatic = nullptr;
  // Checked in order: an interrupted download first, then a missing game executable, then a
  // changed version; otherwise start game with page 0.
  if (ctx.TmpGameVersionMapExists()) {
    id = "STRING_DOWNLOAD_CONTINUE";
    // Once a question has been asked in this run, an interrupted download waits for a click.
    if (!ctx.errorShown && !ctx.msgBoxShown && !core::IsGameRunning()) automatic = "continue";
  } else if (!core::GameExeExists(ctx.settings.gamePath)) {
    id = "STRING_GET_GAME";
    // Page 1 is the setup page where the install path is chosen.
    page = 1;
  } else if (ctx.GameVersionChanged()) {
    id = "STRING_UPDATE_GAME";
    if (ctx.settings.autoUpdate && !ctx.errorShown && !ctx.msgBoxOpen && !core::IsGameRunning()) automatic = "update";
  }
  gameButton_->SetTextId(id);
  gameButton_->SetEnabled(true);
  ShowAssetPage(page);
  // May still replace start game with the running text; the tick then watches for the game to end.
  if (RefreshRunningGame()) ctx.WantUiTicks();
  // The button already shows its new state when the automatic continue or update is reported and
  // started.
  if (automatic) {
    telemetry::ReportMainAction(automatic);
    ctx.RestartGameUpdate(true, true);
  }
}

void MainForm::OnGameButtonClick() {
  if (!gameButton_) return;
  auto& ctx = ctx_;
  const std::string shown = gameButton_->textId();
  if (shown == kResumeTextId) {
    // The engine's pause message later sets the text and enabled state again.
    gameButton_->SetEnabled(false);  // until the engine answers with its new state
    // Toggled on the worker thread, off the UI thread.
    base::ThreadRegistry::PostTask(base::kWorkerThread, [downloads = &downloads_] { downloads->TogglePause(); });
    return;
  }
  if (shown == kRunningTextId) {
    // The game ended since the last look: show what the button is for now.
    if (!core::ActivateGameWindow()) RefreshGameButton();
    return;
  }
  std::list<int> free;
  core::FreeGameInstanceSlots(free);
  // An empty list of free instance slots means the instance limit is reached; nothing starts and
  // nothing is reported.
  if (free.empty()) {
    ctx.ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", "", "STRING_CONFIRM", nullptr);
    return;
  }
  const std::string id = gameButton_->textId();
  const MainAction* row = nullptr;
  for (const MainAction& candidate : kMainActions)
    if (id == candidate.textId) row = &candidate;
  if (!row) return;
  // Start and install pass false as RestartGameUpdate's second argument; continue and update pass
  // true.
  if (id == "STRING_GET_GAME") {
    // Not enough space: the check has shown its own box, and nothing is reported.
    if (!ctx.CheckDiskSpaceForInstall(nullptr)) return;
    util::MakeDirs(ctx.settings.gamePath);
    ctx.RestartGameUpdate(true, false);
  } else if (id == "STRING_START_GAME") {
    ctx.RestartGameUpdate(true, false);
  } else {
    ctx.RestartGameUpdate(true, true);
  }
  // Reported only once the action has been started.
  telemetry::ReportMainAction(row->action);
}

bool MainForm::RefreshRunningGame() {
  // Only touches the button while the pipeline is idle and it shows start or running; other texts
  // such as update are left alone.
  if (!gameButton_ || !ctx_.PublishedState().pipelineIdle()) return false;
  const std::string shown = gameButton_->textId();
  if (shown != "STRING_START_GAME" && shown != kRunningTextId) return false;
  const bool running = core::IsGameRunning();
  gameButton_->SetTextId(running ? kRunningTextId : "STRING_START_GAME");
  gameButton_->SetEnabled(true);
  // True while a game runs, so callers ask for UI ticks that will notice it ending.
  return running;
}

void MainForm::RebuildLinkBar() {
  if (!links_) return;
  // Rebuilt from scratch each time, so links removed from the configuration disappear.
  links_->RemoveAll();
  for (const core::MenuLink& link : ctx_.menuLinks) {
    auto button = std::make_unique<kit::Button>();
    // Image paths of the display configuration are relative to the theme folder.
    button->SetResourceDir("");
    button->SetWidthSpec(kit::SizeSpec::Auto());
    button->SetHeightSpec(kit::SizeSpec::Auto());
    button->SetBkImage(link.normalImage);
    button->SetStateImage(kit::ControlState::kHot, link.hotImage);
    button->SetUserData(link.linkKey);
    if (!link.tooltip.empty()) button->SetTooltip(ctx_.GetString(link.tooltip));
    // The key is copied into the click handler so it does not depend on the link record staying
    // alive.
    std::string key = link.linkKey;
    button->AttachClick([ctx = &ctx_, key](const kit::EventArgs&) {
      ctx->OpenLink(key, true);
      telemetry::ReportLinkOpened(key);
      return true;
    });
    links_->Add(std::move(button));
  }
}

void MainForm::RequestClose() {
  auto& ctx = ctx_;
  // Hiding keeps everything running, so no confirmation is asked for.
  if (ctx.settings.closeToHide) {
    // Hiding keeps every download going: nothing to confirm.
    ChooseShutdownAction();
    return;
  }
  const auto state = ctx.PublishedState();
  // Busy means a launcher pass, a pipeline step or a pre-download; only then is the close
  // confirmed.
  bool busy = state.launcherPass() || state.passStep() || ctx.publishedPreDownload.load();
  // The first run's question offers the tray, which keeps the download going: it is
  // the one question, not a second one after the download's.
  const bool choiceDue = ctx.settingsCreated && ctx.settingsCreatedNotice;
  // On the first run the shutdown choice replaces the confirmation, so the player is asked once,
  // not twice.
  if (!busy || choiceDue) {
    ChooseShutdownAction();
    return;
  }
  std::weak_ptr<bool> alive = GetWeakFlag();
  ctx.ShowMessageBox(
      0, "STRING_NOTICE", "STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", "STRING_CANCEL", "STRING_CONFIRM",
      [this, alive](int result) {
        // Only the confirm button, result 1, goes on to shut down.
        if (result == 1 && !alive.expired()) ChooseShutdownAction();
      },
      true);
}

void MainForm::ChooseShutdownAction() {
  auto& ctx = ctx_;
  // Outside the first run the saved setting decides: hide to tray or exit.
  if (!(ctx.settingsCreated && ctx.settingsCreatedNotice)) {
    SendMessage(ctx.settings.closeToHide ? core::kMsgHideToTray : core::kMsgExitLauncher);
    return;
  }
  // Asked once, on the first run after the settings were created.
  ctx.settingsCreatedNotice = false;
  std::weak_ptr<bool> alive = GetWeakFlag();
  ctx.ShowOptionsBox("STRING_SHUT_OPTION_NOTICE", "shutdown_options",
                     {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"}, "STRING_CONFIRM",
                     [this, alive, &ctx](int index) {
                       core::Settings record = ctx.settings;
                       // Option 1 is exit; any other index chooses the tray.
                       record.closeToHide = index != 1;
                       ctx.ApplySettings(record, core::LauncherContext::SettingsReport::kQuiet);
                       // Posted so the main window and an open settings form show the new close
                       // choice.
                       ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
                       if (!alive.expired()) SendMessage(index == 1 ? core::kMsgExitLauncher : core::kMsgHideToTray);
                     });
}

// wparam 1 restarts the game update, passing lparam == 1 on; wparam 2 restarts the launcher
// update; 0 only shows the window.
void MainForm::ShowMainWindow(uint64_t wparam, int64_t lparam) {
  ShowWindow(true, true);
  // Clears the hover state the close button may keep from the click that hid the window.
  if (auto* close = FindControl("btn_close")) close->ResetHot();
  if (RefreshRunningGame()) ctx_.WantUiTicks();
  // No restart is started while the pipeline is already working.
  if (!ctx_.PublishedState().pipelineIdle()) return;
  if (wparam == 1) ctx_.RestartGameUpdate(lparam == 1, false);
  else if (wparam == 2) ctx_.RestartUpdate();
}

// Stored for the port thread, which answers visibility queries without the UI thread.
void MainForm::OnShown(bool shown) { visible_->store(shown); }

void MainForm::OnFinalMessage() {
  // Detached from the context and dialogs first, then the port is closed so no new tasks are
  // posted for this form.
  QtDialogPresenter::UnregisterOwner(handle());
  if (ctx_.mainWindowSink() == this) ctx_.SetMainWindow(nullptr);
  port_.reset();
  tray_.reset();
  // The pages release their controls before the window's controls go away.
  ReleasePages();
  activity_.Forget();
  if (links_) links_->RemoveAll();
  // Closing the main window ends the UI loop and with it the process.
  kit::backend::QuitUiLoop();
}

}  // namespace vlm::ui

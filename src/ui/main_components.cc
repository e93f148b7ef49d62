/*
 * Drives the main window's download area and its pre-download corner. Free helpers turn byte
 * counts, speeds and percentages into text in the number style of the chosen language, and fill
 * language templates. Each tab class finds its controls by name in InitControls, clears those
 * pointers in ReleaseControls, and takes progress, speed and pause state through setters that
 * recompose its labels. Clicks are guarded by a weak token, so callbacks after a tab is gone do
 * nothing. Pause toggles run on the worker thread while the clicked button stays disabled until
 * SetPaused or Refresh enables it again.
 */
#include "ui/main_components.h"

#include <cstdio>

#include "base/thread_registry.h"
#include "core/game_client.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "kit/button.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/progress.h"
#include "kit/tab_box.h"
#include "kit/window.h"
#include "telemetry/telemetry.h"
#include "ui/window_openers.h"
#include "util/file_util.h"
#include "util/format.h"
#include "util/shown_numbers.h"

namespace vlm::ui::MainComponents {
namespace {

util::NumberStyle NumbersOf(int languageType) { return util::NumberStyleFor(core::LanguageCode(languageType)); }

// The engine's transfers belong to the worker; the toggle runs there.
void PostTogglePause(download::DownloadManager& downloads) {
  // The engine is captured by reference, so the task relies on it still existing when the worker
  // runs.
  base::ThreadRegistry::PostTask(base::kWorkerThread, [&downloads] { downloads.TogglePause(); });
}

void ShowOccupied(core::LauncherContext& ctx) {
  // Only confirms that the download channel is taken; no answer is needed, so no callback is
  // passed.
  ctx.ShowMessageBox(0, "STRING_ERROR_NOTICE", "STRING_ERROR_DLC_OCCUPIED", "", "STRING_CONFIRM", nullptr);
}

// Gives a whole percent, truncated, and counts a total below 1 as done. Example: 50 of 200 bytes
// gives 25.
int ProgressOf(int64_t total, int64_t downloaded) {
  if (total < 1) return 100;
  return static_cast<int>(100.0 * static_cast<double>(downloaded) / static_cast<double>(total));
}

kit::Window* MainWindow(const core::LauncherContext& ctx) {
  return dynamic_cast<kit::Window*>(ctx.mainWindowSink());
}

}  // namespace

// ---- Texts -----------------------------------------------------------------------------------

std::string SizeText(int64_t bytes, int languageType) {
  // Negative counts are shown as 0 rather than wrapping to a huge unsigned size.
  return util::ShownSize(static_cast<uint64_t>(bytes < 0 ? 0 : bytes), NumbersOf(languageType));
}

std::string SpeedText(int64_t bytesPerSecond, int languageType) {
  return util::ShownSpeed(static_cast<uint64_t>(bytesPerSecond < 0 ? 0 : bytesPerSecond), NumbersOf(languageType));
}

std::string AssetPercentLine(int64_t downloaded, int64_t total, int languageType) {
  // total must not be zero; ComposeInfo only calls this with totalBytes above 0. Example: 1 of 4
  // bytes gives 25 with two decimals, followed by the two sizes.
  double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  return util::ShownPercent(percent, 2, NumbersOf(languageType)) + " (" + SizeText(downloaded, languageType) + "/" +
         SizeText(total, languageType) + ")";
}

std::string CornerPercent(int percent, int languageType) {
  return util::ShownPercent(percent, 0, NumbersOf(languageType));
}

std::string FillLanguageTemplate(const core::LauncherContext& ctx, const std::string& id,
                                 const std::string& value) {
  // Both placeholder forms are replaced by the same value, so one text works whichever form a
  // language's string uses.
  return util::FillTemplate(ctx.GetString(id), {{"%ls", value}, {"%s", value}});
}

const char* DownloadTemplateId(const core::LauncherContext& ctx, bool paused) {
  // The launcher pass takes precedence over the repair stage, which takes precedence over the
  // plain asset download; each has a paused form.
  if (ctx.PublishedState().launcherPass()) return paused ? "STRING_DOWNLOAD_LAUNCHER_PAUSED" : "STRING_DOWNLOAD_LAUNCHER";
  if (ctx.repairStage.load()) return paused ? "STRING_REPAIR_DOWNLOAD_PAUSED" : "STRING_REPAIR_DOWNLOAD";
  return paused ? "STRING_DOWNLOAD_ASSET_PAUSED" : "STRING_DOWNLOAD_ASSET";
}

bool IsBusyForPreDlc(const core::LauncherContext& ctx) {
  // The published state types for which pre-download clicks are refused with the occupied message.
  int type = ctx.PublishedState().type;
  return type == 1 || type == 2 || type == 3 || type == 5 || type == 6;
}

void SwitchButtonClass(kit::Button* button, const std::string& className) {
  if (!button) return;
  // Once laid out, the button keeps its current pixel size after the class is applied; before
  // layout, the size specs it had are put back.
  kit::SizeSpec width = button->widthSpec(), height = button->heightSpec();
  kit::Size laidOut = button->rect().size();
  button->ApplyClass(className);
  if (!laidOut.isEmpty()) {
    button->SetFixedWidth(laidOut.width());
    button->SetFixedHeight(laidOut.height());
  } else {
    button->SetWidthSpec(width);
    button->SetHeightSpec(height);
  }
}

// Returns false, leaving the page unnamed, when the layout under main/ cannot be built. Example:
// "home.xml" names the page "home"; a file name without a dot is used whole.
bool Page::Load(const std::string& layoutFile, const kit::CreateControlFn& create) {
  if (!kit::BuildLayoutInto("main/" + layoutFile, *this, create)) return false;
  // The page answers to its file's name, so scripts can look inside one page.
  if (name().empty()) SetName(layoutFile.substr(0, layoutFile.rfind('.')));
  return true;
}

// ---- Asset strip ---------------------------------------------------------------------------

void TabAssetSetup::InitControls() {
  title_ = Find<kit::Label>("text_title");
  path_ = Find<kit::Label>("text_set_path");
  if (auto* button = Find<kit::Button>("btn_set_path")) {
    std::weak_ptr<bool> alive = weakToken();
    // The weak token stops the handler from using this once the tab is destroyed; the click is
    // reported as handled either way.
    button->AttachClick([this, alive](const kit::EventArgs&) {
      if (!alive.expired()) OnSetPath();
      return true;
    });
  }
  Refresh();
}

void TabAssetSetup::ReleaseControls() { title_ = path_ = nullptr; }

void TabAssetSetup::Refresh() {
  if (title_) title_->SetTextId("STRING_SET_PATH");
  if (path_) path_->SetText(ctx().settings.gamePath);
}

void TabAssetSetup::OnSetPath() {
  std::weak_ptr<bool> alive = weakToken();
  core::LauncherContext* context = &ctx();
  const std::string before = context->settings.gamePath;
  // before is taken now so that a failed space check can restore the folder the dialog changed.
  // The context pointer is captured because the tab itself may be gone, which alive checks first.
  OpenSetupPathDialog(MainWindow(*context), [alive, context, before](int result) {
    if (alive.expired() || result != 1) return;
    auto& ctx = *context;
    if (!ctx.CheckDiskSpaceForInstall(nullptr)) {
      // A folder without room for the game is not where the game is: the window and the
      // settings keep the folder they had.
      if (ctx.settings.gamePath != before) ctx.ChangeGameFolder(before);
      return;
    }
    // The folder is created only after the space check passes.
    util::MakeDirs(ctx.settings.gamePath);
    // Installing from here leaves the game to be started by the player.
    ctx.RestartGameUpdate(false, false);
    // Reported as the install main action, so the same four reports go out as for the install
    // button.
    telemetry::ReportMainAction("install");
  });
}

void TabAssetDownload::InitControls() {
  // The counters start at zero, so ComposeInfo prints nothing until SetBytes supplies a total.
  totalBytes = downloadedBytes = speed = 0;
  remainingSeconds = 0;
  info_ = Find<kit::Label>("text_download_info");
  time_ = Find<kit::Label>("text_download_time");
  speedText_ = Find<kit::Label>("text_download_speed");
  progress_ = Find<kit::Progress>("progress");
  control_ = Find<kit::Button>("btn_download_ctrl");
  for (kit::Label* label : {info_, time_, speedText_})
    if (label) label->SetText("");
  if (progress_) progress_->SetValue(0);
  if (control_) {
    std::weak_ptr<bool> alive = weakToken();
    control_->AttachClick([this, alive](const kit::EventArgs&) {
      if (alive.expired()) return true;
      control_->SetEnabled(false);  // until the engine answers with its new state
      PostTogglePause(downloads());
      return true;
    });
  }
}

void TabAssetDownload::ReleaseControls() {
  info_ = time_ = speedText_ = nullptr;
  progress_ = nullptr;
  control_ = nullptr;
}

void TabAssetDownload::Refresh() {
  if (info_) info_->SetText(" ");
  if (speedText_) speedText_->SetText("");
  if (time_) time_->SetTextId("STRING_RESOURCE_WAITING");
  if (control_) control_->SetVisible(true);
  // Only a paused transfer composes its texts here; a running one waits for the next SetBytes or
  // SetSpeed.
  paused_ = downloads().isPaused.load();
  if (paused_) {
    ComposeInfo();
    ComposeSpeedAndTime();
  }
}

void TabAssetDownload::ComposeInfo() {
  // Shows nothing until a positive total is known, which also keeps the percentage from dividing
  // by zero.
  if (!info_ || totalBytes <= 0) return;
  std::string line = AssetPercentLine(downloadedBytes, totalBytes, ctx().settings.languageType);
  info_->SetText(FillLanguageTemplate(ctx(), DownloadTemplateId(ctx(), paused_), line));
}

void TabAssetDownload::ComposeSpeedAndTime() {
  if (paused_) {
    // A paused transfer has no speed, and the last time remaining would stand still.
    if (speedText_) speedText_->SetText("");
    if (time_) time_->SetTextId("STRING_DOWNLOAD_PAUSED_HINT");
    return;
  }
  if (speedText_) speedText_->SetText(FillLanguageTemplate(ctx(), "STRING_DOWNLOAD_SPEED", SpeedText(speed, ctx().settings.languageType)));
  if (time_) time_->SetText(FillLanguageTemplate(ctx(), "STRING_DOWNLOAD_TIME", util::FormatDuration(remainingSeconds)));
}

void TabAssetDownload::SetBytes(int64_t total, int64_t downloaded) {
  // A downloaded count above the total is dropped entirely, so the stored bytes, the text and the
  // bar keep the last consistent pair.
  if (total < downloaded) return;
  totalBytes = total;
  downloadedBytes = downloaded;
  ComposeInfo();
  if (progress_) progress_->SetValue(ProgressOf(total, downloaded));
}

void TabAssetDownload::SetSpeed(int32_t seconds, int64_t bytesPerSecond) {
  remainingSeconds = seconds;
  speed = bytesPerSecond;
  ComposeInfo();
  ComposeSpeedAndTime();
}

void TabAssetDownload::SetPaused(bool paused) {
  // Without the control the whole call is ignored, including the new pause state.
  if (!control_) return;
  control_->SetEnabled(true);
  paused_ = paused;
  SwitchButtonClass(control_, paused ? "btn_continue" : "btn_pause");
  ComposeInfo();
  ComposeSpeedAndTime();
}

void TabAssetDownload::SetCheckProgress(int percent) {
  // During a check the pause button is hidden and the bar shows the check's percent.
  if (control_) control_->SetVisible(false);
  if (progress_) progress_->SetValue(percent);
}

void TabAssetCheck::InitControls() {
  title_ = Find<kit::Label>("text_check_title");
  count_ = Find<kit::Label>("text_check_asset");
  progress_ = Find<kit::Progress>("progress");
  if (count_) count_->SetText("");
  if (progress_) progress_->SetValue(0);
}

void TabAssetCheck::Refresh() {
  if (title_) title_->SetTextId(ctx().repairStage.load() ? "STRING_REPAIR_CHECK" : "STRING_CHECK_ASSET");
}

void TabAssetCheck::ReleaseControls() {
  title_ = nullptr;
  count_ = nullptr;
  progress_ = nullptr;
}

void TabAssetCheck::SetCheckProgress(int percent, uint32_t counts) {
  if (count_) {
    // counts packs two 16-bit numbers: the low half is shown first and the high half second.
    // Example: 0x000A0003 shows "(3/10)", and 0 clears the label.
    count_->SetText(counts ? util::Printf("(%d/%d)", static_cast<int>(counts & 0xFFFF), static_cast<int>(counts >> 16))
                           : std::string());
  }
  if (progress_) progress_->SetValue(percent);
}

// ---- Pre-download corner -------------------------------------------------------------------

void TabPreDlc::ReportState() { ctx().PostToGameWindows(core::kMsgPreDlcState, 0, StateCode()); }

void TabPreDlcBefore::InitControls() {
  info_ = Find<kit::Label>("text_info");
  button_ = Find<kit::Button>("btn_download_ctrl");
  hint_ = Find<kit::Box>("box_hint");
  std::weak_ptr<bool> alive = weakToken();
  auto click = [this, alive](const kit::EventArgs&) {
    if (!alive.expired()) OnClick();
    return true;
  };
  if (button_) button_->AttachClick(click);
  // The hint beside the button is part of the same target.
  if (hint_) hint_->AttachClick(click);
  Refresh(0);
}

void TabPreDlcBefore::ReleaseControls() {
  button_ = nullptr;
  info_ = nullptr;
  hint_ = nullptr;
}

void TabPreDlcBefore::Refresh(int) {
  if (button_) button_->SetEnabled(true);
  // A temporary map left by an earlier run means the pre-download has already begun, so the button
  // offers to continue it.
  bool begun = ctx().TmpPredownloadMapExists();
  SwitchButtonClass(button_, begun ? "btn_continue_predlc" : "btn_download_predlc");
  if (info_) info_->SetTextId(begun ? "STRING_PREDLC_CONTINUE" : "STRING_PREDLC_BEFORE");
}

void TabPreDlcBefore::Start(bool reportStart) {
  // The button stays disabled until a later Refresh or SetPaused enables it; the request flag is
  // set before the start.
  if (button_) button_->SetEnabled(false);
  ctx().predownloadRequested = true;
  ctx().StartPreDownload();
  if (reportStart) telemetry::ReportLauncher("", "", "", "", "pre_install", false);
}

void TabPreDlcBefore::OnClick() {
  if (button_ && !button_->enabled()) return;
  // Checked here and again when the dialog answers, because the published state can change while
  // the dialog is open.
  if (IsBusyForPreDlc(ctx())) {
    ShowOccupied(ctx());
    return;
  }
  // A pre-download begun in an earlier run goes on without asking again.
  if (ctx().TmpPredownloadMapExists()) {
    Start(false);
    return;
  }
  std::weak_ptr<bool> alive = weakToken();
  OpenPreDlcDialog(MainWindow(ctx()), [this, alive](int result) {
    if (alive.expired() || result != 1) return;
    if (IsBusyForPreDlc(ctx())) {
      ShowOccupied(ctx());
      return;
    }
    Start(true);
  });
}

void TabPreDlcDownload::InitControls() {
  button_ = Find<kit::Button>("btn_download_ctrl");
  title_ = Find<kit::Label>("text_title");
  info_ = Find<kit::Label>("text_info");
  progress_ = Find<kit::Progress>("progress");
  hint_ = Find<kit::Box>("box_hint");
  if (title_) title_->SetText(ctx().GetString("STRING_CHECK_ASSET"));
  if (info_) info_->SetText("");
  if (progress_) progress_->SetValue(0);
  std::weak_ptr<bool> alive = weakToken();
  auto click = [this, alive](const kit::EventArgs&) {
    if (!alive.expired()) OnClick();
    return true;
  };
  if (button_) button_->AttachClick(click);
  if (hint_) {
    hint_->AttachClick(click);
    hint_->AttachEvent(kit::EventType::kMouseEnter, [this, alive](const kit::EventArgs&) {
      if (!alive.expired()) OpenPopup();
      return true;
    });
    hint_->AttachEvent(kit::EventType::kMouseLeave, [this, alive](const kit::EventArgs&) {
      if (!alive.expired()) ClosePopup();
      return true;
    });
  }
}

void TabPreDlcDownload::ReleaseControls() {
  ClosePopup();
  button_ = nullptr;
  title_ = info_ = nullptr;
  progress_ = nullptr;
  hint_ = nullptr;
}

// Held while the channel is busy, while the engine is paused, or after a reset or pause has set
// stateCode to -1.
bool TabPreDlcDownload::Held() const { return IsBusyForPreDlc(ctx()) || downloads().isPaused.load() || stateCode < 0; }

// Held gives 2, otherwise 3; this is the state ReportState posts to the game windows.
int TabPreDlcDownload::StateCode() const { return Held() ? 2 : 3; }

void TabPreDlcDownload::ShowTitle() {
  if (!title_) return;
  if (Held()) {
    title_->SetText(ctx().GetString("STRING_PREDLC_PAUSE"));
    return;
  }
  title_->SetText(ctx().GetString(stateCode != 0 ? "STRING_PREDLC_DOWNLOAD" : "STRING_CHECK_ASSET"));
}

void TabPreDlcDownload::Refresh(int code) {
  // Code -1 resets the display to its paused form, -11 only recomposes the percent from the stored
  // bytes, and any other code becomes the new state. Both branches that set the state also save it
  // for resuming.
  if (code == -1) {
    speedText = SpeedText(0, ctx().settings.languageType);
    timeText = "--:--:--";
    PushPopupTexts();
    stateCode = savedStateCode = -1;
    if (button_) button_->SetEnabled(true);
  } else if (code == -11) {
    ComposePercent();
  } else {
    stateCode = savedStateCode = code;
    if (button_) button_->SetEnabled(true);
  }
  SwitchButtonClass(button_, Held() ? "btn_continue_predlc" : "btn_pause_predlc");
  ShowTitle();
}

void TabPreDlcDownload::OnClick() {
  if (button_ && !button_->enabled()) return;
  if (IsBusyForPreDlc(ctx())) {
    ShowOccupied(ctx());
    return;
  }
  if (button_) button_->SetEnabled(false);
  auto& ctx = this->ctx();
  // A transfer that is already running is paused or resumed on the worker; otherwise the
  // pre-download is started again, with its paused flag cleared first.
  if (ctx.publishedPreDownloadTransferring) {
    PostTogglePause(downloads());
  } else {
    ctx.predownloadPaused = false;
    ctx.predownloadRequested = true;
    ctx.StartPreDownload();
  }
}

void TabPreDlcDownload::ComposePercent() {
  if (!info_ || totalBytes <= 0) return;
  int percent = static_cast<int>(static_cast<double>(downloadedBytes) / static_cast<double>(totalBytes) * 100.0);
  info_->SetText(CornerPercent(percent, ctx().settings.languageType));
}

void TabPreDlcDownload::SetBytes(int64_t total, int64_t downloaded) {
  totalBytes = total;
  downloadedBytes = downloaded;
  if (total < downloaded) return;
  // The size text for the hover popup, in the language's number style.
  sizeText = "(" + SizeText(downloaded, ctx().settings.languageType) + "/" + SizeText(total, ctx().settings.languageType) + ")";
  ComposePercent();
  if (progress_) progress_->SetValue(ProgressOf(total, downloaded));
  PushPopupTexts();
}

void TabPreDlcDownload::SetSpeed(int32_t seconds, int32_t bytesPerSecond) {
  remainingSeconds = seconds;
  speed = bytesPerSecond;
  timeText = util::FormatDuration(seconds);
  speedText = SpeedText(bytesPerSecond, ctx().settings.languageType);
  PushPopupTexts();
}

void TabPreDlcDownload::SetPaused(bool paused) {
  auto& ctx = this->ctx();
  // The context's flag follows the engine's own paused state, not the argument.
  ctx.predownloadPaused = downloads().isPaused.load();
  if (button_) button_->SetEnabled(true);
  int code;
  if (paused) {
    SwitchButtonClass(button_, "btn_continue_predlc");
    // stateCode -1 makes Held true; the old code is kept in savedStateCode and restored on resume,
    // which brings back the right title.
    savedStateCode = stateCode;
    stateCode = -1;
    if (title_) title_->SetText(ctx.GetString("STRING_PREDLC_PAUSE"));
    speedText = SpeedText(0, ctx.settings.languageType);
    timeText = "--:--:--";
    PushPopupTexts();
    code = core::kPreDlcPaused;
  } else {
    SwitchButtonClass(button_, "btn_pause_predlc");
    stateCode = savedStateCode;
    ShowTitle();
    code = core::kPreDlcRunning;
  }
  ctx.PostToGameWindows(core::kMsgPreDlcState, 0, code);
}

void TabPreDlcDownload::Tick() {
  if (Held()) return;
  // Cycles the trailing dots through 0 to 3 on each tick, but only while the pre-download moves; a
  // held corner keeps its title still.
  dotStep = (dotStep + 1) % 4;
  static const char* kDots[] = {"", ".", "..", "..."};
  if (title_) title_->SetText(ctx().GetString(stateCode != 0 ? "STRING_PREDLC_DOWNLOAD" : "STRING_CHECK_ASSET") + kDots[dotStep]);
}

void TabPreDlcDownload::OpenPopup() {
  // At most one popup exists: a live one is reused, and a closed one is detected through its weak
  // flag.
  if (popup_ && !popupAlive_.expired()) return;
  kit::Window* owner = MainWindow(ctx());
  if (!owner || !hint_) return;
  // The anchor is the hint's rectangle moved into screen coordinates, so the popup opens at the
  // hint.
  kit::Rect anchor(owner->MapToGlobal(hint_->rect().topLeft()), hint_->rect().size());
  popup_ = OpenPreDlcPopup(owner, anchor, {sizeText, timeText, speedText});
  popupAlive_ = popup_ ? popup_->GetWeakFlag() : std::weak_ptr<bool>();
}

void TabPreDlcDownload::ClosePopup() {
  // Only a popup that still exists is closed; the pointers are cleared either way.
  if (popup_ && !popupAlive_.expired()) popup_->Close(0);
  popup_ = nullptr;
  popupAlive_.reset();
}

void TabPreDlcDownload::PushPopupTexts() {
  // Texts reach the popup only while it is open; the next OpenPopup reads the stored ones.
  if (popup_ && !popupAlive_.expired()) UpdatePreDlcPopup(popup_, {sizeText, timeText, speedText});
}

void TabPreDlcFinish::InitControls() {
  info_ = Find<kit::Label>("text_info");
  Refresh(0);
}

// The code is ignored because a finished pre-download always shows the same text.
void TabPreDlcFinish::Refresh(int) {
  if (info_) info_->SetTextId("STRING_PREDLC_FINISH");
}

}  // namespace vlm::ui::MainComponents

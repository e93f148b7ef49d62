/*
 * Builds the settings window as one scrolled list holding three pages, with a list of labels
 * beside it that jumps to a page and follows the scroll. InitWindow copies the context's settings
 * into a working copy before any page is built. Each page's InitControls then wires its controls
 * to that copy through the form. Confirm hands the copy to ApplySettings and Cancel only ends the
 * modal, but the game folder, repair and update actions take effect at once. Pages keep raw
 * control pointers that OnClosing clears through ReleaseControls, and RefreshPages re-reads the
 * launcher's published state into enabled states and texts.
 */
#include "ui/setting_form.h"


#include <algorithm>
#include <array>

#include "base/utf.h"
#include "core/game_control.h"
#include "core/messages.h"
#include "kit/builder.h"
#include "kit/combo.h"
#include "kit/folder_dialog.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/option.h"
#include "kit/rich_edit.h"
#include "telemetry/telemetry.h"
#include "ui/qt_dialog_presenter.h"
#include "util/format.h"

namespace vlm::ui {
namespace {

using namespace SettingComponents;


// The leading digits of `text` as a number (0 without any); a number above `cap`, however
// many digits it has, gives `cap` + 1.
int64_t LeadingNumber(const std::string& text, int64_t cap) {
  // Digits are read until the first non-digit. With cap 10240, "00123abc" gives 123, and "99999"
  // passes the cap at its fifth digit and gives 10241. The early return also stops the sum from
  // overflowing on very long digit runs.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > cap) return cap + 1;  // too long for any wider type stays "above"
  }
  return value;
}

template <typename T>
T* Find(kit::Box* page, const char* name) {
  // Gives null when the page has no control of that name, and every caller checks for it.
  return page->FindSubControlAs<T>(name);
}

// Indexed by page number, so the order must match the pages InitWindow builds: 0 normal, 1
// resource, 2 version.
constexpr std::array<const char*, SettingForm::kPageCount> kLabelKeys = {"STRING_TAB_NORMAL", "STRING_TAB_RESOURCE",
                                                                        "STRING_TAB_VERSION"};
// The offered languages in their fixed order; Korean (3) is never offered.
constexpr std::array<int, 17> kLanguageOrder = {0, 6, 15, 14, 12, 9, 8, 1, 4, 7, 10, 11, 17, 5, 13, 16, 2};

}  // namespace

// Applies only the upper cap, so the user can type toward 100 one digit at a time. "20000" becomes
// "10240", "007" becomes "7", and text that starts with a non-digit becomes "0".
std::string CapSpeedText(const std::string& text) {
  if (text.empty()) return text;
  return std::to_string(std::min<int64_t>(LeadingNumber(text, kMaxSpeedLimit), kMaxSpeedLimit));
}

// "50" and "" give 100, "99999" (read as 10241) gives 10240, and "abc" (read as 0) gives 100.
int CommitSpeedText(const std::string& text) {
  if (text.empty()) return kMinSpeedLimit;
  return static_cast<int>(std::clamp<int64_t>(LeadingNumber(text, kMaxSpeedLimit), kMinSpeedLimit, kMaxSpeedLimit));
}

// ---- Pages ---------------------------------------------------------------------------------

namespace SettingComponents {

// Reached through form_, so it may be used only after InitControls has set it.
core::LauncherContext& TabPage::ctx() const { return form_->context(); }

// Subclasses call this first, because ctx() and the handlers depend on form_.
void TabPage::InitControls(const std::string& name, SettingForm* form) {
  pageName_ = name;
  form_ = form;
}

void TabPageNormal::InitControls(const std::string& name, SettingForm* form) {
  TabPage::InitControls(name, form);
  if (auto* group = FindSubControl("vbox_set_language")) group->SetVisible(true);
  InitLanguageList();
  if (auto* tip = FindSubControl("speed_tip")) tip->SetTooltipId("STRING_DOWNLOAD_LIMIT_TIP");
  if (auto* tip = FindSubControl("predlc_speed_tip")) tip->SetTooltipId("STRING_PREDLC_LIMIT_TIP");

  // Used only to set the first states; the handlers reach the working copy through form when they
  // fire, not through this reference.
  core::Settings& copy = form_->workingCopy();
  if (auto* start = Find<kit::CheckBox>(this, "checkbox_start")) {
    start->Selected(copy.automaticStart, true);
    // Select stores true and unselect stores false, so the flag always follows the check box.
    start->AttachSelect([form](const kit::EventArgs&) { form->workingCopy().automaticStart = true; return true; });
    start->AttachEvent(kit::EventType::kUnselect,
                       [form](const kit::EventArgs&) { form->workingCopy().automaticStart = false; return true; });
  }
  // An option pair drives one flag; both must be there.
  auto pair = [this, form](const char* onName, const char* offName, bool core::Settings::*flag) {
    auto* on = Find<kit::Option>(this, onName);
    auto* off = Find<kit::Option>(this, offName);
    if (!on || !off) return;
    on->Selected(form->workingCopy().*flag, true);
    off->Selected(!(form->workingCopy().*flag), true);
    on->AttachSelect([form, flag](const kit::EventArgs&) { form->workingCopy().*flag = true; return true; });
    off->AttachSelect([form, flag](const kit::EventArgs&) { form->workingCopy().*flag = false; return true; });
  };
  // Tray icon means closeToHide is true and exit means false; option_on and option_off set
  // autoUpdate the same way.
  pair("option_trayicon", "option_exit", &core::Settings::closeToHide);
  pair("option_on", "option_off", &core::Settings::autoUpdate);
  // An empty prefix names the download controls ("option_limit_speed"), and "predlc_" names their
  // twins ("predlc_option_limit_speed").
  InitSpeedGroup("", &core::Settings::downloadLimit, &core::Settings::downloadSpeed);
  InitSpeedGroup("predlc_", &core::Settings::predlcLimit, &core::Settings::predlcSpeed);
  Refresh();
}

void TabPageNormal::InitLanguageList() {
  // Without the combo the list is not filled and no handler is attached.
  languages_ = Find<kit::Combo>(this, "combo_set_language");
  if (!languages_) return;
  int current = 0;
  for (int index : kLanguageOrder) {
    if (index == 3) continue;
    // An index at or above kLanguageCount borrows entry 0's name key but keeps its own index as
    // item data.
    const char* key = core::kLanguageTable[index < core::kLanguageCount ? index : 0].nameKey;
    // Read before AddTextItem, so itemCount() is the position this item is about to take. If the
    // stored language matches no offered index, item 0 is selected.
    if (index == ctx().settings.languageType) current = static_cast<int>(languages_->itemCount());
    languages_->AddTextItem(ctx().GetString(key), std::to_string(index));
  }
  languages_->SelectItem(current, true);
  SettingForm* form = form_;
  kit::Combo* list = languages_;
  languages_->AttachSelect([form, list](const kit::EventArgs& e) {
    // Item data is the language index in decimal, so "15" turns back into 15. Empty data leaves
    // languageType as it was.
    std::string data = list->ItemData(static_cast<size_t>(e.wparam));
    if (!data.empty()) form->workingCopy().languageType = std::atoi(data.c_str());
    return true;
  });
}

void TabPageNormal::InitSpeedGroup(const std::string& prefix, bool core::Settings::*limit,
                                   int32_t core::Settings::*speed) {
  auto* noLimit = Find<kit::Option>(this, (prefix + "option_nolimit_speed").c_str());
  auto* withLimit = Find<kit::Option>(this, (prefix + "option_limit_speed").c_str());
  auto* edit = Find<kit::RichEdit>(this, (prefix + "text_speed").c_str());
  // All three controls are needed; if one is missing, the whole group stays unwired.
  if (!noLimit || !withLimit || !edit) return;
  SettingForm* form = form_;
  const core::Settings& copy = form->workingCopy();
  noLimit->Selected(!(copy.*limit), true);
  withLimit->Selected(copy.*limit, true);
  edit->SetText(std::to_string(copy.*speed));
  // The edit is usable only while a limit is chosen, and both options keep that in step.
  edit->SetEnabled(copy.*limit);

  noLimit->AttachSelect([form, limit, edit](const kit::EventArgs&) {
    form->workingCopy().*limit = false;
    edit->SetEnabled(false);
    return true;
  });
  withLimit->AttachSelect([form, limit, edit](const kit::EventArgs&) {
    form->workingCopy().*limit = true;
    edit->SetEnabled(true);
    return true;
  });
  // While typing only the shown text is capped; the value is taken when the edit is left.
  edit->AttachEvent(kit::EventType::kTextChange, [edit](const kit::EventArgs&) {
    std::string text = edit->GetText();
    std::string capped = CapSpeedText(text);
    // The text is rewritten only when capping changed it, for example "12345" becomes "10240".
    if (capped != text) edit->SetText(capped);
    return true;
  });
  // Leaving the edit and pressing Return both store the value and write the normalized text back,
  // so "50" is shown as "100".
  auto commit = [form, speed, edit](const kit::EventArgs&) {
    int value = CommitSpeedText(edit->GetText());
    edit->SetText(std::to_string(value));
    form->workingCopy().*speed = value;
    return true;
  };
  edit->AttachEvent(kit::EventType::kKillFocus, commit);
  edit->AttachEvent(kit::EventType::kReturn, commit);
}

// Cleared when the window closes, so a later OnScrolled does nothing.
void TabPageNormal::ReleaseControls() { languages_ = nullptr; }

void TabPageNormal::OnScrolled() {
  // An open language drop-down is closed whenever the page list scrolls.
  if (languages_ && languages_->dropped()) languages_->CloseDropDown();
}

void TabPageResource::InitControls(const std::string& name, SettingForm* form) {
  TabPage::InitControls(name, form);
  if (auto* tip = FindSubControl("local_tip")) tip->SetTooltipId("STRING_RESOURCE_LOCAL_TIP");
  if (auto* tip = FindSubControl("repair_tip")) tip->SetTooltipId("STRING_RESOURCE_REPAIR_TIP");
  gamePath_ = Find<kit::Label>(this, "text_game_path");
  // Shows the context's stored folder, which FindGame keeps equal to the working copy's.
  if (gamePath_) gamePath_->SetText(ctx().settings.gamePath);
  findGame_ = Find<kit::Button>(this, "btn_find_game");
  repair_ = Find<kit::Button>(this, "btn_repair_game");
  if (findGame_) findGame_->AttachClick([this](const kit::EventArgs&) { FindGame(); return true; });
  if (repair_) repair_->AttachClick([this](const kit::EventArgs&) { Repair(); return true; });
  Refresh();
}

void TabPageResource::FindGame() {
  // The folder dialog answers later. If the page is gone by then the token has expired, and the
  // callback returns before it touches this.
  std::weak_ptr<bool> alive = weakToken();
  kit::ShowFolderDialog(form_, ctx().GetString("STRING_SELECT_PATH"),
                        [this, alive](bool picked, const std::string& path) {
                          if (!picked || alive.expired()) return;
                          auto& ctx = this->ctx();
                          // A folder without the game's executable is refused with a message, and
                          // the label and working copy stay unchanged.
                          if (!core::GameExeExists(path)) {
                            ctx.ShowMessageBox(form_->dialogOwner(), "STRING_ERROR_NOTICE",
                                               "STRING_ERROR_INVALID_GAME_PATH", "", "STRING_CONFIRM", nullptr);
                            return;
                          }
                          if (gamePath_) gamePath_->SetText(path);
                          form_->workingCopy().gamePath = path;
                          // The folder takes effect now, not on confirm.
                          ctx.ChangeGameFolder(path);
                          telemetry::ReportUiClick("setting_button", "game_path");
                        });
}

void TabPageResource::Repair() {
  SettingForm* form = form_;
  // When the game is running and its window can be brought forward, no repair starts: the window
  // closes and the launcher is asked to hide to the tray. The context is fetched before Cancel,
  // and only that local is used after it.
  if (core::IsGameRunning() && core::ActivateGameWindow()) {
    auto& ctx = this->ctx();
    form->Cancel();
    ctx.PostToUi(core::kMsgHideToTray, 0, 0);
    return;
  }
  // Otherwise the settings window closes, dropping the working copy, and the repair starts.
  if (repair_) repair_->SetEnabled(false);
  form->Cancel();
  core::RepairGame();
  telemetry::ReportUiClick("setting_button", "click_repair");
}

void TabPageResource::ReleaseControls() {
  findGame_ = nullptr;
  repair_ = nullptr;
  gamePath_ = nullptr;
}

void TabPageResource::Refresh() {
  const auto state = ctx().PublishedState();
  // Find-game is disabled only while both gamePass and passStep hold; repair is enabled only while
  // the pipeline is idle.
  bool gamePassBusy = state.gamePass() && state.passStep();
  if (findGame_) findGame_->SetEnabled(!gamePassBusy);
  if (repair_) repair_->SetEnabled(state.pipelineIdle());
}

void TabPageVersion::InitControls(const std::string& name, SettingForm* form) {
  TabPage::InitControls(name, form);
  launcherVersion_ = Find<kit::Label>(this, "label_launcher_version");
  gameVersion_ = Find<kit::Label>(this, "label_game_version");
  // Blanked here and filled by the Refresh call at the end.
  if (launcherVersion_) launcherVersion_->SetText("");
  if (gameVersion_) gameVersion_->SetText("");
  launcherUpdate_ = Find<kit::Button>(this, "btn_launcher_update");
  gameUpdate_ = Find<kit::Button>(this, "btn_game_update");
  if (launcherUpdate_) {
    // The button is disabled, the window cancelled (dropping the working copy) and the launcher
    // update restarted through the context taken before Cancel.
    launcherUpdate_->AttachClick([this](const kit::EventArgs&) {
      telemetry::ReportLauncherDetail("21");
      telemetry::ReportAttributionEvent("click_launch_update_launcher");
      launcherUpdate_->SetEnabled(false);
      auto& ctx = this->ctx();
      form_->Cancel();
      ctx.RestartUpdate();
      return true;
    });
  }
  if (gameUpdate_) {
    gameUpdate_->AttachClick([this](const kit::EventArgs&) {
      auto& ctx = this->ctx();
      // Same running-game check as Repair: the game's window comes forward instead of an update.
      if (core::IsGameRunning() && core::ActivateGameWindow()) {
        form_->Cancel();
        ctx.PostToUi(core::kMsgHideToTray, 0, 0);
        return true;
      }
      telemetry::ReportLauncherDetail("20");
      telemetry::ReportAttributionEvent("click_launch_update_game");
      gameUpdate_->SetEnabled(false);
      form_->Cancel();
      ctx.RestartGameUpdate(true, true);
      return true;
    });
  }
  // The link handlers capture the context, not the page.
  core::LauncherContext* links = &ctx();
  if (auto* agreement = FindSubControl("btn_agreement"))
    agreement->AttachClick([links](const kit::EventArgs&) { links->OpenLink("Service", true); return true; });
  if (auto* privacy = FindSubControl("btn_privacy"))
    privacy->AttachClick([links](const kit::EventArgs&) { links->OpenLink("Privacy", true); return true; });
  Refresh();
}

void TabPageVersion::ReleaseControls() {
  launcherUpdate_ = gameUpdate_ = nullptr;
  launcherVersion_ = gameVersion_ = nullptr;
}

void TabPageVersion::Refresh() {
  auto& ctx = this->ctx();
  bool idle = ctx.PublishedState().pipelineIdle();
  if (launcherUpdate_) launcherUpdate_->SetEnabled(idle);
  if (gameUpdate_) gameUpdate_->SetEnabled(idle);
  std::string format = ctx.GetString("STRING_VERSION_LABEL");
  // The version replaces "%s" in the localized format. The result is cut to 259 UTF-16 units and
  // turned back into UTF-8.
  auto line = [&format](const std::string& version) {
    std::u16string text = base::Utf8ToUtf16(util::FillTemplate(format, {{"%s", version}}));
    return base::Utf16ToUtf8(text.substr(0, 259));
  };
  const auto shown = ctx.VersionsShown();
  if (launcherVersion_) launcherVersion_->SetText(line(shown.launcher));
  if (gameVersion_) gameVersion_->SetText(line(shown.game));
}

}  // namespace SettingComponents

// ---- The window -----------------------------------------------------------------------------

void SettingForm::InitWindow() {
  auto& ctx = ctx_;
  // The copy is taken first because every page's InitControls reads it.
  workingCopy_ = ctx.settings;
  // Lets dialogs that name dialogOwner() find this window; OnClosing undoes it.
  QtDialogPresenter::RegisterOwner(dialogOwner(), this);
  // The hook sees Esc and Enter before the focused control does.
  AddKeyHook([this](const kit::KeyEvent& event, kit::Control* focused) { return OnKey(event, focused); });

  // One click handler serves the whole window and dispatches on the sender's name.
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    const std::string& name = e.sender->name();
    if (name == "btn_confirm") Confirm();
    else if (name == "btn_cancel" || name == "btn_close") Cancel();
    return true;
  });
  labels_ = FindControlAs<kit::ListBox>("setting_btns");
  pages_ = FindControlAs<kit::ListBox>("setting_pages");
  // Without either list no labels or pages are built, and only the buttons work.
  if (!labels_ || !pages_) return;
  labels_->AttachSelect([this](const kit::EventArgs& e) {
    if (e.sender == labels_) OnLabelChosen();
    return true;
  });
  pages_->AttachEvent(kit::EventType::kScrollChange, [this](const kit::EventArgs& e) {
    if (e.sender == pages_) OnPagesScrolled();
    return true;
  });
  currentLabel_ = -1;

  // Label i and page i are both named by the decimal index; the page comes from
  // "setting/tab_page<i>.xml" with its type chosen by i. A page that fails to build is skipped.
  for (int i = 0; i < kPageCount; ++i) {
    std::string name = std::to_string(i);
    if (auto label = kit::BuildLayoutAs<TabLabel>("setting/tab_label.xml")) {
      label->SetName(name);
      if (auto* text = dynamic_cast<kit::Label*>(label->FindSubControl("tab_name")))
        text->SetText(ctx.GetString(kLabelKeys[static_cast<size_t>(i)]));
      labels_->AddAt(std::move(label), static_cast<size_t>(i));
    }
    std::string layout = "setting/tab_page" + name + ".xml";
    std::unique_ptr<TabPage> page;
    if (i == 0) page = kit::BuildLayoutAs<TabPageNormal>(layout);
    else if (i == 1) page = kit::BuildLayoutAs<TabPageResource>(layout);
    else page = kit::BuildLayoutAs<TabPageVersion>(layout);
    if (!page) continue;
    TabPage* raw = page.get();
    pages_->AddAt(std::move(page), static_cast<size_t>(i));
    // InitControls runs once the page is in the list.
    raw->InitControls(name, this);
  }
  labels_->SelectItem(0, true);
  pages_->SelectItem(0, true);
  // Layout comes before ShowPage so that page offsets are known when the scroll target is
  // computed.
  Relayout();
  ShowPage(0);
}

int SettingForm::PageTop(int index) const {
  // A negative offset becomes 0, and so does a missing list.
  return pages_ ? std::max(0, pages_->ItemTopOffset(static_cast<size_t>(index))) : 0;
}

void SettingForm::HighlightLabel(int index) {
  if (!labels_) return;
  // Only label `index` is selected, and every other label is unselected explicitly. The chosen
  // label's text is disabled while the others stay enabled.
  for (int k = 0; k < static_cast<int>(labels_->count()); ++k) {
    auto* label = dynamic_cast<kit::ListContainerElement*>(labels_->GetItemAt(static_cast<size_t>(k)));
    if (!label) continue;
    if (k == index) labels_->SelectItem(k, true);
    else label->Selected(false, true);
    if (auto* text = label->FindSubControl("tab_name")) text->SetEnabled(k != index);
  }
}

void SettingForm::ShowPage(int index) {
  if (index < 0 || index >= kPageCount) return;
  HighlightLabel(index);
  currentLabel_ = index;
  if (!pages_) return;
  EnsureLayout();
  // The target is clamped to the scroll range: a last page starting at 900 in a range of 600
  // scrolls to 600. If the list is already there no glide is expected, so no target is kept.
  int target = std::clamp(PageTop(index), 0, pages_->scrollRange());
  labelScrollTarget_ = target == pages_->scrollOffset() ? -1 : target;
  pages_->ScrollToByCode(target, true);
}

void SettingForm::OnLabelChosen() {
  if (!labels_) return;
  ShowPage(labels_->currentSelection());
}

void SettingForm::OnPagesScrolled() {
  if (labelScrollTarget_ >= 0) {
    // The label's glide reports once, on arrival; its highlight is already set. A wheel
    // that cut the glide short is a person's scroll.
    bool arrived = pages_->scrollOffset() == labelScrollTarget_;
    labelScrollTarget_ = -1;
    if (arrived) return;
  }
  // This is a person's scroll, so the current page gets OnScrolled.
  int current = pages_->currentSelection();
  if (auto* page = dynamic_cast<TabPage*>(pages_->GetItemAt(static_cast<size_t>(std::max(0, current)))))
    page->OnScrolled();
  // The label becomes the last page whose top is at or above the offset. With tops 0, 400 and 900
  // and an offset of 450, the label is 1.
  int y = pages_->scrollOffset();
  int passed = 0;
  for (int i = 0; i < static_cast<int>(pages_->count()); ++i)
    if (PageTop(i) <= y) passed = i;
  if (passed == currentLabel_) return;
  currentLabel_ = passed;
  HighlightLabel(passed);
}

void SettingForm::RefreshPages() {
  if (!pages_) return;
  for (size_t i = 0; i < pages_->count(); ++i)
    if (auto* page = dynamic_cast<TabPage*>(pages_->GetItemAt(i))) page->Refresh();
}

void SettingForm::Confirm() {
  // Once closing, repeated clicks or keys neither apply settings nor end the modal again.
  if (closing()) return;
  // Settings are applied before the modal ends with 1.
  ctx_.ApplySettings(workingCopy_);
  EndModal(1);
}

void SettingForm::Cancel() {
  if (closing()) return;
  EndModal(0);
}

bool SettingForm::OnKey(const kit::KeyEvent& event, kit::Control* focused) {
  switch (event.key) {
    case kit::Key::kEscape:
      // Esc first drops focus, and if focus was in the download speed edit, that is all it does.
      // The name matches "text_speed" only, so in "predlc_text_speed" Esc also cancels.
      if (focused) {
        SetFocusControl(nullptr);
        if (focused->name() == "text_speed") return true;
      }
      Cancel();
      return true;
    case kit::Key::kReturn:
    case kit::Key::kEnter:
      // In the download edit Enter only stores; anywhere else it confirms.
      if (focused && focused->name() == "text_speed") {
        // The key goes to the edit first, which commits through its kReturn handler, and then
        // focus is dropped.
        focused->OnKeyDown(event);
        SetFocusControl(nullptr);
        return true;
      }
      // Everywhere else, the predownload edit included, focus is dropped before Confirm.
      SetFocusControl(nullptr);
      Confirm();
      return true;
    default:
      return false;
  }
}

void SettingForm::OnClosing() {
  // Owner registration ends first; then every page forgets its control pointers so late events
  // find nulls.
  QtDialogPresenter::UnregisterOwner(dialogOwner());
  if (!pages_) return;
  for (size_t i = 0; i < pages_->count(); ++i)
    if (auto* page = dynamic_cast<TabPage*>(pages_->GetItemAt(i))) page->ReleaseControls();
}

bool ShowSettingForm(core::LauncherContext& ctx, kit::Window* owner,
                     std::function<void(int)> onClose) {
  auto* form = new SettingForm(ctx);
  // Gives whatever ShowModalOver reports.
  return form->ShowModalOver(owner, std::move(onClose));
}

void RefreshSettingForm() {
  // Found by the class name GetWindowClassName returns. A window already closing is not refreshed.
  kit::Window* w = kit::GlobalManager::Instance().FindWindowByClass("SettingForm");
  if (auto* form = dynamic_cast<SettingForm*>(w); form && !form->closing()) form->RefreshPages();
}

}  // namespace vlm::ui

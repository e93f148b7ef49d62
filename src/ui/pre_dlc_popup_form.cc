/*
 * The pre-download hover popup. InitWindow fills its labels with zero placeholders. ShowNear
 * creates the window over the launcher's main window, positions it with Placement, shows it and
 * fills the size, time and speed. SetTimeAndSpeed updates the changing values afterwards.
 */
#include "ui/pre_dlc_popup_form.h"

#include "core/game_client.h"
#include "core/launcher_context.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "ui/main_components.h"

namespace vlm::ui {
namespace {

void SetLabel(kit::Window* w, const char* name, const std::string& text) {
  if (auto* l = w->FindControlAs<kit::Label>(name)) l->SetText(text);
}

}  // namespace

// The no-activate flag is set in the constructor, before any window exists.
PreDlcPopupForm::PreDlcPopupForm() { SetNoActivatePopup(); }

void PreDlcPopupForm::InitWindow() {
  // These placeholders show only until ShowNear writes real values.
  SetLabel(this, "text_dlc_size", "(0.00GB/0.00GB)");
  SetLabel(this, "text_dlc_time", "00:00:00");
  SetLabel(this, "text_dlc_speed", MainComponents::SpeedText(0, core::LauncherContext::Instance().settings.languageType));
}

kit::Point PreDlcPopupForm::Placement(const kit::Rect& mainFrame, int hintTop, const kit::Size& popup) {
  // The corner sits at the reading direction's end of the window, and the popup with it.
  int x = kit::GlobalManager::Instance().rightToLeft() ? mainFrame.x() + kGap
                                                        : mainFrame.x() + mainFrame.width() - popup.width() - kGap;
  // The popup's bottom lands kGap above the hint: with frame y 300, hintTop 400 and popup height
  // 150, y is 300 + 400 - 5 - 150 = 545.
  int y = mainFrame.y() + hintTop - kGap - popup.height();
  // Negative coordinates are raised to 0 before the screen clamp.
  kit::Rect r(kit::Point(std::max(0, x), std::max(0, y)), popup);
  return kit::Window::ClampToScreen(r).topLeft();
}

int PreDlcPopupForm::HintTop(const kit::Control* hint) {
  if (!hint || !hint->window()) return 0;
  // The shadow inset is taken off so the result counts from the client area: a rect top of 420
  // with an inset of 20 gives 400. A null or windowless hint gives 0.
  return hint->rect().top() - hint->window()->shadowInsets().top();
}

bool PreDlcPopupForm::ShowNear(int hintTop, const std::string& sizeText, const std::string& timeText,
                               const std::string& speedText) {
  kit::Window* main = kit::GlobalManager::Instance().FindWindowByClass(core::kLauncherWindowClass);
  if (!main || main->closing() || !CreateWindow(main)) {
    // The object is scheduled for deletion, so a caller must not touch it after a false result.
    DestroyLater();
    return false;
  }
  // The size is read once the window exists, since placement depends on it.
  kit::Size size = FrameGeometry().size();
  MoveFrameTo(Placement(main->FrameGeometry(), hintTop, size));
  ShowWindow(true, false);
  SetLabel(this, "text_dlc_size", sizeText);
  SetTimeAndSpeed(timeText, speedText);
  return true;
}

void PreDlcPopupForm::SetTimeAndSpeed(const std::string& timeText, const std::string& speedText) {
  SetLabel(this, "text_dlc_time", timeText);
  SetLabel(this, "text_dlc_speed", speedText);
}

}  // namespace vlm::ui

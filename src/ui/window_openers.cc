/*
 * Thin forwarders from the main window to each window's own code: the dialogs pass owner and
 * callback straight through, and the pre-download popup is built near an anchor and refreshed in
 * place.
 */
#include "ui/window_openers.h"

#include "kit/window.h"
#include "ui/dialogs.h"
#include "ui/pre_dlc_popup_form.h"
#include "ui/setting_form.h"

namespace vlm::ui {

void OpenSetupPathDialog(kit::Window* owner, std::function<void(int)> done) {
  OpenSetupPathForm(owner, std::move(done));
}

void OpenPreDlcDialog(kit::Window* owner, std::function<void(int)> done) {
  OpenPreDlcForm(owner, std::move(done));
}

kit::Window* OpenPreDlcPopup(kit::Window* owner, const kit::Rect& anchor, const PreDlcPopupTexts& texts) {
  // With no owner there is nothing to place the popup against.
  if (!owner) return nullptr;
  // The popup places itself from the hint's top in the owner's client area, shadow left out.
  int hintTop = owner->MapFromGlobal(anchor.topLeft()).y() - owner->shadowInsets().top();
  auto* popup = new PreDlcPopupForm();
  if (!popup->ShowNear(hintTop, texts.size, texts.time, texts.speed)) return nullptr;
  return popup;
}

void UpdatePreDlcPopup(kit::Window* popup, const PreDlcPopupTexts& texts) {
  // Anything that is not a pre-download popup, nullptr included, is left untouched.
  if (auto* form = dynamic_cast<PreDlcPopupForm*>(popup)) form->SetTimeAndSpeed(texts.time, texts.speed);
}

}  // namespace vlm::ui

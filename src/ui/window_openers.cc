#include "ui/window_openers.h"

#include "core/dialog_presenter.h"
#include "core/launcher_context.h"
#include "kit/window.h"
#include "ui/setting_form.h"

namespace vlm::ui {

// The dedicated install-folder dialog is not part of this build yet: the folder stays
// the default, and the page's text shows it.
void OpenSetupPathDialog(kit::Window*, std::function<void(int)>) {}

// Until the pre-download window exists, the plain question box asks the same thing.
void OpenPreDlcDialog(kit::Window*, std::function<void(int)> done) {
  core::MessageBoxRequest request;
  request.title.key = "STRING_PREDLC_WND_TITLE";
  request.content.key = "STRING_PREDLC_WND_INFO";
  request.noButton.key = "STRING_CANCEL";
  request.yesButton.key = "STRING_CONFIRM";
  request.onClose = std::move(done);
  core::LauncherContext::Instance().ShowMessageBoxEx(request);
}

void OpenSettingsWindow(kit::Window* owner, std::function<void(int)> done) {
  ShowSettingForm(owner, std::move(done));
}

kit::Window* OpenPreDlcPopup(kit::Window*, const QRect&, const PreDlcPopupTexts&) { return nullptr; }

void UpdatePreDlcPopup(kit::Window*, const PreDlcPopupTexts&) {}

}  // namespace vlm::ui

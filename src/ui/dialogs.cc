/*
 * Opens the main window's dialogs and the folder picker over a given kit window. Each dialog
 * opener returns false without creating anything when the owner is null or already closing.
 * Otherwise it hands a newly allocated dialog to ShowModalOver and returns that call's result.
 */
#include "ui/dialogs.h"

#include "kit/folder_dialog.h"
#include "kit/global_manager.h"
#include "ui/msg_box.h"
#include "ui/pre_dlc_form.h"
#include "ui/setup_path_form.h"

namespace vlm::ui {

bool OpenSetupPathForm(kit::Window* owner, std::function<void(int)> onClose) {
  if (!owner || owner->closing()) return false;
  return (new SetupPathForm())->ShowModalOver(owner, std::move(onClose));
}

bool OpenPreDlcForm(kit::Window* owner, std::function<void(int)> onClose) {
  if (!owner || owner->closing()) return false;
  return (new PreDlcForm())->ShowModalOver(owner, std::move(onClose));
}

void OpenFolderDialog(kit::Window* owner, std::function<void(bool picked, const std::string& path)> result) {
  kit::ShowFolderDialog(owner, kit::GlobalManager::Instance().GetText("STRING_SELECT_PATH"), std::move(result));
}

bool ShowMessageBoxOver(kit::Window* owner, const core::MessageBoxRequest& request) {
  if (!owner || owner->closing()) return false;
  return (new MsgBox(request))->ShowModalOver(owner, request.onClose, request.swapEmphasis);
}

}  // namespace vlm::ui

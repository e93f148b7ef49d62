#pragma once

// One call per dialog for the windows that open them (the main window, its components
// and the settings window). Each opens over `owner`, disables it while open and hands
// the answer to the callable on a later turn of the UI loop; nothing is called when the
// dialog cannot be shown.

#include <functional>
#include <string>

#include "core/dialog_presenter.h"

namespace vlm::kit {
class Window;
}

namespace vlm::ui {

// The install folder dialog (`btn_set_path`): 1 install, 0 cancel.
bool OpenSetupPathForm(kit::Window* owner, std::function<void(int)> onClose);
// The pre-download confirmation: 1 confirm, 0 cancel.
bool OpenPreDlcForm(kit::Window* owner, std::function<void(int)> onClose);
// The system's folder picker titled "STRING_SELECT_PATH"; the answer is dropped when
// `owner` has gone by then.
void OpenFolderDialog(kit::Window* owner, std::function<void(bool picked, const std::string& path)> result);
// A message box over any kit window (the settings window as well as the main window);
// `request.owner` is ignored. The context's ShowMessageBox reaches the same box through
// the id of QtDialogPresenter::OwnerId.
bool ShowMessageBoxOver(kit::Window* owner, const core::MessageBoxRequest& request);

}  // namespace vlm::ui

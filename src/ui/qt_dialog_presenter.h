#pragma once

#include "core/dialog_presenter.h"
#include "platform/platform.h"

namespace vlm::kit {
class Window;
}

namespace vlm::ui {

// Opens the launcher's message and option boxes over the right owner window.
class QtDialogPresenter : public core::DialogPresenter {
 public:
  void ShowMessageBox(const core::MessageBoxRequest& request) override;
  void ShowOptionsBox(const core::OptionsBoxRequest& request) override;

  // Window handles known to the core that stand for kit windows.
  static void RegisterOwner(platform::WindowHandle handle, kit::Window* window);
  static void UnregisterOwner(platform::WindowHandle handle);
  // An id standing for `window` as `MessageBoxRequest::owner`, for owners without a
  // platform handle (the settings window); the same id each time, forgotten with it.
  static uint64_t OwnerId(kit::Window* window);
  // The window for `owner`, or the main window when it is 0 or unknown; may be null.
  static kit::Window* ResolveOwner(uint64_t owner);
};

}  // namespace vlm::ui

#pragma once

#include "core/dialog_presenter.h"
#include "kit/modal_window.h"

namespace vlm::ui {

// The notice or yes/no question every part of the launcher asks through the context.
// Yes gives 1; no, Esc and the system close give 0.
class MsgBox : public kit::ModalWindow {
 public:
  explicit MsgBox(const core::MessageBoxRequest& request) : request_(request) {}

  std::string GetSkinFolder() override { return "msgbox"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "MsgBox"; }
  void InitWindow() override;

  // Shows the box over `owner`; with `swapEmphasis` the no button takes the primary look.
  bool ShowModalOver(kit::Window* owner, std::function<void(int)> onClose, bool swapEmphasis);

 protected:
  bool OnKeyDown(const kit::KeyEvent& event) override;
  void OnClosing() override;

 private:
  core::MessageBoxRequest request_;
};

}  // namespace vlm::ui

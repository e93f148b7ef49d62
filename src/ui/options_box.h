#pragma once

#include "core/dialog_presenter.h"
#include "kit/modal_window.h"

namespace vlm::ui {

// A question answered by choosing one radio option and confirming. The answer is the
// chosen index; Esc and a close button leave without one.
class OptionsBox : public kit::ModalWindow {
 public:
  explicit OptionsBox(const core::OptionsBoxRequest& request) : request_(request) {}

  std::string GetSkinFolder() override { return "optionsbox"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "OptionsBox"; }
  void InitWindow() override;
  int selectedIndex() const { return selectedIndex_; }

 protected:
  bool OnKeyDown(const kit::KeyEvent& event) override;
  int SystemCloseResult() override { return selectedIndex_; }

 private:
  core::OptionsBoxRequest request_;
  int selectedIndex_ = 0;
};

}  // namespace vlm::ui

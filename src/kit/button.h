#pragma once

#include "kit/label.h"

namespace vlm::kit {

// A clickable label with normal/hot/pushed/disabled images and text colours. Sized
// "auto", it takes the size of its normal image. It takes the keyboard focus (unless
// the layout says `nofocus`), and Space presses it; Enter is left to the window, whose
// dialogs give it a meaning of their own.
class Button : public Label {
 public:
  Button() { textAlign_ = kAlignHCenter | kAlignVCenter; }
  std::string GetType() const override { return "Button"; }
  bool AcceptsMouse() const override { return true; }
  bool WantsFocus() const override { return focusable_; }
  bool SetAttribute(const std::string& name, const std::string& value) override {
    if (name == "nofocus") {
      focusable_ = !ParseBool(value);
      return true;
    }
    return Label::SetAttribute(name, value);
  }
  bool OnKeyDown(const KeyEvent& event) override;

 protected:
  bool IsButtonFont() const override { return true; }

  bool focusable_ = true;
};

}  // namespace vlm::kit

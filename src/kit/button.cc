/*
 * Lets Space press an enabled button just as a click does, and reports the key as handled.
 */
#include "kit/button.h"

namespace vlm::kit {

bool Button::OnKeyDown(const KeyEvent& event) {
  if (event.key != Key::kSpace || !IsEnabledInTree()) return false;
  OnClick();
  return true;
}

}  // namespace vlm::kit

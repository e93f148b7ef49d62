#include "kit/button.h"

#include <QKeyEvent>

namespace vlm::kit {

bool Button::OnKeyDown(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space || !IsEnabledInTree()) return false;
  OnClick();
  return true;
}

}  // namespace vlm::kit

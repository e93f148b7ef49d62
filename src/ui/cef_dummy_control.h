#pragma once

#include "kit/control.h"

namespace vlm::ui {

// The activity page's place when no web runtime is loaded: it keeps the layout's space
// and name and shows nothing.
class CefDummyControl : public kit::Control {
 public:
  std::string GetType() const override { return "CefControl"; }
};

}  // namespace vlm::ui

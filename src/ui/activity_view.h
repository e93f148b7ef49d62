#pragma once

#include <memory>
#include <string>

#include "kit/control.h"

namespace vlm::kit {
class CefControlBase;
class Window;
}  // namespace vlm::kit

namespace vlm::ui {

// The address of the activity page: the debug address as it stands, else the gate's
// address with the language appended (empty when there is neither).
std::string ActivityAddress(const std::string& debugUrl, const std::string& gateAddr, const std::string& languageCode);

// The main window's activity page and, with a debug address, its developer tools.
class ActivityView {
 public:
  // The control for a "CefControl" element: a browser when the web runtime is loaded,
  // else an inert placeholder.
  static std::unique_ptr<kit::Control> CreateControl();

  // After the layout is built: finds `webview` and `webview_debug` in `form`.
  void Setup(kit::Window& form);
  void LoadActivityPage();
  void Forget();

 private:
  kit::CefControlBase* view_ = nullptr;
  kit::CefControlBase* debug_ = nullptr;
};

}  // namespace vlm::ui

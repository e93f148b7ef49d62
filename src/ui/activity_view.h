#pragma once

#include <chrono>
#include <deque>
#include <functional>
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

// Which of a page's requests for a new window reach the user's browser: only those that
// follow the user's own click or key press in the page, and at most a few a minute, so a
// page cannot start the outside opener by itself or in a flood.
class PopupGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kPerMinute = 3;
  explicit PopupGate(Clock clock = &std::chrono::steady_clock::now) : clock_(std::move(clock)) {}
  bool Allow(bool byUser);

 private:
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> opened_;
};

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
  std::shared_ptr<PopupGate> popups_ = std::make_shared<PopupGate>();
};

}  // namespace vlm::ui

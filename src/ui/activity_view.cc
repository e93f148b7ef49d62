/*
 * Shows the main window's activity page in an embedded browser, or an inert placeholder when no
 * web runtime is loaded. Setup binds to the real browser controls of a built layout and keeps the
 * page hidden until a load ends. It also routes the page's new-window requests to the user's
 * browser through the shared PopupGate. LoadActivityPage then picks the address, and Forget drops
 * the control pointers so that later loads do nothing.
 */
#include "ui/activity_view.h"

#include "core/launcher_context.h"
#include "kit/cef_control.h"
#include "kit/window.h"
#include "platform/platform.h"
#include "ui/cef_dummy_control.h"

namespace vlm::ui {

std::string ActivityAddress(const std::string& debugUrl, const std::string& gateAddr, const std::string& languageCode) {
  if (!debugUrl.empty()) return debugUrl;
  if (gateAddr.empty()) return {};
  // The gate's address already carries its query; the language is appended as it stands.
  return gateAddr + "&lang=" + (languageCode.empty() ? std::string("en") : languageCode);
}

bool PopupGate::Allow(bool byUser) {
  if (!byUser) return false;
  // Works as a sliding one-minute window: timestamps older than a minute are dropped first, and
  // refused requests are not recorded. Example: opens at 0, 10 and 20 s fill the window, a request
  // at 30 s is refused, and at 61 s the first has aged out, so one more is allowed.
  const auto now = clock_();
  while (!opened_.empty() && now - opened_.front() >= std::chrono::minutes(1)) opened_.pop_front();
  if (opened_.size() >= static_cast<size_t>(kPerMinute)) return false;
  opened_.push_back(now);
  return true;
}

std::unique_ptr<kit::Control> ActivityView::CreateControl() {
  if (!kit::CefManager::initialized()) return std::make_unique<CefDummyControl>();
  auto view = std::make_unique<kit::CefControl>();
  view->SetAttribute("alpha", "254");
  return view;
}

void ActivityView::Setup(kit::Window& form) {
  auto* view = dynamic_cast<kit::CefControlBase*>(form.FindControl("webview"));
  // A placeholder is never kept, so every later use of view_ can rely on a real browser.
  if (view && !dynamic_cast<CefDummyControl*>(view)) view_ = view;
  if (view_) {
    // The callbacks may outlive the window; the weak flag tells them when it has gone.
    std::weak_ptr<bool> alive = form.GetWeakFlag();
    kit::CefControlBase* shown = view_;
    view_->AttachLoadEnd([alive, shown]() {
      if (!alive.expired() && !shown->visible()) shown->SetVisible(true);
    });
    // popups_ is captured as a shared pointer, so the gate and its timestamps live on inside the
    // callback.
    view_->AttachLinkClick([alive, popups = popups_](const std::string& url, bool byUser) {
      // Pages open new windows in the user's browser, never inside the launcher.
      if (!alive.expired() && core::LauncherContext::Instance().mainWindowSink() && !url.empty() &&
          popups->Allow(byUser))
        platform::OpenUrl(url);
      return false;
    });
    view_->SetVisible(false);
  }
  // The developer tools are attached only when a debug address is configured and a real main view
  // exists.
  if (!core::LauncherContext::Instance().baseConfig.activityUrl.empty()) {
    auto* debug = dynamic_cast<kit::CefControlBase*>(form.FindControl("webview_debug"));
    if (debug && !dynamic_cast<CefDummyControl*>(debug) && view_) {
      debug_ = debug;
      debug_->SetVisible(true);
      view_->AttachDevTools(debug_);
    }
  }
  LoadActivityPage();
}

void ActivityView::LoadActivityPage() {
  if (!view_) return;
  auto& ctx = core::LauncherContext::Instance();
  std::string address = ActivityAddress(ctx.baseConfig.activityUrl, ctx.runtime.ActivityAddr(), ctx.languageCode);
  if (address.empty()) view_->SetVisible(false);
  else view_->LoadURL(address);
}

void ActivityView::Forget() {
  view_ = nullptr;
  debug_ = nullptr;
}

}  // namespace vlm::ui

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/control.h"
#include "kit/web_runtime.h"

namespace vlm::kit {

// A control that shows a web page through the web runtime. Without a runtime it has no
// view and every operation does nothing.
class CefControlBase : public Control {
 public:
  ~CefControlBase() override;
  std::string GetType() const override { return "CefControl"; }

  void LoadURL(const std::string& url);
  std::string url() const { return view_ ? view_->url() : std::string(); }
  // Runs at the end of every load, whatever its outcome.
  void AttachLoadEnd(std::function<void()> callback) { onLoadEnd_ = std::move(callback); }
  // Consulted when the page asks for a new window; true when the launcher handled it.
  void AttachLinkClick(std::function<bool(const std::string& url)> callback) { onLinkClick_ = std::move(callback); }
  // Shows this browser's developer tools inside `target`.
  void AttachDevTools(CefControlBase* target);

  void SetOwner(Window* window, Box* parent) override;
  void SetPos(const Rect& rect) override;
  void SetVisible(bool visible) override;
  // The page's title, so the page can be read like any other control's text.
  std::string GetText() const override { return view_ ? view_->title() : std::string(); }
  bool AcceptsMouse() const override { return view_ != nullptr; }
  // A click given to the control lands in the middle of the page.
  void OnClick() override;

 protected:
  void SyncShown();

  std::unique_ptr<WebViewBackend> view_;
  std::function<void()> onLoadEnd_;
  std::function<bool(const std::string&)> onLinkClick_;
};

// The browser control made when the web runtime is loaded.
class CefControl : public CefControlBase {};

}  // namespace vlm::kit

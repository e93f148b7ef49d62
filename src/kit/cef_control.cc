/*
 * Connects a control to a web view from the web runtime. The view is made once, when the control
 * first gets a window with a native handle while the runtime is initialised. After that it follows
 * the control's rectangle and visibility. Load-end and new-window notifications from the view go
 * to the callbacks attached to the control.
 */
#include "kit/cef_control.h"

#include "kit/window.h"

namespace vlm::kit {

CefControlBase::~CefControlBase() = default;

void CefControlBase::SetOwner(Window* window, Box* parent) {
  Control::SetOwner(window, parent);
  // Only the first owner that meets all the conditions creates the view; later owner changes keep
  // it.
  if (view_ || !window || !window->native() || !CefManager::initialized()) return;
  view_ = CefManager::CreateView(window->native()->Handle());
  if (!view_) return;
  // The view's callbacks capture the control's weak token, so a notification that arrives after
  // the control is gone does nothing.
  std::weak_ptr<bool> alive = weakToken();
  view_->onLoadEnd = [this, alive]() {
    if (!alive.expired() && onLoadEnd_) onLoadEnd_();
  };
  view_->onNewWindow = [this, alive](const std::string& url) {
    // Without an attached callback, or once the control is gone, this returns false, so the view
    // is told the request was not handled.
    return !alive.expired() && onLinkClick_ && onLinkClick_(url);
  };
  view_->SetGeometry(rect_);
  SyncShown();
}

void CefControlBase::LoadURL(const std::string& url) {
  if (view_) view_->Load(url);
}

void CefControlBase::AttachDevTools(CefControlBase* target) {
  if (view_ && target && target->view_) view_->ShowDevToolsIn(*target->view_);
}

void CefControlBase::SetPos(const Rect& rect) {
  Control::SetPos(rect);
  if (view_) view_->SetGeometry(rect);
  // Called after every move, because an empty rectangle hides the view.
  SyncShown();
}

void CefControlBase::SetVisible(bool visible) {
  Control::SetVisible(visible);
  SyncShown();
}

void CefControlBase::SyncShown() {
  // The view is shown only while every ancestor is visible, any tab page it sits on is the current
  // one, and its rectangle is not empty.
  if (view_) view_->SetShown(IsVisibleInTree() && !rect_.isEmpty());
}

void CefControlBase::OnClick() {
  Control::OnClick();
  // The point is built from the width and height only, not from the control's left and top.
  if (view_) view_->ClickAt(Point(rect_.width() / 2, rect_.height() / 2));
}

}  // namespace vlm::kit

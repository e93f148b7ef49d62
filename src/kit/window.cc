/*
 * Owns a control tree in a native top-level window: lays it out lazily, paints it with an optional
 * drawn shadow, and routes the native pointer, key, paint and close callbacks to controls. Each
 * window joins a static list when constructed. Close hides it, calls OnFinalMessage and leaves
 * deletion to the native window or a posted task. Posted tasks and WindowRef hold alive_ weakly,
 * and it expires in the destructor, so late work skips a deleted window. hot_, pushed_ and focus_
 * are raw pointers into the tree that ForgetControl, ControlHidden and DeferDelete clear. The
 * automation methods at the end replay input through the same handlers.
 */
#include "kit/window.h"

#include <algorithm>
#include <cmath>

#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/option.h"

namespace vlm::kit {
namespace {

// The chain starts at `node`, so a node counts as inside its own subtree.
bool IsInSubtree(const Control* node, const Control* root) {
  for (const Control* c = node; c; c = c->parent())
    if (c == root) return true;
  return false;
}

// Null yields false, so a hit-test result can be passed straight in.
bool Interactive(const Control* c) {
  return c && c->AcceptsMouse() && c->mouseEnabled() && c->IsEnabledInTree();
}

std::vector<Window*>& LiveWindows() {
  static std::vector<Window*> windows;
  return windows;
}

}  // namespace

const std::vector<Window*>& Window::AllWindows() { return LiveWindows(); }

Window::Window() { LiveWindows().push_back(this); }

Window::~Window() {
  auto& live = LiveWindows();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  *alive_ = false;
  // Dropping the only owner expires every weak copy, so pending PostMessage, DeferDelete and
  // DestroyLater tasks do nothing.
  alive_.reset();
  // Deleted directly (not through Close): the native window goes with it, silently.
  if (native_) native_->ForgetDelegate();
  native_.reset();
  // Cleared before the tree is freed, so no member points at a destroyed control.
  hot_ = pushed_ = focus_ = nullptr;
  graveyard_.clear();
  root_.reset();
  // Only windows registered in Create are removed. The newest remaining window that is not closing
  // is told, on a later turn, that it is now the newest.
  if (registered_) {
    auto& gm = GlobalManager::Instance();
    gm.RemoveWindow(this);
    if (Window* newest = gm.NewestWindow(); newest && !newest->closing_)
      newest->PostMessage(kMsgWindowActivated);
  }
}

bool Window::Create(Window* owner, const std::string& className, const std::string& title) {
  className_ = className;
  owner_ = owner;
  // Made once. kind_ (SetNoActivatePopup, SetNativeKind) must be set before this.
  if (!native_) native_ = backend::CreateNativeWindow(this, kind_);
  title_ = title.empty() ? className : title;
  native_->SetTitle(title_);
  // A failed OnCreate returns before sizing, ownership or registration happen.
  if (!OnCreate()) return false;
  // A window that covers its owner needs no shadow of its own.
  if (shadowAttached_ && !expand_) shadowInsets_ = Insets(kShadowSize, kShadowSize, kShadowSize, kShadowSize);
  if (expand_ && owner_) {
    // Covers the owner's visible frame, then shrinks by `expand` on each side. An 800×600 owner
    // frame at (100,100) with expand 20×10 gives 760×580 at (120,110).
    Rect r = owner_->Geometry().marginsRemoved(owner_->shadowInsets()).marginsAdded(shadowInsets_);
    r.adjust(expand_->width(), expand_->height(), -expand_->width(), -expand_->height());
    native_->Resize(r.size());
    native_->Move(r.topLeft());
  } else if (!initialSize_.isEmpty()) {
    // The layout size is the area inside the shadow: 400×300 with 14-pixel insets becomes 428×328.
    native_->Resize(initialSize_.grownBy(shadowInsets_));
  }
  if (owner_ && owner_->native_) native_->SetOwner(owner_->native_.get());
  if (tracked_) {
    GlobalManager::Instance().AddWindow(this);
    registered_ = true;
    // Posted, so the handler runs after Create has returned.
    PostMessage(kMsgWindowActivated);
  }
  return true;
}

void Window::AttachRoot(std::unique_ptr<Control> root) {
  root_ = std::move(root);
  if (root_) root_->SetOwner(this, nullptr);
  // Only marks layout dirty; positions are computed on the next paint, hit test or EnsureLayout.
  Relayout();
}

Control* Window::FindControl(const std::string& name) const {
  if (!root_ || name.empty()) return nullptr;
  // Checked separately because FindSubControl searches only below the box.
  if (root_->name() == name) return root_.get();
  if (Box* b = root_->AsBox()) return b->FindSubControl(name);
  return nullptr;
}

Control* Window::FindControlIn(const std::string& scope, const std::string& name) const {
  Control* page = FindControl(scope);
  Box* box = page ? page->AsBox() : nullptr;
  return box ? box->FindSubControl(name) : nullptr;
}

void Window::ForEachControl(const std::function<void(Control*)>& fn) const {
  if (!root_) return;
  fn(root_.get());
  if (Box* b = root_->AsBox()) b->ForEachDescendant(fn);
}

std::vector<Option*> Window::OptionsInGroup(const std::string& group) const {
  std::vector<Option*> out;
  ForEachControl([&](Control* c) {
    if (auto* o = dynamic_cast<Option*>(c); o && o->group() == group) out.push_back(o);
  });
  return out;
}

void Window::SetWindowAttribute(const std::string& name, const std::string& value) {
  if (name == "size") {
    initialSize_ = ParseSize(value);
    // Takes effect now only if the native window exists. Create sizes it again from initialSize_
    // with the shadow added.
    Resize(initialSize_);
  } else if (name == "caption") {
    caption_ = ParseMargins(value);
    hasCaption_ = true;
  } else if (name == "expand") {
    expand_ = ParseSize(value);
  } else if (name == "edging") {
    edging_ = ParseMargins(value);
  } else if (name == "shadowattached") {
    shadowAttached_ = ParseBool(value);
  } else if (name == "mininfo") {
    minimumSize_ = ParseSize(value);
    if (native_) native_->SetMinimumSize(minimumSize_);
  } else if (name == "title") {
    title_ = value;
    if (native_) native_->SetTitle(value);
  }
}

Rect Window::Geometry() const { return native_ ? native_->Geometry() : Rect(); }

Rect Window::FrameGeometry() const { return Geometry().marginsRemoved(shadowInsets_); }

Point Window::MapToGlobal(Point pt) const { return native_ ? native_->MapToGlobal(pt) : pt; }

Rect Window::GlobalRectOf(const Control* control) const {
  if (!control) return {};
  return Rect(MapToGlobal(control->rect().topLeft()), control->rect().size());
}

void Window::Move(Point topLeft) {
  if (native_) native_->Move(topLeft);
}

void Window::Resize(Size size) {
  if (native_) native_->Resize(size);
}

// Offsets by the shadow so the visible frame lands on the point: (200,100) with 14-pixel insets
// puts the window at (186,86).
void Window::MoveFrameTo(const Point& topLeft) { Move(topLeft - Point(shadowInsets_.left(), shadowInsets_.top())); }

Rect Window::ClampToScreen(const Rect& frame) {
  Rect area = backend::AvailableScreenArea(frame.center());
  if (area.isEmpty()) return frame;
  Rect r = frame;
  // Right and bottom are pulled in first, then left and top, so an oversized frame ends with its
  // top-left corner at the area's top-left.
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

void Window::SetNoActivatePopup() {
  noActivate_ = true;
  kind_ = NativeWindowKind::kNoActivatePopup;
}

void Window::CenterWindow() {
  if (!native_) return;
  Rect area;
  // Centres over a visible owner, otherwise over the screen area around the window's own centre.
  if (owner_ && owner_->IsVisible()) area = owner_->Geometry();
  else area = backend::AvailableScreenArea(Geometry().center());
  if (area.isEmpty()) return;
  Rect r(Point(0, 0), Geometry().size());
  r.moveCenter(area.center());
  native_->Move(r.topLeft());
}

void Window::ShowWindow(bool visible, bool takeFocus) {
  if (!native_) return;
  // No-activate popups are shown without focus even when takeFocus is true.
  if (!visible) native_->Hide();
  else native_->Show(takeFocus && !noActivate_);
}

bool Window::IsVisible() const { return native_ && native_->IsVisible(); }

bool Window::IsActive() const { return native_ && native_->IsActive(); }

bool Window::IsEnabled() const { return !native_ || native_->InputEnabled(); }

void Window::SetIcon(const Image& icon) {
  if (native_) native_->SetIcon(icon);
}

void Window::Alert() {
  if (native_) native_->Alert();
}

void Window::Close(int) {
  // A second Close is ignored. closing_ also lets OnNativeCloseRequest accept the native close.
  if (closing_) return;
  closing_ = true;
  if (native_) native_->Hide();
  // Runs while the window is still whole, before its deletion is scheduled.
  OnFinalMessage();
  DestroyLater();
}

void Window::DestroyLater() {
  closing_ = true;
  if (native_) {
    native_->DestroyLater();
  } else {
    // Without a native window, deletion is posted; the weak flag skips it if the window was
    // already deleted.
    backend::PostUiTask([alive = std::weak_ptr<bool>(alive_), this]() {
      if (!alive.expired()) delete this;
    });
  }
}

void Window::OnNativeDestroyed() {
  // The native window is already gone; do not delete it a second time.
  (void)native_.release();
  // The window is deleted here; callers must not touch it after this callback.
  delete this;
}

void Window::SetOwnerEnabled(bool enabled) {
  if (!native_) return;
  native_->SetInputEnabled(enabled);
  // A visible window that is enabled again is shown with activation, so it takes the focus back
  // after the modal dialog.
  if (enabled && native_->IsVisible()) native_->Show(true);
}

void Window::AttachEvent(EventType type, EventHandler handler) { windowHandlers_[type].push_back(std::move(handler)); }

void Window::DispatchWindowEvent(const EventArgs& args) {
  // Handlers for the exact type run before kAll handlers. The first one that returns false stops
  // the rest and the minbtn handling.
  for (EventType t : {args.type, EventType::kAll}) {
    auto it = windowHandlers_.find(t);
    if (it == windowHandlers_.end()) continue;
    // Iterating a copy lets a handler attach more handlers without invalidating the loop.
    auto copy = it->second;
    for (auto& h : copy)
      if (!h(args)) return;
  }
  // Window buttons the kit handles by their name.
  if (args.type == EventType::kClick && args.sender && args.sender->name() == "minbtn" && native_) native_->Minimize();
}

int64_t Window::SendMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
  bool handled = false;
  // Only the return value reaches the caller; whether the message was handled is dropped.
  return HandleMessage(msg, wparam, lparam, handled);
}

void Window::PostMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
  // The weak flag drops a message whose window was deleted before the task ran.
  backend::PostUiTask([alive = std::weak_ptr<bool>(alive_), this, msg, wparam, lparam]() {
    if (!alive.expired()) SendMessage(msg, wparam, lparam);
  });
}

int64_t Window::HandleMessage(uint32_t, uint64_t, int64_t, bool& handled) {
  handled = false;
  return 0;
}

void Window::Relayout() {
  layoutDirty_ = true;
  if (native_) native_->Update({});
}

void Window::InvalidateRect(const Rect& rect) {
  // Grows the rect one pixel on every side: (10,10) 20×20 becomes (9,9) 22×22. An empty rect
  // repaints the whole window.
  if (native_) native_->Update(rect.isEmpty() ? Rect() : rect.adjusted(-1, -1, 1, 1));
}

void Window::EnsureLayout() {
  if (!layoutDirty_ || !root_) return;
  const Insets& m = root_->margin();
  // The root fills the area inside the shadow, less its own margin.
  root_->SetPos(LocalRect().marginsRemoved(shadowInsets_).marginsRemoved(m));
  layoutDirty_ = false;
}

void Window::PaintContent(Canvas& canvas) {
  PaintShadow(canvas);
  if (root_) root_->Paint(canvas);
}

void Window::OnNativePaint(Canvas& canvas) {
  EnsureLayout();
  PaintContent(canvas);
}

void Window::PaintShadow(Canvas& canvas) {
  if (shadowInsets_.isNull()) return;
  // Rings that darken towards the window's edge read as a soft, even shadow.
  RectF inner(LocalRect().marginsRemoved(shadowInsets_));
  for (int i = kShadowSize; i > 0; --i) {
    // With kShadowSize 14, the outermost ring (i = 14) gets 3·1/14 = 0 alpha and the innermost (i
    // = 1) gets 40·14/14 = 40, so the shadow darkens towards the frame.
    int alpha = 3 + (kShadowSize - i) * 40 / kShadowSize;
    // The half-pixel offset puts each 1-pixel stroke on pixel centres; each ring's radius grows
    // with its distance.
    canvas.StrokeRoundedRect(inner.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), i + 2, 1.0,
                             Color(0, 0, 0, alpha * (kShadowSize - i + 1) / kShadowSize));
  }
}

void Window::OnNativeResize() { Relayout(); }

void Window::SetHot(Control* control) {
  if (control == hot_) return;
  Control* old = hot_;
  hot_ = control;
  if (old) old->OnMouseLeave();
  // Enter fires only if OnMouseLeave did not change hot_ meanwhile.
  if (hot_ && hot_ == control) hot_->OnMouseEnter();
  if (native_) native_->SetHandCursor(hot_ && hot_->handCursor());
}

bool Window::InCaption(const Point& pt) const {
  // Works in frame coordinates. The caption's right edge is measured from the frame width, so it
  // follows resizes.
  Point p = pt - Point(shadowInsets_.left(), shadowInsets_.top());
  int w = width() - shadowInsets_.left() - shadowInsets_.right();
  return hasCaption_ && p.x() >= caption_.left() && p.x() < w - caption_.right() && p.y() >= caption_.top() &&
         p.y() < caption_.bottom();
}

void Window::OnNativeMouseMove(Point pt) {
  EnsureLayout();
  // While a button is held, moves go to the pushed control and hover does not change.
  if (pushed_) {
    pushed_->OnMouseMove(pt);
    return;
  }
  Control* hit = root_ ? root_->FindControlAt(pt) : nullptr;
  if (!Interactive(hit)) hit = nullptr;
  SetHot(hit);
  if (hit) hit->OnMouseMove(pt);
}

void Window::OnNativeButtonDown(Point pt) {
  EnsureLayout();
  Control* hit = root_ ? root_->FindControlAt(pt) : nullptr;
  if (!Interactive(hit)) hit = nullptr;
  // A press on a control that takes no focus, or on empty space, clears the focus.
  SetFocusControl(hit && hit->WantsFocus() ? hit : nullptr);
  if (hit) {
    SetHot(hit);
    pushed_ = hit;
    hit->OnButtonDown(pt);
  } else if (InCaption(pt) && native_) {
    // A press on empty caption space starts the system's window drag.
    native_->StartSystemMove();
  }
}

void Window::OnNativeButtonUp(Point pt) {
  if (!pushed_) return;
  Control* p = pushed_;
  pushed_ = nullptr;
  // It counts as a click only if the release is inside the control and the control is still shown;
  // dragging off before release cancels it.
  p->OnButtonUp(pt, p->rect().contains(pt) && p->IsVisibleInTree());
}

void Window::OnNativeWheel(Point pt, int delta) {
  EnsureLayout();
  Control* c = root_ ? root_->FindControlAt(pt) : nullptr;
  // The wheel bubbles from the deepest control through its parents until one takes it.
  for (; c; c = c->parent())
    if (c->OnWheel(delta)) return;
}

void Window::OnNativeMouseLeave() {
  // Ignored while a button is held, so the pushed control stays hot.
  if (!pushed_) SetHot(nullptr);
}

void Window::OnNativeKey(const KeyEvent& event) {
  // A copy, so a hook may add hooks while they run.
  auto hooks = keyHooks_;
  for (auto& hook : hooks)
    if (hook(event, focus_)) return;
  // Ctrl+Tab and Alt+Tab are left to controls. Shift+Tab and Backtab move backwards.
  bool plainTab = !event.ctrl && !event.alt;
  if (plainTab && (event.key == Key::kTab || event.key == Key::kBacktab)) {
    MoveFocus(event.key == Key::kTab && !event.shift);
    return;
  }
  if (focus_ && focus_->OnKeyDown(event)) return;
  OnKeyDown(event);
}

bool Window::OnNativeCloseRequest() {
  // Returns true only once Close has run. Otherwise OnSystemClose decides and the native side gets
  // false, because Close handles destruction itself.
  if (closing_) return true;
  OnSystemClose();
  return false;
}

std::string Window::OnNativeTooltip(Point pt) {
  EnsureLayout();
  Control* c = root_ ? root_->FindControlAt(pt) : nullptr;
  std::string tip;
  // The tooltip comes from the nearest control, or ancestor, with non-empty text.
  for (; c && tip.empty(); c = c->parent()) tip = c->TooltipText();
  return tip;
}

Image Window::RenderToImage() {
  EnsureLayout();
  // Painting at the device scale keeps text and edges crisp; layout stays in logical
  // pixels, so everything keeps its proportions.
  double scale = GlobalManager::Instance().displayScale() / 100.0;
  // Kept at least 1×1, so the image never has a zero side.
  Size logical = LocalRect().size().expandedTo(Size(1, 1));
  Image image(static_cast<int>(std::lround(logical.width() * scale)), static_cast<int>(std::lround(logical.height() * scale)));
  image.SetDevicePixelRatio(scale);
  image.Fill(0);
  {
    // The canvas is destroyed at the end of this block, before the image is returned.
    auto canvas = backend::CreateImageCanvas(image, GlobalManager::Instance().textAntiAlias());
    PaintContent(*canvas);
    // Native children (the web view) paint themselves; only their own pixels are wanted.
    if (native_) native_->PaintChildren(*canvas);
  }
  return image;
}

void Window::SetFocusControl(Control* control) {
  if (control == focus_) return;
  Control* old = focus_;
  focus_ = control;
  if (old) old->OnKillFocus();
  // Same check as in SetHot: a change made by OnKillFocus wins.
  if (focus_ && focus_ == control) focus_->OnSetFocus();
}

bool Window::MoveFocus(bool forward) {
  EnsureLayout();
  std::vector<Control*> order;
  ForEachControl([&](Control* c) {
    if (c->WantsFocus() && c->IsVisibleInTree() && c->IsEnabledInTree() && c->mouseEnabled()) order.push_back(c);
  });
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), focus_);
  size_t next;
  // With no focus in the order, forward starts at the first control and backward at the last.
  // Otherwise it wraps: from index 0 of 3, backward gives (0+3−1)%3 = 2.
  if (it == order.end()) next = forward ? 0 : order.size() - 1;
  else {
    size_t at = static_cast<size_t>(it - order.begin());
    next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  SetFocusControl(order[next]);
  return true;
}

void Window::ForgetControl(Control* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
  if (focus_ == control) focus_ = nullptr;
}

void Window::ControlHidden(Control* control) {
  if (hot_ && IsInSubtree(hot_, control)) hot_ = nullptr;
  if (pushed_ && IsInSubtree(pushed_, control)) pushed_ = nullptr;
  // Only the focus is cleared through SetFocusControl and receives OnKillFocus; hot and pushed are
  // dropped without OnMouseLeave.
  if (focus_ && IsInSubtree(focus_, control)) SetFocusControl(nullptr);
}

void Window::DeferDelete(std::unique_ptr<Control> control) {
  if (!control) return;
  ControlHidden(control.get());
  control->SetOwner(this, nullptr);
  bool first = graveyard_.empty();
  graveyard_.push_back(std::move(control));
  // One task per batch: removals made before it runs join the same graveyard.
  if (first) {
    backend::PostUiTask([alive = std::weak_ptr<bool>(alive_), this]() {
      if (alive.expired()) return;
      // Moved into a local so graveyard_ is empty while the controls are destroyed. A destructor
      // that calls DeferDelete therefore starts a fresh batch.
      auto doomed = std::move(graveyard_);
      graveyard_.clear();
    });
  }
}

bool Window::ClickControl(Control* control) {
  EnsureLayout();
  // What a person could not click (a window under a modal dialog) is not clicked.
  if (!IsEnabled()) return false;
  if (!control || !control->IsVisibleInTree() || !control->IsEnabledInTree()) return false;
  Point center = control->rect().center();
  SetFocusControl(control->WantsFocus() ? control : nullptr);
  // Presses and releases at the control's centre directly, bypassing hit testing. The release
  // counts as inside.
  control->OnButtonDown(center);
  control->OnButtonUp(center, true);
  return true;
}

void Window::TypeKey(const KeyEvent& event) { OnNativeKey(event); }

void Window::HoverControl(Control* control) {
  EnsureLayout();
  if (!control) {
    OnNativeMouseLeave();
    return;
  }
  // Goes through hit testing, so whatever lies at the centre, possibly a child, gets the hover.
  OnNativeMouseMove(control->rect().center());
}

void Window::WheelOver(Control* control, int delta) {
  EnsureLayout();
  if (!control) return;
  // Also hit-tested: the wheel bubbles up from the deepest control at the centre.
  OnNativeWheel(control->rect().center(), delta);
}

}  // namespace vlm::kit

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/control.h"
#include "kit/events.h"
#include "kit/image.h"
#include "kit/key_event.h"
#include "kit/native_window.h"

namespace vlm::kit {

class Box;
class Option;

// Sent by the kit to a window when it becomes the newest window of the process.
inline constexpr uint32_t kMsgWindowActivated = 3025;

// One native top-level window whose whole surface the kit lays out and paints. The
// window deletes itself after Close(); hold a weak flag (GetWeakFlag) or a WindowRef to
// outlive it.
class Window : public NativeWindowDelegate {
 public:
  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ---- Creation ---------------------------------------------------------------------------
  // Makes the native window (hidden) with `owner` as the window it belongs to, then builds
  // the content (OnCreate) and registers it as the newest window.
  bool Create(Window* owner, const std::string& className, const std::string& title = {});
  const std::string& className() const { return className_; }
  const std::string& title() const { return title_; }
  // Every live kit window, popups included, oldest first.
  static const std::vector<Window*>& AllWindows();
  Window* owner() const { return owner_; }
  std::weak_ptr<bool> GetWeakFlag() const { return alive_; }
  bool closing() const { return closing_; }

  // ---- Content ------------------------------------------------------------------------------
  void AttachRoot(std::unique_ptr<Control> root);
  Control* root() const { return root_.get(); }
  Control* FindControl(const std::string& name) const;
  template <typename T>
  T* FindControlAs(const std::string& name) const { return dynamic_cast<T*>(FindControl(name)); }
  // Looks only below the control named `scope` (a page); nullptr when either is missing.
  // Pages of one window repeat control names, so a plain lookup finds the first page's.
  Control* FindControlIn(const std::string& scope, const std::string& name) const;
  template <typename T>
  T* FindControlInAs(const std::string& scope, const std::string& name) const {
    return dynamic_cast<T*>(FindControlIn(scope, name));
  }
  std::vector<Option*> OptionsInGroup(const std::string& group) const;
  // Visits every control, root first.
  void ForEachControl(const std::function<void(Control*)>& fn) const;
  // Window attributes of a layout: size, caption, expand, shadowattached, edging, ...
  void SetWindowAttribute(const std::string& name, const std::string& value);
  Size layoutSize() const { return initialSize_; }
  // The soft shadow the kit draws around a window whose layout does not turn it off;
  // the layout's `size` is the area inside it.
  const Insets& shadowInsets() const { return shadowInsets_; }
  static constexpr int kShadowSize = 14;

  // ---- Placement in global coordinates ----------------------------------------------------
  // The window's rectangle on the screen without its shadow: what a person sees as the
  // window, and what popups are placed against.
  Rect FrameGeometry() const;
  // The window's rectangle on the screen, shadow included.
  Rect Geometry() const;
  // The window's own rectangle: (0, 0) and its size.
  Rect LocalRect() const { return Rect(Point(), Geometry().size()); }
  int width() const { return Geometry().width(); }
  int height() const { return Geometry().height(); }
  Point MapToGlobal(Point pt) const;
  Point MapFromGlobal(Point pt) const { return pt - MapToGlobal(Point()); }
  // A control's rectangle in global coordinates.
  Rect GlobalRectOf(const Control* control) const;
  void Move(Point topLeft);
  void Resize(Size size);
  // Moves the window so that its frame (shadow left out) has this top-left corner.
  void MoveFrameTo(const Point& topLeft);
  // `frame` moved, not resized, to lie inside the available area of the screen it is
  // mostly on (its top-left corner wins when it is larger than that area).
  static Rect ClampToScreen(const Rect& frame);
  // Makes this a popup that never takes activation or the focus from the window under
  // it (hover popups would flicker otherwise). Call before Create.
  void SetNoActivatePopup();
  bool noActivatePopup() const { return noActivate_; }

  // ---- Showing and closing ----------------------------------------------------------------
  void CenterWindow();
  void ShowWindow(bool show = true, bool takeFocus = true);
  bool IsVisible() const;
  bool IsActive() const;
  // Input is on unless a modal dialog sits on the window.
  bool IsEnabled() const;
  void SetIcon(const Image& icon);
  // Draws attention in the taskbar without taking the focus.
  void Alert();
  // The backend's window; nullptr before Create.
  NativeWindow* native() const { return native_.get(); }
  // Every way out goes through here; subclasses extend it (and call the base).
  virtual void Close(int result = 0);
  // What the system's close request does (close box, Alt+F4).
  void SystemClose() { OnNativeCloseRequest(); }
  // Lets the window be the owner of modal dialogs: input off while a dialog is open.
  void SetOwnerEnabled(bool enabled);

  // ---- Events and messages ---------------------------------------------------------------------
  // Window-wide subscription: every event of `type` from any control of the window.
  void AttachEvent(EventType type, EventHandler handler);
  void DispatchWindowEvent(const EventArgs& args);
  // Delivers a window message now (same thread) or on a later turn of the loop.
  int64_t SendMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0);
  void PostMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0);
  virtual int64_t HandleMessage(uint32_t msg, uint64_t wparam, int64_t lparam, bool& handled);

  // Runs before the focused control sees a key; true consumes the key. Lets a window give
  // Enter a meaning that depends on which control has the focus.
  using KeyHook = std::function<bool(const KeyEvent& event, Control* focused)>;
  void AddKeyHook(KeyHook hook) { keyHooks_.push_back(std::move(hook)); }

  // ---- Layout, focus, painting -------------------------------------------------------------------
  void Relayout();
  void InvalidateRect(const Rect& rect);
  // Lays out now when something changed since the last layout.
  void EnsureLayout();
  // The window's picture at the kit's display scale (the image carries that pixel
  // ratio), native child widgets (the web view) included.
  Image RenderToImage();
  Control* focusedControl() const { return focus_; }
  void SetFocusControl(Control* control);
  // Tab order: the visible, enabled controls that take the focus, in layout order.
  bool MoveFocus(bool forward);
  Control* hotControl() const { return hot_; }
  // A control going away must not stay hot, pushed or focused.
  void ForgetControl(Control* control);
  void ControlHidden(Control* control);
  // Destroys a removed control on a later turn of the loop, so a handler may remove the
  // very control whose event it is handling.
  void DeferDelete(std::unique_ptr<Control> control);

  // Input a person would give, for the automation channel and tests.
  bool ClickControl(Control* control);
  void TypeKey(const KeyEvent& event);
  // The pointer moves onto the control's centre (nullptr: off the window).
  void HoverControl(Control* control);
  // A wheel turn over the control's centre (120 is one notch away from the user).
  void WheelOver(Control* control, int delta);

 protected:
  // Builds the content; WindowImplBase builds it from a layout.
  virtual bool OnCreate() { return true; }
  // Keys the focused control did not take. True when handled.
  virtual bool OnKeyDown(const KeyEvent& event) { return false; }
  // The system asked the window to close (close box, Alt+F4, window manager).
  virtual void OnSystemClose() { Close(0); }
  // Last call before the window is deleted.
  virtual void OnFinalMessage() {}
  // The window was shown or hidden.
  virtual void OnShown(bool shown) {}
  // Deletes the window on a later turn without the closing calls (a failed creation).
  void DestroyLater();
  // Call before Create: the kind of native window to make.
  void SetNativeKind(NativeWindowKind kind) { kind_ = kind; }

  // ---- From the native window ----------------------------------------------------------
  void OnNativePaint(Canvas& canvas) override;
  void OnNativeResize() override;
  void OnNativeMouseMove(Point pt) override;
  void OnNativeButtonDown(Point pt) override;
  void OnNativeButtonUp(Point pt) override;
  void OnNativeWheel(Point pt, int delta) override;
  void OnNativeMouseLeave() override;
  void OnNativeKey(const KeyEvent& event) override;
  bool OnNativeCloseRequest() override;
  void OnNativeShown(bool shown) override { OnShown(shown); }
  std::string OnNativeTooltip(Point pt) override;
  void OnNativeDestroyed() override;

  void SetHot(Control* control);
  void PaintShadow(Canvas& canvas);
  void PaintContent(Canvas& canvas);
  bool InCaption(const Point& pt) const;

  std::string className_;
  Window* owner_ = nullptr;
  std::unique_ptr<Control> root_;
  std::map<EventType, std::vector<EventHandler>> windowHandlers_;
  std::unique_ptr<NativeWindow> native_;
  NativeWindowKind kind_ = NativeWindowKind::kNormal;
  std::string title_;
  Size minimumSize_;
  Size initialSize_{0, 0};
  Insets caption_;
  bool hasCaption_ = false;
  std::optional<Size> expand_;
  Insets edging_;
  bool shadowAttached_ = true;
  Insets shadowInsets_;
  bool layoutDirty_ = true;
  bool closing_ = false;
  bool registered_ = false;
  // Popups (drop-down lists) do not count as the newest window.
  bool tracked_ = true;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  Control* focus_ = nullptr;
  bool noActivate_ = false;
  std::vector<KeyHook> keyHooks_;
  std::vector<std::unique_ptr<Control>> graveyard_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A window pointer that turns null when the window is deleted.
template <typename T = Window>
class WindowRef {
 public:
  WindowRef() = default;
  WindowRef(T* window) : window_(window), alive_(window ? window->GetWeakFlag() : std::weak_ptr<bool>()) {}
  T* get() const { return alive_.expired() ? nullptr : window_; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  operator T*() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool isNull() const { return get() == nullptr; }
  WindowRef& operator=(T* window) { return *this = WindowRef(window); }

 private:
  T* window_ = nullptr;
  std::weak_ptr<bool> alive_;
};

}  // namespace vlm::kit

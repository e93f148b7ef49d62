#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/control.h"
#include "kit/events.h"

namespace vlm::kit {

class Box;
class Option;

// Sent by the kit to a window when it becomes the newest window of the process.
inline constexpr uint32_t kMsgWindowActivated = 3025;

// One native top-level window whose whole surface the kit lays out and paints. The
// window deletes itself after Close(); hold a weak flag (GetWeakFlag) to outlive it.
class Window : public QWidget {
 public:
  Window();
  ~Window() override;

  // ---- Creation ---------------------------------------------------------------------------
  // Makes the native window (hidden) with `owner` as the window it belongs to, then builds
  // the content (OnCreate) and registers it as the newest window.
  bool Create(Window* owner, const std::string& className, const std::string& title = {});
  const std::string& className() const { return className_; }
  Window* owner() const { return owner_; }
  std::weak_ptr<bool> GetWeakFlag() const { return alive_; }
  bool closing() const { return closing_; }

  // ---- Content ------------------------------------------------------------------------------
  void AttachRoot(std::unique_ptr<Control> root);
  Control* root() const { return root_.get(); }
  Control* FindControl(const std::string& name) const;
  template <typename T>
  T* FindControlAs(const std::string& name) const { return dynamic_cast<T*>(FindControl(name)); }
  std::vector<Option*> OptionsInGroup(const std::string& group) const;
  // Visits every control, root first.
  void ForEachControl(const std::function<void(Control*)>& fn) const;
  // Window attributes of a layout: size, caption, expand, shadowattached, edging, ...
  void SetWindowAttribute(const std::string& name, const std::string& value);
  QSize layoutSize() const { return initialSize_; }
  // The soft shadow the kit draws around a window whose layout does not turn it off;
  // the layout's `size` is the area inside it.
  const QMargins& shadowInsets() const { return shadowInsets_; }
  static constexpr int kShadowSize = 14;

  // ---- Showing and closing ----------------------------------------------------------------
  void CenterWindow();
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Every way out goes through here; subclasses extend it (and call the base).
  virtual void Close(int result = 0);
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

  // ---- Layout, focus, painting -------------------------------------------------------------------
  void Relayout();
  void InvalidateRect(const QRect& rect);
  // Lays out now when something changed since the last layout.
  void EnsureLayout();
  QImage RenderToImage();
  Control* focusedControl() const { return focus_; }
  void SetFocusControl(Control* control);
  Control* hotControl() const { return hot_; }
  // A control going away must not stay hot, pushed or focused.
  void ForgetControl(Control* control);
  void ControlHidden(Control* control);
  // Destroys a removed control on a later turn of the loop, so a handler may remove the
  // very control whose event it is handling.
  void DeferDelete(std::unique_ptr<Control> control);

  // Input a person would give, for the automation channel and tests.
  bool ClickControl(Control* control);
  void TypeKey(int qtKey, const QString& text = {});

 protected:
  // Builds the content; WindowImplBase builds it from a layout.
  virtual bool OnCreate() { return true; }
  // Keys the focused control did not take. True when handled.
  virtual bool OnKeyDown(QKeyEvent* event) { return false; }
  // The system asked the window to close (close box, Alt+F4, window manager).
  virtual void OnSystemClose() { Close(0); }
  // Last call before the window is deleted.
  virtual void OnFinalMessage() {}

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

  void SetHot(Control* control);
  void PaintShadow(QPainter& painter);
  bool InCaption(const QPoint& pt) const;

  std::string className_;
  Window* owner_ = nullptr;
  std::unique_ptr<Control> root_;
  std::map<EventType, std::vector<EventHandler>> windowHandlers_;
  QSize initialSize_{0, 0};
  QMargins caption_;
  bool hasCaption_ = false;
  std::optional<QSize> expand_;
  QMargins edging_;
  bool shadowAttached_ = true;
  QMargins shadowInsets_;
  bool layoutDirty_ = true;
  bool closing_ = false;
  bool registered_ = false;
  // Popups (drop-down lists) do not count as the newest window.
  bool tracked_ = true;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  Control* focus_ = nullptr;
  std::vector<std::unique_ptr<Control>> graveyard_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vlm::kit

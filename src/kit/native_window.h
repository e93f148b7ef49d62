#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/canvas.h"
#include "kit/geometry.h"
#include "kit/image.h"
#include "kit/key_event.h"

namespace vlm::kit {

// What a native top-level window reports to the kit's window that owns it. Coordinates
// are the window's own, in logical pixels.
class NativeWindowDelegate {
 public:
  virtual ~NativeWindowDelegate() = default;
  virtual void OnNativePaint(Canvas& canvas) = 0;
  virtual void OnNativeResize() = 0;
  virtual void OnNativeMouseMove(Point pt) = 0;
  // The primary button; a double click arrives as a second press.
  virtual void OnNativeButtonDown(Point pt) = 0;
  virtual void OnNativeButtonUp(Point pt) = 0;
  // 120 is one notch away from the user.
  virtual void OnNativeWheel(Point pt, int delta) = 0;
  virtual void OnNativeMouseLeave() = 0;
  virtual void OnNativeKey(const KeyEvent& event) = 0;
  // The system asks the window to close; true lets the native window go.
  virtual bool OnNativeCloseRequest() = 0;
  virtual void OnNativeShown(bool shown) = 0;
  virtual std::string OnNativeTooltip(Point pt) = 0;
  // The native window is gone after DestroyLater; the delegate may delete itself now.
  virtual void OnNativeDestroyed() = 0;
};

enum class NativeWindowKind {
  kNormal,           // a frameless top-level window that the kit paints whole
  kNoActivatePopup,  // never takes activation or the focus (hover popups)
  kDropDown,         // closes when a click lands outside it
};

// One backend window. Everything runs on the UI thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetOwner(NativeWindow* owner) = 0;
  virtual void SetIcon(const Image& icon) = 0;
  virtual void SetMinimumSize(Size size) = 0;
  // The rectangle on the screen, shadow included.
  virtual Rect Geometry() const = 0;
  virtual void Move(Point topLeft) = 0;
  virtual void Resize(Size size) = 0;
  virtual Point MapToGlobal(Point pt) const = 0;

  virtual void Show(bool activate) = 0;
  virtual void Hide() = 0;
  virtual void Minimize() = 0;
  virtual bool IsVisible() const = 0;
  virtual bool IsActive() const = 0;
  // Input off while a modal dialog sits on the window.
  virtual void SetInputEnabled(bool enabled) = 0;
  virtual bool InputEnabled() const = 0;

  // Asks for a repaint of `rect` (the whole window when empty) on a later turn.
  virtual void Update(const Rect& rect) = 0;
  virtual void SetHandCursor(bool hand) = 0;
  // Lets the system move the window with the pointer (a press in the caption area).
  virtual void StartSystemMove() = 0;
  // Draws attention in the taskbar without taking the focus.
  virtual void Alert() = 0;
  // Paints native children (the web view) into a picture of the window.
  virtual void PaintChildren(Canvas& canvas) = 0;
  // The backend's own handle (what a web view attaches to).
  virtual void* Handle() = 0;
  // Goes away on a later turn of the loop, then tells the delegate.
  virtual void DestroyLater() = 0;
  // The delegate is going away first: report nothing more to it.
  virtual void ForgetDelegate() = 0;
};

// The backend's process-wide services on the UI thread.
namespace backend {
std::unique_ptr<NativeWindow> CreateNativeWindow(NativeWindowDelegate* delegate, NativeWindowKind kind);
// Runs `task` on the UI loop after `delayMs` (0: the next turn).
void PostUiTask(std::function<void()> task, int delayMs = 0);
// The usable area of the screen that holds `pt` (the primary screen when none does).
Rect AvailableScreenArea(Point pt);
// Device pixels per logical pixel of the primary screen, in percent.
int ScreenScalePercent();
// A canvas that paints into `target` at its device pixel ratio.
std::unique_ptr<Canvas> CreateImageCanvas(Image& target, bool antialias);
// Ends the UI loop (the launcher's exit).
void QuitUiLoop();
}  // namespace backend

}  // namespace vlm::kit

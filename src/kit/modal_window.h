#pragma once

#include <functional>

#include "kit/window_impl_base.h"

namespace vlm::kit {

// A dialog over an owner window: the owner is disabled while it is open, the dialog is
// centred on it, and the answer arrives later through a callable, never from inside a
// nested loop or the click that closed the dialog.
class ModalWindow : public WindowImplBase {
 public:
  // Creates the window over `owner` (which it covers when the layout says `expand`),
  // disables the owner, centres and shows the dialog with the focus. False when the
  // window cannot be created: the owner stays enabled and `onClose` is dropped.
  bool ShowModalOver(Window* owner, std::function<void(int)> onClose);
  // Closes the dialog; with `notify` the stored callable receives `result` on a later
  // turn of the loop.
  void EndModal(int result, bool notify = true);
  // Every way out: the owner is enabled and focused again before the window goes.
  void Close(int result = 0) override;

 protected:
  // Runs once, as the dialog starts to close, before the owner is enabled again.
  virtual void OnClosing() {}
  // The answer of a close from the system (close box, Alt+F4); -1 closes silently.
  virtual int SystemCloseResult() { return 0; }
  void OnSystemClose() override;

 private:
  WindowRef<Window> modalOwner_;
  std::function<void(int)> onClose_;
  bool ended_ = false;
};

}  // namespace vlm::kit

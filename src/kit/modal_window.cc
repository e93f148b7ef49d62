/*
 * Runs a dialog over an owner window. ShowModalOver disables the owner and shows the dialog.
 * EndModal and system closes both pass through Close, which re-enables the owner. A stored
 * callable is posted to run later.
 */
#include "kit/modal_window.h"

#include "kit/native_window.h"

namespace vlm::kit {

bool ModalWindow::ShowModalOver(Window* owner, std::function<void(int)> onClose) {
  if (!CreateWindow(owner)) {
    DestroyLater();
    return false;
  }
  onClose_ = std::move(onClose);
  modalOwner_ = owner;
  if (owner) owner->SetOwnerEnabled(false);
  CenterWindow();
  ShowWindow(true, true);
  return true;
}

void ModalWindow::EndModal(int result, bool notify) {
  if (ended_) return;
  ended_ = true;
  auto callback = notify ? std::move(onClose_) : std::function<void(int)>();
  onClose_ = nullptr;
  Close(result);
  if (callback) {
    // Delivered on a later turn: the dialog has begun to close, the click has returned.
    backend::PostUiTask([callback, result]() { callback(result); });
  }
}

void ModalWindow::Close(int result) {
  if (closing()) return;
  ended_ = true;
  OnClosing();
  if (modalOwner_) modalOwner_->SetOwnerEnabled(true);
  Window::Close(result);
}

void ModalWindow::OnSystemClose() {
  int result = SystemCloseResult();
  // A negative SystemCloseResult ends the dialog without calling back.
  if (result < 0) EndModal(0, false);
  else EndModal(result);
}

}  // namespace vlm::kit

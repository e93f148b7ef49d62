/*
 * Keeps a process-wide map from owner ids to window references. Platform handles are registered
 * explicitly, and synthetic ids are minted by OwnerId. ResolveOwner turns a request's owner into a
 * live window, falling back to the main window. The Show methods allocate a box and show it
 * modally over that window.
 */
#include "ui/qt_dialog_presenter.h"

#include <map>

#include "core/game_client.h"
#include "kit/global_manager.h"
#include "ui/msg_box.h"
#include "ui/options_box.h"

namespace vlm::ui {
namespace {

std::map<platform::WindowHandle, kit::WindowRef<>>& Owners() {
  // The map is function-local static and built on first use.
  static std::map<platform::WindowHandle, kit::WindowRef<>> owners;
  return owners;
}

}  // namespace

void QtDialogPresenter::RegisterOwner(platform::WindowHandle handle, kit::Window* window) {
  // A zero handle is ignored, and registering a handle again replaces its window.
  if (handle) Owners()[handle] = window;
}

void QtDialogPresenter::UnregisterOwner(platform::WindowHandle handle) { Owners().erase(handle); }

uint64_t QtDialogPresenter::OwnerId(kit::Window* window) {
  if (!window) return 0;
  // This is a linear scan, and entries whose window is gone are erased as it passes them.
  for (auto it = Owners().begin(); it != Owners().end();) {
    if (it->second.get() == window) return it->first;
    // Windows that have gone leave their entries behind; drop them on the way.
    it = it->second ? std::next(it) : Owners().erase(it);
  }
  // Far above any platform handle, so the two kinds of id never meet.
  static uint64_t next = uint64_t{1} << 62;
  uint64_t id = next++;
  Owners()[id] = window;
  return id;
}

kit::Window* QtDialogPresenter::ResolveOwner(uint64_t owner) {
  if (owner) {
    auto it = Owners().find(owner);
    // A closing owner counts as unknown and falls back to the main window.
    if (it != Owners().end() && it->second && !it->second->closing()) return it->second.get();
  }
  kit::Window* main = kit::GlobalManager::Instance().FindWindowByClass(core::kLauncherWindowClass);
  return main && !main->closing() ? main : nullptr;
}

void QtDialogPresenter::ShowMessageBox(const core::MessageBoxRequest& request) {
  kit::Window* owner = ResolveOwner(request.owner);
  // When no owner resolves, no box is shown and the request's onClose is never called.
  if (!owner) return;
  auto* box = new MsgBox(request);
  box->ShowModalOver(owner, request.onClose, request.swapEmphasis);
}

void QtDialogPresenter::ShowOptionsBox(const core::OptionsBoxRequest& request) {
  // Option boxes always open over the main window.
  kit::Window* owner = ResolveOwner(0);
  if (!owner) return;
  auto* box = new OptionsBox(request);
  box->ShowModalOver(owner, request.onClose);
}

}  // namespace vlm::ui

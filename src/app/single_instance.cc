/*
 * Keeps one launcher per user. When the lock is held elsewhere, it asks the first marked window
 * whether it is visible and asks it to show only if it answers 0. It then always activates that
 * window, and returns nullptr either way.
 */
#include "app/single_instance.h"

#include "core/game_client.h"
#include "core/messages.h"

namespace vlm::app {

std::unique_ptr<platform::InstanceLock> AcquireSingleInstance() {
  auto lock = platform::InstanceLock::TryAcquire(core::kLauncherMarker);
  if (lock) return lock;
  auto windows = platform::FindMarkedWindows(core::kLauncherMarker);
  if (windows.empty()) return nullptr;
  platform::WindowHandle first = windows.front();
  auto visible = platform::SendWindowMessage(first, {platform::kMsgQueryVisible, 0, 0, {}});
  if (visible && *visible == 0)
    platform::PostWindowMessage(first, {core::kMsgShowMainWindow, 0, 0, {}});
  platform::PostWindowMessage(first, {platform::kMsgActivate, 0, 0, {}});
  return nullptr;
}

}  // namespace vlm::app

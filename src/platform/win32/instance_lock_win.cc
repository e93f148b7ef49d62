// Instance locks are named kernel objects in the user's session. A name held as a mutex
// by the game, or as a semaphore by an older launcher, counts as held alike: both kinds
// share one namespace.

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

bool ValidName(const std::string& name) {
  // A backslash would address another namespace ("Global\").
  return !name.empty() && name.size() < MAX_PATH && name.find('\\') == std::string::npos;
}

class Win32InstanceLock : public InstanceLock {
 public:
  explicit Win32InstanceLock(HANDLE h) : handle_(h) {}
  ~Win32InstanceLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name) {
  if (!ValidName(name)) return nullptr;
  // Held while the object exists; the system closes our handle when we end.
  HANDLE h = CreateMutexW(nullptr, FALSE, win32::Wide(name).c_str());
  if (!h) return nullptr;  // the name exists as another kind of object
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<Win32InstanceLock>(h);
}

bool IsInstanceHeld(const std::string& name) {
  if (!ValidName(name)) return false;
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, win32::Wide(name).c_str());
  if (h) {
    CloseHandle(h);
    return true;
  }
  DWORD err = GetLastError();
  // Not found means free; a name of another kind, or one we may not open, is taken.
  return err == ERROR_INVALID_HANDLE || err == ERROR_ACCESS_DENIED;
}

}  // namespace vlm::platform

#include <windows.h>
#include <mmsystem.h>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

// Older mingw-w64 headers lack it; the value is the Windows SDK's.
#ifndef SND_SYSTEM
#define SND_SYSTEM 0x00200000L
#endif

namespace vlm::platform {

bool FlashWindow(WindowHandle window) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
  if (!hwnd || !IsWindow(hwnd)) return false;
  FLASHWINFO info{};
  info.cbSize = sizeof(info);
  info.hwnd = hwnd;
  // The taskbar button, five times, and on until the window comes to the front.
  info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  info.uCount = 5;
  info.dwTimeout = 0;
  FlashWindowEx(&info);
  return true;
}

bool PlaySoundFile(const std::string& path) {
  if (path.empty()) return false;
  std::wstring wide = win32::Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // A system sound: it follows the system's volume for notifications and does not wait.
  return PlaySoundW(wide.c_str(), nullptr, SND_FILENAME | SND_SYSTEM | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

}  // namespace vlm::platform

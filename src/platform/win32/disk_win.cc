/*
 * Answers disk questions on Windows for paths that may not exist yet. ExistingAncestor makes the
 * path absolute and trims it back to a folder that exists. DiskSpace and VolumeName pass that
 * folder to the Win32 volume queries and fail when no part of the path exists.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

// The absolute form of `path` cut back to its nearest existing folder; empty when
// nothing of it exists (a drive that is not there).
std::wstring ExistingAncestor(const std::string& path) {
  if (path.empty()) return {};
  std::wstring w = win32::Wide(path);
  // The first call returns the length needed including the terminator. The second returns the
  // length without it, which resize keeps.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  for (;;) {
    DWORD attr = GetFileAttributesW(full.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
      if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) full = full.substr(0, full.find_last_of(L"\\/") + 1);
      return full;
    }
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    size_t sep = full.find_last_of(L"\\/");
    if (sep == std::wstring::npos || full.size() <= 3) return {};
    full = full.substr(0, sep + 1);
  }
}

}  // namespace

bool DiskSpace(const std::string& path, uint64_t& total, uint64_t& free_for_user) {
  std::wstring dir = ExistingAncestor(path);
  if (dir.empty()) return false;
  ULARGE_INTEGER avail, all, free_all;
  if (!GetDiskFreeSpaceExW(dir.c_str(), &avail, &all, &free_all)) return false;
  total = all.QuadPart;
  free_for_user = avail.QuadPart;  // honours the user's quota
  return true;
}

std::string VolumeName(const std::string& path) {
  std::wstring dir = ExistingAncestor(path);
  if (dir.empty()) return {};
  wchar_t volume[MAX_PATH];
  if (!GetVolumePathNameW(dir.c_str(), volume, MAX_PATH)) return {};
  return win32::Narrow(volume, wcslen(volume));
}

}  // namespace vlm::platform

// Fonts for the user alone: the file in the user's fonts folder and a value under the
// user's Fonts key holding its full path, which is how Windows finds per-user fonts at
// logon; AddFontResource makes it usable at once.

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

constexpr char kFontsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// "LomaB.ttf" -> "LomaB (TrueType)": the registry wants a display name per value and
// only the file name is known here.
std::string ValueName(const std::string& file_name) {
  size_t dot = file_name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  return stem + " (TrueType)";
}

std::string FontPath(const std::string& file_name) {
  std::string dir = UserFontDir();
  return dir.empty() ? std::string() : win32::JoinPath(dir, file_name);
}

}  // namespace

bool InstallFont(const std::string& file_name, std::span<const uint8_t> bytes) {
  if (!win32::IsPlainFileName(file_name)) return false;
  std::string path = FontPath(file_name);
  if (path.empty() || !win32::EnsureDir(UserFontDir())) return false;
  std::string data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string existing;
  // An unchanged font is not rewritten: the file may be in use by the font system.
  if (!(win32::ReadSmallFile(path, existing) && existing == data) &&
      !win32::WriteFileReplacing(path, data))
    return false;
  auto current = win32::ReadRegistryString(HKEY_CURRENT_USER, kFontsKey, ValueName(file_name));
  if (current != path &&
      !win32::WriteRegistryString(HKEY_CURRENT_USER, kFontsKey, ValueName(file_name), path))
    return false;
  AddFontResourceW(win32::Wide(path).c_str());
  return true;
}

bool UninstallFont(const std::string& file_name) {
  if (!win32::IsPlainFileName(file_name)) return false;
  std::string path = FontPath(file_name);
  if (path.empty()) return false;
  std::wstring wpath = win32::Wide(path);
  // Loaded once per AddFontResource call; remove until the system holds none of ours.
  while (RemoveFontResourceW(wpath.c_str())) {
  }
  bool value_gone = win32::DeleteRegistryValue(HKEY_CURRENT_USER, kFontsKey, ValueName(file_name));
  bool file_gone = DeleteFileW(wpath.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  return value_gone && file_gone;
}

bool IsFontInstalled(const std::string& file_name) {
  if (!win32::IsPlainFileName(file_name)) return false;
  std::string path = FontPath(file_name);
  return !path.empty() && win32::FileExists(path) &&
         win32::ReadRegistryString(HKEY_CURRENT_USER, kFontsKey, ValueName(file_name)) == path;
}

}  // namespace vlm::platform

#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {

using win32::Narrow;
using win32::Wide;

std::string GetEnv(const char* name) {
  std::wstring wname = Wide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

// Named kernel objects and window properties need no folder; this one keeps what the
// launcher writes next to them, private to the user.
std::string RuntimeDir() {
  std::string dir = GetEnv("VLM_RUNTIME_DIR");
  if (dir.empty()) {
    std::string base = win32::LocalAppDataDir();
    if (base.empty()) return {};
    dir = base + "\\vlm";
  }
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  if (!win32::EnsureDir(dir)) return {};
  return dir;
}

// Autostart lives in the registry here: there is no folder of entries.
std::string AutostartDir() { return {}; }

// The per-user fonts folder, which needs no administrator rights.
std::string UserFontDir() {
  std::string dir = GetEnv("VLM_FONT_DIR");
  if (!dir.empty()) return dir;
  std::string base = win32::LocalAppDataDir();
  return base.empty() ? std::string() : base + "\\Microsoft\\Windows\\Fonts";
}

std::string ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Narrow(buf.data(), n);
    buf.resize(buf.size() * 2);  // long paths (\\?\) exceed MAX_PATH
  }
}

bool IsAbsolutePath(const std::string& path) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && sep(path[0]) && sep(path[1])) return true;  // a network share, or a long path
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         sep(path[2]);
}

bool ReplaceFileContents(const std::string& path, const std::string& data) {
  return !path.empty() && win32::WriteFileReplacing(path, data);
}

// The standard library's copy_file takes every existing target on one volume for the
// source itself here (no inode numbers) and refuses it; the system's copy replaces it.
bool CopyReplacing(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE);
}

bool SetCurrentDir(const std::string& dir) {
  return !dir.empty() && SetCurrentDirectoryW(Wide(dir).c_str());
}

std::string CurrentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  buf.resize(n);
  // The API keeps the separator only on a drive root ("C:\").
  return Narrow(buf);
}

}  // namespace vlm::platform
